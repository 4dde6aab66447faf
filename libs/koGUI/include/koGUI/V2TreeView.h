// The second tree widget: rows owned by their parents (std::unique_ptr), laid
// out and painted by the view itself, without a Qt item model. Derived views
// supply the root through the protected constructor and derive their rows
// from TreeView::Row.
#pragma once

#include <koGUI/FocusEventBox.h>
#include <koGUI/LineEdit.h>
#include <koUtil/Signal.h>

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractScrollArea>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QMouseEvent;
class QPainter;
class QPaintEvent;

namespace Ko::GUI::detail {
template <class V>
struct TreeGestures;
template <class V>
class HeldUpdates;
}

namespace Ko::GUI::V2 {

struct TreeViewTraits;

class TreeView : public QAbstractScrollArea {
public:
    class Row;
    using Rows = std::vector<Row*>;

    /// What a point of a row line lies on; ElemNone elsewhere in the line.
    enum Element { ElemNone = 0, ElemOpen = 1, ElemIcon = 2, ElemText = 3 };
    /// ScrollPerRow: the vertical single step is the average row height.
    enum ScrollMode { ScrollPerRow = 0, ScrollPerPixel = 1 };
    enum SelectionMode { SelNone = 0, SelSingle = 1, SelMulti = 2 };

    /// Handed down the painting of the rows.
    struct PaintContext {
        size_t* numRows = nullptr;    //!< counts the rows the paint visits
        QPaintEvent* event = nullptr; //!< null when painting a drag picture
        QPainter* painter = nullptr;
        QPoint offset;                  //!< block coordinates + offset = device coordinates
        QSize size;                     //!< of the area painted into
        const QColor* colors = nullptr; //!< the five colours of the group in use
        QPixmap pixmapClosed;
        QPixmap pixmapOpen;
    };

    struct SigRowData : Ko::SigVoidData {
        explicit SigRowData(Row* r) : row(r) {}
        Row* row;
    };
    struct SigLayoutRowData : Ko::SigVoidData {
        SigLayoutRowData(Row* r, QRect* rr) : row(r), rowRect(rr) {}
        Row* row;
        QRect* rowRect; //!< a handler may change it
    };
    struct SigPaintRowData : Ko::SigVoidData {
        SigPaintRowData(Row* r, const QPoint* p, PaintContext* c) : row(r), pos(p), ctx(c) {}
        Row* row;
        const QPoint* pos; //!< of the painted line, relative to ctx->offset
        PaintContext* ctx;
    };

    /// A displayed row and its position in display order.
    class RowIter {
    public:
        RowIter() = default;
        RowIter(Row* row, size_t index) : row_(row), index_(index) {}

        explicit operator bool() const { return row_ != nullptr; }
        Row* getRow() const { return row_; }
        Row* operator->() const { return row_; }
        Row& operator*() const { return *row_; }
        size_t getIndex() const { return index_; }

        /// An iterator without a row is not moved.
        RowIter next() const;
        RowIter prev() const;
        RowIter& operator++();
        RowIter operator++(int);
        RowIter& operator--();
        RowIter operator--(int);

    private:
        friend class TreeView;
        Row* row_ = nullptr;
        size_t index_ = size_t(-1);
    };

    explicit TreeView(QWidget* parent = nullptr);
    ~TreeView() override;

    Row* getRoot() { return root_.get(); }
    const Row* getRoot() const { return root_.get(); }

    // Row operations, forwarded to the row.
    QIcon getRowIcon(const Row& row) const;
    void setRowIcon(Row& row, const QIcon& icon);
    QString getRowText(const Row& row) const;
    void setRowText(Row& row, const std::string& text);
    bool isRowOpen(const Row& row) const;
    /// Without onUpdate.
    void setRowOpen(Row& row, bool open);
    void openRow(Row& row, bool open);
    bool isRowHidden(const Row& row) const;
    /// Closes the row and all its descendants without calling onUpdate.
    void closeAllRows(Row& row);
    /// The open rows as child positions, each open row's list ended by -1.
    std::vector<int> getOpenRows() const;
    /// Reopens the rows of a getOpenRows list; rows open now stay open.
    void openRows(const std::vector<int>& list);

    QRect getOpenRect() const { return openRect_; }
    QRect getIconRect() const { return iconRect_; }
    int getIndent() const { return indent_; }
    QRect getLocalRowRect(const Row& row) const;
    QRect getLocalRowRowRect(const Row& row) const;
    QRect getLocalRowIconRect(const Row& row) const;
    /// Rectangles of a row in content coordinates.
    QRect getRowRowRect(const Row& row) const;
    QRect getRowIconRect(const Row& row) const;
    QRect getRowSelRect(const Row& row) const;

