// Selection of the table text view: rectangles kept disjoint, signals, and
// the mouse.
#include <koGUI/TableTextView.h>

#include <koTest/QtApp.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ko::GUI::TableTextView;
using Range = TableTextView::SelRange;
using Ranges = std::vector<Range>;

// The members are built in the order written: the application has to exist before view, as Qt
// allows no widget without one. sigs counts calls of sigSel, so a test can check how often the
// selection is announced as well as what it holds.
struct TableSel : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TableTextView view;
    int sigs = 0;

    TableSel() {
        view.sigSel.connect([this](const Ko::SigVoidData&) { ++sigs; });
    }

    /// rows x cols texts "r,c".
    void fill(unsigned rows, unsigned cols) {
        // Held to the end of the function, so the many calls of set lead to one layout instead of
        // one each.
        TableTextView::LockRefresh lock(view);
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < cols; ++c) view.set(r, c, std::to_string(r) + "," + std::to_string(c));
    }
    /// The cells the ranges cover.
    static std::set<std::pair<unsigned, unsigned>> cells(const Ranges& ranges) {
        // A cell covered twice enters the set once, so the set's size is the area of the union.
        // Comparing it with the summed areas of the ranges shows an overlap.
        std::set<std::pair<unsigned, unsigned>> s;
        for (const Range& r : ranges)
            for (unsigned i = r.row; i < r.row + r.numRows; ++i)
                for (unsigned j = r.col; j < r.col + r.numCols; ++j) s.insert({i, j});
        return s;
    }
};

TEST_F(TableSel, SplitsAndMerges) {
    fill(4, 4);
    view.setSelMode(TableTextView::SelCells, true);
    view.select(0, 0, 2, 2);
    view.select(1, 1, 2, 2);
    // A Range reads row, column, number of rows, number of columns. The two 2 x 2 squares share
    // cell (1, 1) and are cut by rows: columns 0-1 in row 0, 0-2 in row 1, 1-2 in row 2. The
    // vector comparison also fixes the order.
    EXPECT_EQ(view.getSel(), (Ranges{{2, 1, 1, 2}, {1, 0, 1, 3}, {0, 0, 1, 2}}));
    EXPECT_EQ(cells(view.getSel()).size(), 7u);
    view.clearSel();
    view.select(0, 0, 1, 2);
    // Same columns, and it starts where the first range ends, so the two become one range of two
    // rows.
    view.select(1, 0, 1, 2);
    EXPECT_EQ(view.getSel(), (Ranges{{0, 0, 2, 2}}));
    view.clearSel();
    view.select(0, 0, 1, 1);
    view.select(0, 1, 1, 1);
    EXPECT_EQ(view.getSel(), (Ranges{{0, 0, 1, 2}}));
}

TEST_F(TableSel, RowModeClipsAndWidens) {
    fill(3, 4);
    view.setSelMode(TableTextView::SelRows, true);
    // Column 7 is outside the four columns. Row mode does not rescue it: the start cell must lie
    // in the table before the range is widened.
    view.select(1, 7, 2, 1);
    EXPECT_TRUE(view.getSel().empty());
    EXPECT_EQ(sigs, 0);
    // Five rows from row 1 are cut to the two that exist, and column 3 widens to all four columns.
    view.select(1, 3, 5, 1);
    EXPECT_EQ(view.getSel(), (Ranges{{1, 0, 2, 4}}));
    EXPECT_EQ(sigs, 1);
    view.setSelMode(TableTextView::SelCols, false);
    view.selectCols(2, 1);
    EXPECT_EQ(view.getSel(), (Ranges{{0, 2, 3, 1}}));
}

TEST_F(TableSel, RowsAndColumnsOfAnEmptyTable) {
    view.setSelMode(TableTextView::SelCells, true);
    view.selectRows(0, 2);
    view.selectCols(0, 2);
    // Brings the table back to empty through a filled state, so the calls below meet a cleared
    // table and those above a new one.
    view.set(0, 0, "a");
    view.clear();
    view.selectRows(0, 1);
    view.selectCols(0, 1);
    EXPECT_TRUE(view.getSel().empty());
    EXPECT_EQ(sigs, 0);
}

