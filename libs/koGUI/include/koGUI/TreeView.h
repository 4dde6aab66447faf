// A tree widget that lays out and paints its own rows (TreeViewRow) instead
// of using a Qt item model.
#pragma once

#include <koGUI/FocusEventBox.h>
#include <koGUI/LineEdit.h>
#include <koGUI/ParentChild.h>
#include <koUtil/Signal.h>

#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractScrollArea>

#include <cstddef>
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

namespace Ko::GUI {

class TreeViewRow;
namespace detail {
template <class V>
struct TreeGestures;
template <class V>
class HeldUpdates;
}

class TreeView : public QAbstractScrollArea, public Ko::ParentT<TreeView, TreeViewRow> {
    Q_OBJECT
    Q_PROPERTY(QColor colorText READ colorText WRITE setColorText)
    Q_PROPERTY(QColor colorSel READ colorSel WRITE setColorSel)
    Q_PROPERTY(QColor colorSelInactive READ colorSelInactive WRITE setColorSelInactive)
    Q_PROPERTY(QColor colorFocus READ colorFocus WRITE setColorFocus)

public:
    using RowPtr = std::shared_ptr<TreeViewRow>;
    using Rows = std::vector<RowPtr>;

    enum SelectionMode { SelNone = 0, SelSingle = 1, SelMulti = 2 };
    /// ScrollPerRow: the vertical single step is the average row height.
    enum ScrollMode { ScrollPerRow = 0, ScrollPerPixel = 1 };
    /// What a point of a row line lies on; ElemNone elsewhere in the line.
    enum Element { ElemNone = 0, ElemOpen = 1, ElemIcon = 2, ElemText = 3 };

    /// One colour set per Qt colour group (0 active, 1 disabled, 2 inactive).
    struct Colors {
        QColor text;
        QColor sel;     //!< background of selected rows
        QColor selText; //!< text of selected rows
        QColor focus;   //!< frame of the current row
    };

    /// Handed down the painting of the rows.
    struct PaintContext {
        size_t* numRows = nullptr;    //!< counts the rows the paint visits
        QPaintEvent* event = nullptr; //!< null when painting a drag picture
        QPainter* painter = nullptr;
        QPoint offset; //!< block coordinates + offset = viewport coordinates
        QSize size;    //!< of the area painted into
        Colors colors;
        QPixmap pixmapClosed;
        QPixmap pixmapOpen;
    };

    struct SigRowData : Ko::SigVoidData {
        explicit SigRowData(TreeViewRow& r) : row(r) {}
        TreeViewRow& row;
    };
    struct SigLayoutRowData : Ko::SigVoidData {
        SigLayoutRowData(TreeViewRow& r, QRect& rr) : row(r), rowRect(rr) {}
        TreeViewRow& row;
        QRect& rowRect; //!< a handler may change it
    };
    struct SigPaintRowData : Ko::SigVoidData {
        SigPaintRowData(TreeViewRow& r, const QPoint& p, PaintContext& c) : row(r), pos(p), ctx(c) {}
        TreeViewRow& row;
        const QPoint& pos; //!< of the painted line, relative to ctx.offset
        PaintContext& ctx;
    };

    /// A visible row and its position in display order. It refers to the
    /// row weakly: once the row is gone it reads as false.
    class RowIter {
    public:
        RowIter() = default;

        explicit operator bool() const { return !row_.expired(); }
        /// The row; the tree keeps it alive.
        TreeViewRow& operator*() const { return *row_.lock(); }
        RowPtr operator->() const { return row_.lock(); }
        RowPtr getRow() const { return row_.lock(); }
        size_t getIndex() const { return index_; }

        /// Moving an iterator whose row is gone is not allowed.
        RowIter& operator++();
        RowIter operator++(int);
        RowIter& operator--();
        RowIter operator--(int);
        RowIter next() const;
        RowIter prev() const;

        bool operator==(const RowIter& other) const { return getRow() == other.getRow() && index_ == other.index_; }

    protected:
        friend class TreeView;
        RowIter(std::weak_ptr<TreeViewRow> row, size_t index) : row_(std::move(row)), index_(index) {}

    private:
        std::weak_ptr<TreeViewRow> row_;
        size_t index_ = size_t(-1);
    };

    /// Hands the events of the application to the view while a row is edited.
    class EditorEventFilter : public QObject {
    public:
        explicit EditorEventFilter(TreeView& view) : view_(view) {}
        bool eventFilter(QObject* obj, QEvent* event) override;

    private:
        TreeView& view_;
    };

    explicit TreeView(QWidget* parent = nullptr);
    ~TreeView() override;

    const RowPtr& getRoot() const { return root_; }

