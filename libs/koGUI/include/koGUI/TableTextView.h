// A read-only grid of texts with frozen heading rows and columns, optional
// grid lines, a hover highlight and a selection of rows, columns or
// rectangles of cells. The view paints everything itself.
#pragma once

#include <koUtil/Signal.h>

#include <QtGui/QColor>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractScrollArea>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QMouseEvent;
class QPainter;
class QPaintEvent;

namespace Ko::GUI {

class TableTextView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QColor colorLines READ colorLines WRITE setColorLines)
    Q_PROPERTY(QColor colorTextSelection READ colorTextSelection WRITE setColorTextSelection)
    Q_PROPERTY(QColor colorHighlight READ colorHighlight WRITE setColorHighlight)

public:
    /// Bit 0: the rows of a rectangle count; bit 1: its columns count.
    enum SelMode { SelNone = 0, SelRows = 1, SelCols = 2, SelCells = 3 };

    /// The rows row .. row + numRows - 1 and columns col .. col + numCols - 1.
    struct SelRange {
        SelRange(unsigned r, unsigned c, unsigned nr, unsigned nc) : row(r), col(c), numRows(nr), numCols(nc) {}
        /// cell is (row, col).
        SelRange(const std::pair<unsigned, unsigned>& cell, unsigned nr, unsigned nc)
            : SelRange(cell.first, cell.second, nr, nc) {}
        bool operator==(const SelRange& o) const {
            return row == o.row && col == o.col && numRows == o.numRows && numCols == o.numCols;
        }
        bool operator!=(const SelRange& o) const { return !(*this == o); }

        uint32_t row;
        uint32_t col;
        uint32_t numRows;
        uint32_t numCols;
    };

    struct Cell {
        enum Flag : uint8_t { Selected = 0x01, SizeInvalid = 0x02 };
        std::string text; //!< UTF-8
        int width = 0;    //!< of the text when last measured
        int height = 0;
        uint8_t flags = 0;
    };

    /// Switches refresh off for its life; the outermost lock lays out and
    /// repaints once at its end.
    class LockRefresh {
    public:
        explicit LockRefresh(TableTextView& view) : view_(view), was_(view.setRefresh(false)) {}
        ~LockRefresh() { view_.setRefresh(was_); }
        LockRefresh(const LockRefresh&) = delete;
        LockRefresh& operator=(const LockRefresh&) = delete;

    private:
        TableTextView& view_;
        bool was_;
    };

    explicit TableTextView(bool lines = true, unsigned cellSpace = 4, unsigned margin = 2);
    TableTextView(QWidget* parent, bool lines = true, unsigned cellSpace = 4, unsigned margin = 2);
    ~TableTextView() override;

    /// Grows the table to hold the cell; the text is UTF-8.
    void set(unsigned row, unsigned col, const char* text, size_t length);
    void set(unsigned row, unsigned col, const std::string& text);
    /// An empty text for a cell that does not exist.
    const std::string& get(unsigned row, unsigned col) const;
    /// Removes all cells, and the selection (sigSel when there was one).
    void clear();
    unsigned getNumRows() const { return unsigned(rows_.size()); }
    unsigned getNumCols() const { return numCols_; }
    unsigned getNumHeadingRows() const { return numHeadingRows_; }
    unsigned getNumHeadingCols() const { return numHeadingCols_; }
    void setNumHeadingRows(unsigned n);
    void setNumHeadingCols(unsigned n);

    /// (row, column) at a viewport point; an index equal to the count of the
    /// last layout means beyond the last one.
    std::pair<unsigned, unsigned> posToCell(int x, int y) const;
    bool canRefresh() const { return flags_ & RefreshOn; }
    /// Turning refresh on does the pending layout and repaint. Returns the
    /// previous state.
    bool setRefresh(bool on);

    QColor colorLines() const;
    void setColorLines(const QColor& color);
    QColor colorTextSelection() const;
    void setColorTextSelection(const QColor& color);
    QColor colorHighlight() const;
    void setColorHighlight(const QColor& color);
    /// Without an application style sheet: the application's palette.
    void updatePalette();

    SelMode getSelMode() const { return selMode_; }
    bool isMultiSel() const { return flags_ & MultiSel; }
    /// Leaves the selection and the display alone.
    void setSelMode(SelMode mode, bool multiSel);
    /// Disjoint rectangles.
    const std::vector<SelRange>& getSel() const { return selRanges_; }
    /// Adds the rectangle (multiSel) or replaces the selection by it; sigSel
    /// follows whenever something is or was selected.
    void select(SelRange range);
    void select(unsigned row, unsigned col, unsigned numRows, unsigned numCols);
    void selectRows(unsigned row, unsigned numRows);
    void selectCols(unsigned col, unsigned numCols);
    /// sigSel follows only when something was selected.
    void clearSel();

    /// Once per selecting call.
    Ko::SignalT<Ko::SigVoidData> sigSel;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum Flag : uint8_t {
        MultiSel = 0x01,
        Lines = 0x02,
        LayoutPending = 0x04,
        UpdatePending = 0x08,
        RefreshOn = 0x10,
    };

    void init();
    void refresh(bool layoutInvalid);
    void layout();
    void updateScrollbars();
    void drawRow(size_t row, const std::vector<Cell>& cells, QPainter& painter, int sx, int y, int width, int height);
    bool isHovered(size_t row, size_t col) const;
    void clearSel(bool notify);
    void add(const SelRange& range);
    void add(std::vector<SelRange>& work);
    void setColor(QPalette::ColorRole role, const QColor& color);
    /// Rows and columns of the last layout.
    size_t laidRows() const { return rowTops_.size(); }
    size_t laidCols() const { return colLefts_.size(); }

    unsigned cellSpace_;
    unsigned margin_;
    unsigned numCols_ = 0;
    unsigned numHeadingRows_ = 0;
    unsigned numHeadingCols_ = 0;
    SelMode selMode_ = SelNone;
    uint8_t flags_;
    int totalWidth_;
    int totalHeight_;
    std::vector<std::vector<Cell>> rows_;
    std::vector<SelRange> selRanges_;
    std::vector<int> rowHeights_;
    std::vector<int> colWidths_;
    std::vector<int> rowTops_;
    std::vector<int> colLefts_;
    SelRange hover_{~0u, ~0u, 0, 0};
    std::pair<unsigned, unsigned> anchor_{0, 0};
    bool lockScrollbars_ = false;
    QPalette palette_;
};

} // namespace Ko::GUI