TEST_F(TableSel, SignalsOfSelectingCalls) {
    fill(3, 3);
    view.setSelMode(TableTextView::SelCells, false);
    view.clearSel();
    // With nothing selected there is nothing to drop, so neither this nor clearSel above may
    // signal.
    view.select(5, 0, 1, 1); // outside, nothing selected before
    EXPECT_EQ(sigs, 0);
    view.select(1, 1, 1, 1);
    EXPECT_EQ(sigs, 1);
    // Selecting signals even if the result equals the old selection.
    view.select(1, 1, 1, 1); // the same again
    EXPECT_EQ(sigs, 2);
    EXPECT_EQ(view.getSel(), (Ranges{{1, 1, 1, 1}}));
    view.select(5, 0, 1, 1); // outside: the old selection goes
    EXPECT_EQ(sigs, 3);
    EXPECT_TRUE(view.getSel().empty());
    view.select(1, 1, 1, 1);
    view.setSelMode(TableTextView::SelNone, false);
    // The count was 4 after the last selection. Switching to SelNone and this call add one signal
    // between them, for the selection that goes; the next call finds nothing to drop and adds
    // none.
    view.select(0, 0, 1, 1);
    EXPECT_EQ(sigs, 5);
    EXPECT_TRUE(view.getSel().empty());
    view.select(0, 0, 1, 1);
    EXPECT_EQ(sigs, 5);
    // clear empties the selection, once.
    view.setSelMode(TableTextView::SelCells, false);
    view.select(0, 0, 1, 1);
    // Signal 6 came from the select above, 7 comes from here.
    view.clear();
    EXPECT_EQ(sigs, 7);
    EXPECT_TRUE(view.getSel().empty());
}

TEST_F(TableSel, ShortRowsAreExtended) {
    view.set(0, 3, "wide");
    view.set(1, 0, "short");
    view.setSelMode(TableTextView::SelCells, false);
    // Row 1 was given only column 0, yet the range keeps the full width of the table, four
    // columns, and is not cut at the short row.
    view.select(0, 0, 2, 4);
    EXPECT_EQ(view.get(1, 3), "");
    EXPECT_EQ(view.getSel(), (Ranges{{0, 0, 2, 4}}));
}

// Turns cell numbers into viewport points and sends mouse events there. Every text is digit,
// comma, digit, so the size of "0,0" stands for all cells.
struct TableMouse : TableSel {
    int h = 0, w = 0;
    TableMouse() {
        fill(4, 4);
        view.resize(300, 200);
        view.show();
        view.setSelMode(TableTextView::SelCells, true);
        h = view.fontMetrics().boundingRect("0,0").height();
        w = view.fontMetrics().boundingRect("0,0").width();
    }
    // Margin 2, then steps of text size + 5 (spacing 4 and a line of 1); the last 1 puts the point
    // just inside the cell.
    QPoint at(int r, int c) const { return QPoint(2 + c * (w + 5) + 1, 2 + r * (h + 5) + 1); }
    void send(QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Qt's convention: buttons is the state after the event, so a release no longer holds the
        // left one, and a move has no button of its own.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, pos, view.viewport()->mapToGlobal(pos), button, held, mods);
        QApplication::sendEvent(view.viewport(), &e);
    }
};

TEST_F(TableMouse, HoverFollowsTheMouseInSelectingModes) {
    // Without tracking Qt reports moves only while a button is down, and hovering would go
    // unnoticed.
    EXPECT_TRUE(view.viewport()->hasMouseTracking());
    EXPECT_TRUE(view.hasMouseTracking());
    view.setSelMode(TableTextView::SelNone, false);
    EXPECT_FALSE(view.viewport()->hasMouseTracking());
    EXPECT_TRUE(view.getSel().empty());
}

