// The list view: construction, the cell grid, geometry setters and headers.
#include <koGUI/AppHelpers.h>
#include <koGUI/ListView.h>
#include <koUtil/TryCatch.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI {

namespace {
// Release function for views handed in by reference: it does nothing, so such a view stays with
// its caller. deleteItemView below is the counterpart for views whose ownership passes to the
// list.
void keepItemView(ItemView*) {}
void deleteItemView(ItemView* view) { delete view; }
} // namespace

// Scope guard for compound changes: it locks the selection signal and, on request, painting, and
// remembers what it found. Batches nest: an inner one finds the lock already set and leaves it
// set, so the outermost batch sends one sigSel for the whole change. Likewise updatesOff_ is true
// only where this batch itself turned updates off, so an inner batch does not turn them on too
// early.
ListView::Batch::Batch(ListView& view, bool updatesToo)
    : view_(view), wasLocked_(view.isSigSelLocked()), updatesOff_(updatesToo && view.updatesEnabled()) {
    view.setSigSelLocked(true);
    if (updatesOff_) view.setUpdatesEnabled(false);
}

// The order matters here. The lock and the updates are restored first, so slots meet a list in its
// normal state, and the pending flag is cleared before the emit, so a change made by a slot can
// set it anew. An exception that left this destructor would end the program, hence the emit goes
// through Ko::tryCatch.
ListView::Batch::~Batch() {
    view_.setSigSelLocked(wasLocked_);
    if (updatesOff_) view_.setUpdatesEnabled(true);
    if (!wasLocked_ && view_.isSigSelPending()) {
        view_.setSigSelPending(false);
        Ko::tryCatch("Ko::GUI::ListView::sigSel", [&] { view_.sigSel.emit(Ko::SigVoidData()); });
    }
}

ListView::ListView(QWidget* parent)
    : QAbstractScrollArea(parent),
      ItemViewManager(*viewport()),
      iconSortUp_(loadAppIcon("sort-up.svg")),
      iconSortDown_(loadAppIcon("sort-down.svg")),
      editorEventFilter_(*this) {
    setupDefaultPaletteColors();
    setAttribute(Qt::WA_MouseTracking);
    // The timer is a member and also a child of the list. Members are destroyed before the QObject
    // base, so the timer has left the child list by the time that base deletes its children.
    timerAutoScroll_.setParent(this);
    timerAutoScroll_.setObjectName(QStringLiteral("timerAutoScroll"));
    timerAutoScroll_.setInterval(100);
    connect(&timerAutoScroll_, &QTimer::timeout, this, [this] { onQTimerAutoScrollSigTimeout(); });
}

ListView::~ListView() {
    QCoreApplication* app = QCoreApplication::instance();
    // instance() returns null once the application object is gone, which can happen when a list
    // outlives it.
    if (app) app->removeEventFilter(&editorEventFilter_);
    timerAutoScroll_.stop();
    // The editor leaves the viewport before its release function runs, so
    // that a release function that keeps the widget keeps a live one.
    if (editor_.editor) editor_.editor->setParent(nullptr);
    editor_.reset();
    editItem_ = nullptr;
}

// A scroll area shows its contents on the viewport, a child widget, so that is what must be
// repainted, not the frame around it.
void ListView::update() { viewport()->update(); }

// ---- the cell grid ----

void ListView::setNumCols(size_t n) {
    const size_t count = getNumCols();
    if (n < count)
        removeCols(n, count - n);
    else if (n > count)
        insertCols(count, n - count);
}

// Shrinking goes by row number, not by display position: from 5 rows to 3, rows 3 and 4 go,
// wherever sorting shows them.
void ListView::setNumRows(size_t n) {
    const size_t count = getNumRows();
    if (n < count)
        removeRows(n, count - n);
    else if (n > count)
        insertRows(count, n - count);
}