    /// Lays out, then the row under the viewport point; local becomes the
    /// point in that row's line. Null beside all rows.
    Row* findRow(const QPoint& pos, QPoint& local, Element& elem);
    Row* findRow(const QPoint& pos);
    /// The drop target at a viewport point: onto the row (index all bits
    /// set) or as child number index of the row; null beside all rows.
    Row* findDropRow(const QPoint& pos, size_t& index);

    ScrollMode getScrollMode() const { return scrollMode_; }
    void setScrollMode(ScrollMode mode);
    /// Scrolls the least that shows the rectangle (content coordinates); a
    /// rectangle larger than the viewport shows its bottom and left edges.
    void scrollTo(const QRect& rect);
    void scrollTo(const Row& row);

    /// (first displayed row, 0), or (null, 0).
    RowIter begin() const;
    /// (last displayed row, numRows - 1), or end() when none was counted.
    RowIter last() const;
    RowIter end() const { return RowIter(); }

    /// Repaints the viewport; during a layout once it is done.
    void update();

    SelectionMode getSelMode() const { return selMode_; }
    /// Leaves the selection as it is.
    void setSelMode(SelectionMode mode) { selMode_ = mode; }
    /// The selected rows that are not hidden, in pre-order of the whole tree
    /// (rows inside closed subtrees included).
    Rows getSel() const;
    /// Selects exactly these rows; sigSel follows even when they were the
    /// selection already.
    void setSel(const Rows& rows);
    /// sigSel follows only when a row was selected.
    void clearSel();
    /// Opens the ancestors of the selected rows and scrolls to show them.
    void showSel();
    Row* getCurrentRow() const { return current_.getRow(); }
    /// onConfirm, then sigConfirm.
    void confirm();

    /// Opens the editor over the row with the text (UTF-8); a running edit is
    /// committed first. A null row ends editing.
    void editRow(Row* row, const std::string& text);

    /// intern: the drag runs in the application's own loop (Ko::GUI::Drag);
    /// else a platform QDrag.
    void setDragEnabled(bool enable, bool intern);
    bool dragEnabled() const { return dragEnabled_; }
    bool isDragIntern() const { return dragIntern_; }
    /// A default that is not allowed becomes the lowest allowed action.
    void setDropActions(Qt::DropActions actions, Qt::DropAction def);
    Qt::DropActions getDropActions() const { return dropActions_; }
    Qt::DropAction getDefaultDropAction() const { return defaultDropAction_; }
    bool isDropIndicatorShown() const { return dropIndicatorShown_; }
    void setDropIndicatorShown(bool shown) { dropIndicatorShown_ = shown; }

    Ko::SignalT<SigRowData> sigDeleteRow;
    Ko::SignalT<SigLayoutRowData> sigLayoutRow;
    Ko::SignalT<SigPaintRowData> sigPaintRow;
    /// Once per change of the selection, or once at the end of a batch.
    Ko::SignalT<Ko::SigVoidData> sigSel;
    Ko::SignalT<Ko::SigVoidData> sigConfirm;

protected:
    friend struct TreeViewTraits;
    template <class V>
    friend struct detail::TreeGestures;
    template <class V>
    friend class detail::HeldUpdates;

    /// Takes the root over (the argument is left empty).
    TreeView(std::unique_ptr<Row>& root, QWidget* parent);

    /// Groups changes: sigSel is emitted once when the outermost batch ends,
    /// also when it ends through an exception.
    class Batch {
    public:
        explicit Batch(TreeView& view);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TreeView& view_;
        bool wasLocked_;
    };

