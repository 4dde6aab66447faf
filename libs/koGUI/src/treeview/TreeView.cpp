/*
 * Holds a tree of shared rows under one root and turns it into the flat order in which the rows
 * are shown. next() and prev() walk that order, passing through hidden rows to their children; the
 * iterators build on them and pair a weakly held row with its position, which sanitize() repairs
 * after the tree has changed. Open rows can be saved as a list of numbers and opened again from
 * it. Selection changes go through selChanged(), which either signals at once or, within a Batch,
 * leaves one signal to the end of the outermost Batch.
 */
#include <koGUI/TreeView.h>

#include <koGUI/AppHelpers.h>
#include <koGUI/MakeShared.h>
#include <koUtil/TryCatch.h>

#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cassert>
#include <utility>

namespace Ko::GUI {

// Remembers whether the signal was locked before, so batches can be nested: only the one that
// found it unlocked sends the signal.
TreeView::Batch::Batch(TreeView& view) : view_(view), wasLocked_(view.sigSelLocked_) { view.sigSelLocked_ = true; }

TreeView::Batch::~Batch() {
    if (!wasLocked_ && view_.sigSelPending_) {
        view_.sigSelPending_ = false;
        // The pending flag is cleared first and the lock is still held, so a handler that changes
        // the selection does not set off the signal from within itself; the change is only noted
        // as pending. The call is wrapped because an exception leaving a destructor would end the
        // program.
        Ko::tryCatch("Ko::GUI::TreeView::sigSel", [&] { view_.sigSel.emit(Ko::SigVoidData()); });
    }
    view_.sigSelLocked_ = wasLocked_;
}

TreeView::TreeView(QWidget* parent)
    : QAbstractScrollArea(parent),
      ParentT(*this),
      iconBranchClosed_(loadAppIcon("branch-closed.svg")),
      iconBranchOpen_(loadAppIcon("branch-open.svg")),
      guiEditRow_(this),
      editorEventFilter_(*this) {
    root_ = std::make_shared<Ko::MakeShared::ClassT<TreeViewRow>>(*this, RowPtr());
    const int s = style()->pixelMetric(QStyle::PM_SmallIconSize);
    openRect_ = QRect(0, 0, s, s);
    // right() is the last pixel inside the rectangle, hence the + 1: with s = 16 it is 15, and a
    // spaceWidth_ of 4 puts the icon at 20.
    iconRect_ = QRect(openRect_.right() + spaceWidth_ + 1, 0, s, s);
    setupDefaultPaletteColors();
    // With the root hidden, its children appear as the top level; next() enters a hidden row even
    // when it is not open.
    root_->setHidden(true);
    // Qt delivers drag events to the viewport only when it accepts drops;
    // whether the view takes them is the view's own acceptDrops().
    viewport()->setAcceptDrops(true);
    // Parented and named so that the timers can be found (and fired).
    timerAutoScroll_.setParent(this);
    timerAutoScroll_.setObjectName(QStringLiteral("timerAutoScroll"));
    timerAutoOpen_.setParent(this);
    timerAutoOpen_.setObjectName(QStringLiteral("timerAutoOpen"));
    timerAutoScroll_.setInterval(100);
    QObject::connect(&timerAutoScroll_, &QTimer::timeout, this, [this] { onQTimerAutoScrollSigTimeout(); });
    timerAutoOpen_.setInterval(1000);
    QObject::connect(&timerAutoOpen_, &QTimer::timeout, this, [this] { onQTimerAutoOpenSigTimeout(); });
    guiEditRow_.hide();
    guiEditRow_.sigFocusOutEvent.connect(*this, &TreeView::onGUIEditRowSigFocusOutEvent);
    guiEditRow_.sigConfirm.connect(*this, &TreeView::onGUIEditRowSigConfirm);
}

TreeView::~TreeView() {
    // The filter object is a member and must leave the application before it is destroyed. Qt
    // ignores the call if it is not installed.
    qApp->removeEventFilter(&editorEventFilter_);
    // Every row reports its death; the selection signal stays unsent.
    const bool wasLocked = sigSelLocked_;
    sigSelLocked_ = true;
    // The tree is released here in the body and not left to member destruction, because dying rows
    // call onDeleteRow(), which still needs the view's signals. Meanwhile root_ is empty, so
    // handlers find no half-destroyed tree.
    RowPtr root = std::move(root_);
    root_.reset();
    root.reset();
    sigSelPending_ = false;
    sigSelLocked_ = wasLocked;
}

void TreeView::setRoot(RowPtr&& root) {
    // The new root is in place before the old tree is released, so handlers of sigDeleteRow
    // already see the new one.
    RowPtr old = std::exchange(root_, std::move(root));
    root.reset();
    old.reset();
    update();
}

void TreeView::update() { viewport()->update(); }

void TreeView::selChanged() {
    if (sigSelLocked_)
        sigSelPending_ = true;
    else
        sigSel.emit(Ko::SigVoidData());
}

// Each deleted row counts as a selection change, whether it was selected or not. Hold a Batch
// while removing many rows to send sigSel once.
void TreeView::onDeleteRow(TreeViewRow& row) {
    sigDeleteRow.emit(SigRowData(row));
    selChanged();
}

// --- Row operations ---------------------------------------------------------

QIcon TreeView::getRowIcon(const TreeViewRow& row) const { return row.getIcon(); }
void TreeView::setRowIcon(TreeViewRow& row, const QIcon& icon) { row.setIcon(icon); }
QString TreeView::getRowText(const TreeViewRow& row) const { return row.getText(); }
void TreeView::setRowText(TreeViewRow& row, const std::string& text) { row.setText(text); }
bool TreeView::isRowOpen(const TreeViewRow& row) const { return row.isOpen(); }
void TreeView::setRowOpen(TreeViewRow& row, bool open) { row.setOpen(open); }
void TreeView::openRow(TreeViewRow& row, bool open) { row.open(open); }
bool TreeView::isRowHidden(const TreeViewRow& row) const { return row.isHidden(); }
QRect TreeView::getLocalRowRect(const TreeViewRow& row) const { return row.getRect(); }
QRect TreeView::getLocalRowRowRect(const TreeViewRow& row) const { return row.getRowRect(); }
QRect TreeView::getLocalRowIconRect(const TreeViewRow& row) const { return row.getIconRect(); }

// Goes through closed rows too, since an open row inside a closed one would otherwise reappear
// open later. The old state is read before the flag is cleared, and only rows that were showing
// children ask for a new layout.
void TreeView::closeAllRows(TreeViewRow& row) {
    const bool changed = row.numChildRows_ != 0 && row.isOpen();
    row.flags_ &= ~TreeViewRow::Open;
    if (changed) {
        row.invalidateLayout();
        row.repaint();
    }
    for (size_t i = 0; i < row.childRows_.size(); ++i) closeAllRows(*row.childRows_[i]);
}

namespace {
// Writes for each open child its index, then the same for its own children, then -1. If child 1 is
// open with its child 2 open, and child 3 is open, the list is 1, 2, -1, -1, 3, -1. Open rows
// inside a closed one are not recorded.
void recordOpenRows(const TreeViewRow& row, std::vector<int>& list) {
    const auto& children = row.getChildRows();
    for (size_t i = 0; i < children.size(); ++i) {
        if (!children[i]->isOpen()) continue;
        list.push_back(int(i));
        recordOpenRows(*children[i], list);
        list.push_back(-1);
    }
}
} // namespace

std::vector<int> TreeView::getOpenRows() const {
    std::vector<int> list;
    if (root_) recordOpenRows(*root_, list);
    return list;
}

// Only opens rows; those that are open but not in the list stay open.
void TreeView::openRows(const std::vector<int>& list) {
    size_t pos = 0;
    if (root_) openRowsFrom(*root_, list, pos);
}

// Reads the list written by recordOpenRows(). All levels of the recursion share pos, so when a
// child meets its -1 and returns, its parent goes on with the entry after it.
void TreeView::openRowsFrom(TreeViewRow& row, const std::vector<int>& list, size_t& pos) {
    row.setOpen(true);
    while (pos < list.size()) {
        // Repeated before each index is used, since opening the previous child may have changed
        // childRows_.
        row.onUpdate(true);
        const int entry = list[pos++];
        if (entry < 0) return;
        if (size_t(entry) < row.childRows_.size()) {
            // The child may replace this row's children while it opens.
            RowPtr child = row.childRows_[size_t(entry)];
            openRowsFrom(*child, list, pos);
            continue;
        }
        // A child that is gone: skip its list up to its own -1.
        for (size_t depth = 1; depth != 0 && pos < list.size(); ++pos) {
            if (list[pos] < 0)
                --depth;
            else
                ++depth;
        }
    }
}

// --- Display order ----------------------------------------------------------

TreeView::RowPtr TreeView::next(RowPtr row) const {
    // An empty pointer stands for the place before the first row. A hidden root is not returned
    // but used as the starting point.
    if (!row) {
        if (!root_) return {};
        if (!root_->isHidden()) return root_;
        row = root_;
    }
    do {
        // Children of a hidden row are shown in its place, so it is entered even when closed. The
        // continue jumps to the loop condition: a visible child is returned, a hidden one is
        // entered in turn.
        if ((row->flags_ & (TreeViewRow::Open | TreeViewRow::Hidden)) && !row->childRows_.empty()) {
            row = row->childRows_.front();
            continue;
        }
        // Climbs until some ancestor has a later sibling. Parents come before their children in
        // this order, so those climbed through are not returned again; running out of parents
        // means the end.
        for (;;) {
            const size_t index = row->index_;
            RowPtr parent = row->parentRow_.lock();
            if (!parent) return {};
            if (index + 1 < parent->childRows_.size()) {
                row = parent->childRows_[index + 1];
                break;
            }
            row = std::move(parent);
        }
    } while (row->isHidden());
    return row;
}

namespace {
// The last row shown inside an open or hidden row.
void descendLast(TreeView::RowPtr& row) {
    while ((row->isOpen() || row->isHidden()) && !row->getChildRows().empty()) row = row->getChildRows().back();
}
} // namespace

// The mirror of next(): the row before is the last one shown inside the previous sibling or, for a
// first child, the parent. An empty pointer stands for the place after the last row.
TreeView::RowPtr TreeView::prev(RowPtr row) const {
    if (!row) {
        if (!root_) return {};
        row = root_;
        descendLast(row);
        if (!row->isHidden()) return row;
    }
    do {
        const size_t index = row->index_;
        RowPtr parent = row->parentRow_.lock();
        if (!parent) return {};
        if (index > 0 && index - 1 < parent->childRows_.size()) {
            row = parent->childRows_[index - 1];
            descendLast(row);
        } else {
            row = std::move(parent);
        }
    } while (row->isHidden());
    return row;
}

TreeView::RowIter TreeView::begin() const { return RowIter(next({}), 0); }

TreeView::RowIter TreeView::last() const {
    if (numRows_ == 0) return end();
    return RowIter(prev({}), numRows_ - 1);
}

// The position is found by counting from the first row, so the cost grows with the number of rows
// shown.
TreeView::RowIter TreeView::getIter(const RowPtr& row) const {
    RowIter it(row, 0);
    sanitize(it);
    return it;
}

// If the row still lives, the iterator follows it to its new position. If the row is gone, the
// position is kept and the row now found there is taken, so a cursor stays near a deleted row. The
// position is held to the last row: 4 becomes 3 when four rows are left.
void TreeView::sanitize(RowIter& it) const {
    if (RowPtr row = it.getRow()) {
        while (row->isHidden() && !row->childRows_.empty()) row = row->childRows_.front();
        if (row->isHidden()) row.reset();
        RowPtr target = row;
        // The walk goes up towards the root and the last match wins, so the outermost closed
        // ancestor becomes the target; a row inside it is not on display.
        for (RowPtr r = row; r && r != root_; r = r->parentRow_.lock())
            if (!r->isHidden() && !r->isOpen()) target = r;
        if (!target) target = next({});
        size_t pos = 0;
        for (RowPtr r = next({}); r && r != target; r = next(r)) ++pos;
        it = RowIter(target, pos);
        return;
    }
    // Relies on numRows_ matching the current tree, which is why layout() recounts before it calls
    // this.
    size_t pos = it.index_;
    if (pos >= numRows_) pos = numRows_ ? numRows_ - 1 : 0;
    RowPtr row = next({});
    for (size_t i = 0; i < pos && row; ++i) row = next(row);
    it = RowIter(row, pos);
}

// The view is reached through the row, so an iterator without a living row cannot be moved in
// either direction. Stepping past the last row leaves an empty row; last() is the way to start
// from the end.
TreeView::RowIter& TreeView::RowIter::operator++() {
    RowPtr row = row_.lock();
    assert(row && "moving an iterator whose row is gone");
    row_ = row->getTreeView()->next(row);
    ++index_;
    return *this;
}

TreeView::RowIter TreeView::RowIter::operator++(int) {
    RowIter old = *this;
    ++*this;
    return old;
}

TreeView::RowIter& TreeView::RowIter::operator--() {
    RowPtr row = row_.lock();
    assert(row && "moving an iterator whose row is gone");
    row_ = row->getTreeView()->prev(row);
    --index_;
    return *this;
}

TreeView::RowIter TreeView::RowIter::operator--(int) {
    RowIter old = *this;
    --*this;
    return old;
}

TreeView::RowIter TreeView::RowIter::next() const {
    RowIter it = *this;
    return ++it;
}

TreeView::RowIter TreeView::RowIter::prev() const {
    RowIter it = *this;
    return --it;
}

} // namespace Ko::GUI