// cells_ holds the grid row by row, so a new column count moves nearly every cell and the vector
// is built afresh. With 3 columns and 2 inserted at 1, the view at row 1, column 1 moves from
// index 4 to row 1, column 3, index 1 * 5 + 3 = 8. An insert position past the end is taken as the
// end.
void ListView::insertCols(size_t at, size_t n) {
    const size_t count = getNumCols();
    at = std::min(at, count);
    if (n == 0) return;
    const size_t newCols = count + n;
    std::vector<ItemView*> cells(rows_.size() * newCols, nullptr);
    for (size_t r = 0; r < rows_.size(); ++r)
        for (size_t c = 0; c < count; ++c) {
            ItemView* view = cells_[r * count + c];
            const size_t nc = c < at ? c : c + n;
            cells[r * newCols + nc] = view;
            if (view && nc != c) setColIndex(*view, nc);
        }
    cells_ = std::move(cells);
    numCols_ = newCols;
    columns_.insert(columns_.begin() + std::ptrdiff_t(at), n, Column());
    // size_t(-1) stands for no sort column. A sort column at or behind the insert position moves
    // along with its column; this comes after columns_ and numCols_ have changed, so the new
    // number is already valid.
    if (sortCol_ != size_t(-1) && sortCol_ >= at && sortCol_ < count) setSortCol(sortCol_ + n, sortMode_);
    invalidateLayout();
}

// Removes in two passes: the views in the range are released while cells_ and numCols_ still have
// the old shape, because onReleaseItemView computes a cell index from numCols_; then the remaining
// cells are copied into a narrower grid. The batch holds back sigSel and painting until both are
// done.
void ListView::removeCols(size_t at, size_t n) {
    const size_t count = getNumCols();
    if (at >= count) return;
    n = std::min(n, count - at);
    if (n == 0) return;
    Batch batch(*this);
    for (size_t r = rows_.size(); r-- > 0;)
        for (size_t c = at + n; c-- > at;)
            if (ItemView* view = cells_[r * count + c]) {
                // The cell is emptied before its view is released, so code that runs during the
                // release no longer finds the view in the grid.
                cells_[r * count + c] = nullptr;
                dropItemView(*view);
            }
    const size_t newCols = count - n;
    std::vector<ItemView*> cells(rows_.size() * newCols, nullptr);
    for (size_t r = 0; r < rows_.size(); ++r)
        for (size_t c = 0; c < count; ++c) {
            if (c >= at && c < at + n) continue;
            const size_t nc = c < at ? c : c - n;
            ItemView* view = cells_[r * count + c];
            cells[r * newCols + nc] = view;
            if (view && nc != c) setColIndex(*view, nc);
        }
    cells_ = std::move(cells);
    numCols_ = newCols;
    bool selRemoved = false;
    // The selection state of the removed columns has to be read before the erase below discards
    // it.
    for (size_t c = at; c < at + n; ++c) selRemoved = selRemoved || columns_[c].sel != 0;
    if (selRemoved) emitSigSel();
    columns_.erase(columns_.begin() + std::ptrdiff_t(at), columns_.begin() + std::ptrdiff_t(at + n));
    updateSortable();
    // After removing 2 columns at 1, a sort column 4 becomes 2, while a sort column 2 was itself
    // removed and becomes size_t(-1).
    if (sortCol_ != size_t(-1) && sortCol_ >= at) {
        if (sortCol_ < at + n)
            setSortCol(size_t(-1), sortMode_);
        else
            setSortCol(sortCol_ - n, sortMode_);
    }
    invalidateLayout();
}

void ListView::insertRows(size_t at, size_t n) {
    at = std::min(at, getNumRows());
    if (n == 0) return;
    // New rows are one contiguous block in the row-by-row grid, so a single insert does and no
    // rebuild is needed.
    cells_.insert(cells_.begin() + std::ptrdiff_t(at * numCols_), n * numCols_, nullptr);
    rows_.insert(rows_.begin() + std::ptrdiff_t(at), n, Row());
    // Views behind the block learn their new row number. With no columns cells_ is empty, the loop
    // does not run and the division by numCols_ is not reached.
    for (size_t i = (at + n) * numCols_; i < cells_.size(); ++i)
        if (ItemView* view = cells_[i]) setRowIndex(*view, i / numCols_);
    // The rows keep their display order; the new ones come last. Appending
    // touches only the new positions.
    const size_t before = order_.size();
    // order_ maps a display position to a row, and rowPos_ is its inverse; both must change
    // together. Inserting one row at 1 into order_ {2, 0, 1} first renumbers it to {3, 0, 2}, then
    // appends the new row: {3, 0, 2, 1}, with rowPos_ {1, 3, 2, 0}.
    if (at < before)
        for (size_t& r : order_)
            if (r >= at) r += n;
    order_.resize(before + n);
    rowPos_.resize(before + n);
    for (size_t k = 0; k < n; ++k) order_[before + k] = at + k;
    if (at < before)
        for (size_t p = 0; p < order_.size(); ++p) rowPos_[order_[p]] = p;
    else
        for (size_t k = 0; k < n; ++k) rowPos_[at + k] = before + k;
    invalidateLayout();
}