    // Row operations, forwarded to the row.
    QIcon getRowIcon(const TreeViewRow& row) const;
    void setRowIcon(TreeViewRow& row, const QIcon& icon);
    QString getRowText(const TreeViewRow& row) const;
    void setRowText(TreeViewRow& row, const std::string& text);
    bool isRowOpen(const TreeViewRow& row) const;
    void setRowOpen(TreeViewRow& row, bool open);
    void openRow(TreeViewRow& row, bool open);
    bool isRowHidden(const TreeViewRow& row) const;
    QRect getLocalRowRect(const TreeViewRow& row) const;
    QRect getLocalRowRowRect(const TreeViewRow& row) const;
    QRect getLocalRowIconRect(const TreeViewRow& row) const;
    /// Closes the row and all its descendants without calling onUpdate.
    void closeAllRows(TreeViewRow& row);
    /// The open rows as child positions, each open row's list ended by -1.
    std::vector<int> getOpenRows() const;
    /// Reopens the rows of a getOpenRows list; rows open now stay open.
    void openRows(const std::vector<int>& list);

    /// (first visible row, 0).
    RowIter begin() const;
    /// (last visible row, numRows - 1) once rows were counted, else end().
    RowIter last() const;
    RowIter end() const { return RowIter(); }

    int getSpaceWidth() const { return spaceWidth_; }

    /// Lays out, then the row under the viewport point pos; local becomes the
    /// point relative to that row's line. Empty when there is no row.
    RowPtr findRow(const QPoint& pos, QPoint& local, Element& elem);
    RowPtr findRow(const QPoint& pos);
    /// Rectangles of a row in content coordinates.
    QRect getRowRowRect(TreeViewRow& row);
    QRect getRowIconRect(TreeViewRow& row);
    QRect getRowSelRect(TreeViewRow& row);

    SelectionMode getSelMode() const { return selMode_; }
    /// Leaves the selection as it is.
    void setSelMode(SelectionMode mode) { selMode_ = mode; }
    /// Empty when there is none.
    RowPtr getCurrentRow() const { return current_.getRow(); }
    /// The selected rows that are not hidden, in pre-order of the whole tree
    /// (rows inside closed subtrees included).
    Rows getSel();
    /// Selects exactly these rows; sigSel follows even when they were the
    /// selection already.
    void setSel(const Rows& rows);
    /// sigSel follows only when a row was selected.
    void clearSel();
    /// Opens the ancestors of the selected rows and scrolls to show them.
    void showSel();
    /// onConfirm, then sigConfirm.
    void confirm();

    /// Opens the editor over the row, showing the text; an open edit is
    /// committed first.
    void editRow(const RowPtr& row, const std::string& text);
    /// Closes the editor; every close commits (onEditRowConfirm), there is no
    /// cancel. The argument has no effect.
    void closeEdit(bool commit);

    /// intern: the drag runs in the application's own loop (Ko::GUI::Drag)
    /// and may drop on any widget of the program; else a platform QDrag.
    void setDragEnabled(bool enabled, bool intern);
    bool dragEnabled() const { return dragEnabled_; }
    bool isDragIntern() const { return dragIntern_; }
    /// A default that is not allowed becomes the lowest allowed action.
    void setDropActions(Qt::DropActions actions, Qt::DropAction def);
    Qt::DropActions getDropActions() const { return dropActions_; }
    Qt::DropAction getDefaultDropAction() const { return defaultDropAction_; }
    void setDropIndicatorShown(bool shown) { dropIndicatorShown_ = shown; }
    bool isDropIndicatorShown() const { return dropIndicatorShown_; }
    /// The drop target at a viewport point: onto the row (index all bits
    /// set) or as child number index of the row; empty beside all rows.
    RowPtr findDropRow(const QPoint& pos, size_t& index, Element& elem);
    RowPtr findDropRow(const QPoint& pos, size_t& index);

    ScrollMode getScrollMode() const { return scrollMode_; }
    void setScrollMode(ScrollMode mode);
    /// Scrolls the least that shows the rectangle (content coordinates); a
    /// rectangle larger than the viewport shows its bottom and left edges.
    void scrollTo(const QRect& rect);
    void scrollTo(TreeViewRow& row);

    /// Repaints the viewport; during a layout once it is done.
    void update();

    void setupDefaultPaletteColors();
    QColor colorText() const { return colors_[0].text; }
    void setColorText(const QColor& color);
    QColor colorSel() const { return colors_[0].sel; }
    void setColorSel(const QColor& color);
    QColor colorSelInactive() const { return colors_[1].sel; }
    void setColorSelInactive(const QColor& color);
    QColor colorFocus() const { return colors_[0].focus; }
    void setColorFocus(const QColor& color);

    Ko::SignalT<SigRowData> sigDeleteRow;
    Ko::SignalT<SigLayoutRowData> sigLayoutRow;
    Ko::SignalT<SigPaintRowData> sigPaintRow;
    /// Once per change of the selection, or once at the end of a batch.
    Ko::SignalT<Ko::SigVoidData> sigSel;
    Ko::SignalT<Ko::SigVoidData> sigConfirm;

protected:
    friend class TreeViewRow;
    template <class V>
    friend struct detail::TreeGestures;
    template <class V>
    friend class detail::HeldUpdates;
    using Row = TreeViewRow;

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

