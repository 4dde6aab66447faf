// A table widget that keeps its own rows and columns of item views instead of
// using a Qt item model: it lays the cells out with margins and a one-pixel
// grid, shows optional column and row headers, sorts the rows by a column
// without moving the data and scrolls the whole table in pixels.
//
// Content coordinates start at the viewport's top-left corner with both
// scroll bars at 0 and include the headers. GUI thread only.
#pragma once

#include <koGUI/ItemView.h>
#include <koGUI/ItemViewManager.h>
#include <koUtil/Signal.h>

#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractScrollArea>

#include <cstddef>
#include <functional>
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

class ListView : public QAbstractScrollArea, public ItemViewManager {
    Q_OBJECT
    Q_PROPERTY(QColor colorBase READ colorBase WRITE setColorBase)
    Q_PROPERTY(QColor colorText READ colorText WRITE setColorText)
    Q_PROPERTY(QColor colorSel READ colorSel WRITE setColorSel)
    Q_PROPERTY(QColor colorSelInactive READ colorSelInactive WRITE setColorSelInactive)
    Q_PROPERTY(QColor colorFocus READ colorFocus WRITE setColorFocus)
    Q_PROPERTY(QColor colorHeader READ colorHeader WRITE setColorHeader)
    Q_PROPERTY(QColor colorHeaderDisabled READ colorHeaderDisabled WRITE setColorHeaderDisabled)
    Q_PROPERTY(QColor colorGrid READ colorGrid WRITE setColorGrid)

public:
    enum SelectionType { SelItems = 0, SelRows = 1, SelCols = 2 };
    enum SelectionMode { SelNone = 0, SelSingle = 1, SelMulti = 2 };
    enum ScrollMode { ScrollPerRow = 0, ScrollPerPixel = 1 };
    enum SortMode { SortNone = 0, SortAscending = 1, SortDescending = 2 };
    enum DropMode { DropModeOn = 0, DropModeBetween = 1, DropModeOnOrBetween = 2 };
    enum DropType { DropNone = 0, DropOn = 1, DropAbove = 2, DropLeft = 3 };
    /// What a point of the viewport lies on. ElemRowSep and ElemColSep are
    /// the lower edge of a row header and the right edge of a column header,
    /// where the mouse resizes.
    enum Element {
        ElemNone = 0,
        ElemCell = 1,
        ElemGap = 2,
        ElemRowHeader = 3,
        ElemColHeader = 4,
        ElemRowSep = 5,
        ElemColSep = 6
    };

    using Indices = ItemView::Indices;
    using SortFunc = std::function<bool(const ItemView&, const ItemView&)>;
    using CanDropFunc = std::function<bool(QDropEvent&, const Indices&, DropType)>;
    using DropFunc = std::function<void(QDropEvent&, const Indices&, DropType)>;

    /// kind: 0 Up, 1 Down, 2 Page Up, 3 Page Down, 4 Control+Home,
    /// 5 Control+End; sent before the current cell moves.
    struct SigUpdateData : Ko::SigVoidData {
        int kind = 0;
    };
    struct SigRequestContextMenuData : Ko::SigVoidData {
        Indices indices; //!< possibly not valid
        QPoint pos;      //!< viewport coordinates
    };

    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    /// Repaints the viewport.
    void update();
    void updateWidget() override { update(); }

    // ---- rows, columns and cells (every change lays out again) ----
    size_t getNumCols() const { return columns_.size(); }
    size_t getNumRows() const { return rows_.size(); }
    void setNumCols(size_t n);
    void setNumRows(size_t n);
    void insertCols(size_t at, size_t n);
    void removeCols(size_t at, size_t n);
    void insertRows(size_t at, size_t n);
    void removeRows(size_t at, size_t n);
    void clearRows() { removeRows(0, getNumRows()); }
    /// A view the caller keeps. A view that has a manager already is
    /// refused and the cell left empty.
    void setItemView(size_t row, size_t col, ItemView& view);
    /// Hands the view over; a refused view is deleted at once. The view now
    /// in the cell, or null.
    ItemView* setItemView(size_t row, size_t col, ItemView* view);
    ItemView* setItemView(size_t row, size_t col, std::unique_ptr<ItemView>&& view);
    /// The indices must be valid.
    ItemView* getItemView(size_t row, size_t col) const { return cells_[row * numCols_ + col]; }
    ItemView* getItemView(const Indices& cell) const { return getItemView(cell.row, cell.col); }
    bool isValid(const Indices& cell) const { return cell.row < getNumRows() && cell.col < getNumCols(); }

