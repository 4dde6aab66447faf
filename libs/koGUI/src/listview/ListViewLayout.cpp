// The list view's layout, sorting, scrolling and hit test.
#include <koGUI/ListView.h>

#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace Ko::GUI {

// ---- sorting ----

void ListView::updateSortable() {
    // The view counts as sortable as soon as one column holds a sort function; the sort icon then
    // takes up room in the header of each column.
    const bool sortable =
        std::any_of(columns_.begin(), columns_.end(), [](const Column& c) { return bool(c.sortFunc); });
    // An unchanged answer stops here, so swapping one function for another measures no headers
    // again.
    if (sortable == sortable_) return;
    sortable_ = sortable;
    // The sort indicator changes the header size.
    for (Column& c : columns_) c.headerDirty = true;
    // With hidden column headers the icon takes no room, so no layout is asked for.
    if (colHeadersVisible_) invalidateLayout();
}

// An index past the last column is ignored. An empty function is allowed and takes the sort
// function away from the column.
void ListView::setColSortFunc(size_t c, SortFunc less) {
    if (c >= getNumCols()) return;
    // The function is moved from here on, so the test below looks at the stored copy and not at
    // the parameter.
    columns_[c].sortFunc = std::move(less);
    updateSortable();
    // A sort column without a function sorts no more.
    if (c == sortCol_ && !columns_[c].sortFunc) setSortCol(size_t(-1), SortNone);
    if (colHeadersVisible_) update();
}

// Returns the mode that took effect, which can differ from the one asked for: ascending on a
// column without a sort function gives back SortNone. The rows are not reordered here; that
// happens in sortRows with the next layout.
ListView::SortMode ListView::setSortCol(size_t c, SortMode mode) {
    // Bad indices all become the one value for no column, so asking twice with different bad
    // indices counts as no change and costs no layout.
    if (c >= getNumCols()) c = size_t(-1);
    // The test for no column must stay first, because it keeps the index from reaching columns_.
    if (c == size_t(-1) || !columns_[c].sortFunc) mode = SortNone;
    if (c != sortCol_ || mode != sortMode_) {
        sortCol_ = c;
        sortMode_ = mode;
        invalidateLayout();
        update();
    }
    return mode;
}

// Sorting moves neither rows_ nor cells_, only the index lists. order_ maps a display position to
// a row and rowPos_ maps a row back to its position. With order_ = {2, 0, 1}, row 2 is shown first
// and rowPos_ becomes {1, 2, 0}.
void ListView::sortRows() {
    if (sortMode_ == SortNone || sortCol_ >= getNumCols() || !columns_[sortCol_].sortFunc) {
        // Without a usable sort column the rows go back to index order, whatever an earlier sort
        // left behind.
        std::iota(order_.begin(), order_.end(), size_t(0));
    } else {
        const SortFunc& less = columns_[sortCol_].sortFunc;
        const bool ascending = sortMode_ == SortAscending;
        const size_t col = sortCol_;
        // Empty cells go last in both directions.
        std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
            // cells_ holds one row after the other, numCols_ entries each; a null entry is an
            // empty cell.
            const ItemView* va = cells_[a * numCols_ + col];
            const ItemView* vb = cells_[b * numCols_ + col];
            // Two empty cells must compare as not less, which this line gives because va is null
            // too. Otherwise the comparison would break the strict order that the sort relies on.
            if (!vb) return va != nullptr;
            if (!va) return false;
            // Descending swaps the arguments rather than negating the result, so equal cells stay
            // equal and the stable sort keeps their present order. Sorting by one column and then
            // by another therefore leaves ties in the order of the first.
            return ascending ? less(*va, *vb) : less(*vb, *va);
        });
    }
    // The inverse list is rebuilt after both branches, since either may have changed order_.
    for (size_t p = 0; p < order_.size(); ++p) rowPos_[order_[p]] = p;
}

// ---- layout ----

void ListView::fitOrder() {
    const size_t count = getNumRows();
    const size_t before = order_.size();
    order_.resize(count);
    rowPos_.resize(count);
    // Rows added since the last layout join at the end: growing from 3 to 5 rows sets positions 3
    // and 4 to rows 3 and 4.
    for (size_t p = before; p < count; ++p) order_[p] = p;
}

