// Content, layout, refresh, colours and painting of the table text view.
#include <koGUI/TableTextView.h>

#include <koUtil/Prop.h>

#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI {

TableTextView::TableTextView(bool lines, unsigned cellSpace, unsigned margin)
    : TableTextView(nullptr, lines, cellSpace, margin) {}

// Refresh starts out on and both totals start at twice the margin, the same size that
// placeTableCells gives for a table without cells. With a margin of 4 an empty table is 8 by 8.
TableTextView::TableTextView(QWidget* parent, bool lines, unsigned cellSpace, unsigned margin)
    : QAbstractScrollArea(parent),
      cellSpace_(cellSpace),
      margin_(margin),
      flags_(uint8_t(RefreshOn | (lines ? Lines : 0))),
      totalWidth_(int(2 * margin)),
      totalHeight_(int(2 * margin)) {
    init();
}

TableTextView::~TableTextView() = default;

void TableTextView::init() {
    // Mouse moves reach the view through its viewport, which must track them
    // too for the hover highlight to follow the mouse without a button held.
    setAttribute(Qt::WA_MouseTracking, selMode_ != SelNone);
    viewport()->setAttribute(Qt::WA_MouseTracking, selMode_ != SelNone);
}

// --- Content ----------------------------------------------------------------

void TableTextView::set(unsigned row, unsigned col, const char* text, size_t length) {
    // Rows and cells come into being on demand: set(5, 2, ...) on an empty table creates rows 0 to
    // 5, but only row 5 gets cells, 0 to 2. Rows can therefore differ in length, so code that
    // reads a cell must check the length of that row and not numCols_.
    if (rows_.size() <= row) rows_.resize(size_t(row) + 1);
    std::vector<Cell>& cells = rows_[row];
    if (cells.size() <= col) cells.resize(size_t(col) + 1);
    // numCols_ follows the longest row ever set and goes back to 0 only in clear().
    if (numCols_ < col + 1) numCols_ = col + 1;
    Cell& cell = cells[col];
    cell.text.assign(text, length);
    // Only this cell is measured again by the next layout(); the others keep their cached width
    // and height.
    cell.flags |= Cell::SizeInvalid;
    refresh(true);
}

void TableTextView::set(unsigned row, unsigned col, const std::string& text) {
    set(row, col, text.data(), text.size());
}

// A cell that was never created reads as an empty string, without growing the table. The result
// refers into the cell itself, so it must not be kept across a set() that grows the table or a
// clear().
const std::string& TableTextView::get(unsigned row, unsigned col) const {
    static const std::string empty;
    if (row >= rows_.size() || col >= rows_[row].size()) return empty;
    return rows_[row][col].text;
}

void TableTextView::clear() {
    // The selection goes with the cells: getSel never names cells that no
    // longer exist.
    const bool hadSel = !selRanges_.empty();
    selRanges_.clear();
    rows_.clear();
    numCols_ = 0;
    refresh(true);
    // Sent last, so that a handler calling back into the view already finds the table and the
    // selection empty.
    if (hadSel) sigSel.emit(Ko::SigVoidData());
}

// The number of headings alters painting and hit testing but no cell position, so the layout stays
// valid. It may exceed the number of rows; the code that uses it takes the smaller of the two.
void TableTextView::setNumHeadingRows(unsigned n) {
    numHeadingRows_ = n;
    refresh(false);
}

void TableTextView::setNumHeadingCols(unsigned n) {
    numHeadingCols_ = n;
    refresh(false);
}

// --- Refresh and layout -------------------------------------------------------

void TableTextView::refresh(bool layoutInvalid) {
    // The layout request is stored as a flag before refresh is checked, so it survives while
    // refresh is off, and a later refresh(false) cannot cancel it. With refresh on, layout() runs
    // at once for each set(); filling 1000 cells with refresh off costs one layout instead of
    // 1000.
    if (layoutInvalid) flags_ |= LayoutPending;
    if (!(flags_ & RefreshOn)) {
        flags_ |= UpdatePending;
        return;
    }
    if (flags_ & LayoutPending) {
        layout();
        flags_ &= ~LayoutPending;
    }
    viewport()->update();
    flags_ &= ~UpdatePending;
}

// Returns the former state so that callers can nest: keep the result of setRefresh(false) and pass
// it back at the end. An inner block then restores "off", and only the outermost one brings the
// view up to date.
bool TableTextView::setRefresh(bool on) {
    const bool was = flags_ & RefreshOn;
    flags_ = on ? (flags_ | RefreshOn) : (flags_ & ~RefreshOn);
    // Without a pending update, switching on does nothing. A pending layout is settled before the
    // repaint is requested, as painting relies on the measured positions.
    if (on && (flags_ & UpdatePending)) {
        if (flags_ & LayoutPending) {
            layout();
            flags_ &= ~LayoutPending;
        }
        viewport()->update();
        flags_ &= ~UpdatePending;
    }
    return was;
}

