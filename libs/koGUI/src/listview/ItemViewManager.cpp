// The list of managed item views, their layout state and selection signal.
#include <koGUI/ItemViewManager.h>

#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

namespace Ko::GUI {

// Takes over the new view before releasing the old one, so the handle is already consistent if the
// release leads back to it. The old release function is saved because it is overwritten first.
ItemViewManager::RefItemView& ItemViewManager::RefItemView::operator=(RefItemView&& other) noexcept {
    if (this != &other) {
        ItemView* old = view;
        Release oldRelease = release;
        view = other.view;
        release = other.release;
        other.view = nullptr;
        if (old) oldRelease(old);
    }
    return *this;
}

ItemViewManager::RefItemView::~RefItemView() {
    if (view) release(view);
}

ItemViewManager::ItemViewManager(QWidget& widget) : widget_(&widget) {
    const int s = widget.style()->pixelMetric(QStyle::PM_SmallIconSize);
    iconSize_ = QSize(s, s);
}

ItemViewManager::~ItemViewManager() {
    // All views are detached before the first is released; otherwise a view's destructor would
    // call back and change the list during the loop.
    for (RefItemView& ref : itemViews_) ref.view->unmanage(*this);
    // Released in list order; the views no longer know this manager.
    for (RefItemView& ref : itemViews_) {
        RefItemView taken = std::move(ref);
    }
}

void ItemViewManager::setIconSize(const QSize& size) {
    if (size == iconSize_) return;
    iconSize_ = size;
    for (size_t i = 0; i < itemViews_.size(); ++i) itemViews_[i].view->onSetIconSize();
}

void ItemViewManager::invalidateLayout() {
    // Many invalidations before the next layout() lead to one update request.
    if (layoutPending_) return;
    layoutPending_ = true;
    widget_->update();
}

void ItemViewManager::layout(const QSize& size) {
    size_ = size;
    layoutPending_ = false;
}

ItemView* ItemViewManager::addItemView(RefItemView&& ref) {
    // A refused reference is not moved from, so the caller still owns the view.
    if (!ref.view || ref.view->manager_) return nullptr;
    ItemView* view = ref.view;
    itemViews_.push_back(std::move(ref));
    // Set before manage(), whose hook may already lead to the view's removal by index.
    view->index_ = itemViews_.size() - 1;
    view->manage(*this);
    return view;
}

// Fills the gap with the last entry and corrects its index, so removal moves one entry but does
// not keep the order: taking entry 1 of 5 puts entry 4 in its place.
ItemViewManager::RefItemView ItemViewManager::takeEntry(size_t index) {
    RefItemView taken = std::move(itemViews_[index]);
    if (index + 1 != itemViews_.size()) {
        itemViews_[index] = std::move(itemViews_.back());
        itemViews_[index].view->index_ = index;
    }
    itemViews_.pop_back();
    return taken;
}

void ItemViewManager::removeItemView(ItemView& view) {
    if (view.manager_ != this) return;
    view.unmanage(*this);
    // Released once the list is whole again.
    RefItemView taken = takeEntry(view.index_);
}

void ItemViewManager::onReleaseItemView(ItemView& view) {
    RefItemView taken = takeEntry(view.index_);
    // The view is already being destroyed, so its release function must not run on it.
    taken.view = nullptr;
    view.manager_ = nullptr;
}

void ItemViewManager::setSel(ItemView& view, unsigned sel) {
    // Only a step between zero and non-zero is stored and signalled; 1 to 2 leaves the old value.
    if ((view.sel_ != 0) == (sel != 0)) return;
    view.sel_ = sel;
    emitSigSel();
}

void ItemViewManager::emitSigSel() {
    // While locked, any number of changes leaves just one pending mark.
    if (sigSelLocked_)
        sigSelPending_ = true;
    else
        sigSel.emit(Ko::SigVoidData());
}

} // namespace Ko::GUI
