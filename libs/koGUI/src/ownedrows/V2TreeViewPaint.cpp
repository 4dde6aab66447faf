// Layout, hit testing, scrolling and painting of the second tree view.
#include <koGUI/V2TreeView.h>

#include "TreeGestures.h"
#include "TreeOrder.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI::V2 {

void TreeView::layout() {
    detail::HeldUpdates<TreeView> held(*this);
    Batch batch(*this);
    // Read before onLayout, which lowers the flag. onLayout runs in any case, because onUpdate
    // inside it may change rows even when nothing was marked.
    const bool needed = root_->needLayout();
    const QSize size = root_->onLayout();
    if (needed) recount();
    detail::TreeGestures<TreeView>::setScrollRanges(*this, size);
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
    // Outside pixel mode one step is the average row height: 400 pixels over 20 rows give 20.
    // Without rows the step is 1, which avoids a division by zero.
    verticalScrollBar()->setSingleStep(numRows_ ? size.height() / int(numRows_) : 1);
}

void TreeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    detail::TreeGestures<TreeView>::resize(*this);
}

// The selection colours follow the focus, see colorsInUse.
void TreeView::focusInEvent(QFocusEvent*) { update(); }
void TreeView::focusOutEvent(QFocusEvent*) { update(); }

TreeView::Row* TreeView::findRow(const QPoint& pos, QPoint& local, Element& elem) {
    // Row::find gives up on a row that still needs a layout, so this comes first.
    layout();
    elem = ElemNone;
    QPoint p = pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    Row* row = root_->find(p, elem);
    if (row) local = p;
    return row;
}

TreeView::Row* TreeView::findRow(const QPoint& pos) {
    QPoint local;
    Element elem;
    return findRow(pos, local, elem);
}

TreeView::Row* TreeView::findDropRow(const QPoint& pos, size_t& index) {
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
            // A block taller than its line shows children below it. The place right after the line
            // is then before the first child, not after the whole block: a 20 pixel line in an 80
            // pixel block gives index 0 in this row, while row 2 without shown children gives
            // index 3 in its parent.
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
    // Each rect_ is relative to the parent's block, so the corners add up along the chain: 40 in a
    // block at 100 gives 140.
    for (const Row* up = &row; up; up = up->parentRow_) r.translate(up->rect_.topLeft());
    return r;
}

QRect TreeView::getRowIconRect(const Row& row) const {
    QRect r = row.getIconRect();
    for (const Row* up = &row; up; up = up->parentRow_) r.translate(up->rect_.topLeft());
    return r.translated(row.rowRect_.topLeft());
}

QRect TreeView::getRowSelRect(const Row& row) const {
    QRect r = getRowRowRect(row);
    r.setLeft(r.left() + row.textRect_.left() - 1);
    return r;
}

void TreeView::scrollTo(const QRect& r) { detail::TreeGestures<TreeView>::scrollTo(*this, r); }

void TreeView::scrollTo(const Row& row) {
    layout();
    scrollTo(getRowRowRect(row));
}

const QColor* TreeView::colorsInUse() const {
    if (!isEnabled()) return colors_[1];
    return hasFocus() ? colors_[0] : colors_[2];
}

void TreeView::paintEvent(QPaintEvent* event) {
    // Declared before the painter and so destroyed after it: a sigSel held back while rows update
    // during the paint goes out only once painting has ended.
    Batch batch(*this);
    layout();
    QPainter painter(viewport());
    PaintContext ctx;
    size_t painted = 0;
    detail::TreeGestures<TreeView>::beginPaint(*this, ctx, painted, painter, event);
    ctx.colors = colorsInUse();
    root_->onPaint(ctx);
    // Painting runs onUpdate, which may add or remove rows, so the iterators are repaired after it
    // and before current_ is used.
    repair(current_, currentRepaired_);
    repair(anchor_, anchorRepaired_);
    if (hasFocus() && current_)
        detail::paintRowMark(painter, getRowSelRect(*current_).translated(ctx.offset), ctx.size, colors_[0][4],
                             detail::DropMark::Around);
    if (dropIndicatorShown_ && dropRow_) paintDropIndicator(painter, ctx.offset, ctx.size);
}

void TreeView::paintDropIndicator(QPainter& painter, const QPoint& offset, const QSize& size) {
    // 0 a line above the row, 1 a frame around it, anything else a line below.
    const detail::DropMark mark = dropIndicator_ == 0   ? detail::DropMark::Above
                                  : dropIndicator_ == 1 ? detail::DropMark::Around
                                                        : detail::DropMark::Below;
    detail::paintRowMark(painter, getRowSelRect(*dropRow_).translated(offset), size, colors_[0][1], mark);
}

} // namespace Ko::GUI::V2
