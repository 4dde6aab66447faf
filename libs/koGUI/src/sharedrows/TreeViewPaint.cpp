// Layout, hit testing, scrolling, colours and painting of the tree view.
#include <koGUI/TreeView.h>

#include "TreeGestures.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI {

void TreeView::layout() {
    detail::HeldUpdates<TreeView> held(*this);
    Batch batch(*this);
    if (!root_) return;
    // Read before onLayout(), which clears the flag.
    const bool needed = root_->needLayout();
    const QSize size = root_->onLayout();
    if (needed) {
        // Counting walks through the rows one by one, so it is done after a real relayout and not
        // on each call. The current row and the anchor are rechecked then too, as the order of the
        // rows may have changed.
        numRows_ = 0;
        for (RowPtr row = next({}); row; row = next(row)) ++numRows_;
        sanitize(current_, true);
        sanitize(anchor_, true);
    }
    detail::TreeGestures<TreeView>::setScrollRanges(*this, size);
}

void TreeView::setScrollMode(ScrollMode mode) {
    scrollMode_ = mode;
    // One pixel per step does not depend on row sizes, so this mode needs no layout.
    if (mode == ScrollPerPixel) {
        verticalScrollBar()->setSingleStep(1);
        return;
    }
    // layout() recounts the rows when the root needed it and sets the step.
    layout();
}

void TreeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    detail::TreeGestures<TreeView>::resize(*this);
}

// Takes a viewport position and adds the scroll values: y 10 with the bar at 50 looks up content y
// 60. On a hit, local is relative to the corner of the row's line; on a miss it keeps its old
// value and elem is ElemNone.
TreeView::RowPtr TreeView::findRow(const QPoint& pos, QPoint& local, Element& elem) {
    layout();
    elem = ElemNone;
    if (!root_) return {};
    QPoint p = pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    RowPtr row = root_->find(p, elem);
    if (row) local = p;
    return row;
}

TreeView::RowPtr TreeView::findRow(const QPoint& pos) {
    QPoint local;
    Element elem;
    return findRow(pos, local, elem);
}

// Row rects are relative to the parent's block, so the corners of the whole parent chain are added
// up. A line at the corner of a block at (16, 20), inside a root block at (0, 40), ends up at (16,
// 60) in content coordinates.
QRect TreeView::getRowRowRect(TreeViewRow& row) {
    QRect r = row.getRowRect().translated(row.getRect().topLeft());
    for (RowPtr parent = row.getParent(); parent; parent = parent->getParent())
        r.translate(parent->getRect().topLeft());
    return r;
}

QRect TreeView::getRowIconRect(TreeViewRow& row) { return row.getIconRect().translated(getRowRowRect(row).topLeft()); }

// Moves just the left edge, to one pixel before the text: with the line at x 0 and the text at 40
// the frame starts at 39. The right edge stays, and whatever lies left of the text is left out.
QRect TreeView::getRowSelRect(TreeViewRow& row) {
    QRect r = row.getRowRect();
    r.setLeft(r.left() + row.getTextRect().left() - 1);
    r.translate(row.getRect().topLeft());
    for (RowPtr parent = row.getParent(); parent; parent = parent->getParent())
        r.translate(parent->getRect().topLeft());
    return r;
}

void TreeView::scrollTo(const QRect& r) { detail::TreeGestures<TreeView>::scrollTo(*this, r); }

void TreeView::scrollTo(TreeViewRow& row) {
    // getRowRowRect() reads stored rects, which have to be current before they are used as a
    // scroll target.
    layout();
    scrollTo(getRowRowRect(row));
}

// --- Colours ----------------------------------------------------------------

