// Layout, hit testing, scrolling and painting of the second tree view.
#include <koGUI/V2TreeView.h>

#include "TreeOrder.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI::V2 {

// Turns the row layout into scroll ranges, maps viewport points to rows and row rects back to view
// positions, and paints the result. Content coordinates are viewport coordinates plus the scroll
// bar values, so hit testing adds that offset and painting subtracts it. Hit testing, scrolling to
// a rect and painting call layout() first, so that they work with current rects and ranges. A
// row's rect_ is relative to its parent row, and absolute rects are summed up along parentRow_.
// Layout, step size and painting share numRows_.
void TreeView::layout() {
    Batch batch(*this);
    const bool needed = root_->needLayout();
    const QSize size = root_->onLayout();
    if (needed) recount();
    const QSize vs = viewport()->size();
    // The range is the part that does not fit: content 500 wide in a viewport of 300 gives 0 to
    // 200, and content that fits gives 0 to 0.
    horizontalScrollBar()->setRange(0, std::max(0, size.width() - vs.width()));
    verticalScrollBar()->setRange(0, std::max(0, size.height() - vs.height()));
    if (scrollMode_ == ScrollPerPixel)
        verticalScrollBar()->setSingleStep(1);
    else
        verticalScrollBar()->setSingleStep(numRows_ ? size.height() / int(numRows_) : 1);
}

void TreeView::setScrollMode(ScrollMode mode) {
    scrollMode_ = mode;
    if (mode == ScrollPerPixel) {
        verticalScrollBar()->setSingleStep(1);
        return;
    }
    const bool needed = root_->needLayout();
    const QSize size = root_->onLayout();
    if (needed) recount();
    // One step is the average row height: 10 rows in 200 pixels give 20. The test for zero rows
    // prevents a division by zero.
    verticalScrollBar()->setSingleStep(numRows_ ? size.height() / int(numRows_) : 1);
}

void TreeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
}

void TreeView::focusInEvent(QFocusEvent*) { update(); }
void TreeView::focusOutEvent(QFocusEvent*) { update(); }

TreeView::Row* TreeView::findRow(const QPoint& pos, QPoint& local, Element& elem) {
    layout();
    elem = ElemNone;
    QPoint p = pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    Row* row = root_->find(p, elem);
    // local is written only on a hit, so callers must check the returned row before they use it.
    if (row) local = p;
    return row;
}

TreeView::Row* TreeView::findRow(const QPoint& pos) {
    QPoint local;
    Element elem;
    return findRow(pos, local, elem);
}

TreeView::Row* TreeView::findDropRow(const QPoint& pos, size_t& index) {
    // An index of size_t(-1) together with a row means a drop onto that row, not between its
    // children.
    index = size_t(-1);
    QPoint local;
    Element elem;
    Row* row = findRow(pos, local, elem);
    if (!row) return nullptr;
    const int h = row->rowRect_.height();
    switch (detail::dropQuarter(local.y(), h)) {
        case detail::DropQuarter::Onto: return row;
        case detail::DropQuarter::Before: index = row->index_; return row->parentRow_;
        case detail::DropQuarter::After:
            // A whole rect taller than the row's own line means that something is laid out beneath
            // it, so a drop below the line becomes its first child instead of its next sibling.
            if (row->rect_.height() > h) {
                index = 0;
                return row;
            }
            index = row->index_ + 1;
            return row->parentRow_;
    }
    return row;
}

QRect TreeView::getRowRowRect(const Row& row) const {
    QRect r = row.rowRect_;
    // The walk starts at the row itself: a row at 20 in a parent at 50 is moved by 70, plus the
    // offsets further up.
    for (const Row* up = &row; up; up = up->parentRow_) r.translate(up->rect_.topLeft());
    return r;
}

QRect TreeView::getRowIconRect(const Row& row) const {
    QRect r = row.getIconRect();
    for (const Row* up = &row; up; up = up->parentRow_) r.translate(up->rect_.topLeft());
    // The icon rect is relative to the row's own line, so that line's offset comes on top of the
    // ancestors' offsets.
    return r.translated(row.rowRect_.topLeft());
}

QRect TreeView::getRowSelRect(const Row& row) const {
    QRect r = getRowRowRect(row);
    r.setLeft(r.left() + row.textRect_.left() - 1);
    return r;
}

void TreeView::scrollTo(const QRect& r) {
    layout();
    QScrollBar& hbar = *horizontalScrollBar();
    QScrollBar& vbar = *verticalScrollBar();
    const int h = hbar.value();
    const int v = vbar.value();
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    if (r.top() < v) vbar.setValue(r.top());
    if (r.bottom() > v + vh - 1) vbar.setValue(r.bottom() - vh + 1);
    // The left edge is handled after the right one, so for a rect wider than the viewport that
    // sticks out on both sides the left edge wins.
    if (r.right() > h + vw - 1) hbar.setValue(r.right() - vw + 1);
    if (r.left() < h) hbar.setValue(r.left());
}

void TreeView::scrollTo(const Row& row) {
    layout();
    scrollTo(getRowRowRect(row));
}

const QColor* TreeView::colorsInUse() const {
    if (!isEnabled()) return colors_[1];
    return hasFocus() ? colors_[0] : colors_[2];
}

void TreeView::paintEvent(QPaintEvent* event) {
    Batch batch(*this);
    layout();
    QPainter painter(viewport());
    // Reset before painting, because onPaint() gets a pointer to this count in the context.
    numRows_ = 0;
    PaintContext ctx;
    ctx.numRows = &numRows_;
    ctx.event = event;
    ctx.painter = &painter;
    ctx.offset = QPoint(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    ctx.size = viewport()->size();
    ctx.colors = colorsInUse();
    ctx.pixmapClosed = iconBranchClosed_.pixmap(openRect_.size(), QIcon::Normal, QIcon::Off);
    ctx.pixmapOpen = iconBranchOpen_.pixmap(openRect_.size(), QIcon::Normal, QIcon::Off);
    root_->onPaint(ctx);
    // Both row pointers are sanitized before current_ is dereferenced for the focus frame.
    sanitize(current_);
    sanitize(anchor_);
    if (hasFocus() && current_) {
        QRect r = getRowSelRect(*current_).translated(ctx.offset);
        r.setRight(ctx.size.width() - 1);
        painter.setPen(colors_[0][4]);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
    }
    if (dropIndicatorShown_ && dropRow_) paintDropIndicator(painter, ctx.offset, ctx.size);
}

void TreeView::paintDropIndicator(QPainter& painter, const QPoint& offset, const QSize& size) {
    QRect r = getRowSelRect(*dropRow_).translated(offset);
    r.setRight(size.width() - 1);
    painter.setPen(colors_[0][1]);
    painter.setBrush(Qt::NoBrush);
    if (dropIndicator_ == 0)
        painter.drawLine(r.topLeft(), r.topRight());
    else if (dropIndicator_ == 1)
        painter.drawRect(r);
    else
        painter.drawLine(r.bottomLeft(), r.bottomRight());
}

} // namespace Ko::GUI::V2
