// Drops onto the list view (sent drag events) and dragging out of it.
#include "support/ListFixture.h"

#include <koGUI/Drag.h>
#include <koGUI/ListView.h>

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Ko::GUI::ItemView;
using Ko::GUI::ListView;
using Cell = ItemView::Indices;

/// Four rows of three columns (cells 28 x 14, one-pixel grid) taking "x/test".
struct ListViewDropTest : ::testing::Test, KoTest::List {
    // The events store a pointer to this and do not copy it, so it lives as long as the fixture.
    QMimeData data;
    // Each position the view asked about, newest last. This is how the tests see which cell and
    // drop type a point was resolved to.
    std::vector<std::pair<Cell, ListView::DropType>> asked;

    ListViewDropTest() {
        fill(4, 3);
        for (size_t c = 0; c < 3; ++c) view.setColWidth(c, 28);
        view.setAcceptDrops(true);
        view.getDropFormats().insert("x/test");
        view.setDropActions(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        // Agrees to everything, so the outcome depends on the view's own choice of cell and type
        // and not on a refusal.
        view.setCanDropFunc([this](QDropEvent&, const Cell& cell, ListView::DropType type) {
            asked.push_back({cell, type});
            return true;
        });
        show(120, 100);
        data.setData("x/test", "x");
    }
    bool enter(QMimeData& mime) {
        QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Clears the accepted flag beforehand, so that a true result can only come from the view's
        // handler.
        e.ignore();
        // Goes to the viewport because a scroll area receives its drag events there.
        QApplication::sendEvent(view.viewport(), &e);
        return e.isAccepted();
    }
    Qt::DropAction move(QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The source offers all three actions, so a result other than the one wanted by the
        // modifiers comes from the view's settings.
        QDragMoveEvent e(pos, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, mods);
        QApplication::sendEvent(view.viewport(), &e);
        return e.dropAction();
    }
    std::pair<Cell, ListView::DropType> dropAt(QPoint pos) {
        move(pos);
        // Relies on the move having asked the function. That holds for points that resolve to
        // DropNone too, which is why such cases can be checked at all.
        return asked.back();
    }
};

// One known format among those offered is enough, whatever else the source provides. With the set
// of formats emptied, the same data is turned away.
TEST_F(ListViewDropTest, FormatsAtEnter) {
    QMimeData both, other;
    both.setData("text/plain", "a");
    both.setData("x/test", "b");
    other.setData("text/plain", "a");
    EXPECT_TRUE(enter(both));
    EXPECT_FALSE(enter(other));
    view.getDropFormats().clear();
    EXPECT_FALSE(enter(both));
}

// Maps points to a cell and a drop type for the combinations of drop mode and selection type. With
// the grid, columns repeat every 29 pixels and rows every 15, so cell (1, 1) starts at (29, 15),
// and the four rows end at y 60.
TEST_F(ListViewDropTest, FindDrop) {
    using L = ListView;
    struct Case {
        L::DropMode mode;
        L::SelectionType type;
        QPoint p;
        Cell cell;
        L::DropType drop;
    };
    // In (30, 16) both edges are 1 pixel away and the row wins; in (30, 17) the left edge is
    // nearer, 1 against 2. Past the last row or column the index is one beyond the end: x 110 lies
    // behind 3 * 29 = 87, hence column 3. A selection of rows ignores the left and right edges,
    // and one of columns ignores the upper and lower ones.
    const Case cases[] = {
        // The middle half of cell (1, 1) is x 36..50, y 18..26.
        {L::DropModeOnOrBetween, L::SelItems, {43, 22}, {1, 1}, L::DropOn},
        {L::DropModeOnOrBetween, L::SelItems, {43, 16}, {1, 1}, L::DropAbove},
        {L::DropModeOnOrBetween, L::SelItems, {43, 28}, {2, 1}, L::DropAbove},
        {L::DropModeOnOrBetween, L::SelItems, {30, 22}, {1, 1}, L::DropLeft},
        {L::DropModeOnOrBetween, L::SelItems, {56, 22}, {1, 2}, L::DropLeft},
        {L::DropModeOnOrBetween, L::SelItems, {30, 16}, {1, 1}, L::DropAbove}, // a tie goes to the row
        {L::DropModeOnOrBetween, L::SelItems, {30, 17}, {1, 1}, L::DropLeft},  // the nearer edge wins
        {L::DropModeOnOrBetween, L::SelItems, {43, 57}, {4, 1}, L::DropAbove}, // after the last row
        {L::DropModeOnOrBetween, L::SelItems, {43, 80}, {4, 1}, L::DropNone},
        {L::DropModeOnOrBetween, L::SelRows, {10, 22}, {1, 0}, L::DropOn},
        {L::DropModeOnOrBetween, L::SelRows, {10, 16}, {1, 0}, L::DropAbove},
        {L::DropModeOnOrBetween, L::SelCols, {30, 16}, {1, 1}, L::DropLeft},
        {L::DropModeOn, L::SelItems, {43, 22}, {1, 1}, L::DropOn},
        {L::DropModeOn, L::SelItems, {43, 80}, {4, 1}, L::DropNone},
        {L::DropModeOn, L::SelRows, {43, 80}, {4, 1}, L::DropOn},
        {L::DropModeOn, L::SelCols, {43, 80}, {4, 1}, L::DropOn},
        {L::DropModeOn, L::SelCols, {110, 80}, {4, 3}, L::DropNone},
        {L::DropModeBetween, L::SelRows, {43, 22}, {1, 1}, L::DropAbove},
        {L::DropModeBetween, L::SelCols, {43, 22}, {1, 1}, L::DropLeft},
        {L::DropModeBetween, L::SelCols, {110, 22}, {1, 3}, L::DropLeft},
    };
    // One enter serves the whole table, so mode and selection type take effect at the next move
    // without entering again.
    ASSERT_TRUE(enter(data));
    for (const Case& c : cases) {
        view.setDropMode(c.mode);
        view.setSelType(c.type);
        const auto got = dropAt(c.p);
        EXPECT_EQ(got.first, c.cell) << c.p.x() << "," << c.p.y() << " gave " << got.first.row << "," << got.first.col;
        EXPECT_EQ(got.second, c.drop) << c.p.x() << "," << c.p.y();
    }
}

// Shift picks Move and Alt picks Link, provided that the action is allowed; otherwise the default
// is used, as in the third case, where Move is missing. Shift with Control gives Copy.
TEST_F(ListViewDropTest, ActionsFromModifiers) {
    ASSERT_TRUE(enter(data));
    struct Case {
        Qt::DropActions allowed;
        Qt::KeyboardModifiers mods;
        Qt::DropAction expected;
    };
    const Case cases[] = {
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier, Qt::MoveAction},
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::AltModifier, Qt::LinkAction},
        {Qt::CopyAction | Qt::LinkAction, Qt::ShiftModifier, Qt::CopyAction},
        {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier | Qt::ControlModifier, Qt::CopyAction},
        {Qt::CopyAction | Qt::MoveAction, Qt::NoModifier, Qt::CopyAction},
    };
    for (const Case& c : cases) {
        view.setDropActions(c.allowed, Qt::CopyAction);
        EXPECT_EQ(move({43, 22}, c.mods), c.expected) << int(c.mods);
    }
    view.setDropActions(Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    // The default asked for, Copy, is not among the allowed actions, so an allowed one, Move,
    // takes its place.
    EXPECT_EQ(view.getDefaultDropAction(), Qt::MoveAction);
    // A refused position ignores the drop.
    view.setCanDropFunc(nullptr);
    // With no function to ask, the position counts as refused.
    EXPECT_EQ(move({43, 22}), Qt::IgnoreAction);
}

