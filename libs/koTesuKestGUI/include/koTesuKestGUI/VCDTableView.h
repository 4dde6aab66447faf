// Ko::Tesu::Kest::GUI::VCDTableView: the table that switches volume
// collision detection per pair of bodies of a project.
//
// Rows and columns are two lists of bodies that the owner fills; a cell
// shows a check mark while the project's collision matrix enables the pair
// (row body, column body). The user selects cells with mouse and keys and
// switches the selected pairs on, off or over through the context menu, or
// by clicking a selected cell. Cells of bodies outside the project are drawn
// blank and never change.
//
//     VCDTableView table;
//     table.setProject(PtrT<Project>(project));
//     table.replaceRows(0, 0, bodies);
//     table.replaceCols(0, 0, bodies);
//
// GUI thread only.
#pragma once

#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <QtCore/QPoint>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QStaticText>
#include <QtWidgets/QAbstractScrollArea>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;

namespace Ko::Kest::GUI {
class ObjectIconDB;
}

namespace Ko::Tesu::Kest {
class Body;
class Project;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GUI {

extern const char* const _VCDTableViewCmdSet;    //!< "On"
extern const char* const _VCDTableViewCmdUnset;  //!< "Off"
extern const char* const _VCDTableViewCmdToggle; //!< "Toggle"
extern const char* const _VCDTableViewCmdSetTooltip;
extern const char* const _VCDTableViewCmdUnsetTooltip;
extern const char* const _VCDTableViewCmdToggleTooltip;
extern const char* const _VCDTableViewCellOn;          //!< "✔"
extern const char* const _VCDTableViewCellOff;         //!< empty
extern const char* const _VCDTableViewHeader_1;        //!< "%1"
extern const char* const _VCDTableViewHeader_1_Name_2; //!< "%1 '%2'"

class VCDTableView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QColor colorCellHighlight READ colorCellHighlight WRITE setColorCellHighlight)
    Q_PROPERTY(QColor colorCellDottedBorderHighlight READ colorCellDottedBorderHighlight WRITE
                   setColorCellDottedBorderHighlight)
    Q_PROPERTY(QColor colorMatrixLines READ colorMatrixLines WRITE setColorMatrixLines)
    Q_PROPERTY(QColor colorUpperLeftCornerBase READ colorUpperLeftCornerBase WRITE setColorUpperLeftCornerBase)
    Q_PROPERTY(QColor colorUpperLeftCornerLines READ colorUpperLeftCornerLines WRITE setColorUpperLeftCornerLines)

public:
    /// A cell as (row, column).
    using Cell = std::pair<unsigned, unsigned>;
    using BodyList = std::vector<PtrT<Kest::Body>>;

    /// Turns painting off for its lifetime; at its end the table repaints
    /// once when a paint was asked for meanwhile. Guards nest.
    class LockRefresh {
    public:
        explicit LockRefresh(VCDTableView& view);
        ~LockRefresh();
        LockRefresh(const LockRefresh&) = delete;
        LockRefresh& operator=(const LockRefresh&) = delete;

    private:
        VCDTableView& view_;
        bool saved_;
    };

    explicit VCDTableView(QWidget* parent = nullptr);
    ~VCDTableView() override;

    void setProject(const PtrT<Kest::Project>& project);
    const PtrT<Kest::Project>& getProject() const noexcept { return project; }

    /// Replaces `count` rows from `index` by `bodies` (more or fewer); the
    /// rows that stay keep their selection.
    void replaceRows(std::size_t index, std::size_t count, const std::vector<PtrT<Ko::Kest::Object>>& bodies);
    void replaceCols(std::size_t index, std::size_t count, const std::vector<PtrT<Ko::Kest::Object>>& bodies);
    const BodyList& getRows() const noexcept { return rows; }
    const BodyList& getCols() const noexcept { return cols; }

    void setFieldName(const std::string& name);
    const std::string& getFieldName() const noexcept { return fieldName; }
    void setTypeName(bool on);
    bool isTypeName() const noexcept { return typeName; }
    void setIconSize(int size);
    int getIconSize() const noexcept { return iconSize; }
    void setObjIconDB(const RefT<Ko::Kest::GUI::ObjectIconDB>& db);
    const RefT<Ko::Kest::GUI::ObjectIconDB>& getObjIconDB() const noexcept { return objIconDB; }
    void setElideHeader(Qt::TextElideMode mode);
    Qt::TextElideMode getElideHeader() const noexcept { return elideHeader; }

    /// Sets every selected applicable pair; ErrorClassLocked while another
    /// matrix manager of the project is open, before anything changed.
    void apply(bool on);
    /// Inverts every selected applicable pair; fails like apply.
    void toggle();

    /// Returns the previous state; turning it on repaints a pending paint.
    bool setRefresh(bool on);
    bool canRefresh() const noexcept { return refreshEnabled; }

    /// Repaints the viewport.
    void update();
    /// Reads a block of cells from the project's matrix; no repaint.
    void updateCells(std::size_t row, std::size_t rowCount, std::size_t col, std::size_t colCount);
    void updatePalette();
    void scrollToCursor();
    /// The cell at a viewport position: −1 (as unsigned) before the first
    /// row or column, the count beyond the last.
    Cell posToCell(int x, int y) const;