    /// Brings the geometry of the rows marked for layout up to date.
    void layout();
    int getSpaceWidth() const { return spaceWidth_; }
    size_t getNumRows() const { return numRows_; }
    /// The MIME formats a drop may carry; derived views fill it.
    std::set<std::string>& getDropFormats() { return dropFormats_; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    /// The data of a drag of these rows, owned by the drag; null: no drag.
    virtual QMimeData* makeMimeData(const Rows& rows);
    /// Called by every row destroyed while the view exists.
    virtual void onDeleteRow(Row* row);
    virtual void onConfirm();
    /// pos is in viewport coordinates; the row is null beside all rows.
    virtual void onRequestContextMenu(Row* row, const QPoint& pos);
    /// Asked to start editing the row (F2).
    virtual void onEditRow(Row* row);
    /// The edited text (UTF-8) when the editor confirms.
    virtual void onEditRowConfirm(Row* row, const std::string& text);
    /// Whether a drop at the target is possible.
    virtual bool onCanDrop(QDropEvent& event, Row* row, size_t index);
    /// Carries the drop out; onCanDrop is not asked again.
    virtual void onDrop(QDropEvent& event, Row* row, size_t index);

private:
    using GUIEditRow = FocusEventBoxT<LineEdit>;

    Row* next(Row* row) const;
    Row* prev(Row* row) const;
    RowIter getIter(Row* row) const;
    void sanitize(RowIter& it) const;
    /// What a repair left of an iterator that had a row, and the display
    /// order it was walked in.
    struct RepairedIter {
        bool valid = false;
        Row* row = nullptr;
        size_t index = 0;
        size_t orderChanges = 0;
    };
    /// sanitize, unless the iterator is what the last repair left and the
    /// display order has not changed since.
    void repair(RowIter& it, RepairedIter& last);
    void recount();
    const QColor* colorsInUse() const;
    void selChanged();
    void selectRow(Row& row);
    void selectRange(RowIter a, RowIter b);
    void pressLeft(QMouseEvent& event);
    void pressRight(QMouseEvent& event);
    void moveTail(Qt::KeyboardModifiers mods);
    void pageUp();
    void pageDown();
    Rows getSelDraggable() const { return getSel(); }
    void startDrag();
    QPixmap makeDragPixmap(const Rows& rows, QRect& hot);
    void updateDropAction(QDropEvent& event);
    void updateDropIndicator(Row* row, size_t index);
    void paintDropIndicator(QPainter& painter, const QPoint& offset, const QSize& size);
    void onGUIEditRowSigFocusOutEvent(const GUIEditRow::SigFocusEventData& data);
    void onGUIEditRowSigConfirm(const Ko::SigVoidData& data);

    QIcon iconBranchClosed_;
    QIcon iconBranchOpen_;
    /// Per colour group (active, disabled, inactive): background, text,
    /// selection background, selected text, focus frame.
    QColor colors_[3][5];
    std::set<std::string> dropFormats_;
    ScrollMode scrollMode_ = ScrollPerRow;
    SelectionMode selMode_ = SelSingle;
    bool dragEnabled_ = false;
    bool dragIntern_ = false;
    Qt::DropActions dropActions_;
    Qt::DropAction defaultDropAction_ = Qt::IgnoreAction;
    int spaceWidth_ = 2;
    QRect openRect_;
    QRect iconRect_;
    int indent_ = 16;
    std::unique_ptr<Row> root_;
    bool sigSelLocked_ = false;
    bool sigSelPending_ = false;
    size_t numRows_ = 0;
    /// While rows are laid out their repaint requests wait (updateHeld_
    /// counts the nested layouts), and one follows at the end.
    int updateHeld_ = 0;
    bool updateWanted_ = false;
    RowIter current_;
    RowIter anchor_;
    /// Counts the changes of the display order: rows opened, closed, hidden,
    /// shown, given or relieved of children, destroyed.
    size_t orderChanges_ = 0;
    RepairedIter currentRepaired_;
    RepairedIter anchorRepaired_;
    Row* editedRow_ = nullptr;
    GUIEditRow guiEditRow_;
    QPoint pressPos_; //!< content coordinates
    Row* pressRow_ = nullptr;
    /// 0 nothing yet, 1 branch toggled, 2 selection changed, 3 dragging.
    int pointerState_ = 0;
    bool dropIndicatorShown_ = true;
    Row* dropRow_ = nullptr;
    int dropIndicator_ = 0; //!< 0 line above dropRow, 1 frame around it, 2 line below
};

/// A row of the view: icon, text, child rows, open, hidden and selected
/// state, and the geometry of the last layout. Rows are owned by their
/// parent row, the root by the view.
class TreeView::Row {
public:
    using ChildRows = std::vector<std::unique_ptr<Row>>;

    /// Sets the text (UTF-8), which repaints the view.
    Row(TreeView& view, Row* parent, const std::string& text);
    /// Reports the row to the view's onDeleteRow, then deletes the children
    /// (a parent is reported before its children).
    virtual ~Row();
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    TreeView& getView() const { return *view_; }
    Row* getParent() const { return parentRow_; }
    size_t getIndex() const { return index_; }
    const QIcon& getIcon() const { return icon_; }
    const QString& getText() const { return text_; }
    size_t getNumChildRows() const { return numChildRows_; }
    const ChildRows& getChildRows() const { return childRows_; }
    /// The block (line and displayed children), in the parent's block.
    const QRect& getRect() const { return rect_; }
    /// The row's own line, in its block.
    const QRect& getRowRect() const { return rowRect_; }
    /// The text, in the row line.
    const QRect& getTextRect() const { return textRect_; }
    /// The view's icon rectangle centred vertically in the row line.
    QRect getIconRect() const;