TEST_F(ListViewDropTest, LineAfterTheLastRowScrolledToTheEnd) {
    fill(20, 3);
    setViewport(120, 50);
    view.layout();
    QScrollBar* v = view.verticalScrollBar();
    v->setValue(v->maximum());
    // Twenty rows of 15 pixels in a viewport of 50.
    ASSERT_EQ(v->value(), 300 - 50);
    view.setSelType(ListView::SelRows);
    view.setDropMode(ListView::DropModeBetween);
    ASSERT_TRUE(enter(data));
    // The point is at 48 + 250 = 298 in the content, in the lower half of row 19 (285 to 299), so
    // the drop goes above row 20, one past the last.
    EXPECT_EQ(dropAt({40, 48}), (std::pair<Cell, ListView::DropType>{{20, 1}, ListView::DropAbove}));
    const QImage image = view.viewport()->grab().toImage();
    // The top byte is masked off so that alpha does not take part in the comparison.
    const QRgb text = view.colorText().rgb() & 0xFFFFFF;
    // The line belongs at content y 300, which is viewport y 50 and just out of sight. It has to
    // be drawn on the last visible pixel row instead, from the left edge on, and must not reach up
    // to y 47.
    EXPECT_EQ(image.pixel(40, 49) & 0xFFFFFF, text);
    EXPECT_EQ(image.pixel(0, 49) & 0xFFFFFF, text);
    EXPECT_NE(image.pixel(40, 47) & 0xFFFFFF, text);
}

