// Selection, mouse and keyboard of the tree view.
#include <koGUI/TreeView.h>

#include "TreeGestures.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <set>

namespace Ko::GUI {

namespace {
// Pre-order over the row and all its descendants, open or not. A row whose
// last owner is letting it go is being destroyed: it and its children are
// passed over.
template <class F>
void forEachRow(TreeViewRow& row, F&& f) {
    f(row);
    for (const auto& child : row.getChildRows())
        if (child.use_count() != 0) forEachRow(*child, f);
}
} // namespace

TreeView::Rows TreeView::getSel() {
    Rows rows;
    if (RowPtr root = root_)
        forEachRow(*root, [&](TreeViewRow& row) {
            // Rows come in tree order, including those in closed branches; showSel() relies on the
            // first being the topmost. Hidden rows are left out even if their flag is set.
            if (row.isSel() && !row.isHidden()) rows.push_back(row.shared_from_this());
        });
    return rows;
}

void TreeView::clearSel() {
    detail::UpdatesOff off(*this);
    Batch batch(*this);
    if (RowPtr root = root_)
        forEachRow(*root, [&](TreeViewRow& row) {
            if (!row.isSel()) return;
            // Set only if a row really loses its selection, so clearing an empty selection leaves
            // nothing pending.
            sigSelPending_ = true;
            row.setSel(false);
        });
}

void TreeView::selectRow(TreeViewRow& row) { detail::TreeGestures<TreeView>::selectRow(*this, row); }

void TreeView::setSel(const Rows& rows) { detail::TreeGestures<TreeView>::setSel(*this, rows); }

// The ends may come in either order and both are included: from 7 to 3 the walk starts at 3 and
// stops after 7.
void TreeView::selectRange(const RowIter& a, const RowIter& b) {
    const bool aFirst = a.getIndex() <= b.getIndex();
    RowIter it = aFirst ? a : b;
    const size_t endIndex = aFirst ? b.getIndex() : a.getIndex();
    for (; it && it.getIndex() <= endIndex; ++it) selectRow(*it);
    sigSelPending_ = true;
}

void TreeView::showSel() {
    detail::UpdatesOff off(*this);
    Rows rows = getSel();
    if (rows.empty()) return;
    std::set<TreeViewRow*> handled;
    for (const RowPtr& row : rows) {
        for (RowPtr up = row->getParent(); up; up = up->getParent()) {
            if (up->isHidden()) continue;
            // An ancestor met before had its own ancestors handled in that same climb, so this
            // climb can end.
            if (!handled.insert(up.get()).second) break;
            if (!up->isOpen()) up->open(true);
        }
    }
    // Opening rows has moved others, so the rects are collected after a new layout.
    layout();
    std::vector<QRect> rects;
    rects.reserve(rows.size());
    for (const RowPtr& row : rows) rects.push_back(getRowRowRect(*row));
    const int v = verticalScrollBar()->value();
    const int hgt = viewport()->height();
    auto visible = [&](const QRect& r) {
        // A row taller than the viewport counts as visible once its top is in view; its bottom
        // could not fit as well.
        const int bottom = r.height() > hgt ? r.top() : r.bottom();
        return r.top() >= v && bottom <= v + hgt - 1;
    };
    // The rects run from top to bottom, so with both ends in view the ones between are too.
    if (visible(rects.front()) && visible(rects.back())) return;
    size_t start = 0;
    size_t end = rects.size();
    // The selection is taller than the viewport, so a group that fits has to be chosen.
    if (rects.front().top() + hgt < rects.back().bottom()) {
        if (visible(rects.front()) && rects.back().top() > v + hgt - 1) {
            // The first is shown already: show the first ones not yet seen.
            start = 0;
            while (start < rects.size() && (visible(rects[start]) || rects[start].bottom() < v)) ++start;
            // No unseen row is left further down, so the group starts again with the first one.
            if (start == rects.size()) start = 0;
        }
        // The group grows while the rows end within one viewport height of its top. In a viewport
        // of 100 showing 0 to 99, with rows 20 high at 0, 50 and 200, the first two are seen
        // already and the group is the row at 200.
        end = start + 1;
        while (end < rects.size() && rects[end].bottom() <= rects[start].top() + hgt - 1) ++end;
    }
    QRect all = rects[start];
    for (size_t i = start + 1; i < end; ++i) all |= rects[i];
    scrollTo(all);
}

void TreeView::confirm() { detail::TreeGestures<TreeView>::confirm(*this); }

void TreeView::onConfirm() {}
void TreeView::onRequestContextMenu(const RowPtr&, const QPoint&) {}
void TreeView::onEditRow(TreeViewRow&) {}

// --- Mouse ------------------------------------------------------------------

void TreeView::mousePressEvent(QMouseEvent* event) { detail::TreeGestures<TreeView>::mousePress(*this, *event); }

void TreeView::pressLeft(QMouseEvent& event) {
    detail::UpdatesOff off(*this);
    // Kept in content coordinates, so the point stays on the same content when the view scrolls.
    pressPos_ = event.pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    pressRow_.reset();
    // Becomes 1 after a press on an open mark and 2 if the press has dealt with the selection
    // itself. It stays 0 on empty space, in SelNone, or for a plain press on a row selected
    // already.
    pointerState_ = 0;
    QPoint local;
    Element elem = ElemNone;
    RowPtr row = findRow(event.pos(), local, elem);
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    // Returns before current_ and pressRow_ are set, so using an open mark leaves the current row
    // as it was.
    if (row && elem == ElemOpen) {
        if (row->isOpen() && ctrl)
            closeAllRows(*row);
        else
            row->open(!row->isOpen());
        pointerState_ = 1;
        return;
    }
    pressRow_ = row;
    current_ = getIter(row);
    Batch batch(*this);
    if (!row || selMode_ == SelNone) return;
    if (selMode_ == SelSingle) {
        // Ctrl on the selected row is the way to end up with no selection in this mode.
        if (row->isSel() && ctrl) {
            row->setSel(false);
        } else {
            clearSel();
            row->setSel(true);
        }
    } else {
        if (event.modifiers() & Qt::ShiftModifier) {
            // The first Shift press has no range to span: it sets the anchor and goes on like a
            // normal press.
            if (!anchor_) {
                anchor_ = current_;
            } else {
                clearSel();
                // The pressed row is now part of the range, so without Ctrl the code returns
                // further down and the anchor stays. With the anchor at 3, Shift on 7 selects 3 to
                // 7, and Shift on 5 after that selects 3 to 5.
                selectRange(anchor_, current_);
            }
            pointerState_ = 2;
        }
        if (ctrl) {
            row->setSel(!row->isSel());
        } else {
            // A selected row keeps the selection (a drag may take it all;
            // the release decides), and so does the anchor of a range.
            if (row->isSel()) return;
            clearSel();
            row->setSel(true);
        }
    }
    sigSelPending_ = true;
    // The row pressed here becomes the start of the next Shift range.
    anchor_ = current_;
    pointerState_ = 2;
}

void TreeView::pressRight(QMouseEvent& event) { detail::TreeGestures<TreeView>::pressRight(*this, event); }

void TreeView::mouseMoveEvent(QMouseEvent* event) { detail::TreeGestures<TreeView>::mouseMove<true>(*this, *event); }

void TreeView::mouseReleaseEvent(QMouseEvent* event) {
    detail::TreeGestures<TreeView>::mouseRelease<false>(*this, *event);
}

void TreeView::mouseDoubleClickEvent(QMouseEvent* event) { detail::TreeGestures<TreeView>::doubleClick(*this, *event); }

// --- Keys -------------------------------------------------------------------

void TreeView::keyPressEvent(QKeyEvent* event) {
    detail::TreeGestures<TreeView>::keyPress(
        *this, *event,
        [this] {
            // Selecting the whole list makes sense only where several rows may be selected; the
            // other modes ignore the request.
            if (selMode_ != SelMulti) return;
            detail::UpdatesOff off(*this);
            Batch batch(*this);
            layout();
            for (RowIter it = begin(); it; ++it) selectRow(*it);
        },
        [this](const RowPtr& row) { onEditRow(*row); });
}

void TreeView::pageUp() {
    layout();
    RowPtr row = current_.getRow();
    if (!row || row == next({})) return;
    const QRect r = getRowRowRect(*row);
    // Lowest bottom edge that is already too far up. With rows 20 high, a viewport of 200 and the
    // current bottom at 519, the limit is 339, so the walk ends on the row with bottom 359, eight
    // rows up.
    const int limit = r.bottom() - viewport()->height() + r.height();
    for (RowIter it = current_.prev(); it; --it) {
        if (getRowRowRect(*it).bottom() <= limit) break;
        current_ = it;
        // Stops at the first row, before the iterator steps past it.
        if (it.getRow() == next({})) break;
    }
}

void TreeView::pageDown() { detail::TreeGestures<TreeView>::pageDown(*this); }

// Brings the selection in line after current_ has moved. In multi mode a plain move selects just
// this row and moves the anchor, Shift selects from the anchor, and Ctrl leaves the selection
// alone. Single mode selects the row whatever the modifiers.
void TreeView::moveTail(Qt::KeyboardModifiers mods) {
    RowPtr row = current_.getRow();
    if (!row) return;
    detail::UpdatesOff off(*this);
    layout();
    scrollTo(getRowRowRect(*row));
    Batch batch(*this);
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if (selMode_ == SelSingle || (selMode_ == SelMulti && !ctrl && !shift)) {
        anchor_ = current_;
        setSel({row});
    } else if (selMode_ == SelMulti && shift && !ctrl) {
        clearSel();
        selectRange(anchor_, current_);
    }
}

} // namespace Ko::GUI