    QColor colorCellHighlight() const { return colors[0]; }
    QColor colorCellDottedBorderHighlight() const { return colors[1]; }
    QColor colorMatrixLines() const { return colors[2]; }
    QColor colorUpperLeftCornerBase() const { return colors[3]; }
    QColor colorUpperLeftCornerLines() const { return colors[4]; }
    void setColorCellHighlight(const QColor& c) { colors[0] = c; }
    void setColorCellDottedBorderHighlight(const QColor& c) { colors[1] = c; }
    void setColorMatrixLines(const QColor& c) { colors[2] = c; }
    void setColorUpperLeftCornerBase(const QColor& c) { colors[3] = c; }
    void setColorUpperLeftCornerLines(const QColor& c) { colors[4] = c; }

    SignalT<SigVoidData> sigShow;
    SignalT<SigVoidData> sigHide;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private Q_SLOTS:
    void onSigCustomContextMenuRequested(const QPoint& pos);
    void onQCmdSetSigTriggered();
    void onQCmdUnsetSigTriggered();
    void onQCmdToggleSigTriggered();

private:
    friend struct VCDTableViewAccess; // the tests' look inside

    enum CellBits : std::uint8_t { Applicable = 1, On = 2, Selected = 4 };

    struct Header {
        QIcon icon;
        QString label;
        /// The label as drawn: elided to `shownRoom` pixels by `shownMode`.
        QStaticText shown;
        int shownRoom = -1;
        Qt::TextElideMode shownMode = Qt::ElideNone;
    };
    struct Range {
        unsigned row = 0, col = 0, rows = 0, cols = 0;
        bool operator==(const Range& o) const {
            return row == o.row && col == o.col && rows == o.rows && cols == o.cols;
        }
        bool hasRow(unsigned r) const { return r - row < rows; }
        bool hasCol(unsigned c) const { return c - col < cols; }
    };
    /// The three connections of a row or column body.
    struct BodyConnections {
        Signal::Connection name, protoSet, protoLost;
        void disconnect();
    };

    void layout();
    void updateScrollbars();
    void onPtrProjectSigDelete();
    void onPtrProjectSigVCDMat();
    void onPtrBodyFieldNameSigSet();
    /// Both directions share it: `rowsSide` picks rows or columns.
    void replace(bool rowsSide, std::size_t index, std::size_t count,
                 const std::vector<PtrT<Ko::Kest::Object>>& bodies);
    void connectBody(Kest::Body* body, BodyConnections& conns, bool withProto);
    /// Runs a matrix command from an event: an error is reported, the
    /// matrix stays as it was.
    void runCommand(const std::function<void()>& command);
    /// Calls `f` for every selected applicable cell; returns the block
    /// they span.
    Range forEachSelected(const std::function<void(std::uint64_t, std::uint64_t, std::uint8_t)>& f);
    /// Writes value(cell) for every selected applicable cell under one
    /// matrix manager.
    void writeSelected(const std::function<bool(std::uint8_t)>& value);
    /// Selection := the rectangle of a and b clipped to the matrix (after
    /// clearing it unless `add`); `on` false removes it instead.
    void selectRect(Cell a, Cell b, bool clear, bool on);
    bool isCell(Cell c) const { return c.first < rows.size() && c.second < cols.size(); }
    std::uint8_t& cellAt(std::size_t r, std::size_t c) { return cells[r * cols.size() + c]; }
    void setHover(const Range& r);
    void paintHeaders(QPainter& p, bool columns, std::size_t first, std::size_t count);

    RefT<Ko::Kest::GUI::ObjectIconDB> objIconDB;
    int iconSize;
    bool typeName = true;
    std::string fieldName;
    QString cellTexts[2];
    Qt::TextElideMode elideHeader = Qt::ElideMiddle;
    PtrT<Kest::Project> project;
    BodyList rows, cols;
    std::vector<Header> rowHeaders, colHeaders;
    std::vector<std::uint8_t> cells;
    std::unique_ptr<QMenu> menu;
    QAction* actSet = nullptr; // owned by menu
    QAction* actUnset = nullptr;
    QAction* actToggle = nullptr;
    int cellWidth = 0, cellHeight = 0, rowHeaderWidth = 0, colHeaderHeight = 0;
    int border = 1;
    int margin = 2;
    int contentWidth = 0, contentHeight = 0;
    bool layoutDirty = true;
    bool repaintPending = false;
    bool refreshEnabled = true;
    bool dragging = false;
    QPoint pressPos;
    Cell pressCell{0, 0}, cursor{0, 0}, anchor{0, 0};
    Range hoverRange;
    bool scrollLock = false;
    Range ownChange;               //!< the cells our open command writes
    bool ownChangePending = false; //!< its manager's close is ours to read
    QColor colors[5];
    Signal::Connection projectDelete, projectVCDMat;
    std::vector<BodyConnections> rowConnections, colConnections;
};

} // namespace Ko::Tesu::Kest::GUI