TEST_F(ListViewDropTest, AutoScroll) {
    fill(20, 3);
    setViewport(120, 50);
    view.layout();
    // Found by its object name, so renaming the timer breaks this test.
    auto* timer = view.findChild<QTimer*>("timerAutoScroll");
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(enter(data));
    // The middle of the viewport is too far from both edges to start scrolling.
    move({40, 25});
    EXPECT_FALSE(timer->isActive());
    move({40, 48});
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 100);
    // Two pixels from the lower edge: d - 2 steps of one row.
    const int d = QApplication::startDragDistance();
    // A tick looks at the real cursor and not at the last drag event, so the cursor has to be
    // moved as well.
    QCursor::setPos(view.viewport()->mapToGlobal(QPoint(40, 48)));
    // Fires the signal by hand, which makes the test independent of the 100 ms interval.
    QMetaObject::invokeMethod(timer, "timeout");
    // The nearer the edge, the larger the step: with a drag distance of 10 this is 8 rows, 120
    // pixels.
    EXPECT_EQ(view.verticalScrollBar()->value(), 15 * (d - 2));
    QCursor::setPos(view.viewport()->mapToGlobal(QPoint(40, 8)));
    QMetaObject::invokeMethod(timer, "timeout");
    // Eight pixels from the upper edge scrolls back by d - 8 rows; with 10 that is 2 rows, from
    // 120 to 90.
    EXPECT_EQ(view.verticalScrollBar()->value(), 15 * (d - 2) - 15 * (d - 8));
    QCursor::setPos(view.viewport()->mapToGlobal(QPoint(40, 60))); // outside: no scrolling
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(view.verticalScrollBar()->value(), 15 * (d - 2) - 15 * (d - 8));
    QDragLeaveEvent leave;
    // Leaving must stop the timer, or the view would go on scrolling after the drag has moved
    // elsewhere.
    QApplication::sendEvent(view.viewport(), &leave);
    EXPECT_FALSE(timer->isActive());
}

// Two list views side by side: a drags (intern), b takes drops.
struct TwoLists : KoTest::AppFirst {
    KoTest::TestList a, b;
    std::vector<std::pair<Cell, ListView::DropType>> drops;
    QPixmap picture;
    QPoint hotSpot;