void ListView::removeRows(size_t at, size_t n) {
    const size_t count = getNumRows();
    if (at >= count) return;
    n = std::min(n, count - at);
    if (n == 0) return;
    Batch batch(*this);
    // As in removeCols, the views go first, while rows_ and the grid still agree with the row
    // numbers the views carry.
    for (size_t i = (at + n) * numCols_; i-- > at * numCols_;)
        if (ItemView* view = cells_[i]) {
            cells_[i] = nullptr;
            dropItemView(*view);
        }
    cells_.erase(cells_.begin() + std::ptrdiff_t(at * numCols_), cells_.begin() + std::ptrdiff_t((at + n) * numCols_));
    bool selRemoved = false;
    for (size_t r = at; r < at + n; ++r) selRemoved = selRemoved || rows_[r].sel != 0;
    if (selRemoved) emitSigSel();
    rows_.erase(rows_.begin() + std::ptrdiff_t(at), rows_.begin() + std::ptrdiff_t(at + n));
    for (size_t i = at * numCols_; i < cells_.size(); ++i)
        if (ItemView* view = cells_[i]) setRowIndex(*view, i / numCols_);
    // The display order keeps the relative order of the remaining rows.
    size_t p = 0;
    // Compacts order_ in place; p cannot overtake the element being read. Removing row 1 from {3,
    // 0, 2, 1} skips the last entry and renumbers the others to {2, 0, 1}.
    for (size_t r : order_) {
        if (r >= at && r < at + n) continue;
        order_[p++] = r < at ? r : r - n;
    }
    order_.resize(rows_.size());
    rowPos_.resize(rows_.size());
    for (p = 0; p < order_.size(); ++p) rowPos_[order_[p]] = p;
    invalidateLayout();
}

// Forgets the edit item before the view goes, so that editItem_ is not left pointing at a removed
// view.
void ListView::dropItemView(ItemView& view) {
    if (&view == editItem_) editItem_ = nullptr;
    removeItemView(view);
}

// Returns null when the cell does not exist or addItemView yields no view. In the second case the
// previous view has already been removed and the cell stays empty.
ItemView* ListView::putItemView(size_t row, size_t col, RefItemView&& ref) {
    if (!isValid({row, col})) return nullptr;
    Batch batch(*this);
    ItemView*& cell = cells_[row * numCols_ + col];
    if (ItemView* old = cell) {
        cell = nullptr;
        dropItemView(*old);
    }
    ItemView* view = addItemView(std::move(ref));
    if (view) {
        cells_[row * numCols_ + col] = view;
        setIndices(*view, row, col);
    }
    invalidateLayout();
    return view;
}

void ListView::setItemView(size_t row, size_t col, ItemView& view) { putItemView(row, col, {&view, &keepItemView}); }

// Takes ownership whatever the outcome, so after a null result the caller must not touch the
// pointer again.
ItemView* ListView::setItemView(size_t row, size_t col, ItemView* view) {
    // A refused view is deleted with the entry; one in a cell that does not
    // exist as well.
    RefItemView ref(view, &deleteItemView);
    return putItemView(row, col, std::move(ref));
}

ItemView* ListView::setItemView(size_t row, size_t col, std::unique_ptr<ItemView>&& view) {
    return setItemView(row, col, view.release());
}

void ListView::onReleaseItemView(ItemView& view) {
    // An open edit on this view is closed first, while the view still sits in its cell.
    if (editor_.editor && &view == editItem_) closeEdit();
    if (&view == editItem_) editItem_ = nullptr;
    const size_t i = view.getRowIndex() * numCols_ + view.getColIndex();
    // The cell may already be empty, since removeCols, removeRows and putItemView clear it
    // beforehand. The comparison keeps this from wiping a cell that holds another view.
    if (i < cells_.size() && cells_[i] == &view) cells_[i] = nullptr;
    ItemViewManager::onReleaseItemView(view);
    invalidateLayout();
    update();
}

// ---- geometry ----