// Sorts, measures headers and cells, and places rows and columns. It does not depend on the
// viewport size, so a change of that size needs just layoutPhaseB, which widens the automatic
// columns.
void ListView::layoutPhaseA() {
    fitOrder();
    sortRows();
    const QFontMetrics metrics = fontMetrics();
    const int marginsH = marginLeft_ + marginRight_;
    const int marginsV = marginTop_ + marginBottom_;

    colHeaderHeight_ = 0;
    for (Column& col : columns_) {
        int contentWidth = 0;
        if (colHeadersVisible_) {
            // Measuring text is costly, so the size is kept until headerDirty asks for a new one.
            if (col.headerDirty) {
                col.headerTextSize =
                    metrics.boundingRect(QRect(0, 0, col.reqWidth - marginsH, -1), 132, col.headerText).size();
                col.headerDirty = false;
            }
            // The icon sits above the text, so widths take the larger value while heights add up.
            // A text of 40 by 12 with an icon of 16 by 8 and margins of 4 in each direction needs
            // 44 by 24.
            contentWidth = std::max(col.headerTextSize.width(), sortable_ ? sortIconSize_.width() : 0) + marginsH;
            int height = col.headerTextSize.height() + marginsV + (sortable_ ? sortIconSize_.height() : 0);
            colHeaderHeight_ = std::max(colHeaderHeight_, height);
        }
        col.contentWidth = contentWidth;
        // A negative reqWidth marks an automatic column. A requested width wins over the content,
        // but contentWidth still records what the content needs.
        col.width = col.reqWidth >= 0 ? col.reqWidth : contentWidth;
    }

    rowHeaderWidth_ = 0;
    for (Row& row : rows_) {
        int autoHeight = 0;
        if (rowHeadersVisible_) {
            if (row.headerDirty) {
                row.headerTextSize =
                    metrics.boundingRect(QRect(0, 0, -1, row.reqHeight - marginsV), 132, row.headerText).size();
                row.headerDirty = false;
            }
            autoHeight = row.headerTextSize.height() + marginsV;
            rowHeaderWidth_ = std::max(rowHeaderWidth_, row.headerTextSize.width() + marginsH);
        }
        // The header height is the starting value; the cells of the row can only raise it in the
        // next loop.
        row.autoHeight = autoHeight;
    }

    for (size_t r = 0; r < rows_.size(); ++r) {
        Row& row = rows_[r];
        for (size_t c = 0; c < numCols_; ++c) {
            ItemView* view = cells_[r * numCols_ + c];
            if (!view) continue;
            Column& col = columns_[c];
            // The cell is told of a change when either its column or its row is dirty. Both flags
            // must therefore stay set until the last cell has been visited, and are cleared in the
            // placing loops further down.
            const QSize size =
                ItemViewManager::layout(*view, col.reqWidth, row.reqHeight, col.sizeDirty || row.sizeDirty);
            const int cellWidth = size.width() + marginsH;
            if (cellWidth > col.contentWidth) {
                col.contentWidth = cellWidth;
                // With reqWidth 80 and a cell of 100, contentWidth becomes 100 and the width stays
                // 80.
                col.width = col.reqWidth >= 0 ? col.reqWidth : cellWidth;
            }
            row.autoHeight = std::max(row.autoHeight, size.height() + marginsV);
        }
    }

    int x = firstColLeft();
    for (Column& col : columns_) {
        col.left = x;
        if (colHeadersVisible_) {
            const int h = colHeaderHeight_ + spacing_;
            int y = marginTop_;
            if (sortable_) {
                col.sortIconRect = QRect(QPoint((col.width - sortIconSize_.width()) / 2, marginTop_), sortIconSize_);
                y += sortIconSize_.height();
            }
            // The header rects are relative to the column's left edge, and painting adds the
            // scrolled position. Both corners of a QRect built from two points belong to it, hence
            // the -1 on the right and at the bottom.
            col.headerTextRect =
                QRect(QPoint(marginLeft_, y), QPoint(col.width - marginRight_ - 1, h - spacing_ - marginBottom_ - 1));
        }
        col.sizeDirty = false;
        x += col.width + spacing_;
    }
    // The sum includes the spacing after the last column; layoutPhaseB compares it with the
    // viewport width.
    totalWidth_ = x;

    int y = firstRowTop();
    // Tops are given out in display order, so they rise along order_ but not necessarily along
    // rows_. The binary search in firstPosReaching depends on this.
    for (size_t r : order_) {
        Row& row = rows_[r];
        row.top = y;
        if (rowHeaderWidth_ != 0)
            row.headerTextRect = QRect(0, 0, rowHeaderWidth_, row.height())
                                     .adjusted(marginLeft_, marginTop_, -marginRight_, -marginBottom_);
        row.sizeDirty = false;
        y += row.height() + spacing_;
    }
    ItemViewManager::layout(QSize(x, y));
    // The positions are provisional until layoutPhaseB has shared out the free width, so the flag
    // makes layout run it next.
    geometryDirty_ = true;
}