TEST_F(TableMouse, DragSelectsTheSpannedRectangle) {
    send(QEvent::MouseButtonPress, at(1, 1));
    send(QEvent::MouseMove, at(2, 3));
    send(QEvent::MouseMove, QPoint(1000, 1000)); // beyond: the last rectangle stays
    send(QEvent::MouseButtonRelease, QPoint(1000, 1000));
    // From (1, 1) to (2, 3) is two rows by three columns. The whole drag signals once, not once
    // per move.
    EXPECT_EQ(view.getSel(), (Ranges{{1, 1, 2, 3}}));
    EXPECT_EQ(sigs, 1);
    // Control keeps the earlier rectangle; a plain press clears.
    send(QEvent::MouseButtonPress, at(0, 0), Qt::ControlModifier);
    send(QEvent::MouseButtonRelease, at(0, 0), Qt::ControlModifier);
    EXPECT_EQ(view.getSel().size(), 2u);
    send(QEvent::MouseButtonPress, at(3, 0));
    // The press only clears; the new cell enters the selection at the release. The three signals
    // are the drag, the Control click and this clearing.
    EXPECT_TRUE(view.getSel().empty());
    EXPECT_EQ(sigs, 3);
    send(QEvent::MouseButtonRelease, at(3, 0));
    EXPECT_EQ(view.getSel(), (Ranges{{3, 0, 1, 1}}));
}

// Random rectangles on a 12 x 12 table in every mode: the selection is the
// union of the requests and the stored ranges keep their invariants.
TEST_F(TableSel, MatchesABruteForceUnion) {
    fill(12, 12);
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 random(12345);
    for (int mode = 0; mode < 4; ++mode) {
        for (bool multi : {false, true}) {
            view.setSelMode(TableTextView::SelMode(mode), multi);
            view.clearSel();
            std::set<std::pair<unsigned, unsigned>> expected;
            for (int i = 0; i < 60; ++i) {
                // Starts run from 0 to 13 and sizes from 1 to 6, so some rectangles begin outside
                // the table and others stick out of it.
                Range r(random() % 14, random() % 14, 1 + random() % 6, 1 + random() % 6);
                // Comes before the bounds check because in single mode a request outside the table
                // drops the old selection too.
                if (!multi) expected.clear();
                if (r.row < 12 && r.col < 12 && mode != 0) {
                    // Clip first, then widen by mode. From row 9, six rows become 12 - 9 = 3. r is
                    // changed in place, so the view below is given this rectangle.
                    r.numRows = std::min(r.numRows, 12 - r.row);
                    r.numCols = std::min(r.numCols, 12 - r.col);
                    if (mode == TableTextView::SelRows) r = Range(r.row, 0, r.numRows, 12);
                    if (mode == TableTextView::SelCols) r = Range(0, r.col, 12, r.numCols);
                    const auto add = cells({r});
                    expected.insert(add.begin(), add.end());
                }
                view.select(r.row, r.col, r.numRows, r.numCols);
                const Ranges& sel = view.getSel();
                size_t total = 0;
                for (const Range& s : sel) total += size_t(s.numRows) * s.numCols;
                ASSERT_EQ(cells(sel), expected) << mode << multi << i;
                ASSERT_EQ(total, expected.size()) << "ranges overlap";
                for (size_t a = 0; a < sel.size(); ++a)
                    for (size_t b = 0; b < sel.size(); ++b) {
                        if (a == b) continue;
                        const Range& x = sel[a];
                        const Range& y = sel[b];
                        // Half-open spans: rows 0-1 and 1-2 meet, rows 0-1 and 2-3 do not.
                        const bool rowsMeet = x.row < y.row + y.numRows && y.row < x.row + x.numRows;
                        if (rowsMeet) {
                            // Strictly less, so at least one free column lies between ranges that
                            // share a row. Columns 0-1 next to 2-3 would give 2 < 2 and fail: they
                            // should have been joined.
                            ASSERT_TRUE(x.col + x.numCols < y.col || y.col + y.numCols < x.col);
                        }
                        if (x.col == y.col && x.numCols == y.numCols) {
                            // Stacked ranges of equal columns must have been merged. One direction
                            // is enough, as the loops visit each pair both ways round.
                            ASSERT_NE(x.row + x.numRows, y.row);
                        }
                    }
            }
        }
    }
}

} // namespace