    // ---- geometry of the last layout (content coordinates) ----
    int getColLeft(size_t c) const { return columns_[c].left; }
    int getColWidth(size_t c) const { return columns_[c].width; }
    int getColRight(size_t c) const { return getColLeft(c) + getColWidth(c) - 1; }
    int getRowTop(size_t r) const { return rows_[r].top; }
    int getRowHeight(size_t r) const { return rows_[r].height(); }
    int getRowBottom(size_t r) const { return getRowTop(r) + getRowHeight(r) - 1; }
    /// Negative: automatic.
    void setColWidth(size_t c, int width);
    void setRowHeight(size_t r, int height);
    /// Without the grid line after it.
    QRect getCellRect(size_t r, size_t c) const;
    QRect getCellRect(const Indices& cell) const { return getCellRect(cell.row, cell.col); }

    // ---- headers (setters and getters ignore indices out of range) ----
    void setColHeadersVisible(bool visible);
    bool isColHeadersVisible() const { return colHeadersVisible_; }
    void setRowHeadersVisible(bool visible);
    bool isRowHeadersVisible() const { return rowHeadersVisible_; }
    /// The header strip with its grid line, 0 while hidden.
    int getColHeaderHeight() const { return colHeadersVisible_ ? colHeaderHeight_ + spacing_ : 0; }
    int getRowHeaderWidth() const { return rowHeadersVisible_ ? rowHeaderWidth_ + spacing_ : 0; }
    void setColHeader(size_t c, const QString& text);
    void setRowHeader(size_t r, const QString& text);
    QString getColHeader(size_t c) const;
    QString getRowHeader(size_t r) const;
    void setColHeaderFlags(size_t c, int flags);
    void setRowHeaderFlags(size_t r, int flags);
    int getColHeaderFlags(size_t c) const;
    int getRowHeaderFlags(size_t r) const;
    void setGrid(bool grid);
    bool isGrid() const { return grid_; }

    // ---- sorting, scrolling, layout and hit test ----
    /// Clearing the function of the sort column ends the sorting.
    void setColSortFunc(size_t c, SortFunc less);
    /// A column out of range means none; without a column with a sort
    /// function the mode is SortNone. Returns the mode set.
    SortMode setSortCol(size_t c, SortMode mode);
    /// All bits set when there is no sort column.
    size_t getSortCol() const { return sortCol_; }
    SortMode getSortMode() const { return sortMode_; }
    void setScrollMode(ScrollMode mode);
    ScrollMode getScrollMode() const { return scrollMode_; }
    /// Scrolls the least that shows the rectangle (content coordinates).
    void scrollTo(const QRect& rect);
    /// Ignores a cell that is not valid.
    void scrollTo(size_t row, size_t col);
    void scrollTo(const Indices& cell) { scrollTo(cell.row, cell.col); }
    /// Scrolls so that the selected rows or columns can be seen.
    void showSel();
    /// The visible part of the content.
    QRect getViewRect() const;
    /// Brings the layout up to date; the size of the content.
    QSize layout();
    /// What lies under a viewport point.
    Indices find(const QPoint& pos, Element& elem);
    Indices find(const QPoint& pos) {
        Element elem;
        return find(pos, elem);
    }

    // ---- selection ----
    void setSelType(SelectionType type) { selType_ = type; }
    SelectionType getSelType() const { return selType_; }
    void setSelMode(SelectionMode mode) { selMode_ = mode; }
    SelectionMode getSelMode() const { return selMode_; }
    /// The cell's row, its column or its item view is selected. Valid
    /// indices only.
    bool isSel(size_t row, size_t col) const;
    bool isSel(const Indices& cell) const { return isSel(cell.row, cell.col); }
    /// Selects or deselects the cell's item, row or column (by the
    /// selection type).
    void select(size_t row, size_t col, bool sel);
    void select(const Indices& cell, bool sel) { select(cell.row, cell.col, sel); }
    /// The same for every cell, row or column of a range; rows in display
    /// order.
    void select(size_t row1, size_t col1, size_t row2, size_t col2, bool sel);
    void select(const Indices& a, const Indices& b, bool sel) { select(a.row, a.col, b.row, b.col, sel); }
    /// Makes the cell's item, row or column the whole selection.
    void setSel(size_t row, size_t col);
    void setSel(const Indices& cell) { setSel(cell.row, cell.col); }
    void clearSel();
    /// The cells of selected item views in row-major order (all selected
    /// items carry the same number).
    std::vector<Indices> getSelItems() const;
    /// In the order they were selected.
    std::vector<size_t> getSelRows() const;
    std::vector<size_t> getSelCols() const;
    /// Also when it is not valid.
    Indices getCurrentCell() const { return current_; }
    /// Null when the current cell is empty or not valid.
    ItemView* getCurrent() const { return isValid(current_) ? getItemView(current_) : nullptr; }