void ListView::layoutPhaseB() {
    const QSize vs = viewport()->size();
    // Zero or less means that the columns already fill the viewport; n then stays 0 and each
    // automatic column gets its plain content width.
    int free = vs.width() - totalWidth_;
    int n = 0;
    if (free > 0)
        n = int(std::count_if(columns_.begin(), columns_.end(), [](const Column& c) { return c.reqWidth < 0; }));
    // The free width goes to the automatic columns from left to right, the
    // remainders of the divisions to the later ones.
    int x = firstColLeft();
    for (Column& col : columns_) {
        col.left = x;
        if (col.reqWidth < 0) {
            int share = 0;
            if (n > 0) {
                // With 10 free pixels and three automatic columns the shares are 3, 3 and 4, so no
                // pixel is lost to rounding.
                share = free / n;
                free -= share;
                --n;
            }
            // The share is added to contentWidth and not to the current width, so running this
            // phase again does not widen the columns further.
            col.width = col.contentWidth + share;
        }
        x += col.width + spacing_;
    }
    const int height = getSize().height();
    ItemViewManager::layout(QSize(x, height));
    geometryDirty_ = false;

    // Content 500 wide in a viewport of 300 gives a range of 0 to 200; content that fits gives an
    // empty range.
    horizontalScrollBar()->setRange(0, std::max(0, x - vs.width()));
    verticalScrollBar()->setRange(0, std::max(0, height - vs.height()));
    int step = 1;
    // One step is the average row height: 10 rows in a height of 220 with a header of 20 give 20
    // pixels. The test for empty rows_ prevents a division by zero.
    if (scrollMode_ != ScrollPerPixel && !rows_.empty()) step = (height - getColHeaderHeight()) / int(rows_.size());
    verticalScrollBar()->setSingleStep(step);
    // The headers stay in place and cover part of the viewport, so a page is only the part that
    // scrolls.
    horizontalScrollBar()->setPageStep(vs.width() - getRowHeaderWidth());
    verticalScrollBar()->setPageStep(vs.height() - getColHeaderHeight());
}

// Brings the geometry up to date and returns the content size. Phase A marks the geometry dirty,
// so phase B follows it in the same call; with nothing dirty the call is cheap, and methods that
// read positions can make it first.
QSize ListView::layout() {
    if (isLayout()) layoutPhaseA();
    if (geometryDirty_) layoutPhaseB();
    return getSize();
}

void ListView::setScrollMode(ScrollMode mode) {
    scrollMode_ = mode;
    // The mode affects the scroll step, which is worked out during layout.
    invalidateLayout();
}

// ---- scrolling ----

QRect ListView::getViewRect() const {
    return QRect(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size());
}

