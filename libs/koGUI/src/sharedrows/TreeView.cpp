/*
 * Builds and tears down a tree of shared rows under a hidden root_, and gives it a display order
 * that can be walked by row handle or by RowIter. Walking, and saving and restoring the open rows,
 * is left to shared tree steps that reach the rows through TreeViewOrderTraits. Selection changes
 * go straight to sigSel, or wait in sigSelPending_ while sigSelLocked_ is set, until the outermost
 * Batch ends. Repaint requests are likewise only noted while updateHeld_ is not zero. An iterator
 * carries a row and its index side by side, and sanitize() brings the two back in line with the
 * tree.
 */
#include <koGUI/TreeView.h>

#include "../TreeOrder.h"

#include <koGUI/AppHelpers.h>
#include <koGUI/MakeShared.h>
#include <koUtil/TryCatch.h>

#include <QtCore/QTimer>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cassert>
#include <utility>

namespace Ko::GUI {

/// The rows as the shared tree steps see them.
struct TreeViewOrderTraits {
    using Handle = TreeView::RowPtr;
    // The link upwards is weak while childRows_ owns downwards, so parent and child do not keep
    // each other alive. The root has no parent and gives an empty handle.
    static Handle parent(const Handle& row) { return row->parentRow_.lock(); }
    static size_t numChildren(const Handle& row) { return row->childRows_.size(); }
    static Handle child(const Handle& row, size_t i) { return row->childRows_[i]; }
    static size_t index(const Handle& row) { return row->index_; }
    static bool isOpen(const Handle& row) { return row->isOpen(); }
    static bool isHidden(const Handle& row) { return row->isHidden(); }
    static void setOpen(const Handle& row) { row->setOpen(true); }
    static void update(const Handle& row) { row->onUpdate(true); }
};

// Remembers the lock it found, so batches can be nested: an inner one sees the lock already on and
// leaves the signal to the outermost.
TreeView::Batch::Batch(TreeView& view) : view_(view), wasLocked_(view.sigSelLocked_) { view.sigSelLocked_ = true; }

TreeView::Batch::~Batch() {
    if (!wasLocked_ && view_.sigSelPending_) {
        // Cleared before emitting, and the lock is still on while the slots run. A slot that
        // changes the selection therefore sets the flag again instead of entering sigSel a second
        // time.
        view_.sigSelPending_ = false;
        // An exception that left this destructor would end the program, hence the guarded call.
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
    // QRect::right() is the last column inside the rectangle, so 1 is added: with s = 16 and a
    // spaceWidth_ of 4 the icon starts at 15 + 4 + 1 = 20.
    iconRect_ = QRect(openRect_.right() + spaceWidth_ + 1, 0, s, s);
    setupDefaultPaletteColors();
    // The root only holds the top rows and is not meant to show as a row itself.
    root_->setHidden(true);
    // Qt delivers drag events to the viewport only when it accepts drops;
    // whether the view takes them is the view's own acceptDrops().
    viewport()->setAcceptDrops(true);
    // Parented and named so that the timers can be found (and fired).
    timerAutoScroll_.setParent(this);
    timerAutoScroll_.setObjectName(QStringLiteral("timerAutoScroll"));
    timerAutoOpen_.setParent(this);
    timerAutoOpen_.setObjectName(QStringLiteral("timerAutoOpen"));
    // The intervals are only set here. The timers are started while a drag is over the view.
    timerAutoScroll_.setInterval(100);
    QObject::connect(&timerAutoScroll_, &QTimer::timeout, this, [this] { onQTimerAutoScrollSigTimeout(); });
    timerAutoOpen_.setInterval(1000);
    QObject::connect(&timerAutoOpen_, &QTimer::timeout, this, [this] { onQTimerAutoOpenSigTimeout(); });
    guiEditRow_.hide();
    guiEditRow_.sigFocusOutEvent.connect(*this, &TreeView::onGUIEditRowSigFocusOutEvent);
    guiEditRow_.sigConfirm.connect(*this, &TreeView::onGUIEditRowSigConfirm);
}

TreeView::~TreeView() {
    // The filter is a member of this view, so the application must let go of it before the members
    // are destroyed.
    qApp->removeEventFilter(&editorEventFilter_);
    // Every row reports its death; the selection signal stays unsent.
    const bool wasLocked = sigSelLocked_;
    // Dying rows end up in selChanged(), which with the lock on only sets sigSelPending_. That
    // flag is dropped below, so no slot is called with a half-destroyed view.
    sigSelLocked_ = true;
    // Emptying root_ first means that code called by a dying row finds no tree instead of one that
    // is coming apart.
    RowPtr root = std::move(root_);
    root_.reset();
    root.reset();
    sigSelPending_ = false;
    sigSelLocked_ = wasLocked;
}

void TreeView::setRoot(RowPtr&& root) {
    // The new root is in place before the old rows are released, so whatever their destruction
    // calls already sees the new tree.
    RowPtr old = std::exchange(root_, std::move(root));
    root.reset();
    old.reset();
    update();
}

void TreeView::update() {
    // Each row that changes during a layout would ask again: inside a paint
    // event every request posts an event of its own.
    if (updateHeld_ != 0) {
        // One flag stands for any number of requests made while updates are held.
        updateWanted_ = true;
        return;
    }
    viewport()->update();
}

void TreeView::selChanged() {
    if (sigSelLocked_)
        sigSelPending_ = true;
    else
        sigSel.emit(Ko::SigVoidData());
}

void TreeView::onDeleteRow(TreeViewRow& row) {
    sigDeleteRow.emit(SigRowData(row));
    // Reported whether or not the row was selected, so sigSel can also follow the deletion of an
    // unselected row.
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

void TreeView::closeAllRows(TreeViewRow& row) {
    // Must be read before the flag is cleared, since isOpen() would then no longer tell whether
    // the row had been open.
    const bool changed = row.numChildRows_ != 0 && row.isOpen();
    row.flags_ &= ~TreeViewRow::Open;
    if (changed) {
        row.invalidateLayout();
        row.repaint();
    }
    // Descendants are closed too, even below rows that were already closed, so opening this row
    // again does not bring back an open subtree.
    for (size_t i = 0; i < row.childRows_.size(); ++i) closeAllRows(*row.childRows_[i]);
}

// The result is meant for openRows(), which reads it from the start in the same tree order.
// Without a root it is empty.
std::vector<int> TreeView::getOpenRows() const {
    std::vector<int> list;
    if (root_) detail::treeRecordOpenRows<TreeViewOrderTraits>(root_, list);
    return list;
}

void TreeView::openRows(const std::vector<int>& list) {
    size_t pos = 0;
    // A child may replace its parent's children while it opens: the handles
    // keep the rows in hand alive.
    if (RowPtr root = root_) detail::treeOpenRows<TreeViewOrderTraits>(root, list, pos);
}

// --- Display order ----------------------------------------------------------

TreeView::RowPtr TreeView::next(RowPtr row) const {
    return detail::treeNext<TreeViewOrderTraits>(root_, std::move(row));
}

TreeView::RowPtr TreeView::prev(RowPtr row) const {
    return detail::treePrev<TreeViewOrderTraits>(root_, std::move(row));
}

// An empty handle stands for the position outside the rows: next() from it gives the first row and
// prev() the last.
TreeView::RowIter TreeView::begin() const { return RowIter(next({}), 0); }

TreeView::RowIter TreeView::last() const {
    // Without this check numRows_ - 1 would wrap round to a huge index. With 7 rows the last index
    // is 6.
    if (numRows_ == 0) return end();
    return RowIter(prev({}), numRows_ - 1);
}

TreeView::RowIter TreeView::getIter(const RowPtr& row) const {
    // The 0 is only a starting value; sanitize() works out the index that belongs to the row.
    RowIter it(row, 0);
    sanitize(it);
    return it;
}

// Works on copies of the row and index, which the shared step may change, and then rebuilds the
// iterator from both.
void TreeView::sanitize(RowIter& it, bool counted) const {
    RowPtr row = it.getRow();
    size_t index = it.index_;
    detail::treeSanitize<TreeViewOrderTraits>(root_, row, index, numRows_, counted);
    it = RowIter(row, index);
}

// Needs an iterator whose row still exists, so the end cannot be stepped from. The locked handle
// keeps the row alive during the step. The index is counted on rather than looked up, so it is
// only right if it was right before; after a change to the tree, sanitize() has to come first.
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

// Steps a copy, so this iterator stays where it is. The row must still exist, as for the
// operators.
TreeView::RowIter TreeView::RowIter::next() const {
    RowIter it = *this;
    return ++it;
}

TreeView::RowIter TreeView::RowIter::prev() const {
    RowIter it = *this;
    return --it;
}

} // namespace Ko::GUI