    bool isOpen() const { return flags_ & Open; }
    bool isHidden() const { return flags_ & Hidden; }
    bool isSel() const { return flags_ & Sel; }
    bool needLayout() const { return flags_ & NeedLayout; }
    bool needIconLayout() const { return flags_ & NeedIconLayout; }
    bool needTextLayout() const { return flags_ & NeedTextLayout; }

    /// Opening a row that announces no children changes no layout.
    void setOpen(bool open);
    /// setOpen, then onUpdate(open), then the same for hidden children.
    void open(bool open);
    void setHidden(bool hidden);
    /// Changes the flag only; the view's selection operations report it.
    void setSel(bool sel);

    /// Marks the block for layout, up through open and hidden ancestors.
    void invalidateLayout();
    void invalidateCustomLayout();

protected:
    friend class TreeView;
    friend struct TreeViewTraits;

    Row(TreeView& view, Row* parent);

    void setIcon(const QIcon& icon);
    void setText(const std::string& text);
    /// Announces children that onUpdate(true) will supply.
    void setNumChildRows(size_t n) {
        if (n != numChildRows_) wantChildrenUpdate();
        numChildRows_ = n;
    }
    /// The rows must have been made with this row as their parent. The old
    /// children leave the tree before they are deleted.
    void setChildRows(ChildRows&& rows);
    ChildRows releaseChildRows();
    /// Calls onUpdate(true); hidden children count their children instead.
    size_t getNumNonHiddenChildRows(bool show = true);
    void invalidateIconLayout();
    void invalidateTextLayout();
    /// Said by a row's onUpdate when a further onUpdate(true) would change
    /// nothing until the row calls wantUpdate: a paint then passes the row
    /// over outside its area, and passes over a whole list of such rows
    /// without visiting them. Opening, closing, hiding or showing the row
    /// and a change of its children want its update again by themselves.
    void setUpToDate() { updateFlags_ |= UpToDate; }
    /// Something the row shows changed: the next paint brings it up to date.
    void wantUpdate();

    /// Brings icon, text and children up to date; called often, before the
    /// children are measured or painted (show true) and when the row opens or
    /// closes.
    virtual void onUpdate(bool show);

    /// Hit test; p is in the parent's block and ends in the found row's line.
    Row* find(QPoint& p, Element& elem);
    /// Lays the block out and returns its size.
    QSize onLayout();
    /// Paints the row and its displayed descendants.
    void onPaint(PaintContext& ctx);
    /// Paints the row line at pos (relative to ctx.offset).
    QSize paint(const QPoint& pos, PaintContext& ctx);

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

    /// UpToDate: see setUpToDate. ChildrenUpToDate: every child is up to
    /// date and so are its children, as far as a paint walks them (a
    /// closed row's children are not walked); a row that has it has only
    /// children that have it, so clearing it stops at the first ancestor
    /// without it.
    enum UpdateFlag : uint8_t { UpToDate = 0x01, ChildrenUpToDate = 0x02 };

    void markLayoutChain();
    /// Clears ChildrenUpToDate from this row up.
    void wantChildrenUpdate();
    /// After a paint's walk of the children.
    void setChildrenUpToDate(bool upToDate);
    /// Whether the row and everything of it a paint walks is up to date.
    bool isSubtreeUpToDate() const {
        return (updateFlags_ & (UpToDate | ChildrenUpToDate)) == (UpToDate | ChildrenUpToDate);
    }
    void invalidateLine(uint8_t bit);
    /// Whether the row is its parent's child at its index: a row taken out
    /// of its parent still names it.
    bool isInParent() const;
    /// numChildRows plus, for each hidden child, its own count less one.
    size_t countShownChildRows();
    /// What a paint does to a displayed row and its displayed descendants
    /// besides painting them: each that is not up to date is brought up to
    /// date (onUpdate(true)). Whether all of them are up to date now.
    bool updateUnpainted();
    /// updateUnpainted of the children [from, to); whether all of them are.
    bool updateUnpaintedChildren(size_t from, size_t to);

    TreeView* view_;
    Row* parentRow_;
    size_t index_ = 0;
    QIcon icon_;
    QString text_;
    size_t numChildRows_ = 0;
    ChildRows childRows_;
    /// How many of childRows_ are hidden: a paint looks for them only when
    /// there are any.
    size_t numHiddenChildren_ = 0;
    QRect rect_;
    QRect rowRect_;
    QRect textRect_;
    uint8_t flags_ = NeedLayout | NeedIconLayout;
    uint8_t updateFlags_ = 0;
};

} // namespace Ko::GUI::V2
