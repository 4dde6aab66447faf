// The list view's selection, mouse, keyboard, context menu and editing.
#include "support/ListFixture.h"

#include <koGUI/ListView.h>

#include <gtest/gtest.h>

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <memory>
#include <set>
#include <vector>

namespace {

using Ko::GUI::ItemView;
using Ko::GUI::ListView;
using Cell = ItemView::Indices;
using Cells = std::set<std::pair<size_t, size_t>>;

// Each test gets its own view of five rows and three columns and drives it through synthetic
// events: the helpers turn a cell into a viewport point, send the mouse event straight to the
// viewport or the key to the view, and `selected()` reads the outcome back through `isSel`.
// Positions passed around are viewport coordinates. The counters compared in the tests, such as
// `sels` and `updates`, come from the `KoTest::List` base.
struct ListViewSelTest : ::testing::Test, KoTest::List {
    ListViewSelTest() {
        fill(5, 3);
        // The widths are fixed, so the columns keep their 29 pixel pitch (28 plus a gap of 1)
        // however wide a test shows the view; `centre` relies on this. Cell (2, 1) is then hit at
        // (43, 37).
        for (size_t c = 0; c < 3; ++c) view.setColWidth(c, 28);
    }
    /// The centre of a cell in viewport coordinates (rows 15, columns 29
    /// pixels apart, no headers, not scrolled).
    static QPoint centre(Cell cell) { return {int(cell.col) * 29 + 14, int(cell.row) * 15 + 7}; }
    // `button` is the one that caused the event, `buttons` those held after it: a press passes
    // left for both, a drag move passes none and left, a release left and none. `sendEvent`
    // delivers synchronously, so the effects can be checked on the next line and the event may
    // live on the stack.
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent event(type, p, view.viewport()->mapToGlobal(p), button, buttons, mods);
        QApplication::sendEvent(view.viewport(), &event);
    }
    void press(Cell c, Qt::KeyboardModifiers mods = Qt::NoModifier) { pressAt(centre(c), mods); }
    void pressAt(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
    }
    void move(Cell c, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseMove, centre(c), Qt::NoButton, Qt::LeftButton, mods);
    }
    // The real cursor is moved first, so that code asking `QCursor` for the position sees the same
    // point as the event carries.
    void releaseAt(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QCursor::setPos(view.viewport()->mapToGlobal(p));
        mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, mods);
    }
    void release(Cell c, Qt::KeyboardModifiers mods = Qt::NoModifier) { releaseAt(centre(c), mods); }
    void click(Cell c, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        press(c, mods);
        release(c, mods);
    }
    // Sends the double-click alone, without the press and release that precede it on a desktop.
    // The callers add the `releaseAt` that ends it.
    void doubleClick(QPoint p) { mouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton); }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&view, Qt::Key(k), mods); }
    // Asks about every cell instead of reading the selection lists, so the result has the same
    // form for items, rows and columns, and does not depend on the order of selecting.
    Cells selected() {
        Cells cells;
        for (size_t r = 0; r < view.getNumRows(); ++r)
            for (size_t c = 0; c < view.getNumCols(); ++c)
                if (view.isSel(r, c)) cells.insert({r, c});
        return cells;
    }
    // Both corners are included and may be given in either order: `range(2, 2, 0, 0)` holds the
    // nine cells of rows 0 to 2 and columns 0 to 2.
    static Cells range(size_t r1, size_t c1, size_t r2, size_t c2) {
        Cells cells;
        for (size_t r = std::min(r1, r2); r <= std::max(r1, r2); ++r)
            for (size_t c = std::min(c1, c2); c <= std::max(c1, c2); ++c) cells.insert({r, c});
        return cells;
    }
};

TEST_F(ListViewSelTest, RowsInSelectionOrder) {
    view.setSelType(ListView::SelRows);
    // The rows are 0 to 4 here, so row 5 does not exist until `setNumRows(8)`. The count of 3
    // below shows that this call signalled nothing either.
    view.select(5 - 0, 0, true); // not a row: ignored
    view.setNumRows(8);
    view.select(5, 0, true);
    view.select(2, 0, true);
    view.select(7, 0, true);
    EXPECT_EQ(view.getSelRows(), (std::vector<size_t>{5, 2, 7}));
    EXPECT_EQ(sels, 3);
    // Row 2 is selected already and keeps its earlier place, so only 3 and 1 are appended. The
    // whole range counts as one change and signals once.
    view.select(3, 1, 1, 0, true); // walked from row 3 up to row 1
    EXPECT_EQ(view.getSelRows(), (std::vector<size_t>{5, 2, 7, 3, 1}));
    EXPECT_EQ(sels, 4);
    view.setSelType(ListView::SelCols);
    view.select(0, 2, 0, 0, true);
    EXPECT_EQ(view.getSelCols(), (std::vector<size_t>{2, 1, 0}));
    // Columns were selected through row 0 only, yet a selected column covers its cells in every
    // row.
    EXPECT_TRUE(view.isSel(4, 1));
}

