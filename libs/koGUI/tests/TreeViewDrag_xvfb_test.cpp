// A platform drag (QDrag) of tree rows on an X server: rows dragged out of
// one view drop onto a row of another window's view.
#include <koGUI/TreeView.h>

#include "support/TreeFixture.h"

#include <koTest/DragSteps.h>
#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using KoTest::TestRow;
using Strings = std::vector<std::string>;

// Records what a drop carried.
class DropView : public KoTest::TestView {
public:
    Qt::DropAction action = Qt::IgnoreAction;
    QByteArray payload;

protected:
    void onDrop(QDropEvent& event, const RowPtr& row, size_t index) override {
        action = event.dropAction();
        payload = event.mimeData()->data("x/test");
        TestView::onDrop(event, row, index);
    }
};

TEST(TreeViewDragXvfb, PlatformDragDropsOnAnotherView) {
    KoTest::qtApp();
    KoTest::TestView a;
    DropView b;
    auto rowsA = a.testRoot()->addChildren({"a0", "a1", "a2"});
    b.testRoot()->addChildren({"b0", "b1"});
    a.setDragEnabled(true, false);
    a.setDropActions(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    a.mimeFormat = "x/test";
    b.setAcceptDrops(true);
    b.getDropFormats().insert("x/test");
    b.setDropActions(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    a.setGeometry(50, 50, 200, 200);
    b.setGeometry(400, 50, 200, 200);
    a.show();
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    a.layout();
    b.layout();
    const int h = rowsA[0]->getRowRect().height();
    a.log.clear();
    b.log.clear();

    // Window coordinates of a point on line i of a view.
    auto at = [&](KoTest::TestView& view, int i, int x) {
        return view.viewport()->mapTo(&view, QPoint(x, i * h + h / 2));
    };
    QWindow* const from = a.windowHandle();
    QWindow* const to = b.windowHandle();
    const QPoint start = at(a, 1, 40);
    const QPoint target = at(b, 1, 40);
    QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, start);
    // The window events of the drag, one per tick of its loop.
    KoTest::DragSteps::Steps moves = {
        [&] { QTest::mouseMove(from, start + QPoint(40, 0)); },
        [&] { QTest::mouseMove(from, start + QPoint(120, 0)); },
        [&] { QTest::mouseMove(to, target - QPoint(30, 0)); },
        [&] { QTest::mouseMove(to, target - QPoint(10, 0)); },
        [&] { QTest::mouseMove(to, target); },
        [&] { QTest::mouseRelease(to, Qt::LeftButton, Qt::NoModifier, target); },
    };
    KoTest::DragSteps steps(std::move(moves), to);
    // The move that starts the drag returns when the drag ended.
    QTest::mouseMove(from, start + QPoint(20, 0));

    EXPECT_EQ(steps.done(), steps.size());
    EXPECT_EQ(a.log, (Strings{"mime 1"}));
    ASSERT_FALSE(b.log.empty());
    EXPECT_EQ(b.log.back(), "drop b1 onto");
    EXPECT_EQ(b.action, Qt::CopyAction);
    EXPECT_EQ(b.payload, QByteArray("x"));
    ASSERT_EQ(a.getSel().size(), 1u);
    EXPECT_EQ(a.getSel().front(), rowsA[1]);
}

} // namespace
