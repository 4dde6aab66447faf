// Selection and mouse handling of the table text view.
#include <koGUI/TableTextView.h>

#include <QtGui/QMouseEvent>

#include <algorithm>

namespace Ko::GUI {

void TableTextView::setSelMode(SelMode mode, bool multiSel) {
    selMode_ = mode;
    flags_ = multiSel ? (flags_ | MultiSel) : (flags_ & ~MultiSel);
    init();
}

void TableTextView::select(unsigned row, unsigned col, unsigned numRows, unsigned numCols) {
    select(SelRange(row, col, numRows, numCols));
}

void TableTextView::selectRows(unsigned row, unsigned numRows) { select(SelRange(row, 0, numRows, numCols_)); }

void TableTextView::selectCols(unsigned col, unsigned numCols) {
    select(SelRange(0, col, unsigned(rows_.size()), numCols));
}

void TableTextView::clearSel() { clearSel(true); }

void TableTextView::clearSel(bool notify) {
    // An empty selection gives no refresh and no signal, even with notify set.
    if (selRanges_.empty()) return;
    selRanges_.clear();
    for (std::vector<Cell>& cells : rows_)
        for (Cell& cell : cells) cell.flags &= ~Cell::Selected;
    // select() clears silently, as it refreshes and signals once itself at the end.
    if (!notify) return;
    refresh(false);
    sigSel.emit(Ko::SigVoidData());
}

// Adds a range, or replaces the selection without MultiSel. The range is cut to the table and
// widened to full rows or columns, as the mode asks.
void TableTextView::select(SelRange r) {
    const unsigned n = unsigned(rows_.size());
    bool removed = false;
    if (!(flags_ & MultiSel)) {
        removed = !selRanges_.empty();
        clearSel(false);
    }
    if (r.row >= n || r.col >= numCols_ || selMode_ == SelNone) {
        // The range lies outside the table or nothing may be selected, yet the silent clear above
        // may have removed a selection, which still has to be reported.
        if (removed) {
            refresh(false);
            sigSel.emit(Ko::SigVoidData());
        }
        return;
    }
    // Cut by subtraction, after the test above has made sure that it cannot go below zero: 5 rows
    // from row 8 of 10 become 2.
    r.numRows = std::min(r.numRows, n - r.row);
    r.numCols = std::min(r.numCols, numCols_ - r.col);
    if (selMode_ == SelRows) {
        r.col = 0;
        r.numCols = numCols_;
    } else if (selMode_ == SelCols) {
        r.row = 0;
        r.numRows = n;
    }
    add(r);
    // Marks are set for the whole list and not just for r, as add() may have merged or split
    // ranges. The sums use size_t so that they cannot wrap.
    for (const SelRange& range : selRanges_) {
        for (size_t row = range.row; row < size_t(range.row) + range.numRows && row < rows_.size(); ++row) {
            std::vector<Cell>& cells = rows_[row];
            const size_t end = size_t(range.col) + range.numCols;
            // A row may hold fewer cells than the table has columns; it is filled up so that the
            // flags have a place.
            if (cells.size() < end) cells.resize(end);
            for (size_t c = range.col; c < end; ++c) cells[c].flags |= Cell::Selected;
        }
    }
    refresh(false);
    sigSel.emit(Ko::SigVoidData());
}

void TableTextView::add(const SelRange& range) {
    std::vector<SelRange> work{range};
    add(work);
}

namespace {
using Range = TableTextView::SelRange;

// Pushes pieces that cover exactly the cells of a and b together.
void splitTableRanges(const Range& a, const Range& b, std::vector<Range>& work) {
    // u is the range that starts higher, l the other one. The caller passes ranges that share rows
    // and whose columns overlap or touch; otherwise the joined pieces would cover cells of
    // neither.
    Range u = a.row <= b.row ? a : b;
    const Range l = a.row <= b.row ? b : a;
    if (u.col == l.col && u.numCols == l.numCols) {
        const uint32_t end = std::max(u.row + u.numRows, l.row + l.numRows);
        work.emplace_back(u.row, u.col, end - u.row, u.numCols);
        return;
    }
    // The rows that u has above l become a piece of their own, after which both ranges start at
    // the same row.
    if (u.row < l.row) {
        const uint32_t above = l.row - u.row;
        work.emplace_back(u.row, u.col, above, u.numCols);
        u.row = l.row;
        u.numRows -= above;
    }
    const bool uShort = u.numRows <= l.numRows;
    const Range s = uShort ? u : l;
    Range t = uShort ? l : u;
    if (s.numRows) {
        // The shared rows become one piece across both widths, and what the taller range has left
        // goes below. Rows 0-3 with columns 0-1, and rows 2-5 with columns 1-2, give rows 0-1 with
        // columns 0-1, rows 2-3 with columns 0-2, and rows 4-5 with columns 1-2.
        const uint32_t left = std::min(s.col, t.col);
        const uint32_t right = std::max(s.col + s.numCols, t.col + t.numCols);
        work.emplace_back(s.row, left, s.numRows, right - left);
        t.row += s.numRows;
        t.numRows -= s.numRows;
    }
    if (t.numRows) work.push_back(t);
}
} // namespace

// Keeps the ranges in selRanges_ free of overlaps. A piece is stored once it meets no stored
// range; if it meets one, that range is taken out and the resulting pieces go back to work, since
// they may meet others.
void TableTextView::add(std::vector<SelRange>& work) {
    while (!work.empty()) {
        const SelRange r = work.back();
        work.pop_back();
        bool placed = true;
        for (size_t i = selRanges_.size(); i-- > 0;) {
            const SelRange e = selRanges_[i];
            const bool rowsMeet = r.row < e.row + e.numRows && e.row < r.row + r.numRows;
            // Columns may merely touch, so neighbours on shared rows are joined. Rows must really
            // overlap here; ranges stacked on each other are handled below.
            const bool colsMeet = r.col <= e.col + e.numCols && e.col <= r.col + r.numCols;
            if (rowsMeet && colsMeet) {
                selRanges_.erase(selRanges_.begin() + std::ptrdiff_t(i));
                splitTableRanges(r, e, work);
                placed = false;
                // The list has changed and r has been replaced by new pieces, so the scan must not
                // go on.
                break;
            }
            // Stacked ranges with the same columns become one: 2 rows from row 0 and 3 rows from
            // row 2 make 5 rows from row 0.
            if (e.col == r.col && e.numCols == r.numCols &&
                (r.row + r.numRows == e.row || e.row + e.numRows == r.row)) {
                selRanges_.erase(selRanges_.begin() + std::ptrdiff_t(i));
                work.emplace_back(std::min(r.row, e.row), r.col, r.numRows + e.numRows, r.numCols);
                placed = false;
                break;
            }
        }
        if (placed) selRanges_.push_back(r);
    }
}

// --- Mouse --------------------------------------------------------------------------

void TableTextView::mousePressEvent(QMouseEvent* event) {
    const SelRange old = hover_;
    hover_ = SelRange(posToCell(event->pos().x(), event->pos().y()), 1, 1);
    if (event->button() == Qt::LeftButton && selMode_ != SelNone && (flags_ & MultiSel)) {
        // With Shift or Ctrl the earlier ranges stay and the release adds to them. Without
        // MultiSel it is select() that clears.
        if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) clearSel(true);
        anchor_ = {hover_.row, hover_.col};
    }
    if (hover_ != old) refresh(false);
}

