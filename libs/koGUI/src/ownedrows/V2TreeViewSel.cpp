// Selection, mouse and keyboard of the second tree view.
#include <koGUI/V2TreeView.h>

#include "TreeGestures.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <set>

namespace Ko::GUI::V2 {

namespace {
// Pre-order over the row and all its descendants, open or not.
template <class F>
void forEachV2Row(TreeView::Row& row, F&& f) {
    // The callback runs before the child list is read, so callers get the rows from top to bottom
    // as a fully open tree would show them.
    f(row);
    for (const auto& child : row.getChildRows()) forEachV2Row(*child, f);
}
} // namespace

// Pre-order puts the topmost selected row first and the lowest last, which showSel() relies on
// when it looks at the front and back of the list. Selected rows inside closed parents are
// included. Hidden ones are left out, although clearSel() does deselect them.
TreeView::Rows TreeView::getSel() const {
    Rows rows;
    forEachV2Row(*root_, [&](Row& row) {
        if (row.isSel() && !row.isHidden()) rows.push_back(&row);
    });
    return rows;
}

void TreeView::clearSel() {
    detail::UpdatesOff off(*this);
    Batch batch(*this);
    forEachV2Row(*root_, [&](Row& row) {
        if (!row.isSel()) return;
        // Set only once a selected row is found, so clearing an empty selection does not ask for a
        // signal.
        sigSelPending_ = true;
        row.setSel(false);
    });
}

void TreeView::selectRow(Row& row) { detail::TreeGestures<TreeView>::selectRow(*this, row); }

void TreeView::setSel(const Rows& rows) { detail::TreeGestures<TreeView>::setSel(*this, rows); }

// The ends may come in either order and both are included: with a at index 5 and b at index 2 they
// are swapped, and rows 2 to 5 each go through selectRow(). If the walk never meets the row of b,
// it goes on to the last row in display order.
void TreeView::selectRange(RowIter a, RowIter b) {
    if ((a || b) && b.getIndex() < a.getIndex()) std::swap(a, b);
    if (!a) return;
    for (Row* row = a.getRow(); row; row = next(row)) {
        selectRow(*row);
        if (row == b.getRow()) return;
    }
}

// Opens the parents of the selected rows, then scrolls to as much of the selection as one viewport
// can hold.
void TreeView::showSel() {
    detail::UpdatesOff off(*this);
    const Rows rows = getSel();
    if (rows.empty()) return;
    std::set<Row*> handled;
    for (Row* row : rows) {
        for (Row* up = row->getParent(); up; up = up->getParent()) {
            if (up->isHidden()) continue;
            // A parent already in the set has had its own parents dealt with, so the climb can
            // stop there. Rows with common parents then cost little more than one climb.
            if (!handled.insert(up).second) break;
            if (!up->isOpen()) up->open(true);
        }
    }
    // Opening parents moves the rows below them, so the rectangles may only be read after this
    // layout.
    layout();
    std::vector<QRect> rects;
    rects.reserve(rows.size());
    for (Row* row : rows) rects.push_back(getRowRowRect(*row));
    const int v = verticalScrollBar()->value();
    const int vh = viewport()->height();
    auto above = [&](const QRect& r) { return r.top() < v; };
    auto below = [&](const QRect& r) {
        const int e = r.height() > vh ? r.top() : r.bottom();
        return r.top() >= v && e > v + vh - 1;
    };
    auto visible = [&](const QRect& r) { return !above(r) && !below(r); };
    if (visible(rects.front()) && visible(rects.back())) return;
    size_t i = 0;
    size_t j = rects.size();
    // The selection does not fit into one viewport, so a group of rows is chosen. It starts at the
    // first row below the visible part, which lets repeated calls step down through the selection.
    // It starts at the top again when the whole selection is below or above, when its last row is
    // visible, or when no row is below.
    if (rects.front().top() + vh < rects.back().bottom()) {
        if (!(below(rects.front()) || above(rects.back()) || visible(rects.back()))) {
            while (i < rects.size() && !below(rects[i])) ++i;
            if (i == rects.size()) i = 0;
        }
        // The group takes in rows while they fit under its first one: with a top of 300 and vh =
        // 200, bottoms up to 499 pass. If the first row alone is too tall, j stays at i and the
        // union below is just that row.
        j = i;
        while (j < rects.size() && rects[j].bottom() <= rects[i].top() + vh - 1) ++j;
    }
    QRect all = rects[i];
    for (size_t k = i + 1; k < j; ++k) all |= rects[k];
    scrollTo(all);
}

void TreeView::confirm() { detail::TreeGestures<TreeView>::confirm(*this); }

void TreeView::onConfirm() {}
void TreeView::onRequestContextMenu(Row*, const QPoint&) {}
void TreeView::onEditRow(Row*) {}

// --- Mouse ------------------------------------------------------------------

void TreeView::mousePressEvent(QMouseEvent* event) { detail::TreeGestures<TreeView>::mousePress(*this, *event); }

// Leaves the outcome in pointerState_: 1 when the open mark was used, 2 when the press dealt with
// the selection, and 0 when it hit no row or a row whose selection was left alone.
void TreeView::pressLeft(QMouseEvent& event) {
    detail::UpdatesOff off(*this);
    // Kept in content coordinates, so the position still names the same spot if the view scrolls
    // afterwards.
    pressPos_ = event.pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    pressRow_ = nullptr;
    pointerState_ = 0;
    QPoint local;
    Element elem = ElemNone;
    Row* row = findRow(event.pos(), local, elem);
    if (row && elem == ElemOpen) {
        // Control on an open row closes its whole subtree; otherwise just this row is toggled. The
        // early return leaves current_, anchor_ and the selection as they were.
        if ((event.modifiers() & Qt::ControlModifier) && row->isOpen())
            closeAllRows(*row);
        else
            row->open(!row->isOpen());
        pointerState_ = 1;
        return;
    }
    pressRow_ = row;
    // Set even when no row was hit, while the selection and anchor_ survive a press on empty
    // space.
    current_ = getIter(row);
    Batch batch(*this);
    if (!row) return;
    if (selMode_ == SelSingle) {
        if (row->isSel() && (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)) {
            row->setSel(false);
        } else {
            clearSel();
            row->setSel(true);
        }
        sigSelPending_ = true;
        anchor_ = current_;
        pointerState_ = 2;
    } else if (selMode_ == SelMulti) {
        if (event.modifiers() & Qt::ShiftModifier) {
            if (!anchor_) anchor_ = current_;
            if (anchor_) {
                clearSel();
                selectRange(anchor_, getIter(row));
                sigSelPending_ = true;
            }
            pointerState_ = 2;
        }
        // After a Shift press the row is already in the range, so the last branch is passed over
        // and anchor_ stays for the next Shift press. A plain press on a selected row changes
        // nothing and keeps pointerState_ at 0, so a selection of several rows survives it.
        if (event.modifiers() & Qt::ControlModifier) {
            row->setSel(!row->isSel());
            sigSelPending_ = true;
            anchor_ = current_;
            pointerState_ = 2;
        } else if (!row->isSel()) {
            clearSel();
            row->setSel(true);
            sigSelPending_ = true;
            anchor_ = current_;
            pointerState_ = 2;
        }
    }
}

void TreeView::pressRight(QMouseEvent& event) { detail::TreeGestures<TreeView>::pressRight(*this, event); }

void TreeView::mouseMoveEvent(QMouseEvent* event) { detail::TreeGestures<TreeView>::mouseMove<false>(*this, *event); }

void TreeView::mouseReleaseEvent(QMouseEvent* event) {
    detail::TreeGestures<TreeView>::mouseRelease<true>(*this, *event);
}

void TreeView::mouseDoubleClickEvent(QMouseEvent* event) { detail::TreeGestures<TreeView>::doubleClick(*this, *event); }

// --- Keys -------------------------------------------------------------------

void TreeView::keyPressEvent(QKeyEvent* event) {
    detail::TreeGestures<TreeView>::keyPress(
        *this, *event, [] {}, [this](Row* row) { onEditRow(row); });
}

void TreeView::pageUp() {
    layout();
    Row* row = current_.getRow();
    // next(nullptr) gives the first row in display order, and there is nothing above it to move
    // to.
    if (!row || row == next(nullptr)) return;
    const QRect r = getRowRowRect(*row);
    // Rows are passed while they fit on one page that ends with the current row. With rows 20
    // high, a bottom of 419 and a viewport of 200, the limit is 239: the walk stops at the row
    // ending there, and current_ is the one ending at 259, eight rows up.
    const int limit = r.bottom() + r.height() - viewport()->height();
    for (RowIter it = current_.prev(); it; --it) {
        if (getRowRowRect(*it).bottom() <= limit) break;
        current_ = it;
    }
}

void TreeView::pageDown() { detail::TreeGestures<TreeView>::pageDown(*this); }

// Expects current_ to be at its new row already. The view scrolls there in every case, but in
// multi selection a move with Control leaves the selection and anchor_ untouched.
void TreeView::moveTail(Qt::KeyboardModifiers mods) {
    Row* row = current_.getRow();
    if (!row) return;
    detail::UpdatesOff off(*this);
    scrollTo(*row);
    Batch batch(*this);
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if (selMode_ == SelSingle || (selMode_ == SelMulti && !ctrl && !shift)) {
        anchor_ = current_;
        setSel({row});
    } else if (selMode_ == SelMulti && shift && !ctrl) {
        if (!anchor_) anchor_ = current_;
        // The range is built anew from anchor_ each time, so moving back towards the anchor also
        // shrinks it.
        clearSel();
        selectRange(anchor_, current_);
        sigSelPending_ = true;
    }
}

} // namespace Ko::GUI::V2
