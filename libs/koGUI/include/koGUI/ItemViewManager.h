// The base of a cell-painting view that owns item views: the managed views,
// the icon size and spacing they lay out with, the two-level layout state
// and the selection signal. GUI thread only.
#pragma once

#include <koGUI/ItemView.h>
#include <koUtil/Signal.h>

#include <QtCore/QSize>

#include <cstddef>
#include <vector>

class QEvent;
class QWidget;

namespace Ko::GUI {

class ItemViewManager {
public:
    /// A managed view and how to dispose of it: a function that does nothing
    /// for a view its caller keeps, one that deletes it for a view handed
    /// over. Destroying or overwriting an entry that holds a view releases it.
    struct RefItemView {
        using Release = void (*)(ItemView*);

        RefItemView() = default;
        RefItemView(ItemView* v, Release r) : view(v), release(r) {}
        RefItemView(RefItemView&& other) noexcept : view(other.view), release(other.release) { other.view = nullptr; }
        RefItemView& operator=(RefItemView&& other) noexcept;
        RefItemView(const RefItemView&) = delete;
        RefItemView& operator=(const RefItemView&) = delete;
        ~RefItemView();

        ItemView* view = nullptr;
        Release release = nullptr;
    };

    ItemViewManager(const ItemViewManager&) = delete;
    ItemViewManager& operator=(const ItemViewManager&) = delete;
    /// Detaches every view, then releases them in list order.
    virtual ~ItemViewManager();

    /// The widget repainted when a layout becomes due; texts are measured
    /// with its font.
    QWidget* getWidget() const { return widget_; }
    QSize getIconSize() const { return iconSize_; }
    /// Tells every view when the size changes.
    void setIconSize(const QSize& size);
    int getSpaceWidth() const { return spaceWidth_; }
    /// The size given to the last layout(QSize).
    QSize getSize() const { return size_; }
    /// Marks a layout due and repaints the widget, once until the layout.
    void invalidateLayout();
    /// Repaints the owning widget without a new layout.
    virtual void updateWidget() = 0;

    /// The selection of some item changed; held back while locked.
    Ko::SignalT<Ko::SigVoidData> sigSel;

protected:
    /// The icon size is the widget style's small icon size.
    explicit ItemViewManager(QWidget& widget);

    /// A managed view is being destroyed: its entry leaves the list without
    /// releasing it again.
    virtual void onReleaseItemView(ItemView& view);

    bool isLayout() const { return layoutPending_; }
    /// Ends a layout of the owning view.
    void layout(const QSize& size);
    /// Null, leaving ref untouched, for a null view or one that has a
    /// manager; else takes the entry and manages the view.
    ItemView* addItemView(RefItemView&& ref);
    /// Detaches and releases the view; the last view takes its position.
    void removeItemView(ItemView& view);
    /// Stores sel when it changes the view between selected and not, and
    /// then reports the selection changed.
    void setSel(ItemView& view, unsigned sel);
    void emitSigSel();
    void manage(ItemView& view) { view.manage(*this); }
    void unmanage(ItemView& view) { view.unmanage(*this); }
    void setRowIndex(ItemView& view, size_t row) { view.setRowIndex(row); }
    void setColIndex(ItemView& view, size_t col) { view.setColIndex(col); }
    void setIndices(ItemView& view, size_t row, size_t col) { view.setIndices(row, col); }
    QSize layout(ItemView& view, int width, int height, bool force) { return view.layout(width, height, force); }
    void paint(ItemView& view, ItemView::PaintContext& ctx) { view.onPaint(ctx); }
    bool handleEvent(ItemView& view, QEvent& event) { return view.onEvent(event); }
    ItemView::RefEditor makeEditor(ItemView& view) { return view.onMakeEditor(); }
    /// Writes a view's sel directly, without signalling.
    static void writeSel(ItemView& view, unsigned sel) { view.sel_ = sel; }

    const std::vector<RefItemView>& getItemViews() const { return itemViews_; }
    bool isSigSelLocked() const { return sigSelLocked_; }
    void setSigSelLocked(bool locked) { sigSelLocked_ = locked; }
    bool isSigSelPending() const { return sigSelPending_; }
    void setSigSelPending(bool pending) { sigSelPending_ = pending; }

private:
    friend class ItemView;

    /// Takes the entry at the position out of the list, the last entry
    /// moving into it; returns it.
    RefItemView takeEntry(size_t index);

    QWidget* widget_;
    QSize iconSize_;
    int spaceWidth_ = 2;
    std::vector<RefItemView> itemViews_;
    QSize size_;
    bool layoutPending_ = false;
    bool sigSelLocked_ = false;
    bool sigSelPending_ = false;
};

} // namespace Ko::GUI
