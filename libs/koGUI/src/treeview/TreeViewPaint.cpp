// Layout, hit testing, scrolling, colours and painting of the tree view.
#include <koGUI/TreeView.h>

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI {

void TreeView::layout() {
    Batch batch(*this);
    if (!root_) return;
    // Asked before onLayout(), which may settle the need. Only then are the rows recounted, and
    // the count must come before the two sanitize() calls, which limit positions by numRows_.
    const bool needed = root_->needLayout();
    const QSize size = root_->onLayout();
    if (needed) {
        numRows_ = 0;
        for (RowPtr row = next({}); row; row = next(row)) ++numRows_;
        sanitize(current_);
        sanitize(anchor_);
    }
    const QSize viewportSize = viewport()->size();
    // A tree smaller than the viewport gets the range 0 to 0.
    horizontalScrollBar()->setRange(0, std::max(0, size.width() - viewportSize.width()));
    verticalScrollBar()->setRange(0, std::max(0, size.height() - viewportSize.height()));
    if (scrollMode_ == ScrollPerPixel)
        verticalScrollBar()->setSingleStep(1);
    else
        verticalScrollBar()->setSingleStep(numRows_ ? std::max(0, size.height()) / int(numRows_) : 1);
}

void TreeView::setScrollMode(ScrollMode mode) {
    scrollMode_ = mode;
    if (mode == ScrollPerPixel) {
        verticalScrollBar()->setSingleStep(1);
        return;
    }
    // layout() recounts the rows when the root needed it and sets the step.
    layout();
}

void TreeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Only the page steps follow the size here; the ranges are set by layout(), which runs before
    // each paint, hit test and scroll.
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
}

TreeView::RowPtr TreeView::findRow(const QPoint& pos, QPoint& local, Element& elem) {
    // Rows are found by their rectangles, so these are brought up to date first. Scroll values are
    // then added to turn the viewport position into one within the whole tree.
    layout();
    elem = ElemNone;
    if (!root_) return {};
    QPoint p = pos + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    RowPtr row = root_->find(p, elem);
    // local is written only when a row was hit, while elem is ElemNone at the least.
    if (row) local = p;
    return row;
}

TreeView::RowPtr TreeView::findRow(const QPoint& pos) {
    QPoint local;
    Element elem;
    return findRow(pos, local, elem);
}

QRect TreeView::getRowRowRect(TreeViewRow& row) {
    // A row's rectangle is relative to its parent, so the corners of all ancestors are added up. A
    // row at y = 20 in a parent at 40 under a root at 0 ends up at 60. Scrolling is not included;
    // the painting code applies it afterwards.
    QRect r = row.getRowRect().translated(row.getRect().topLeft());
    for (RowPtr parent = row.getParent(); parent; parent = parent->getParent())
        r.translate(parent->getRect().topLeft());
    return r;
}

QRect TreeView::getRowIconRect(TreeViewRow& row) { return row.getIconRect().translated(getRowRowRect(row).topLeft()); }

// Like getRowRowRect(), but starting one pixel left of the text, so the frames drawn from it leave
// out what lies before the text.
QRect TreeView::getRowSelRect(TreeViewRow& row) {
    QRect r = row.getRowRect();
    r.setLeft(r.left() + row.getTextRect().left() - 1);
    r.translate(row.getRect().topLeft());
    for (RowPtr parent = row.getParent(); parent; parent = parent->getParent())
        r.translate(parent->getRect().topLeft());
    return r;
}

void TreeView::scrollTo(const QRect& r) {
    layout();
    QScrollBar& hbar = *horizontalScrollBar();
    QScrollBar& vbar = *verticalScrollBar();
    const int h = hbar.value();
    const int v = vbar.value();
    const int w = viewport()->width();
    const int hgt = viewport()->height();
    // Each test uses the scroll values from before any change. In a viewport 100 high at 0, a
    // bottom of 149 scrolls to 149 - 99 = 50. If the rectangle sticks out on both sides the later
    // call wins: the bottom edge vertically, the left edge horizontally.
    if (r.top() < v) vbar.setValue(r.top());
    if (v + hgt - 1 < r.bottom()) vbar.setValue(r.bottom() - (hgt - 1));
    if (h + w - 1 < r.right()) hbar.setValue(r.right() - (w - 1));
    if (r.left() < h) hbar.setValue(r.left());
}