    RowPtr& getRoot() { return root_; }
    /// Releases the old root after the new one is in place.
    void setRoot(RowPtr&& root);
    /// Brings the geometry of the rows marked for layout up to date.
    void layout();
    int getIndent() const { return indent_; }
    QRect getOpenRect() const { return openRect_; }
    QRect getIconRect() const { return iconRect_; }
    size_t getNumRows() const { return numRows_; }
    /// Marks the selection changed: sigSel now, or at the end of the batch.
    void selChanged();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    /// The data of a drag of these rows, owned by the drag; null cancels it.
    virtual QMimeData* makeMimeData(const Rows& rows);
    /// Called by every row destroyed while the view exists.
    virtual void onDeleteRow(TreeViewRow& row);
    virtual void onConfirm();
    /// pos is in viewport coordinates; the row is empty beside all rows.
    virtual void onRequestContextMenu(const RowPtr& row, const QPoint& pos);
    /// Asked to start editing the row (F2).
    virtual void onEditRow(TreeViewRow& row);
    /// The edited text (UTF-8) when the editor closes.
    virtual void onEditRowConfirm(TreeViewRow& row, const std::string& text);

    /// Whether a drop at the target is possible.
    virtual bool onCanDrop(QDropEvent& event, const RowPtr& row, size_t index);
    /// Carries the drop out; onCanDrop is not asked again.
    virtual void onDrop(QDropEvent& event, const RowPtr& row, size_t index);

    /// The MIME formats a drop may carry; derived views fill it.
    std::set<std::string>& getDropFormats() { return dropFormats_; }

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    /// The application's event filter while a row is edited.
    bool onQEditEvent(QObject* obj, QEvent* event);

private:
    using GUIEditRow = FocusEventBoxT<LineEdit>;
    void onGUIEditRowSigFocusOutEvent(const GUIEditRow::SigFocusEventData& data);
    void onGUIEditRowSigConfirm(const Ko::SigVoidData& data);

    RowPtr next(RowPtr row) const;
    RowPtr prev(RowPtr row) const;
    RowIter getIter(const RowPtr& row) const;
    /// `counted`: numRows_ was just counted from the display order.
    void sanitize(RowIter& it, bool counted = false) const;
    const Colors& colorsInUse() const;
    void selectRow(TreeViewRow& row);
    /// Selects the rows between two positions, both included.
    void selectRange(const RowIter& a, const RowIter& b);
    void pressLeft(QMouseEvent& event);
    void pressRight(QMouseEvent& event);
    /// Scrolls to the current row and selects as the keys say.
    void moveTail(Qt::KeyboardModifiers modifiers);
    void pageUp();
    void pageDown();
    void startDrag();
    QPixmap makeDragPixmap(const Rows& rows, QRect& hot);
    Rows getSelDraggable() { return getSel(); }
    void updateDropAction(QDropEvent& event);
    void updateDropIndicator(const RowPtr& row, size_t index);
    void startAutoOpen(const RowPtr& row);
    void stopAutoOpen();
    void onQTimerAutoScrollSigTimeout();
    void onQTimerAutoOpenSigTimeout();
    void paintDropIndicator(QPainter& painter, const QPoint& offset, const QSize& size);
    void paintAutoOpenIndicator(QPainter& painter, const QPoint& offset, const QSize& size);

    QIcon iconBranchClosed_;
    QIcon iconBranchOpen_;
    Colors colors_[3];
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
    RowPtr root_;
    bool sigSelLocked_ = false;
    bool sigSelPending_ = false;
    size_t numRows_ = 0;
    /// While rows are laid out their repaint requests wait (updateHeld_
    /// counts the nested layouts), and one follows at the end.
    int updateHeld_ = 0;
    bool updateWanted_ = false;
    RowIter current_;
    RowIter anchor_;
    std::weak_ptr<TreeViewRow> editedRow_;
    GUIEditRow guiEditRow_;
    QPoint pressPos_; //!< content coordinates
    std::weak_ptr<TreeViewRow> pressRow_;
    /// 0 nothing yet, 1 branch toggled, 2 selection changed, 3 dragging.
    int pointerState_ = 0;
    QTimer timerAutoScroll_;
    QTimer timerAutoOpen_;
    std::weak_ptr<TreeViewRow> autoOpenRow_;
    bool dropIndicatorShown_ = true;
    std::weak_ptr<TreeViewRow> dropRow_;
    int dropIndicator_ = 0; //!< 1 line above dropRow, 2 frame around it, 3 line below
    EditorEventFilter editorEventFilter_;
};

} // namespace Ko::GUI

#include <koGUI/TreeViewRow.h>