namespace {
// Left edges (or tops) of cells of these extents, `step` apart after each,
// from `margin`; returns the total including both margins.
int placeTableCells(const std::vector<int>& extents, std::vector<int>& starts, int margin, int step) {
    starts.resize(extents.size());
    int pos = margin;
    for (size_t i = 0; i < extents.size(); ++i) {
        // The step goes between cells, not before the first or after the last. Extents {30, 20}
        // with margin 4 and step 3 start at 4 and 4 + 30 + 3 = 37, and the total is 37 + 20 + 4 =
        // 61.
        if (i) pos += step;
        starts[i] = pos;
        pos += extents[i];
    }
    return pos + margin;
}
} // namespace

// Rebuilds all column widths and row heights from the cell sizes, then the positions, the totals
// and the scroll ranges. The maxima start from 0 each time, so a column gets narrower again when
// its widest text is replaced by a shorter one.
void TableTextView::layout() {
    const QFontMetrics metrics = fontMetrics();
    rowHeights_.assign(rows_.size(), 0);
    colWidths_.assign(numCols_, 0);
    for (size_t r = 0; r < rows_.size(); ++r) {
        for (size_t c = 0; c < rows_[r].size(); ++c) {
            Cell& cell = rows_[r][c];
            if (cell.flags & Cell::SizeInvalid) {
                const QRect bounds = metrics.boundingRect(QString::fromUtf8(cell.text.data(), int(cell.text.size())));
                cell.width = bounds.width();
                cell.height = bounds.height();
                cell.flags &= ~Cell::SizeInvalid;
            }
            colWidths_[c] = std::max(colWidths_[c], cell.width);
            rowHeights_[r] = std::max(rowHeights_[r], cell.height);
        }
    }
    // Grid lines need one pixel of their own between cells: a cellSpace_ of 4 gives a step of 5
    // with lines and 4 without.
    const int step = int(cellSpace_) + ((flags_ & Lines) ? 1 : 0);
    totalWidth_ = placeTableCells(colWidths_, colLefts_, int(margin_), step);
    totalHeight_ = placeTableCells(rowHeights_, rowTops_, int(margin_), step);
    updateScrollbars();
}

void TableTextView::updateScrollbars() {
    // Setting a range can show or hide a scroll bar, which resizes the viewport and leads back
    // here through resizeEvent. The flag ends that inner call at once.
    if (lockScrollbars_) return;
    Ko::LockBool lock(lockScrollbars_);
    const QSize size = viewport()->size();
    // When the table is smaller than the viewport the maximum is negative, and Qt then makes the
    // minimum, 0, the only value. A total of 300 in a viewport of 200 gives 0 to 100.
    horizontalScrollBar()->setRange(0, totalWidth_ - size.width());
    horizontalScrollBar()->setPageStep(size.width());
    verticalScrollBar()->setRange(0, totalHeight_ - size.height());
    verticalScrollBar()->setPageStep(size.height());
}

void TableTextView::resizeEvent(QResizeEvent*) { updateScrollbars(); }

namespace {
// The cell index at p among k cells starting at starts with these extents:
// 0 before the first, k past the end of the last.
unsigned tableCellAt(int p, const std::vector<int>& starts, const std::vector<int>& extents, size_t k) {
    if (k == 0) return 0;
    // Counts the cells that start at or before p, so a gap belongs to the cell in front of it.
    // With starts {4, 37} and extents {30, 20}, 2 gives 0 by the check below, 36 gives cell 0 and
    // 40 gives cell 1.
    const size_t count = size_t(std::upper_bound(starts.begin(), starts.begin() + k, p) - starts.begin());
    if (count == 0) return 0;
    // Only the last cell has its end checked: in the same example 56 is still cell 1, while 57
    // gives 2, one past the end.
    if (count == k) return unsigned(p < starts[k - 1] + extents[k - 1] ? k - 1 : k);
    return unsigned(count - 1);
}

// The index along one axis: heading cells first, unscrolled.
unsigned tableAxisAt(int p, unsigned numHeading, const std::vector<int>& starts, const std::vector<int>& extents,
                     int scroll) {
    // The count of headings is limited to the cells laid out, so starts[n - 1] exists whenever n
    // is not 0.
    const size_t n = std::min<size_t>(numHeading, starts.size());
    const int headingEnd = n ? starts[n - 1] + extents[n - 1] : 0;
    // Headings stay in place and cover what scrolls beneath them, so they are tested first and
    // without the scroll offset. With starts {4, 37, 60}, extents {30, 20, 20}, one heading and a
    // scroll of 30, position 20 is cell 0, while 40 becomes 70 and is cell 2.
    if (p < headingEnd) return tableCellAt(p, starts, extents, n);
    return tableCellAt(p + scroll, starts, extents, starts.size());
}
} // namespace