void ListView::setColWidth(size_t c, int width) {
    if (c >= getNumCols()) return;
    Column& col = columns_[c];
    const bool changed = col.reqWidth != width;
    const bool pending = col.headerDirty;
    col.reqWidth = width;
    // A negative width asks for automatic sizing and falls back to the measured content width; a
    // double click on a separator passes -1. Zero counts as a real width.
    col.width = width >= 0 ? width : col.contentWidth;
    if (changed || pending) {
        col.headerDirty = true;
        col.sizeDirty = true;
        invalidateLayout();
    }
}

void ListView::setRowHeight(size_t r, int height) {
    if (r >= getNumRows()) return;
    Row& row = rows_[r];
    const bool changed = row.reqHeight != height;
    const bool pending = row.headerDirty;
    // Negative means automatic here too, but no resolved height is stored: readers go through
    // Row::height().
    row.reqHeight = height;
    if (changed || pending) {
        row.headerDirty = true;
        row.sizeDirty = true;
        invalidateLayout();
    }
}

// The rectangle is in content coordinates; to paint it, subtract the scroll bar values, as
// paintDropIndicator does.
QRect ListView::getCellRect(size_t r, size_t c) const {
    return QRect(getColLeft(c), getRowTop(r), getColWidth(c), getRowHeight(r));
}

// ---- headers ----

void ListView::setColHeadersVisible(bool visible) {
    if (visible == colHeadersVisible_) return;
    colHeadersVisible_ = visible;
    invalidateLayout();
    update();
}

void ListView::setRowHeadersVisible(bool visible) {
    if (visible == rowHeadersVisible_) return;
    rowHeadersVisible_ = visible;
    invalidateLayout();
    update();
}

namespace {
/// The header setters' rule: store, mark for measuring, and lay out again
/// when the value changed and no measuring was pending, while the headers
/// show.
template <class Rec, class T>
void setHeaderField(ListView& view, Rec& rec, T Rec::*field, const T& value, bool visible, bool& invalidate) {
    // The flag must be read before it is set below, or every call would look pending. While
    // headers are hidden no layout is requested; the record stays marked, and showing the headers
    // invalidates the layout.
    const bool pending = rec.headerDirty;
    const bool changed = !(rec.*field == value);
    rec.*field = value;
    rec.headerDirty = true;
    invalidate = changed && !pending && visible;
    if (visible) view.update();
}
} // namespace

void ListView::setColHeader(size_t c, const QString& text) {
    if (c >= getNumCols()) return;
    bool invalidate;
    setHeaderField(*this, columns_[c], &Column::headerText, text, colHeadersVisible_, invalidate);
    if (invalidate) invalidateLayout();
}

void ListView::setRowHeader(size_t r, const QString& text) {
    if (r >= getNumRows()) return;
    bool invalidate;
    setHeaderField(*this, rows_[r], &Row::headerText, text, rowHeadersVisible_, invalidate);
    if (invalidate) invalidateLayout();
}

void ListView::setColHeaderFlags(size_t c, int flags) {
    if (c >= getNumCols()) return;
    bool invalidate;
    setHeaderField(*this, columns_[c], &Column::headerFlags, flags, colHeadersVisible_, invalidate);
    if (invalidate) invalidateLayout();
}

void ListView::setRowHeaderFlags(size_t r, int flags) {
    if (r >= getNumRows()) return;
    bool invalidate;
    setHeaderField(*this, rows_[r], &Row::headerFlags, flags, rowHeadersVisible_, invalidate);
    if (invalidate) invalidateLayout();
}

QString ListView::getColHeader(size_t c) const { return c < getNumCols() ? columns_[c].headerText : QString(); }
QString ListView::getRowHeader(size_t r) const { return r < getNumRows() ? rows_[r].headerText : QString(); }
int ListView::getColHeaderFlags(size_t c) const { return c < getNumCols() ? columns_[c].headerFlags : 0; }
int ListView::getRowHeaderFlags(size_t r) const { return r < getNumRows() ? rows_[r].headerFlags : 0; }

void ListView::setGrid(bool grid) {
    grid_ = grid;
    update();
}

// ---- widget events of the structure ----

void ListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The resize only marks the geometry as outdated; nothing is laid out inside the event.
    geometryDirty_ = true;
}

void ListView::hideEvent(QHideEvent* event) {
    closeEdit();
    QWidget::hideEvent(event);
}

void ListView::focusInEvent(QFocusEvent*) { update(); }
void ListView::focusOutEvent(QFocusEvent*) { update(); }

} // namespace Ko::GUI