TEST_F(ListViewSelTest, SelectionCallsAndSignals) {
    // The steps build on each other: each starts from the selection the one before it left.
    // `signals` is the number of selection signals that one call may emit, 0 where nothing changes
    // and 1 however many cells do.
    struct Step {
        ListView::SelectionType type;
        std::function<void(ListView&)> call;
        int signals;
        Cells expected;
    };
    // `select` adds to or takes from the selection, while `setSel` replaces it and still signals
    // once. With rows or columns as the type, the other index does not matter: `setSel(2, 1)`
    // selects all of row 2.
    const Step steps[] = {
        {ListView::SelItems, [](ListView& v) { v.select(0, 0, true); }, 1, {{0, 0}}},
        {ListView::SelItems, [](ListView& v) { v.select(0, 0, true); }, 0, {{0, 0}}},
        {ListView::SelItems, [](ListView& v) { v.select(1, 1, 0, 0, true); }, 1, range(0, 0, 1, 1)},
        {ListView::SelItems, [](ListView& v) { v.setSel(1, 1); }, 1, {{1, 1}}},
        {ListView::SelItems, [](ListView& v) { v.clearSel(); }, 1, {}},
        {ListView::SelItems, [](ListView& v) { v.clearSel(); }, 0, {}},
        {ListView::SelRows, [](ListView& v) { v.setSel(2, 1); }, 1, range(2, 0, 2, 2)},
        {ListView::SelRows, [](ListView& v) { v.select(2, 0, false); }, 1, {}},
        {ListView::SelCols, [](ListView& v) { v.select(0, 0, 4, 1, true); }, 1, range(0, 0, 4, 1)},
        {ListView::SelCols, [](ListView& v) { v.setSel(0, 2); }, 1, range(0, 2, 4, 2)},
        {ListView::SelItems, [](ListView& v) { v.setSel(3, 0); }, 1, {{3, 0}}},
    };
    for (size_t n = 0; n < std::size(steps); ++n) {
        view.setSelType(steps[n].type);
        // Read after `setSelType`, so a signal caused by switching the type would not be counted
        // for the step.
        const int before = sels;
        steps[n].call(view);
        EXPECT_EQ(sels - before, steps[n].signals) << "step " << n;
        EXPECT_EQ(selected(), steps[n].expected) << "step " << n;
    }
    // The last step left (3, 0) selected. These two are added after it, and the list still comes
    // back sorted by row and not in the order of selecting.
    view.select(1, 2, true);
    view.select(0, 1, true);
    // Equal numbers: row-major order.
    EXPECT_EQ(view.getSelItems(), (std::vector<Cell>{{0, 1}, {1, 2}, {3, 0}}));
}

TEST_F(ListViewSelTest, MouseInMultipleSelection) {
    view.setSelMode(ListView::SelMulti);
    click({1, 1});
    EXPECT_EQ(selected(), (Cells{{1, 1}}));
    EXPECT_EQ(sels, 1);
    // The Control click also moves the anchor to (2, 2), from which the next two Shift clicks
    // extend.
    click({2, 2}, Qt::ControlModifier);
    EXPECT_EQ(selected(), (Cells{{1, 1}, {2, 2}}));
    click({0, 0}, Qt::ShiftModifier); // from the anchor, the rest cleared
    EXPECT_EQ(selected(), range(2, 2, 0, 0));
    // Shift left the anchor at (2, 2), so this adds rows 2 to 4 to rows 0 to 2. The union of the
    // two nine-cell blocks is 15 cells, the whole grid.
    click({4, 0}, Qt::ShiftModifier | Qt::ControlModifier);
    Cells both = range(2, 2, 0, 0);
    for (auto c : range(2, 2, 4, 0)) both.insert(c);
    EXPECT_EQ(selected(), both);
    // A press on a selected cell keeps the selection until the release.
    press({1, 1});
    EXPECT_EQ(selected(), both);
    release({1, 1});
    EXPECT_EQ(selected(), (Cells{{1, 1}}));
    // A click on empty space clears it.
    pressAt(QPoint(200, 5));
    releaseAt(QPoint(200, 5));
    EXPECT_TRUE(selected().empty());
    // Pressing an unselected cell and moving selects the range.
    press({0, 0});
    move({2, 1});
    release({2, 1});
    EXPECT_EQ(selected(), range(0, 0, 2, 1));
    EXPECT_EQ(view.getCurrentCell(), (Cell{2, 1}));
    // Pressing a selected cell and moving starts the range at the pointer.
    press({1, 1});
    move({3, 2});
    move({4, 2});
    release({4, 2});
    EXPECT_EQ(selected(), range(3, 2, 4, 2));
}