    // ---- confirm, context menu and editing ----
    /// onConfirm, then sigConfirm.
    void confirm();
    void requestContextMenu(const Indices& cell, const QPoint& pos);
    /// At the cell's centre, or at the cursor for a cell that is not valid.
    void requestContextMenu(const Indices& cell);
    /// Opens the item view's editor over the cell.
    void edit(size_t row, size_t col);
    void edit(const Indices& cell) { edit(cell.row, cell.col); }
    void edit() { edit(current_); }
    /// The editor's release function decides what becomes of the value.
    void closeEdit();

    // ---- drag and drop ----
    /// intern: the drag runs in the application's own loop (Ko::GUI::Drag).
    void setDragEnabled(bool enabled, bool intern);
    bool dragEnabled() const { return dragEnabled_; }
    bool isDragIntern() const { return dragIntern_; }
    void setMakeMimeDataFunc(std::function<QMimeData*()> func) { funcMakeMimeData_ = std::move(func); }
    /// A default that is not allowed becomes the lowest allowed action.
    void setDropActions(Qt::DropActions actions, Qt::DropAction defaultAction);
    Qt::DropActions getDropActions() const { return dropActions_; }
    Qt::DropAction getDefaultDropAction() const { return defaultDropAction_; }
    void setDropMode(DropMode mode);
    DropMode getDropMode() const { return dropMode_; }
    void setDropIndicatorShown(bool shown);
    bool isDropIndicatorShown() const { return dropIndicatorShown_; }
    void setCanDropFunc(CanDropFunc func) { funcCanDrop_ = std::move(func); }
    void setDropFunc(DropFunc func) { funcDrop_ = std::move(func); }

    // ---- colours (one set per colour group: active, disabled, inactive) ----
    void setupDefaultPaletteColors();
    QColor colorBase() const { return colors_[0][0]; }
    void setColorBase(const QColor& color);
    QColor colorText() const { return colors_[0][1]; }
    void setColorText(const QColor& color);
    QColor colorSel() const { return colors_[0][2]; }
    void setColorSel(const QColor& color);
    QColor colorSelInactive() const { return colors_[2][2]; }
    void setColorSelInactive(const QColor& color);
    QColor colorFocus() const { return colors_[0][4]; }
    void setColorFocus(const QColor& color);
    QColor colorHeader() const { return colors_[0][5]; }
    void setColorHeader(const QColor& color);
    QColor colorHeaderDisabled() const { return colors_[1][5]; }
    void setColorHeaderDisabled(const QColor& color);
    QColor colorGrid() const { return colors_[0][6]; }
    void setColorGrid(const QColor& color);

    Ko::SignalT<SigUpdateData> sigUpdate;
    Ko::SignalT<Ko::SigVoidData> sigConfirm;
    Ko::SignalT<SigRequestContextMenuData> sigRequestContextMenu;

protected:
    /// Hands the application's events to the list view while an editor is
    /// open.
    class EditorEventFilter : public QObject {
    public:
        explicit EditorEventFilter(ListView& view) : view_(view) {}
        bool eventFilter(QObject* obj, QEvent* event) override { return view_.onQEditEvent(obj, event); }

    private:
        ListView& view_;
    };

    void onReleaseItemView(ItemView& view) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

    virtual void onConfirm() {}
    /// pos in viewport coordinates; the cell may be not valid.
    virtual void onRequestContextMenu(const Indices& cell, const QPoint& pos);
    /// The data of a drag, owned by the drag; null: no drag.
    virtual QMimeData* onMakeMimeData();
    virtual bool onCanDrop(QDropEvent& event, const Indices& cell, DropType type);
    /// onCanDrop is not asked again.
    virtual void onDrop(QDropEvent& event, const Indices& cell, DropType type);

    /// The MIME formats a drop may carry; derived views fill it.
    std::set<std::string>& getDropFormats() { return dropFormats_; }

    /// The application's event filter while an editor is open.
    bool onQEditEvent(QObject* obj, QEvent* event);

private:
    struct Column {
        int left = 0;
        int reqWidth = -1; //!< negative: automatic
        int contentWidth = 0;
        int width = 0;
        SortFunc sortFunc;
        int headerFlags = 132;
        QString headerText;
        QSize headerTextSize;
        QRect headerTextRect; //!< relative to the column's header cell
        QRect sortIconRect;   //!< relative to the column's header cell
        bool headerDirty = false;
        bool sizeDirty = false;
        unsigned sel = 0;
    };
    struct Row {
        int top = 0;
        int reqHeight = -1; //!< negative: automatic
        int autoHeight = 0;
        int headerFlags = 129;
        QString headerText;
        QSize headerTextSize;
        QRect headerTextRect; //!< relative to the row's header cell
        bool headerDirty = false;
        bool sizeDirty = false;
        unsigned sel = 0;
        int height() const { return reqHeight >= 0 ? reqHeight : autoHeight; }
    };
    using ColorSet = QColor[7];

