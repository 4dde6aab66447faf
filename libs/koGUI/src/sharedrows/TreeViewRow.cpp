/*
 * Holds the state of a tree row: text, icon, flags, its slot in the parent and the children it
 * shares ownership of. Changes set layout bits that climb towards the root for as long as the
 * parents show their children, and the next layout pass works off what is marked. A hidden row has
 * no line of its own, but its children appear in its place, which is why opening and counting
 * descend through hidden rows. The number of children is kept apart from the list, so that
 * onUpdate() can report children before rows exist for them. Child lists have to be changed
 * through setChildRows() or releaseChildRows(), which keep indexes and counts in step.
 */
#include <koGUI/TreeViewRow.h>

#include <koUtil/TryCatch.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>
#include <utility>

namespace Ko::GUI {

TreeViewRow::TreeViewRow(TreeView& view, const std::shared_ptr<TreeViewRow>& parent)
    : ChildT(view), parentRow_(parent), flags_(NeedLayout | NeedIconLayout) {}

TreeViewRow::TreeViewRow(TreeView& view, const std::shared_ptr<TreeViewRow>& parent, const std::string& text)
    : TreeViewRow(view, parent) {
    text_ = QString::fromStdString(text);
    flags_ |= NeedTextLayout;
    // Returns at once here, as the delegated constructor has set NeedLayout already. The parent
    // gets its mark when setChildRows() takes this row in.
    invalidateLayout();
    repaint();
}

TreeViewRow::~TreeViewRow() {
    // Handlers run from here (sigDeleteRow, sigSel): nothing they throw may
    // leave a destructor.
    if (TreeView* view = getTreeView()) Ko::tryCatch("Ko::GUI::TreeViewRow", [&] { view->onDeleteRow(*this); });
    // The children leave this row before they die, so that a handler that
    // walks from here never meets a dying entry.
    Rows children = std::move(childRows_);
    childRows_.clear();
    // The children die here, while the members of this row still exist and its list is already
    // empty.
    children.clear();
}

void TreeViewRow::repaint() const {
    if (TreeView* view = getTreeView()) view->update();
}

QRect TreeViewRow::getIconRect() const {
    TreeView* view = getTreeView();
    if (!view) return QRect();
    QRect r = view->getIconRect();
    r.moveTop((rowRect_.height() - r.height()) / 2);
    return r;
}

// A set flag means that the parents who show this row have been told, so the climb can stop. It
// also stops at a closed parent, whose size does not include its children; opening that parent
// marks it itself.
void TreeViewRow::invalidateLayout() {
    if (flags_ & NeedLayout) return;
    flags_ |= NeedLayout;
    auto parent = parentRow_.lock();
    if (parent && (parent->flags_ & (Open | Hidden))) parent->invalidateLayout();
}

void TreeViewRow::invalidateLine(uint8_t bit) {
    if (flags_ & bit) return;
    flags_ |= bit;
    // A hidden row has no line to measure. Its bit stays set and is worked off once the row is
    // shown, as setHidden() asks for a layout then.
    if (flags_ & (Hidden | NeedLayout)) return;
    flags_ |= NeedLayout;
    auto parent = parentRow_.lock();
    if (parent && (parent->flags_ & (Open | Hidden))) parent->invalidateLayout();
}

void TreeViewRow::invalidateIconLayout() { invalidateLine(NeedIconLayout); }
void TreeViewRow::invalidateTextLayout() { invalidateLine(NeedTextLayout); }
void TreeViewRow::invalidateCustomLayout() { invalidateLine(NeedCustomLayout); }

void TreeViewRow::setOpen(bool open) {
    // Without children the flag is still stored, but the size stays the same and no layout is
    // needed.
    const bool changed = numChildRows_ != 0 && open != isOpen();
    flags_ = open ? (flags_ | Open) : (flags_ & ~Open);
    if (changed) {
        invalidateLayout();
        repaint();
    }
}

void TreeViewRow::open(bool open) {
    setOpen(open);
    // The hook runs after the flag is set and before the loop, so children that it creates are
    // visited as well.
    onUpdate(open);
    for (size_t i = 0; i < childRows_.size(); ++i) {
        // open() may replace the children; index anew each round.
        TreeViewRow& child = *childRows_[i];
        // A hidden child shows its children in its own place and has no mark to click, so it
        // follows the state of this row.
        if (child.isHidden()) child.open(open);
    }
}

// index_ can be stale, for instance after releaseChildRows(), so the slot must exist and hold this
// very row.
bool TreeViewRow::isInParent(const TreeViewRow& parent) const {
    return index_ < parent.childRows_.size() && parent.childRows_[index_].get() == this;
}

void TreeViewRow::setHidden(bool hidden) {
    const bool changed = hidden != isHidden();
    flags_ = hidden ? (flags_ | Hidden) : (flags_ & ~Hidden);
    if (changed) {
        // The parent's count changes only for a row in its list. One that was hidden before it was
        // added is counted by setChildRows().
        if (auto parent = parentRow_.lock(); parent && isInParent(*parent))
            hidden ? ++parent->numHiddenChildren_ : --parent->numHiddenChildren_;
        invalidateLayout();
        repaint();
    }
}

void TreeViewRow::setSel(bool sel) {
    const bool changed = sel != isSel();
    flags_ = sel ? (flags_ | Sel) : (flags_ & ~Sel);
    if (changed && !isHidden()) repaint();
}

void TreeViewRow::setIcon(const QIcon& icon) {
    const bool wasNull = icon_.isNull();
    icon_ = icon;
    if (wasNull == icon_.isNull()) return;
    flags_ |= NeedIconLayout;
    if (isHidden()) return;
    invalidateLayout();
    repaint();
}

void TreeViewRow::setText(const std::string& text) {
    text_ = QString::fromStdString(text);
    flags_ |= NeedTextLayout;
    invalidateLayout();
    repaint();
}

void TreeViewRow::setChildRows(Rows&& rows) {
    // The old children are released only once the tree no longer reaches
    // them: handlers of their deaths may walk the tree.
    Rows old;
    // A caller may pass the row's own list after changing it in place; then nothing is moved and
    // just indexes and counts are redone.
    if (&rows != &childRows_) {
        old = std::exchange(childRows_, std::move(rows));
        rows.clear();
    }
    numHiddenChildren_ = 0;
    for (size_t i = 0; i < childRows_.size(); ++i) {
        childRows_[i]->index_ = i;
        if (childRows_[i]->isHidden()) ++numHiddenChildren_;
    }
    numChildRows_ = childRows_.size();
    invalidateLayout();
}

TreeViewRow::Rows TreeViewRow::releaseChildRows() {
    // Ownership goes to the caller. The rows keep their old index_ and parent, which isInParent()
    // copes with.
    Rows rows = std::move(childRows_);
    childRows_.clear();
    numHiddenChildren_ = 0;
    const bool had = numChildRows_ != 0;
    numChildRows_ = 0;
    if (had) invalidateLayout();
    return rows;
}

size_t TreeViewRow::getNumNonHiddenChildRows() {
    onUpdate(true);
    size_t n = numChildRows_;
    if (numHiddenChildren_ == 0) return n;
    for (size_t i = 0; i < childRows_.size(); ++i) {
        TreeViewRow& child = *childRows_[i];
        // A hidden child counts as what it shows instead of as 1. Five children, two of them
        // hidden with 3 and 0 visible rows below, give 5 + 2 - 1 = 6; the unsigned wrap of 0 - 1
        // cancels out in the sum.
        if (child.isHidden()) n += child.getNumNonHiddenChildRows() - 1;
    }
    return n;
}

bool TreeViewRow::hasNonHiddenChildRows() {
    onUpdate(true);
    // One child that is not hidden settles the question without descending.
    if (numChildRows_ > numHiddenChildren_) return true;
    for (const auto& child : childRows_) {
        if (!child->isHidden()) continue;
        if (child->childRows_.empty()) {
            // No rows exist yet, so false asks for no more than the count. A count above 0 is
            // taken as yes, without looking at whether those children would be hidden.
            child->onUpdate(false);
            if (child->numChildRows_ > 0) return true;
        } else if (child->hasNonHiddenChildRows()) {
            return true;
        }
    }
    return false;
}

void TreeViewRow::onUpdate(bool) {}

} // namespace Ko::GUI
