#include <koGUI/V2TreeView.h>

#include "TreeOrder.h"

#include <koGUI/AppHelpers.h>
#include <koUtil/TryCatch.h>

#include <QtWidgets/QStyle>

#include <utility>

namespace Ko::GUI::V2 {

/// The rows as the shared tree steps see them.
struct TreeViewTraits {
    using Handle = TreeView::Row*;
    static Handle parent(Handle row) { return row->parentRow_; }
    static size_t numChildren(Handle row) { return row->childRows_.size(); }
    static Handle child(Handle row, size_t i) { return row->childRows_[i].get(); }
    static size_t index(Handle row) { return row->index_; }
    static bool isOpen(Handle row) { return row->isOpen(); }
    static bool isHidden(Handle row) { return row->isHidden(); }
    static void setOpen(Handle row) { row->setOpen(true); }
    static void update(Handle row) { row->onUpdate(true); }
};

TreeView::Batch::Batch(TreeView& view) : view_(view), wasLocked_(view.sigSelLocked_) { view.sigSelLocked_ = true; }

TreeView::Batch::~Batch() {
    const bool emit = !wasLocked_ && view_.sigSelPending_;
    view_.sigSelLocked_ = wasLocked_;
    if (!emit) return;
    view_.sigSelPending_ = false;
    // Also run while an exception leaves the batch: nothing may leave here.
    Ko::tryCatch("Ko::GUI::V2::TreeView::sigSel", [&] { view_.sigSel.emit(Ko::SigVoidData()); });
}

namespace {
// Keeps the plain root of the public constructor alive while the protected
// one takes it over.
struct V2PlainRoot {
    explicit V2PlainRoot(TreeView& view) {
        struct Plain : TreeView::Row {
            explicit Plain(TreeView& v) : Row(v, nullptr) {}
        };
        root = std::make_unique<Plain>(view);
    }
    std::unique_ptr<TreeView::Row>& get() { return root; }
    std::unique_ptr<TreeView::Row> root;
};
} // namespace

TreeView::TreeView(QWidget* parent) : TreeView(V2PlainRoot(*this).get(), parent) {}

TreeView::TreeView(std::unique_ptr<Row>& root, QWidget* parent)
    : QAbstractScrollArea(parent),
      iconBranchClosed_(loadAppIcon("branch-closed.svg")),
      iconBranchOpen_(loadAppIcon("branch-open.svg")),
      root_(std::move(root)),
      guiEditRow_(this) {
    const QPalette pal = palette();
    const QPalette::ColorGroup groups[3] = {QPalette::Active, QPalette::Disabled, QPalette::Inactive};
    for (int g = 0; g < 3; ++g) {
        colors_[g][0] = pal.color(groups[g], QPalette::Base);
        colors_[g][1] = pal.color(groups[g], QPalette::Text);
        colors_[g][2] = QColor(QRgb(g == 0 ? 0xCCE8FF : 0xD9D9D9));
        colors_[g][3] = QColor(QRgb(0x000000));
        colors_[g][4] = g == 0 ? QColor(QRgb(0x99D1FF)) : QColor();
    }
    const int s = style()->pixelMetric(QStyle::PM_SmallIconSize);
    openRect_ = QRect(0, 0, s, s);
    iconRect_ = QRect(openRect_.right() + spaceWidth_ + 1, 0, s, s);
    root_->setHidden(true);
    // Qt delivers drag events to the viewport only when it accepts drops;
    // whether the view takes them is the view's own acceptDrops().
    viewport()->setAcceptDrops(true);
    guiEditRow_.hide();
    guiEditRow_.sigFocusOutEvent.connect(*this, &TreeView::onGUIEditRowSigFocusOutEvent);
    guiEditRow_.sigConfirm.connect(*this, &TreeView::onGUIEditRowSigConfirm);
}

TreeView::~TreeView() {
    // Every row reports its death while signals and editor still exist. The
    // selection signal stays unsent: its handlers belong to the parts of the
    // view that are gone already.
    sigSelLocked_ = true;
    std::unique_ptr<Row> root = std::move(root_);
    root.reset();
    sigSelPending_ = false;
}

void TreeView::update() {
    // Each row that changes during a layout would ask again: inside a paint
    // event every request posts an event of its own.
    if (updateHeld_ != 0) {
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

void TreeView::onDeleteRow(Row* row) {
    if (current_.row_ == row) current_.row_ = nullptr;
    if (anchor_.row_ == row) anchor_.row_ = nullptr;
    // The derived row is gone already: its edit ends without a commit.
    if (editedRow_ == row) {
        editedRow_ = nullptr;
        guiEditRow_.hide();
    }
    if (pressRow_ == row) pressRow_ = nullptr;
    if (dropRow_ == row) dropRow_ = nullptr;
    sigDeleteRow.emit(SigRowData(row));
    selChanged();
}

// --- Row operations ---------------------------------------------------------

QIcon TreeView::getRowIcon(const Row& row) const { return row.getIcon(); }
void TreeView::setRowIcon(Row& row, const QIcon& icon) { row.setIcon(icon); }
QString TreeView::getRowText(const Row& row) const { return row.getText(); }
void TreeView::setRowText(Row& row, const std::string& text) { row.setText(text); }
bool TreeView::isRowOpen(const Row& row) const { return row.isOpen(); }
void TreeView::setRowOpen(Row& row, bool open) { row.setOpen(open); }
void TreeView::openRow(Row& row, bool open) { row.open(open); }
bool TreeView::isRowHidden(const Row& row) const { return row.isHidden(); }
QRect TreeView::getLocalRowRect(const Row& row) const { return row.getRect(); }
QRect TreeView::getLocalRowRowRect(const Row& row) const { return row.getRowRect(); }
QRect TreeView::getLocalRowIconRect(const Row& row) const { return row.getIconRect(); }

void TreeView::closeAllRows(Row& row) {
    row.setOpen(false);
    for (size_t i = 0; i < row.childRows_.size(); ++i) closeAllRows(*row.childRows_[i]);
}

std::vector<int> TreeView::getOpenRows() const {
    std::vector<int> list;
    if (root_) detail::treeRecordOpenRows<TreeViewTraits>(root_.get(), list);
    return list;
}

void TreeView::openRows(const std::vector<int>& list) {
    size_t pos = 0;
    if (root_) detail::treeOpenRows<TreeViewTraits>(root_.get(), list, pos);
}

// --- Display order ----------------------------------------------------------

TreeView::Row* TreeView::next(Row* row) const { return detail::treeNext<TreeViewTraits>(root_.get(), row); }
TreeView::Row* TreeView::prev(Row* row) const { return detail::treePrev<TreeViewTraits>(root_.get(), row); }

TreeView::RowIter TreeView::begin() const { return RowIter(next(nullptr), 0); }

TreeView::RowIter TreeView::last() const {
    if (numRows_ == 0) return end();
    return RowIter(prev(nullptr), numRows_ - 1);
}

TreeView::RowIter TreeView::getIter(Row* row) const {
    RowIter it(row, 0);
    sanitize(it);
    return it;
}

void TreeView::sanitize(RowIter& it) const {
    detail::treeSanitize<TreeViewTraits>(root_.get(), it.row_, it.index_, numRows_);
}

void TreeView::repair(RowIter& it, RepairedIter& last) {
    // An iterator that kept or found a row is left where a second repair
    // would leave it, as long as the display order stands: the walk to
    // its index is not made again at every paint. One without a row takes
    // a row but keeps its index, which the next repair recounts.
    if (last.valid && it.row_ && it.row_ == last.row && it.index_ == last.index && last.orderChanges == orderChanges_)
        return;
    const bool hadRow = it.row_ != nullptr;
    sanitize(it);
    last = RepairedIter{hadRow && it.row_, it.row_, it.index_, orderChanges_};
}

void TreeView::recount() {
    numRows_ = 0;
    for (Row* row = next(nullptr); row; row = next(row)) ++numRows_;
}

TreeView::RowIter TreeView::RowIter::next() const {
    if (!row_) return *this;
    return RowIter(row_->getView().next(row_), index_ + 1);
}

TreeView::RowIter TreeView::RowIter::prev() const {
    if (!row_) return *this;
    return RowIter(row_->getView().prev(row_), index_ - 1);
}

TreeView::RowIter& TreeView::RowIter::operator++() { return *this = next(); }
TreeView::RowIter& TreeView::RowIter::operator--() { return *this = prev(); }

TreeView::RowIter TreeView::RowIter::operator++(int) {
    RowIter old = *this;
    ++*this;
    return old;
}

TreeView::RowIter TreeView::RowIter::operator--(int) {
    RowIter old = *this;
    --*this;
    return old;
}

} // namespace Ko::GUI::V2