    /// Holds sigSel back for its life and, unless only the signal is
    /// batched, switches the widget's updates off; the selection signal
    /// follows once at the end of the outermost batch.
    class Batch {
    public:
        explicit Batch(ListView& view, bool updatesToo = true);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ListView& view_;
        bool wasLocked_;
        bool updatesOff_;
    };

    /// Takes the view out of the manager (deleting it when it was handed
    /// over); an editor of it loses its item.
    void dropItemView(ItemView& view);
    ItemView* putItemView(size_t row, size_t col, RefItemView&& ref);
    /// order and rowPos cover every row; positions new to them show their
    /// own row.
    void fitOrder();
    void layoutPhaseA();
    void layoutPhaseB();
    void sortRows();
    int firstColLeft() const { return rowHeadersVisible_ ? rowHeaderWidth_ + spacing_ : 0; }
    int firstRowTop() const { return colHeadersVisible_ ? colHeaderHeight_ + spacing_ : 0; }
    /// The first display position whose row's top + height + extra reaches
    /// y, else the row count (binary search).
    size_t firstPosReaching(int y, int extra) const;
    /// The first column whose left + width + extra reaches x, else the
    /// column count.
    size_t firstColReaching(int x, int extra) const;
    void updateSortable();
    static SortMode inc(SortMode mode) { return SortMode((int(mode) + 1) % 3); }
    void showSelItems();
    void showSelRows();
    void showSelCols();
    unsigned countSel() { return ++selCount_; }
    const QColor* colorsInUse() const;
    QPoint cursorInViewport() const;
    void emitSigUpdate(int kind);
    bool pressSelect(Qt::KeyboardModifiers modifiers);
    void pressLeft(QMouseEvent& event);
    void pressRight(QMouseEvent& event);
    void keyMove(QKeyEvent& event);
    void keySpace(Qt::KeyboardModifiers modifiers);
    bool keySelectAll(Qt::KeyboardModifiers modifiers);
    void paintCells(QPainter& painter, const QPoint& offset, const QRect& area, const QColor* colors, int firstCol,
                    size_t firstPos, QPaintEvent* event);
    void paintHeaders(QPainter& painter, const QPoint& offset, const QRect& area, const QColor* colors, int firstCol,
                      size_t firstPos);
    void startDrag();
    QPixmap makeDragPixmap(QRect& rect);
    Indices findDrop(const QPoint& pos, DropType& type);
    void updateDropAction(QDropEvent& event);
    void paintDropIndicator(QPainter& painter);
    void onQTimerAutoScrollSigTimeout();

    QIcon iconSortUp_;
    QIcon iconSortDown_;
    QColor colors_[3][7];
    std::set<std::string> dropFormats_;
    SortMode sortMode_ = SortNone;
    size_t sortCol_ = size_t(-1);
    ScrollMode scrollMode_ = ScrollPerRow;
    SelectionType selType_ = SelItems;
    SelectionMode selMode_ = SelSingle;
    bool dragEnabled_ = false;
    bool dragIntern_ = false;
    std::function<QMimeData*()> funcMakeMimeData_;
    Qt::DropActions dropActions_;
    Qt::DropAction defaultDropAction_ = Qt::IgnoreAction;
    DropMode dropMode_ = DropModeOn;
    CanDropFunc funcCanDrop_;
    DropFunc funcDrop_;
    const int marginLeft_ = 4;
    const int marginTop_ = 2;
    const int marginRight_ = 4;
    const int marginBottom_ = 2;
    const int spacing_ = 1;
    size_t numCols_ = 0;
    std::vector<ItemView*> cells_; //!< row-major; the manager owns the views
    std::vector<Column> columns_;
    int totalWidth_ = 0;
    std::vector<Row> rows_;
    QSize sortIconSize_{16, 8};
    int colHeaderHeight_ = 0;
    int rowHeaderWidth_ = 0;
    std::vector<size_t> order_;  //!< display position to row index
    std::vector<size_t> rowPos_; //!< row index to display position
    Indices current_;
    Indices anchor_;
    unsigned selCount_ = 0;
    ItemView::RefEditor editor_;
    ItemView* editItem_ = nullptr;
    bool grid_ = true;
    bool colHeadersVisible_ = false;
    bool sortable_ = false;
    bool rowHeadersVisible_ = false;
    bool geometryDirty_ = false;
    QPoint pressPos_; //!< content coordinates
    Indices pressCell_;
    /// 0 idle, 1 column header clicked, 2 column resized, 3 row resized,
    /// 4 the mouse selects, 5 dragging, 6 after a double-click.
    int pointerState_ = 0;
    QTimer timerAutoScroll_;
    bool dropIndicatorShown_ = true;
    bool dropActive_ = false;
    Indices dropCell_;
    DropType dropType_ = DropNone;
    EditorEventFilter editorEventFilter_;
};

} // namespace Ko::GUI