// Takes a rectangle in content coordinates and moves no further than needed. The headers hide the
// first w0 and h0 pixels of the viewport, so the near edges are compared behind them.
void ListView::scrollTo(const QRect& r) {
    QScrollBar* hBar = horizontalScrollBar();
    QScrollBar* vBar = verticalScrollBar();
    const int v = vBar->value();
    const int h = hBar->value();
    const int w0 = getRowHeaderWidth();
    const int h0 = getColHeaderHeight();
    const QSize vs = viewport()->size();
    int nv = v;
    if (r.top() < v + h0) nv = r.top() - h0;
    if (r.bottom() > v + vs.height() - 1) nv = r.bottom() - vs.height() + 1;
    int nh = h;
    if (r.right() > h + vs.width() - 1) nh = r.right() - vs.width() + 1;
    if (r.left() < h + w0) nh = r.left() - w0;
    vBar->setValue(nv);
    hBar->setValue(nh);
}

void ListView::scrollTo(size_t row, size_t col) {
    if (!isValid({row, col})) return;
    // Layout must come first, as the cell position and the scroll ranges may be out of date, and
    // setValue limits its value to the range.
    layout();
    scrollTo(getCellRect(row, col).adjusted(0, 0, spacing_, spacing_));
}

void ListView::showSel() {
    switch (selType_) {
        case SelItems: showSelItems(); break;
        case SelRows: showSelRows(); break;
        case SelCols: showSelCols(); break;
    }
}

void ListView::showSelItems() {
    std::fputs("DEBUG: Ko::GUI::ListView::showSelItems(): Not yet implemented!\n", stderr);
}

void ListView::showSelRows() {
    const QSize content = layout();
    const QSize vs = viewport()->size();
    if (vs.height() >= content.height()) return;
    std::vector<size_t> sel;
    for (size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].sel) sel.push_back(r);
    if (sel.empty()) return;
    const int hh = getColHeaderHeight();
    // t and b are the first and last visible content lines below the column header.
    const int t = verticalScrollBar()->value() + hh;
    const int b = verticalScrollBar()->value() + vs.height() - 1;
    if (getRowTop(sel.front()) >= t && getRowBottom(sel.back()) <= b) return;
    size_t target = sel.front();
    size_t targetAt = 0;
    if (getRowBottom(sel.back()) >= t && getRowTop(sel.front()) <= b)
        for (size_t i = 0; i < sel.size(); ++i)
            if (getRowBottom(sel[i]) > b) {
                target = sel[i];
                targetAt = i;
                break;
            }
    current_.row = target;
    if (getRowBottom(target) < t || getRowTop(target) > b) emitSigUpdate(3);
    // This is the last line that would be visible with the target directly below the header. A
    // target at 100, a viewport of 120 and a header of 20 give 199. Further selected rows join the
    // rectangle as long as they end by then.
    const int limit = getRowTop(target) + (vs.height() - hh - 1);
    size_t last = target;
    for (size_t i = targetAt + 1; i < sel.size() && getRowBottom(sel[i]) <= limit; ++i) last = sel[i];
    const int left = horizontalScrollBar()->value() + getRowHeaderWidth();
    // The rectangle spans exactly the visible width, so scrollTo leaves the horizontal position
    // alone.
    scrollTo(QRect(QPoint(left, getRowTop(target)),
                   QPoint(horizontalScrollBar()->value() + vs.width() - 1, getRowBottom(last))));
}

void ListView::showSelCols() {
    const QSize content = layout();
    const QSize vs = viewport()->size();
    if (vs.width() >= content.width()) return;
    std::vector<size_t> sel;
    for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c].sel) sel.push_back(c);
    if (sel.empty()) return;
    const int ww = getRowHeaderWidth();
    const int l = horizontalScrollBar()->value() + ww;
    const int r = horizontalScrollBar()->value() + vs.width() - 1;
    if (getColLeft(sel.front()) >= l && getColRight(sel.back()) <= r) return;
    size_t target = sel.front();
    size_t targetAt = 0;
    if (getColRight(sel.back()) >= l && getColRight(sel.front()) <= r)
        for (size_t i = 0; i < sel.size(); ++i)
            if (getColRight(sel[i]) > r) {
                target = sel[i];
                targetAt = i;
                break;
            }
    current_.col = target;
    // The same fitting as for rows, along the width: following selected columns are included while
    // they still fit beside the target.
    const int limit = getColLeft(target) + (vs.width() - ww - 1);
    size_t last = target;
    for (size_t i = targetAt + 1; i < sel.size() && getColRight(sel[i]) <= limit; ++i) last = sel[i];
    const int top = verticalScrollBar()->value() + getColHeaderHeight();
    scrollTo(QRect(QPoint(getColLeft(target), top),
                   QPoint(getColRight(last), verticalScrollBar()->value() + vs.height() - 1)));
}