void TableTextView::mouseMoveEvent(QMouseEvent* event) {
    const SelRange old = hover_;
    const std::pair<unsigned, unsigned> cell = posToCell(event->pos().x(), event->pos().y());
    if ((event->buttons() & Qt::LeftButton) && selMode_ != SelNone && (flags_ & MultiSel)) {
        const unsigned n = unsigned(rows_.size());
        // While the pointer is off the cells, hover_ keeps the last valid block, so a drag that
        // leaves the table can still be released.
        if (anchor_.first < n && anchor_.second < numCols_ && cell.first < n && cell.second < numCols_) {
            const unsigned row = std::min(anchor_.first, cell.first);
            const unsigned col = std::min(anchor_.second, cell.second);
            // Both corner cells are included, hence the + 1: anchor (5, 1) and pointer (2, 3) give
            // 4 rows and 3 columns from (2, 1).
            hover_ = SelRange(row, col, std::max(anchor_.first, cell.first) - row + 1,
                              std::max(anchor_.second, cell.second) - col + 1);
        }
    } else {
        hover_ = SelRange(cell, 1, 1);
    }
    if (hover_ != old) refresh(false);
}

void TableTextView::mouseReleaseEvent(QMouseEvent* event) {
    // hover_ holds the cell or dragged block from the press and move events; select() cuts it to
    // the table and applies the mode.
    if (event->button() == Qt::LeftButton) select(hover_);
}

void TableTextView::leaveEvent(QEvent*) {
    // The largest unsigned value lies beyond the rows and columns, so select() would reject this
    // range.
    hover_ = SelRange(~0u, ~0u, 0, 0);
    refresh(false);
}

} // namespace Ko::GUI