    TwoLists() {
        // The casts give both lists one common type, which the braced list needs.
        for (ListView* v : {static_cast<ListView*>(&a), static_cast<ListView*>(&b)}) {
            v->setNumCols(2);
            v->setNumRows(30);
            for (size_t r = 0; r < 30; ++r)
                for (size_t c = 0; c < 2; ++c) v->setItemView(r, c, new KoTest::BoxView(QSize(40, 10)));
        }
        // Makes a the source; b further down is the one set to accept drops.
        a.setDragEnabled(true, true);
        a.setMakeMimeDataFunc([] {
            auto* mime = new QMimeData;
            mime->setData("x/test", "x");
            return mime;
        });
        b.setAcceptDrops(true);
        b.getDropFormats().insert("x/test");
        b.setDropActions(Qt::CopyAction, Qt::CopyAction);
        b.setCanDropFunc([](QDropEvent&, const Cell&, ListView::DropType) { return true; });
        b.setDropFunc([this](QDropEvent&, const Cell& c, ListView::DropType t) { drops.push_back({c, t}); });
        a.setGeometry(0, 0, 200, 200);
        // Leaves a gap of 100 pixels beside a, so the two windows do not overlap and the release
        // clearly lands on b.
        b.setGeometry(300, 0, 200, 200);
        a.show();
        b.show();
    }
    /// Presses on a's cell, moves out and drops on b's row 1, catching the
    /// drag's picture inside its loop.
    void drag(Cell cell) {
        // Cell rectangles are read just below and must be current, for instance after a row height
        // was changed.
        a.layout();
        b.layout();
        // The events go to a's window, so the cell's centre is taken out of the content by the
        // horizontal scroll value and then mapped from the viewport to the list.
        const QPoint start =
            a.viewport()->mapTo(&a, a.getCellRect(cell).center() - QPoint(a.horizontalScrollBar()->value(), 0));
        const QPoint target = b.viewport()->mapTo(&b, b.getCellRect(1, 0).center());
        QCursor::setPos(a.mapToGlobal(start));
        QTest::mousePress(a.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
        // The drag runs a nested event loop inside the mouse move below. Should it not end, this
        // reports a failure after 20 seconds and sends Escape to cancel, so that the test run does
        // not hang.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the drag did not end";
            QTest::keyClick(a.windowHandle(), Qt::Key_Escape);
        });
        watchdog.start(20000);
        // Has to be queued before the move that starts the drag: that call does not return until
        // the drag is over, so the remaining steps must run from within the drag's loop.
        QTimer::singleShot(0, qApp, [&] {
            QTest::mouseMove(a.windowHandle(), start + QPoint(5, 0));
            // The widget showing the picture is looked up while the drag is running; its picture
            // and hot spot are copied for checks made afterwards.
            for (QWidget* w : QApplication::allWidgets())
                if (auto* d = qobject_cast<Ko::GUI::Drag*>(w)) {
                    picture = d->pixmap();
                    hotSpot = d->hotSpot();
                }
            QCursor::setPos(b.mapToGlobal(target));
            // The drop is this move and the release after it, both sent to b's window.
            QTest::mouseMove(b.windowHandle(), target);
            QTest::mouseRelease(b.windowHandle(), Qt::LeftButton, Qt::NoModifier, target);
        });
        // Thirty pixels are well past the usual drag distance of 10, so this move begins the drag
        // and blocks until it has ended.
        QTest::mouseMove(a.windowHandle(), start + QPoint(30, 0));
        watchdog.stop();
        // Releases the button if Qt still counts it as pressed, so that the next call of drag()
        // starts from a clean state.
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            QTest::mouseRelease(a.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
    }
};

TEST(ListViewDrag, InternDragOfRowsEndsInTheOtherView) {
    TwoLists t;
    t.a.setSelType(ListView::SelRows);
    t.a.setSelMode(ListView::SelMulti);
    t.a.select(2, 0, true);
    t.a.select(5, 0, true);
    // Starts on a row that is already selected, so both selected rows are carried along.
    t.drag({2, 0});
    ASSERT_EQ(t.drops.size(), 1u);
    EXPECT_EQ(t.drops[0].first, (Cell{1, 0}));
    EXPECT_EQ(t.drops[0].second, ListView::DropOn);
    // A negative hot spot puts the picture 10 pixels to the right of and below the cursor, so it
    // does not cover the target.
    EXPECT_EQ(t.hotSpot, QPoint(-10, -10));
    // Both selected rows, full content width.
    EXPECT_EQ(t.picture.size(), QSize(t.a.layout().width(), 2 * 14));
}

// The picture is as high as the selection, but at most as high as the screen. One row of 1000
// pixels makes rows, columns and the block of rows 0 to 5 too tall alike. The widths stay
// unbounded here and are sums of column widths without the grid.
TEST(ListViewDrag, PicturesBoundedByTheScreen) {
    TwoLists t;
    const QSize screen = t.a.windowHandle()->screen()->size();
    t.a.setSelMode(ListView::SelMulti);
    t.a.setSelType(ListView::SelRows);
    t.a.select(0, 0, 29, 0, true);
    t.a.setRowHeight(3, 1000); // the rows reach past the screen's height
    t.drag({0, 0});
    EXPECT_EQ(t.picture.height(), screen.height());
    t.a.setSelType(ListView::SelCols);
    // Selections are cleared after each change of type, so the next picture contains just the
    // newly selected part.
    t.a.clearSel();
    t.a.select(0, 1, true);
    t.drag({0, 1});
    EXPECT_EQ(t.picture.size(), QSize(t.a.getColWidth(1), screen.height()));
    t.a.setSelType(ListView::SelItems);
    t.a.clearSel();
    t.a.select(0, 0, 5, 1, true);
    t.drag({0, 0});
    EXPECT_EQ(t.picture.size(), QSize(t.a.getColWidth(0) + t.a.getColWidth(1), screen.height()));
}

} // namespace
