// A row of a TreeView: icon, text, child rows, open, hidden and selected
// state, and the geometry of the last layout. Derived rows fill themselves
// lazily in onUpdate.
#pragma once

#include <koGUI/ParentChild.h>
#include <koGUI/TreeView.h>

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QIcon>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ko::GUI {

struct TreeViewOrderTraits;

/// Rows are owned by std::shared_ptr: the view owns the root, every row its
/// children. Create them with
/// std::make_shared<Ko::MakeShared::ClassT<R>>(view, parentRow, ...).
class TreeViewRow : public std::enable_shared_from_this<TreeViewRow>, public Ko::ChildT<TreeViewRow, TreeView> {
public:
    using Rows = std::vector<std::shared_ptr<TreeViewRow>>;

    /// The text is UTF-8.
    TreeViewRow(TreeView& view, const std::shared_ptr<TreeViewRow>& parent, const std::string& text);
    /// Reports the row to the view's onDeleteRow, then releases the children
    /// (a parent is thus reported before its children).
    virtual ~TreeViewRow();
    TreeViewRow(const TreeViewRow&) = delete;
    TreeViewRow& operator=(const TreeViewRow&) = delete;

    /// The owning view, null once it is gone.
    TreeView* getTreeView() const { return ChildT::getParent(); }
    /// Empty for the root or when the parent is gone.
    std::shared_ptr<TreeViewRow> getParent() const { return parentRow_.lock(); }

    size_t getIndex() const { return index_; }
    const QIcon& getIcon() const { return icon_; }
    const QString& getText() const { return text_; }
    /// The block (line and laid-out children), relative to the parent's block.
    const QRect& getRect() const { return rect_; }
    /// The row's own line, relative to its block.
    const QRect& getRowRect() const { return rowRect_; }
    /// The text, relative to the row line.
    const QRect& getTextRect() const { return textRect_; }
    size_t getNumChildRows() const { return numChildRows_; }
    const Rows& getChildRows() const { return childRows_; }

    bool isOpen() const { return flags_ & Open; }
    bool isHidden() const { return flags_ & Hidden; }
    bool isSel() const { return flags_ & Sel; }
    bool needLayout() const { return flags_ & NeedLayout; }
    bool needIconLayout() const { return flags_ & NeedIconLayout; }
    bool needTextLayout() const { return flags_ & NeedTextLayout; }

    /// The view's icon rectangle centred vertically in the row line; null
    /// once the view is gone.
    QRect getIconRect() const;

    /// Opening a row without announced children changes no layout.
    void setOpen(bool open);
    /// setOpen, then always onUpdate(open), then the same for hidden children
    /// (their children show at this level).
    void open(bool open);
    void setHidden(bool hidden);
    /// Changes the bit only; the view's selection operations report it.
    void setSel(bool sel);

    /// Marks the block for layout, up through open and hidden ancestors.
    void invalidateLayout();
    void invalidateCustomLayout();

protected:
    friend class TreeView;
    friend struct TreeViewOrderTraits;

    TreeViewRow(TreeView& view, const std::shared_ptr<TreeViewRow>& parent);

    void setIcon(const QIcon& icon);
    void setText(const std::string& text);
    /// Announces children that onUpdate(true) will supply.
    void setNumChildRows(size_t n) { numChildRows_ = n; }
    /// The rows must have been created with this row as their parent. The
    /// old children leave the tree before they are released.
    void setChildRows(Rows&& rows);
    Rows releaseChildRows();
    /// Calls onUpdate(true); hidden children count their children instead.
    size_t getNumNonHiddenChildRows();
    /// getNumNonHiddenChildRows() > 0, for a row whose children are not on
    /// show (its open mark): a hidden child that has made no rows yet
    /// announces its count (onUpdate(false)) instead of making them.
    bool hasNonHiddenChildRows();
    void invalidateIconLayout();
    void invalidateTextLayout();

    /// Brings icon, text, announced count and, when needChildren is true,
    /// the children up to date. Called often: it must be cheap and repeatable.
    virtual void onUpdate(bool needChildren);

    /// Hit test; p is relative to the parent's block and ends relative to the
    /// found row's line.
    std::shared_ptr<TreeViewRow> find(QPoint& p, TreeView::Element& elem);
    /// Lays the block out and returns its size; (-1, -1) once the view is gone.
    QSize onLayout();
    /// Paints the row and its visible descendants.
    void onPaint(TreeView::PaintContext& ctx);
    /// Paints the row line; (-1, -1) once the view is gone.
    QSize paint(const QPoint& pos, TreeView::PaintContext& ctx);

private:
    enum Flag : uint8_t {
        Open = 0x01,
        Hidden = 0x02,
        Sel = 0x04,
        NeedLayout = 0x08,
        NeedIconLayout = 0x10,
        NeedTextLayout = 0x20,
        NeedCustomLayout = 0x40,
    };

    void invalidateLine(uint8_t bit);
    void repaint() const;
    /// Whether the row is its parent's child at its index: a row taken out
    /// of its parent still names it.
    bool isInParent(const TreeViewRow& parent) const;

    std::weak_ptr<TreeViewRow> parentRow_;
    size_t index_ = 0;
    QIcon icon_;
    QString text_;
    size_t numChildRows_ = 0;
    Rows childRows_;
    /// How many of childRows_ are hidden: a paint looks for them only when
    /// there are any.
    size_t numHiddenChildren_ = 0;
    QRect rect_;
    QRect rowRect_;
    QRect textRect_;
    uint8_t flags_ = 0;
};

} // namespace Ko::GUI