void TreeView::scrollTo(TreeViewRow& row) {
    // Needed although the other overload also lays out: the row's rectangle is computed before
    // that call begins.
    layout();
    scrollTo(getRowRowRect(row));
}

// --- Colours ----------------------------------------------------------------

void TreeView::setupDefaultPaletteColors() {
    const QColor black(QRgb(0x000000));
    // Set 0 serves a view with focus, set 1 a disabled one and set 2 an enabled one without focus,
    // as colorsInUse() picks them. The last two have no valid focus colour, since the focus frame
    // is drawn from set 0.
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

const TreeView::Colors& TreeView::colorsInUse() const {
    if (!isEnabled()) return colors_[1];
    return hasFocus() ? colors_[0] : colors_[2];
}

void TreeView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange) {
        // With an application style sheet the current colours stay; otherwise the defaults replace
        // them, including colours given through the setters.
        if (qApp->styleSheet().isEmpty()) setupDefaultPaletteColors();
        return;
    }
    QWidget::changeEvent(event);
}

void TreeView::focusInEvent(QFocusEvent*) { update(); }
void TreeView::focusOutEvent(QFocusEvent*) { update(); }

// --- Painting ---------------------------------------------------------------

void TreeView::paintEvent(QPaintEvent* event) {
    // Rows may update themselves while they are laid out and painted; selection changes from that
    // are gathered into one signal when painting ends.
    Batch batch(*this);
    // Comes before the scroll values are read, because new ranges can move them.
    layout();
    QPainter painter(viewport());
    // Counted afresh during painting, through the pointer handed over in ctx.
    numRows_ = 0;
    PaintContext ctx;
    ctx.numRows = &numRows_;
    ctx.event = event;
    ctx.painter = &painter;
    ctx.offset = QPoint(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    ctx.size = viewport()->size();
    ctx.colors = colorsInUse();
    ctx.pixmapOpen = iconBranchOpen_.pixmap(openRect_.size(), QIcon::Normal, QIcon::Off);
    ctx.pixmapClosed = iconBranchClosed_.pixmap(openRect_.size(), QIcon::Normal, QIcon::Off);
    // The root may be replaced while rows update themselves: hold it.
    if (RowPtr root = root_) root->onPaint(ctx);
    // Drawn after the rows so that the frame lies on top. It runs to the right edge of the
    // viewport however short the text is.
    if (hasFocus()) {
        if (RowPtr row = current_.getRow()) {
            QRect r = getRowSelRect(*row).translated(ctx.offset);
            r.setRight(ctx.size.width() - 1);
            painter.setPen(colors_[0].focus);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
        }
    }
    // Both indicator functions use their row without checking it, so the tests for a living row
    // belong here.
    if (dropIndicatorShown_ && !dropRow_.expired()) paintDropIndicator(painter, ctx.offset, ctx.size);
    if (timerAutoOpen_.isActive() && !autoOpenRow_.expired()) paintAutoOpenIndicator(painter, ctx.offset, ctx.size);
}

void TreeView::paintDropIndicator(QPainter& painter, const QPoint& offset, const QSize& size) {
    RowPtr row = dropRow_.lock();
    QRect r = getRowSelRect(*row).translated(offset);
    r.setRight(size.width() - 1);
    painter.setPen(colors_[0].text);
    painter.setBrush(Qt::NoBrush);
    // 1 draws a line along the top of the row, 2 a frame around it and 3 a line along the bottom;
    // other values draw nothing.
    if (dropIndicator_ == 1)
        painter.drawLine(r.topLeft(), r.topRight());
    else if (dropIndicator_ == 2)
        painter.drawRect(r);
    else if (dropIndicator_ == 3)
        painter.drawLine(r.bottomLeft(), r.bottomRight());
}

void TreeView::paintAutoOpenIndicator(QPainter& painter, const QPoint& offset, const QSize&) {
    RowPtr row = autoOpenRow_.lock();
    painter.setPen(colors_[0].text);
    painter.setBrush(Qt::NoBrush);
    // Outlines the branch icon's square at the start of the row for as long as the timer is
    // running.
    painter.drawRect(openRect_.translated(getRowRowRect(*row).topLeft() + offset));
}

} // namespace Ko::GUI
