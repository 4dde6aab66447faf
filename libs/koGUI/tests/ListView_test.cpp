// The list view's cell grid, headers, layout, sorting, scrolling and hit test.
#include "support/ListFixture.h"

#include <koGUI/ItemView.h>
#include <koGUI/ListView.h>

#include <gtest/gtest.h>

#include <QtWidgets/QScrollBar>

#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::GUI::IntItemView;
using Ko::GUI::ItemView;
using Ko::GUI::ListView;
using Ko::GUI::TextItemView;
using KoTest::BoxView;

// GoogleTest builds a new fixture, and so a new view, for each test. Tests size the grid
// themselves: `fill` gives cells that are laid out 28 by 14 pixels, hence a pitch of 29 by 15 with
// the gap, while other tests set rows, columns and views by hand. Measured positions are compared
// after `layout()`.
struct ListViewTest : ::testing::Test, KoTest::List {};

// Rows count even while there are no columns, and setting the same number again changes nothing.
// The view at (2, 1) is then followed through the edits: a column before it makes it (2, 2), two
// rows before it (4, 2), and removing three rows (1, 2).
TEST_F(ListViewTest, RowsWithoutColumns) {
    view.setNumRows(3);
    view.setNumRows(3);
    EXPECT_EQ(view.getNumRows(), 3u);
    view.setNumCols(2);
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 2; ++c) EXPECT_EQ(view.getItemView(r, c), nullptr);
    BoxView kept;
    // Passed by reference, the view stays the caller's: the list refers to it but does not delete
    // it.
    view.setItemView(2, 1, kept);
    EXPECT_EQ(kept.getIndices(), (ItemView::Indices{2, 1}));
    view.setNumCols(3);
    view.insertCols(0, 1);
    EXPECT_EQ(view.getItemView(2, 2), &kept);
    EXPECT_EQ(kept.getIndices(), (ItemView::Indices{2, 2}));
    view.insertRows(0, 2);
    EXPECT_EQ(view.getItemView(4, 2), &kept);
    EXPECT_EQ(kept.getRowIndex(), 4u);
    view.removeRows(0, 3);
    EXPECT_EQ(view.getItemView(1, 2), &kept);
    EXPECT_EQ(kept.getRowIndex(), 1u);
    // A view managed already is refused and the cell left empty.
    view.setItemView(0, 0, kept);
    EXPECT_EQ(view.getItemView(0, 0), nullptr);
    EXPECT_EQ(view.getItemView(1, 2), &kept);
}