// ---- hit test ----

size_t ListView::firstPosReaching(int y, int extra) const {
    auto it = std::partition_point(order_.begin(), order_.end(),
                                   [&](size_t r) { return rows_[r].top + rows_[r].height() + extra < y; });
    return size_t(it - order_.begin());
}

// Columns are shown in index order, so the search runs over columns_ directly and the result is a
// column index, or the number of columns when none reaches x.
size_t ListView::firstColReaching(int x, int extra) const {
    auto it = std::partition_point(columns_.begin(), columns_.end(),
                                   [&](const Column& c) { return c.left + c.width + extra < x; });
    return size_t(it - columns_.begin());
}

// Takes a point in viewport coordinates. The returned row is an index into rows_, already mapped
// through order_; the number of rows or columns stands for no hit in that direction.
ListView::Indices ListView::find(const QPoint& p, Element& e) {
    layout();
    e = ElemNone;
    const int d = QApplication::startDragDistance() / 2;
    const int tol = spacing_ + d;
    const int x = p.x() + horizontalScrollBar()->value();
    const int y = p.y() + verticalScrollBar()->value();
    const int w0 = getRowHeaderWidth();
    const int h0 = getColHeaderHeight();
    const size_t numRows = getNumRows();
    const size_t numCols = getNumCols();

    // The headers do not scroll along their short side, so the strip is tested with p, while the
    // row is looked up with the scrolled y.
    if (p.x() >= 0 && p.x() < w0 && p.y() >= h0) {
        size_t pos = firstPosReaching(y, tol);
        if (pos >= numRows) return {numRows, 0};
        const Row& row = rows_[order_[pos]];
        // The separator zone starts shortly before the lower edge: with d = 5, a row at 20 with
        // height 20 counts as header up to y = 33 and as separator from 34.
        if (y < row.top + row.height() - d - 1) {
            e = ElemRowHeader;
        } else {
            e = ElemRowSep;
            // The row whose lower edge is nearest above the pointer, even
            // among very short rows.
            while (pos + 1 < numRows) {
                const Row& next = rows_[order_[pos + 1]];
                if (next.top + next.height() - tol >= y) break;
                ++pos;
            }
        }
        return {order_[pos], 0};
    }
    if (p.y() >= 0 && p.y() < h0 && p.x() >= w0) {
        size_t c = firstColReaching(x, tol);
        if (c >= numCols) return {0, numCols};
        if (x < columns_[c].left + columns_[c].width - d - 1) {
            e = ElemColHeader;
        } else {
            e = ElemColSep;
            while (c + 1 < numCols && columns_[c + 1].left + columns_[c + 1].width - tol < x) ++c;
        }
        return {0, c};
    }
    // The calls to front and back below need at least one row and one column.
    if (numRows == 0 || numCols == 0) return {numRows, numCols};
    const Column& lastCol = columns_.back();
    // The spacing after a column still belongs to it, also after the last one; beyond that there
    // is no column.
    const size_t c = x > lastCol.left + lastCol.width + spacing_ - 1 ? numCols : firstColReaching(x, spacing_);
    const Row& lastRow = rows_[order_.back()];
    size_t r = numRows;
    if (y <= lastRow.top + lastRow.height() + spacing_ - 1) r = order_[firstPosReaching(y, spacing_)];
    // Points before the first row or column keep ElemNone. Inside the grid, a point in the spacing
    // beside a cell gives ElemGap together with the indices of that cell.
    if (x >= columns_.front().left && y >= rows_[order_.front()].top && r < numRows && c < numCols)
        e = getCellRect(r, c).contains(x, y) ? ElemCell : ElemGap;
    return {r, c};
}

} // namespace Ko::GUI