std::pair<unsigned, unsigned> TableTextView::posToCell(int x, int y) const {
    // A cell's highlight reaches half the spacing beyond its text, and the shift makes hits agree
    // with it. With a spacing of 4 and a cell starting at 37, x = 35 becomes 37 and hits that
    // cell, while 34 still hits the one before. The result is (row, column), the reverse of the
    // (x, y) arguments, and either index may lie one past the last cell.
    const int half = int(cellSpace_) / 2;
    return {tableAxisAt(y + half, numHeadingRows_, rowTops_, rowHeights_, verticalScrollBar()->value()),
            tableAxisAt(x + half, numHeadingCols_, colLefts_, colWidths_, horizontalScrollBar()->value())};
}

// --- Colours ------------------------------------------------------------------

void TableTextView::setColor(QPalette::ColorRole role, const QColor& color) {
    // palette_ collects the roles set so far, so setting one colour keeps those set earlier.
    palette_.setColor(role, color); // all colour groups
    setPalette(palette_);
}

QColor TableTextView::colorLines() const { return palette().color(QPalette::Mid); }
void TableTextView::setColorLines(const QColor& color) { setColor(QPalette::Mid, color); }
QColor TableTextView::colorTextSelection() const { return palette().color(QPalette::HighlightedText); }
void TableTextView::setColorTextSelection(const QColor& color) { setColor(QPalette::HighlightedText, color); }
QColor TableTextView::colorHighlight() const { return palette().color(QPalette::Highlight); }
void TableTextView::setColorHighlight(const QColor& color) { setColor(QPalette::Highlight, color); }

void TableTextView::updatePalette() {
    if (qApp->styleSheet().isEmpty()) setPalette(QApplication::palette(this));
}

void TableTextView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange) updatePalette();
    event->accept();
}

// --- Painting -------------------------------------------------------------------

bool TableTextView::isHovered(size_t row, size_t col) const {
    if (selMode_ == SelNone) return false;
    const auto within = [](size_t i, uint32_t start, uint32_t count) {
        // The sum is formed in 64 bits because a start of ~0u plus a count of 1 would wrap to 0 in
        // 32 bits.
        return i >= start && i < uint64_t(start) + count;
    };
    // An axis that the mode does not select is ignored: with rows only, each cell of the hovered
    // row matches, whatever its column. The two counts are tested as well, so that an empty range
    // matches nothing even along an ignored axis.
    return (!(selMode_ & SelRows) || within(row, hover_.row, hover_.numRows)) &&
           (!(selMode_ & SelCols) || within(col, hover_.col, hover_.numCols)) && hover_.numRows && hover_.numCols;
}

void TableTextView::paintEvent(QPaintEvent*) {
    const int w = viewport()->width();
    const int h = viewport()->height();
    const int half = int(cellSpace_) / 2;
    const int sx = horizontalScrollBar()->value();
    const int sy = verticalScrollBar()->value();
    // The hover cell is worked out from the cursor at each paint, so it stays right when the table
    // scrolls under a mouse at rest. While the left button is held, hover_ is left as it is.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        if (p.x() >= 0 && p.x() < w && p.y() >= 0 && p.y() < h)
            hover_ = SelRange(posToCell(p.x(), p.y()), 1, 1);
        else
            hover_ = SelRange(~0u, ~0u, 0, 0);
    }
    QPainter painter(viewport());
    // Only the rows of the last layout are drawn: while refresh is off the
    // table may hold more than it measured.
    const size_t numRows = std::min(rows_.size(), laidRows());
    // Body rows are painted first and the heading rows after them, so that headings cover whatever
    // has scrolled up behind them.
    for (size_t r = numHeadingRows_; r < numRows; ++r) {
        const int top = rowTops_[r] - sy;
        if (top + rowHeights_[r] > 0) drawRow(r, rows_[r], painter, sx, top, w, rowHeights_[r]);
        // Tested after drawing, so the first row below the edge is still painted; its highlight
        // begins half a spacing above its top and may reach into view.
        if (top >= h) break;
    }
    const QColor text = palette().color(QPalette::Text);
    const size_t n = std::min<size_t>(numHeadingRows_, numRows);
    if (n > 0) {
        const int bottom = std::min(h, rowTops_[n - 1] + rowHeights_[n - 1] + half);
        // Wipes the body rows that were painted in the heading area before the headings are drawn
        // there.
        painter.fillRect(QRect(0, 0, w, bottom), painter.background());
        for (size_t r = 0; r < n; ++r) {
            drawRow(r, rows_[r], painter, sx, rowTops_[r], w, rowHeights_[r]);
            if (rowTops_[r] >= bottom) break;
        }
        painter.setPen(text);
        painter.drawLine(0, bottom, w, bottom);
    }
    // Limited by the last layout as well as by the table: with refresh off, numCols_ can be larger
    // than the number of columns that have a position.
    const size_t m = std::min<size_t>(numHeadingCols_, std::min<size_t>(numCols_, laidCols()));
    if (m > 0) {
        const int right = std::min(w, colLefts_[m - 1] + colWidths_[m - 1] + half);
        painter.setPen(text);
        painter.drawLine(right, 0, right, h);
    }
}