void TreeView::setupDefaultPaletteColors() {
    const QColor black(QRgb(0x000000));
    // Set 0 applies with focus, set 1 when disabled, set 2 when enabled without focus. Sets 1 and
    // 2 can do without a focus colour because paintEvent() takes the frame colour from set 0.
    colors_[0] = {black, QColor(QRgb(0xCCE8FF)), black, QColor(QRgb(0x99D1FF))};
    colors_[1] = {black, QColor(QRgb(0xD9D9D9)), black, QColor()};
    colors_[2] = {black, QColor(QRgb(0xD9D9D9)), black, QColor()};
}

void TreeView::setColorText(const QColor& color) {
    for (Colors& set : colors_) set.text = set.selText = color;
}
void TreeView::setColorSel(const QColor& color) { colors_[0].sel = color; }
void TreeView::setColorSelInactive(const QColor& color) { colors_[1].sel = colors_[2].sel = color; }
void TreeView::setColorFocus(const QColor& color) {
    for (Colors& set : colors_) set.focus = color;
}

// The disabled state is tested first, so it wins over focus.
const TreeView::Colors& TreeView::colorsInUse() const {
    if (!isEnabled()) return colors_[1];
    return hasFocus() ? colors_[0] : colors_[2];
}

void TreeView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange) {
        // Restoring the defaults overwrites colours given through the setters. With an application
        // style sheet in place they are kept.
        if (qApp->styleSheet().isEmpty()) setupDefaultPaletteColors();
        return;
    }
    QWidget::changeEvent(event);
}

// colorsInUse() depends on the focus, so a change of focus needs a repaint.
void TreeView::focusInEvent(QFocusEvent*) { update(); }
void TreeView::focusOutEvent(QFocusEvent*) { update(); }

// --- Painting ---------------------------------------------------------------

void TreeView::paintEvent(QPaintEvent* event) {
    Batch batch(*this);
    // Layout comes before the painter is opened: rows and marks are drawn from the rects it
    // stores.
    layout();
    QPainter painter(viewport());
    PaintContext ctx;
    size_t painted = 0;
    detail::TreeGestures<TreeView>::beginPaint(*this, ctx, painted, painter, event);
    ctx.colors = colorsInUse();
    // The root may be replaced while rows update themselves: hold it.
    if (RowPtr root = root_) root->onPaint(ctx);
    // Drawn after the rows so that the frame lies on top. onPaint() has put ctx.offset back by
    // now, so the offset is that of the whole content again.
    if (hasFocus()) {
        if (RowPtr row = current_.getRow())
            detail::paintRowMark(painter, getRowSelRect(*row).translated(ctx.offset), ctx.size, colors_[0].focus,
                                 detail::DropMark::Around);
    }
    // The expired() tests matter: both paint functions dereference the locked row without a test
    // of their own.
    if (dropIndicatorShown_ && !dropRow_.expired()) paintDropIndicator(painter, ctx.offset, ctx.size);
    if (timerAutoOpen_.isActive() && !autoOpenRow_.expired()) paintAutoOpenIndicator(painter, ctx.offset, ctx.size);
}

void TreeView::paintDropIndicator(QPainter& painter, const QPoint& offset, const QSize& size) {
    // 1 a line above the row, 2 a frame around it, 3 a line below it.
    if (dropIndicator_ < 1 || dropIndicator_ > 3) return;
    RowPtr row = dropRow_.lock();
    // The indicator counts from 1 and DropMark from 0, so the frame, 2, becomes DropMark(1).
    detail::paintRowMark(painter, getRowSelRect(*row).translated(offset), size, colors_[0].text,
                         detail::DropMark(dropIndicator_ - 1));
}

void TreeView::paintAutoOpenIndicator(QPainter& painter, const QPoint& offset, const QSize&) {
    RowPtr row = autoOpenRow_.lock();
    painter.setPen(colors_[0].text);
    painter.setBrush(Qt::NoBrush);
    // openRect_ is relative to the row's line, so it is moved by the line's content position and
    // then by the scroll offset.
    painter.drawRect(openRect_.translated(getRowRowRect(*row).topLeft() + offset));
}

} // namespace Ko::GUI