TEST_F(ListViewSelTest, MouseInSingleSelectionAndDragging) {
    click({1, 1});
    EXPECT_EQ(selected(), (Cells{{1, 1}}));
    click({1, 1}, Qt::ControlModifier);
    EXPECT_TRUE(selected().empty());
    // In single selection a move does not make a range: the one selected cell follows the pointer.
    press({0, 0});
    move({2, 1});
    release({2, 1});
    EXPECT_EQ(selected(), (Cells{{2, 1}}));
    // With dragging on, a move far enough drags the pressed cell instead.
    int made = 0;
    view.setDragEnabled(true, true);
    // Counts the attempts to start a drag. Returning null keeps a real drag from running, which
    // would wait for the user in its own event loop.
    view.setMakeMimeDataFunc([&]() -> QMimeData* {
        ++made;
        return nullptr;
    });
    press({0, 0});
    move({3, 2});
    release({3, 2});
    EXPECT_EQ(made, 1);
    EXPECT_EQ(selected(), (Cells{{0, 0}}));
    view.setSelMode(ListView::SelMulti);
    view.select(1, 0, 1, 2, true);
    // The pressed cell is one of four selected ones. The press must not reduce the selection to
    // it, or the drag would carry a single cell.
    press({1, 1});
    move({4, 1});
    EXPECT_EQ(made, 2);
    EXPECT_EQ(selected(), (Cells{{0, 0}, {1, 0}, {1, 1}, {1, 2}})); // the whole selection is dragged
    release({4, 1});
}