TEST_F(ListViewTest, HandedOverViewsAreDeleted) {
    // The item views write to this log from their destructors, and the fixture's list view
    // outlives it. Every view that holds its address must therefore be gone before the test ends.
    std::vector<std::string> log;
    view.setNumCols(2);
    view.setNumRows(3);
    view.setItemView(0, 0, std::make_unique<BoxView>(QSize(1, 1), Qt::red, &log, "a"));
    view.setItemView(1, 1, new BoxView(QSize(1, 1), Qt::red, &log, "b"));
    auto* c = view.setItemView(2, 1, new BoxView(QSize(1, 1), Qt::red, &log, "c"));
    view.setItemView(0, 0, new BoxView(QSize(1, 1), Qt::red, &log, "d")); // replaces a
    EXPECT_EQ(log, std::vector<std::string>{"a deleted"});
    // Takes out row 1 with "b"; "c" moves up from row 2 to row 1 as the same object, only its
    // indices change.
    view.removeRows(1, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a deleted", "b deleted"}));
    EXPECT_EQ(view.getItemView(1, 1), c);
    EXPECT_EQ(c->getRowIndex(), 1u);
    view.removeCols(0, 1);
    EXPECT_EQ(log.back(), "d deleted");
    EXPECT_EQ(c->getIndices(), (ItemView::Indices{1, 0}));
    // A refused view handed over is deleted at once.
    view.setItemView(5, 5, new BoxView(QSize(1, 1), Qt::red, &log, "e"));
    EXPECT_EQ(log.back(), "e deleted");
    view.clearRows(); // before the log goes
    EXPECT_EQ(log.back(), "c deleted");
}

TEST_F(ListViewTest, SortColumnFollowsColumnEdits) {
    fill(3, 2);
    view.setColSortFunc(1, &IntItemView::less);
    EXPECT_EQ(view.setSortCol(1, ListView::SortAscending), ListView::SortAscending);
    // The sort column is kept by its column and not by its number: two columns inserted before it
    // turn 1 into 3, and removing one turns 3 into 2.
    view.insertCols(0, 2);
    EXPECT_EQ(view.getSortCol(), 3u);
    EXPECT_EQ(view.getSortMode(), ListView::SortAscending);
    view.insertCols(4, 1); // after it: stays
    EXPECT_EQ(view.getSortCol(), 3u);
    view.removeCols(0, 1);
    EXPECT_EQ(view.getSortCol(), 2u);
    // Removing the sort column, the only one with a function, ends sorting
    // and takes the indicator's room from the headers.
    view.setColHeadersVisible(true);
    view.layout();
    const int withIndicator = view.getColHeaderHeight();
    view.removeCols(2, 1);
    EXPECT_EQ(view.getSortCol(), size_t(-1));
    EXPECT_EQ(view.getSortMode(), ListView::SortNone);
    // The header height is measured by the layout, so it has to run again before the two heights
    // are compared.
    view.layout();
    EXPECT_EQ(view.getColHeaderHeight(), withIndicator - 8);
}

TEST_F(ListViewTest, SortColAndFunctionRules) {
    fill(2, 2);
    // `setSortCol` returns the mode in force afterwards, not the one asked for, which tells the
    // caller that the column cannot be sorted.
    EXPECT_EQ(view.setSortCol(0, ListView::SortAscending), ListView::SortNone); // no function
    view.setColSortFunc(0, &IntItemView::less);
    EXPECT_EQ(view.setSortCol(0, ListView::SortDescending), ListView::SortDescending);
    // A column out of range is not just ignored: it ends the sorting by column 0 set the line
    // before.
    EXPECT_EQ(view.setSortCol(7, ListView::SortAscending), ListView::SortNone);
    EXPECT_EQ(view.getSortCol(), size_t(-1));
    view.setSortCol(0, ListView::SortAscending);
    view.setColSortFunc(0, nullptr); // clearing the sort column's function ends the sorting
    EXPECT_EQ(view.getSortCol(), size_t(-1));
    EXPECT_EQ(view.getSortMode(), ListView::SortNone);
    view.setColSortFunc(9, &IntItemView::less); // ignored
    view.layout();
}

TEST_F(ListViewTest, CallerViewDestroyedInCell) {
    fill(2, 2);
    auto kept = std::make_unique<BoxView>();
    view.setItemView(1, 1, *kept);
    view.layout();
    // The view takes itself out of its cell when it is destroyed, so the layout and the removal of
    // rows below meet an empty cell and not a dangling pointer.
    kept.reset();
    EXPECT_EQ(view.getItemView(1, 1), nullptr);
    EXPECT_TRUE(view.isLayout());
    view.layout();
    view.removeRows(0, 2);
    // And a kept view that outlives the list view.
    auto late = std::make_unique<BoxView>();
    {
        ListView other;
        other.setNumCols(1);
        other.setNumRows(1);
        other.setItemView(0, 0, *late);
    }
    // In the other order the list view lets go of the views it does not own, so the later
    // destructor of `late` finds no manager to report to.
    EXPECT_EQ(late->getManager(), nullptr);
}

// With two rows and two columns, index 5 does not exist: setters do nothing, getters answer an
// empty string or 0. The 0 differs from the defaults of existing headers, 132 for columns and 129
// for rows.
TEST_F(ListViewTest, HeaderAccessorsOutOfRange) {
    fill(2, 2);
    view.setColHeader(5, "x");
    view.setRowHeader(5, "x");
    view.setColHeaderFlags(5, 1);
    view.setRowHeaderFlags(5, 1);
    EXPECT_EQ(view.getColHeader(5), QString());
    EXPECT_EQ(view.getRowHeader(5), QString());
    EXPECT_EQ(view.getColHeaderFlags(5), 0);
    EXPECT_EQ(view.getRowHeaderFlags(5), 0);
    EXPECT_EQ(view.getColHeaderFlags(1), 132);
    EXPECT_EQ(view.getRowHeaderFlags(1), 129);
    view.setColHeader(1, "Name");
    view.setRowHeaderFlags(0, 2);
    EXPECT_EQ(view.getColHeader(1), "Name");
    EXPECT_EQ(view.getRowHeaderFlags(0), 2);
}

TEST_F(ListViewTest, FreeWidthGoesToAutomaticColumns) {
    view.setNumCols(3);
    view.setNumRows(1);
    const int widths[3] = {20, 30, 40};
    for (size_t c = 0; c < 3; ++c) view.setItemView(0, c, new BoxView(QSize(widths[c], 10)));
    // Each content width gets a margin of 8 and a gap of 1, 117 in all.
    const int total = 28 + 1 + 38 + 1 + 48 + 1;
    show(total + 10, 100);
    view.layout();
    // The 10 free pixels are divided by three columns, 3 each, and the last one takes the
    // remaining 1 as well.
    EXPECT_EQ(view.getColWidth(0), 28 + 3);
    EXPECT_EQ(view.getColWidth(1), 38 + 3);
    EXPECT_EQ(view.getColWidth(2), 48 + 4);
    EXPECT_EQ(view.getColLeft(2), 31 + 1 + 41 + 1);
    // A fixed width never grows.
    view.setColWidth(1, 50);
    view.layout();
    EXPECT_EQ(view.getColWidth(1), 50);
    // 28 + 50 + 48 and three gaps make 129, more than the 127 shown, so the automatic columns fall
    // back to their content widths.
    EXPECT_EQ(view.getColWidth(0) + view.getColWidth(2), 28 + 48); // no free width left
    // A negative width makes the column automatic again.
    view.setColWidth(1, -1);
    // Wider, then narrower than the content: back to the content widths.
    setViewport(total + 200, 100);
    view.layout();
    setViewport(50, 100);
    view.layout();
    EXPECT_EQ(view.getColWidth(0), 28);
    EXPECT_EQ(view.getColWidth(1), 38);
    EXPECT_EQ(view.getColWidth(2), 48);
}

TEST_F(ListViewTest, NeverSetHeaderIsNotMeasured) {
    view.setNumCols(1);
    view.setNumRows(2);
    view.setRowHeadersVisible(true);
    view.layout();
    // Text size (-1, -1) plus the margins.
    EXPECT_EQ(view.getRowHeaderWidth(), 7 + 1);
    EXPECT_EQ(view.getRowHeight(0), 3);
    EXPECT_EQ(view.getColLeft(0), 8);
    EXPECT_EQ(view.getRowTop(1), 4);
    view.setRowHeader(1, "Row");
    view.layout();
    const QSize text = view.fontMetrics().boundingRect(QRect(0, 0, -1, -1 - 4), 132, "Row").size();
    EXPECT_EQ(view.getRowHeaderWidth(), text.width() + 8 + 1);
    EXPECT_EQ(view.getRowHeight(1), text.height() + 4);
}

TEST_F(ListViewTest, SortingKeepsDataAndEqualRows) {
    view.setNumCols(2);
    view.setNumRows(5);
    // Ascending gives 1, 2, 3, 3 from rows 2, 4, 0, 3. Descending is not simply the reverse: the
    // equal rows 0 and 3 stay in their order, and the empty cell of row 1 comes last both ways.
    const int values[5] = {3, -1, 1, 3, 2}; // -1: empty cell
    for (size_t r = 0; r < 5; ++r) {
        if (values[r] >= 0) view.setItemView(r, 0, new IntItemView(values[r]));
        view.setItemView(r, 1, new BoxView());
    }
    view.setColSortFunc(0, &IntItemView::less);
    view.setSortCol(0, ListView::SortAscending);
    EXPECT_EQ(displayOrder(), (std::vector<size_t>{2, 4, 0, 3, 1}));
    view.setSortCol(0, ListView::SortDescending);
    EXPECT_EQ(displayOrder(), (std::vector<size_t>{0, 3, 4, 2, 1}));
    // The rows themselves never move.
    EXPECT_EQ(static_cast<IntItemView*>(view.getItemView(2, 0))->getValue(), 1);
    view.setSortCol(0, ListView::SortNone);
    EXPECT_EQ(displayOrder(), (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST_F(ListViewTest, HitTest) {
    fill(3, 3);
    view.setColHeadersVisible(true);
    view.setRowHeadersVisible(true);
    show(8 + 3 * 29, 100); // no free width
    view.layout();
    ASSERT_EQ(view.getRowHeaderWidth(), 8);
    ASSERT_EQ(view.getColHeaderHeight(), 4);
    // The table below holds only for these sizes, so the test stops here if they differ. The last
    // one is how far a separator reaches to either side of its gap.
    ASSERT_EQ(QApplication::startDragDistance() / 2, 5);
    using E = ListView::Element;
    struct Case {
        QPoint p;
        ItemView::Indices cell;
        E elem;
    };
    // Column 0 spans x 8 to 35 with its gap at 36, row 0 spans y 4 to 17 with its gap at 18. The
    // column separator thus begins at 31, the row separator at 13, and both name the cell before
    // the gap even when the point is past it. Beyond the last row or column the index is the
    // count, 3.
    const Case cases[] = {
        {{10, 6}, {0, 0}, ListView::ElemCell},      {{36, 6}, {0, 0}, ListView::ElemGap},
        {{20, 18}, {0, 0}, ListView::ElemGap},      {{40, 20}, {1, 1}, ListView::ElemCell},
        {{20, 1}, {0, 0}, ListView::ElemColHeader}, {{31, 1}, {0, 0}, ListView::ElemColSep},
        {{38, 1}, {0, 0}, ListView::ElemColSep},    {{45, 1}, {0, 1}, ListView::ElemColHeader},
        {{2, 6}, {0, 0}, ListView::ElemRowHeader},  {{2, 13}, {0, 0}, ListView::ElemRowSep},
        {{2, 20}, {0, 0}, ListView::ElemRowSep},    {{2, 60}, {3, 0}, ListView::ElemNone},
        {{150, 6}, {0, 3}, ListView::ElemNone},     {{10, 60}, {3, 0}, ListView::ElemNone},
        {{2, 1}, {0, 0}, ListView::ElemNone},       {{150, 1}, {0, 3}, ListView::ElemNone},
    };
    for (const Case& c : cases) {
        // Starts with a value that is no element, so a `find` that forgot to set it would be
        // noticed.
        E elem = E(-1);
        const ItemView::Indices cell = view.find(c.p, elem);
        EXPECT_EQ(cell, c.cell) << c.p.x() << "," << c.p.y() << ": " << cell.row << "," << cell.col;
        EXPECT_EQ(elem, c.elem) << c.p.x() << "," << c.p.y();
    }
    ListView empty;
    ListView::Element elem;
    EXPECT_EQ(empty.find({5, 5}, elem), (ItemView::Indices{0, 0}));
    EXPECT_EQ(elem, ListView::ElemNone);
}

TEST_F(ListViewTest, ScrollTo) {
    fill(20, 3);
    show(60, 50);
    view.layout();
    QScrollBar* v = view.verticalScrollBar();
    QScrollBar* h = view.horizontalScrollBar();
    EXPECT_EQ(v->maximum(), 300 - 50);
    EXPECT_EQ(v->singleStep(), 15);
    // Scrolls only as far as needed: row 10 starts at 150 and its 15 pixels end flush with the
    // viewport's lower edge, giving 115. Column 2 gives 27 in the same way.
    view.scrollTo(10, 2);
    EXPECT_EQ(v->value(), 150 + 15 - 50);
    EXPECT_EQ(h->value(), 58 + 29 - 60);
    view.scrollTo(0, 0);
    EXPECT_EQ(v->value(), 0);
    EXPECT_EQ(h->value(), 0);
    view.scrollTo(99, 0); // not a cell: nothing
    EXPECT_EQ(v->value(), 0);
    // A rectangle higher and wider than the viewport: its bottom and its left
    // edge win.
    view.scrollTo(10, 2);
    // The rectangle's last line is 20 + 200 - 1 = 219, which lands on the viewport's last line,
    // 49, at a scroll value of 170.
    view.scrollTo(QRect(10, 20, 200, 200));
    EXPECT_EQ(v->value(), 219 - 49);
    EXPECT_EQ(h->value(), 10);
    EXPECT_EQ(view.getViewRect(), QRect(10, 170, 60, 50));
    view.setScrollMode(ListView::ScrollPerPixel);
    view.layout();
    EXPECT_EQ(v->singleStep(), 1);
}

TEST_F(ListViewTest, ShowSelRows) {
    fill(20, 3);
    show(60, 50);
    view.setSelType(ListView::SelRows);
    // Rows 15 and 16 span y 225 to 253, 29 pixels, so both fit into the 50 of the viewport and
    // must both be visible. The first selected row becomes the current one.
    view.select(15, 0, true);
    view.select(16, 0, true);
    view.showSel();
    EXPECT_EQ(updates, std::vector<int>{3});
    EXPECT_EQ(view.getCurrentCell().row, 15u);
    const QRect seen = view.getViewRect();
    EXPECT_LE(seen.top(), view.getRowTop(15));
    EXPECT_GE(seen.bottom(), view.getRowBottom(16));
    // Shown already: nothing.
    view.showSel();
    EXPECT_EQ(updates.size(), 1u);
    view.setSelType(ListView::SelCols);
    view.select(0, 2, true);
    view.showSel();
    EXPECT_EQ(view.getCurrentCell().col, 2u);
    EXPECT_GE(view.getViewRect().right(), view.getColRight(2));
}

} // namespace