// y arrives with vertical scrolling already taken off, while horizontal scrolling is applied here
// and only to body columns. The order matters: body cells and their grid come first, then a fill
// over the heading columns, then the heading cells, which thus hide what scrolled beneath them.
void TableTextView::drawRow(size_t row, const std::vector<Cell>& cells, QPainter& painter, int sx, int y, int width,
                            int height) {
    const QPalette& pal = palette();
    const int half = int(cellSpace_) / 2;
    const int space = int(cellSpace_);
    const size_t numLaid = laidCols();
    // A row may hold fewer cells than the table has columns, and the layout may know fewer columns
    // than the row holds. Text is drawn up to the smaller count.
    const size_t held = std::min(cells.size(), numLaid);
    const auto fillCell = [&](int x, size_t c, bool hovered) {
        QColor fill = pal.color(QPalette::Highlight);
        if (hovered) fill = fill.lighter(150);
        // Widened by the spacing so that neighbouring highlights meet. With a spacing of 4 and no
        // lines, a cell at 37 of width 20 fills 35 to 58, and the next one, at 61, fills from 59.
        painter.fillRect(QRect(x - half, y - half, colWidths_[c] + space, height + space), fill);
    };
    const auto drawText = [&](int x, const Cell& cell, bool highlighted) {
        painter.setPen(pal.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(QRect(x, y, cell.width, cell.height), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromUtf8(cell.text.data(), int(cell.text.size())));
    };
    const auto drawGrid = [&](int left, size_t c) {
        // left already lies half a spacing before the cell, so right falls on the extra pixel that
        // layout() keeps for the line: 35 + 20 + 4 = 59, with the next highlight starting at 60.
        const int right = left + colWidths_[c] + space;
        painter.drawLine(left, y + half + height, right, y + half + height);
        painter.drawLine(right, y - half, right, y + half + height);
    };

    for (size_t c = numHeadingCols_; c < held; ++c) {
        const int x = colLefts_[c] - sx;
        if (x + colWidths_[c] >= 0) {
            const Cell& cell = cells[c];
            const bool selected = cell.flags & Cell::Selected;
            const bool hovered = isHovered(row, c);
            if (selected || hovered) fillCell(x, c, hovered);
            drawText(x, cell, selected);
        }
        if (x >= width) break;
    }
    const size_t numTableCols = std::min<size_t>(numCols_, numLaid);
    if ((flags_ & Lines) && width > 0) {
        painter.setPen(pal.color(QPalette::Mid));
        // Runs over the table's columns and not the row's cells, so that short rows get a full
        // grid too.
        for (size_t c = numHeadingCols_; c < numTableCols; ++c) {
            const int left = colLefts_[c] - half - sx;
            if (left + colWidths_[c] + space > 0) drawGrid(left, c);
        }
    }
    const size_t m = std::min<size_t>(numHeadingCols_, numTableCols);
    if (m == 0) return;
    const int right = std::min(width, colLefts_[m - 1] + colWidths_[m - 1] + half);
    painter.fillRect(QRect(0, y - half, right, height + space), pal.color(QPalette::Base));
    for (size_t c = 0; c < std::min(m, held); ++c) {
        const int x = colLefts_[c];
        const Cell& cell = cells[c];
        const bool hovered = isHovered(row, c);
        if ((cell.flags & Cell::Selected) || hovered) fillCell(x, c, hovered);
        drawText(x, cell, hovered);
        if (x >= right) break;
    }
    if ((flags_ & Lines) && right > 0) {
        painter.setPen(pal.color(QPalette::Mid));
        for (size_t c = 0; c < m; ++c) drawGrid(colLefts_[c] - half, c);
    }
}

} // namespace Ko::GUI