TEST_F(ListViewSelTest, HeaderClicksAndResizing) {
    view.setColHeadersVisible(true);
    view.setRowHeadersVisible(true);
    // A function that calls all rows equal is enough: it makes the column sortable by a click
    // without changing the order of rows.
    view.setColSortFunc(0, [](const ItemView&, const ItemView&) { return false; });
    view.setColSortFunc(1, [](const ItemView&, const ItemView&) { return false; });
    show(100, 150); // no free width
    view.layout();
    const int w0 = view.getRowHeaderWidth();
    const QPoint header0(view.getColLeft(0) + 5, 2);
    const QPoint header1(view.getColLeft(1) + 12, 2); // clear of column 0's edge
    const ListView::SortMode cycle[] = {ListView::SortAscending, ListView::SortDescending, ListView::SortNone,
                                        ListView::SortAscending};
    for (ListView::SortMode mode : cycle) {
        pressAt(header0);
        releaseAt(header0);
        EXPECT_EQ(view.getSortMode(), mode);
    }
    // Column 0 is left in ascending order, where its next click would give descending. Clicking
    // another column starts the cycle afresh instead of carrying the mode over.
    pressAt(header1);
    releaseAt(header1);
    EXPECT_EQ(view.getSortCol(), 1u);
    EXPECT_EQ(view.getSortMode(), ListView::SortAscending);
    // Column 0 dragged 10 pixels wider at its header's right edge.
    const QPoint edge(view.getColRight(0) + 1, 2);
    pressAt(edge);
    // No move is sent between press and release, so the release alone must apply the full
    // distance.
    releaseAt(edge + QPoint(10, 0));
    EXPECT_EQ(view.getColWidth(0), 28 + 10);
    view.setColWidth(1, 50);
    view.layout();
    // A double-click on the separator drops the fixed 50. Columns of 39, 29 and 29 pixels plus the
    // row header exceed the 100 shown, so no free width is added and the content's 28 comes back.
    doubleClick(QPoint(view.getColRight(1) + 1, 2));
    releaseAt(QPoint(view.getColRight(1) + 1, 2));
    view.layout();
    EXPECT_EQ(view.getColWidth(1), 28); // automatic again
    // Row 1 dragged 6 pixels higher at its header's lower edge.
    view.layout();
    const QPoint lower(w0 / 2, view.getRowBottom(1) + 1);
    const int h = view.getRowHeight(1);
    pressAt(lower);
    releaseAt(lower + QPoint(0, 6));
    EXPECT_EQ(view.getRowHeight(1), h + 6);
    view.layout();
    doubleClick(QPoint(w0 / 2, view.getRowBottom(1)));
    releaseAt(QPoint(w0 / 2, view.getRowBottom(1)));
    view.layout();
    // Automatic again: the cells' height or that of the header, which a
    // changed height has measured.
    const int header = view.fontMetrics().boundingRect(QRect(0, 0, -1, -1 - 4), 132, QString()).height() + 4;
    EXPECT_EQ(view.getRowHeight(1), std::max(h, header));
    // Hovering the edges sets the resize cursors.
    mouse(QEvent::MouseMove, QPoint(w0 / 2, view.getRowBottom(1)), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(view.viewport()->cursor().shape(), Ko::GUI::makeCursorMoveGridVert().shape());
    mouse(QEvent::MouseMove, QPoint(view.getColRight(0) + 1, 2), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(view.viewport()->testAttribute(Qt::WA_SetCursor));
    // The point still falls in column 1 although column 0 is now 10 pixels wider. `WA_SetCursor`
    // is off again once the viewport's own cursor is unset, and this move is the one event of the
    // test that reaches the cell's view; those on headers do not.
    mouse(QEvent::MouseMove, centre({1, 1}) + QPoint(w0, view.getColHeaderHeight()), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(view.viewport()->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(box(1, 1).events, std::vector<QEvent::Type>{QEvent::MouseMove});
}

TEST_F(ListViewSelTest, Keys) {
    show(100, 40);
    view.setSelMode(ListView::SelMulti);
    // With no current cell yet, the first arrow key goes to (0, 0) whatever its direction would
    // be.
    key(Qt::Key_Up);
    EXPECT_EQ(updates, std::vector<int>{0});
    EXPECT_EQ(view.getCurrentCell(), (Cell{0, 0}));
    EXPECT_EQ(selected(), (Cells{{0, 0}}));
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selected(), range(0, 0, 1, 1));
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.getCurrentCell(), (Cell{4, 2}));
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.getCurrentCell(), (Cell{0, 0}));
    key(Qt::Key_PageDown);
    // Viewport 40 high, rows 14 + 1: the walk stops before the row whose top
    // reaches t - h + V = 26.
    EXPECT_EQ(view.getCurrentCell(), (Cell{1, 0}));
    // From row 1 the limit is 15 - 14 + 40 = 41: row 2 at 30 is below it, row 3 at 45 is not, so
    // the walk ends at row 2.
    key(Qt::Key_PageDown);
    EXPECT_EQ(view.getCurrentCell(), (Cell{2, 0}));
    key(Qt::Key_PageUp);
    EXPECT_EQ(view.getCurrentCell(), (Cell{1, 0}));
    key(Qt::Key_Down, Qt::ControlModifier); // Control only moves
    EXPECT_EQ(selected(), (Cells{{1, 0}}));
    EXPECT_EQ(updates, (std::vector<int>{0, 1, 5, 4, 3, 3, 2, 1}));
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(), range(0, 0, 4, 2));
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(selected().empty());
    // Shift+Space selects from the anchor to the current cell.
    view.setSelType(ListView::SelItems);
    // Control+Down above left the current cell at (2, 0), and selecting all and clearing did not
    // move it, so Up arrives at (1, 0). The Control keys that follow move the current cell to (2,
    // 1) but leave the anchor behind.
    key(Qt::Key_Up); // anchor and current (1, 0)
    key(Qt::Key_Down, Qt::ControlModifier);
    key(Qt::Key_Right, Qt::ControlModifier);
    key(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(selected(), range(1, 0, 2, 1));
    key(Qt::Key_Space, Qt::ControlModifier); // toggles the current cell off
    EXPECT_FALSE(view.isSel(2, 1));
    key(Qt::Key_Return);
    EXPECT_EQ(view.confirms, 1);
}

TEST_F(ListViewSelTest, ContextMenu) {
    show(120, 100);
    std::vector<Cell> signalled;
    view.sigRequestContextMenu.connect(
        [&](const ListView::SigRequestContextMenuData& d) { signalled.push_back(d.indices); });
    view.setSelMode(ListView::SelMulti);
    view.select(0, 0, 1, 1, true);
    // The press alone asks for the menu; no release is needed. Before that it settles the
    // selection: a selected cell keeps it, an unselected one replaces it, empty space clears it.
    auto right = [&](QPoint p) { mouse(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton); };
    right(centre({1, 1}));
    EXPECT_EQ(selected(), range(0, 0, 1, 1));
    right(centre({3, 2}));
    EXPECT_EQ(selected(), (Cells{{3, 2}}));
    // The grid ends at x = 87 and y = 75, so no cell is hit. The request is still signalled, with
    // indices that are not valid.
    right(QPoint(110, 90));
    EXPECT_TRUE(selected().empty());
    ASSERT_EQ(signalled.size(), 3u);
    EXPECT_EQ(signalled[1], (Cell{3, 2}));
    EXPECT_FALSE(view.isValid(signalled[2]));
    ASSERT_EQ(view.menus.size(), 3u);
    EXPECT_EQ(view.menus[0].second, centre({1, 1}));
}

// Makes editors whose deleter records the widget, so the size of `released` is the number of
// editors closed so far. The deleter holds `this`: the log must outlive its editors. Unless `keep`
// is set the recorded pointers are dangling, fit for comparing but not for use.
struct EditorLog {
    std::vector<QWidget*> released;
    bool keep = false;
    template <class W>
    ItemView::RefEditor make() {
        return ItemView::RefEditor(new W, [this](QWidget* w) {
            released.push_back(w);
            if (!keep) delete w;
        });
    }
};

TEST_F(ListViewSelTest, EditorOpensAndCloses) {
    show(120, 100);
    // Keyboard focus belongs to the active window, and the `hasFocus` checks below depend on it.
    QApplication::setActiveWindow(&view);
    EditorLog log;
    box(1, 1).setFuncMakeEditor([&] { return log.make<QLineEdit>(); });
    box(2, 2).setFuncMakeEditor([&] { return log.make<QTextEdit>(); });
    click({1, 1});
    key(Qt::Key_F2);
    auto* line = view.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->hasFocus());
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(log.released, std::vector<QWidget*>{line});
    EXPECT_TRUE(view.hasFocus());

    // Return stays with a text editor.
    doubleClick(centre({2, 2}));
    releaseAt(centre({2, 2}));
    auto* text = view.viewport()->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    QTest::keyClick(text, Qt::Key_Return); // the focus widget
    EXPECT_EQ(log.released.size(), 1u);
    // A click elsewhere closes it after that click's event.
    QLineEdit other(&view);
    other.show();
    other.setFocus();
    EXPECT_EQ(log.released.size(), 1u);
    // Losing the focus only schedules the closing: the count is still 1 right after `setFocus` and
    // becomes 2 once the event loop has run.
    QApplication::processEvents();
    EXPECT_EQ(log.released.size(), 2u);

    // Hiding closes an editor; a double-click without one confirms once.
    view.edit(1, 1);
    // Unlike a loss of focus, hiding closes the editor at once, with no events processed in
    // between.
    view.hide();
    EXPECT_EQ(log.released.size(), 3u);
    view.show();
    const int confirms = view.confirms;
    int signalled = 0;
    view.sigConfirm.connect([&](const Ko::SigVoidData&) { ++signalled; });
    doubleClick(centre({0, 0}));
    releaseAt(centre({0, 0}));
    EXPECT_EQ(view.confirms, confirms + 1);
    EXPECT_EQ(signalled, 1);
}

// The log is declared outside the block, since the view's destructor releases the open editor and
// the deleter then writes to the log.
TEST(ListViewEditor, DestroyedWithOpenEditorThatKeepsItsWidget) {
    KoTest::AppFirst app;
    EditorLog log;
    log.keep = true;
    {
        ListView view;
        view.setNumCols(1);
        view.setNumRows(1);
        auto* box = static_cast<KoTest::BoxView*>(view.setItemView(0, 0, new KoTest::BoxView()));
        box->setFuncMakeEditor([&] { return log.make<QLineEdit>(); });
        view.show();
        view.edit(0, 0);
        ASSERT_TRUE(log.released.empty());
    }
    ASSERT_EQ(log.released.size(), 1u);
    // The kept editor outlives the view and still works.
    std::unique_ptr<QWidget> editor(log.released[0]);
    // The editor was a child of the viewport. It must be detached before the view deletes its
    // children, or it would die with them and the pointer owned here would be dangling.
    EXPECT_EQ(editor->parentWidget(), nullptr);
    static_cast<QLineEdit*>(editor.get())->setText("still here");
    EXPECT_EQ(static_cast<QLineEdit*>(editor.get())->text(), "still here");
}

} // namespace
