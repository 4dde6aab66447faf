// Drops onto tree rows (sent drag events, offscreen) and starting a drag.
#include <koGUI/Drag.h>
#include <koGUI/TreeView.h>

#include "support/TreeFixture.h"

#include <koTest/QtApp.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::GUI::TreeView;
using KoTest::TestRow;
using Strings = std::vector<std::string>;

// r0 (open, with k0 k1), r1 (closed, with c0), r2; the view takes "x/test".
struct TreeViewDrop : ::testing::Test, KoTest::Tree {
    std::vector<std::shared_ptr<TestRow>> rows, kids;
    QMimeData data;
    int h = 0;

    TreeViewDrop() {
        rows = root->addChildren({"r0", "r1", "r2"});
        kids = rows[0]->addChildren({"k0", "k1"});
        rows[0]->setOpen(true);
        rows[1]->addChildren({"c0"});
        view.setAcceptDrops(true);
        view.getDropFormats().insert("x/test");
        view.setDropActions(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        view.resize(200, 200);
        view.show();
        view.layout();
        h = rows[0]->getRowRect().height();
        data.setData("x/test", "x");
        enter(data);
        view.log.clear();
    }
    QPoint line(int i, int y, int x = 40) const { return QPoint(x, i * h + y); }
    /// Qt hands moves and the drop only to the widget that accepted the enter.
    bool enter(QMimeData& mime) {
        QDragEnterEvent e(line(0, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        e.ignore();
        QApplication::sendEvent(view.viewport(), &e);
        return e.isAccepted();
    }
    QDragMoveEvent move(QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QDragMoveEvent e(pos, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, mods);
        QApplication::sendEvent(view.viewport(), &e);
        return e;
    }
};

TEST_F(TreeViewDrop, FindDropRowQuarters) {
    struct Case {
        int line, y, x;
        const char* row;
        size_t index;
    };
    const size_t onto = size_t(-1);
    const Case cases[] = {
        {0, 1, 40, "", 0},                                   // upper quarter of r0: before it, in the root
        {0, h / 2, 40, "r0", onto}, {0, h - 1, 40, "r0", 0}, // lower quarter of an open row: its first child
        {2, h - 1, 40, "r0", 2},                             // lower quarter of k1: after it
        {3, h - 1, 40, "", 2},                               // lower quarter of closed r1: after it
        {3, 1, 5, "r1", onto},                               // branch of a closed row: onto it
        {5, 2, 40, "-", onto},                               // beside all rows
    };
    for (const Case& c : cases) {
        size_t index = 0;
        auto row = view.findDropRow(line(c.line, c.y, c.x), index);
        const std::string name = !row ? "-" : row == view.getRoot() ? "" : row->getText().toStdString();
        EXPECT_EQ(name, c.row) << c.line << "/" << c.y << "/" << c.x;
        EXPECT_EQ(index, c.index) << c.line << "/" << c.y << "/" << c.x;
    }
}

TEST_F(TreeViewDrop, DropActions) {
    struct Case {
        Qt::DropActions actions;
        Qt::DropAction def, expected;
    };
    const Case cases[] = {
        {Qt::CopyAction | Qt::MoveAction, Qt::LinkAction, Qt::CopyAction},
        {Qt::MoveAction | Qt::LinkAction, Qt::CopyAction, Qt::MoveAction},
        {{}, Qt::MoveAction, Qt::MoveAction},
        {Qt::LinkAction, Qt::LinkAction, Qt::LinkAction},
    };
    for (const Case& c : cases) {
        view.setDropActions(c.actions, c.def);
        EXPECT_EQ(view.getDefaultDropAction(), c.expected) << int(c.actions) << " " << c.def;
        EXPECT_EQ(view.getDropActions(), c.actions);
    }
}

TEST_F(TreeViewDrop, ModifiersChooseTheAction) {
    struct Case {
        Qt::KeyboardModifiers mods;
        Qt::DropAction expected;
    };
    // Link is not allowed; the default is copy.
    view.setDropActions(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    const Case cases[] = {
        {Qt::ShiftModifier, Qt::MoveAction}, {Qt::ControlModifier, Qt::CopyAction},
        {Qt::AltModifier, Qt::CopyAction},   {Qt::ShiftModifier | Qt::ControlModifier, Qt::CopyAction},
        {Qt::NoModifier, Qt::CopyAction},
    };
    for (const Case& c : cases) {
        auto e = move(line(0, h / 2), c.mods);
        EXPECT_EQ(e.dropAction(), c.expected) << int(c.mods);
        EXPECT_EQ(e.proposedAction(), c.expected) << int(c.mods);
        EXPECT_TRUE(e.isAccepted());
    }
    // A target the view refuses: ignored, still accepted.
    view.canDrop = false;
    auto e = move(line(0, h / 2), Qt::ShiftModifier);
    EXPECT_EQ(e.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(e.isAccepted());
}

TEST_F(TreeViewDrop, EnterAcceptsKnownFormatsOnly) {
    EXPECT_TRUE(enter(data));
    QMimeData other;
    other.setText("text");
    EXPECT_FALSE(enter(other));
}

TEST_F(TreeViewDrop, DropReachesOnDropWithItsTarget) {
    QDropEvent drop(line(2, h - 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(view.log, (Strings{"drop r0 2"}));
    EXPECT_TRUE(drop.isAccepted());
}

TEST_F(TreeViewDrop, AcceptedEmptyTargetDrawsNothing) {
    view.setColorText(QColor(QRgb(0xFF00FF)));
    auto e = move(line(5, 2));
    EXPECT_EQ(view.log, (Strings{"can - onto"}));
    EXPECT_NE(e.dropAction(), Qt::IgnoreAction);
    // Indicators reach the viewport's right edge; texts do not.
    const QImage image = view.viewport()->grab().toImage();
    for (int y = 0; y < image.height(); ++y) ASSERT_NE(image.pixel(image.width() - 2, y) & 0xFFFFFF, 0xFF00FFu) << y;
    // A row target draws its frame.
    move(line(2, h / 2));
    const QImage framed = view.viewport()->grab().toImage();
    EXPECT_EQ(framed.pixel(view.viewport()->width() - 2, 2 * h) & 0xFFFFFF, 0xFF00FFu);
}

TEST_F(TreeViewDrop, NoMimeDataStartsNoDrag) {
    view.setDragEnabled(true, true);
    EXPECT_TRUE(view.dragEnabled());
    EXPECT_TRUE(view.isDragIntern());
    const QPoint at = line(4, h / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    const QPoint far = at + QPoint(30, 0);
    QMouseEvent moved(QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &moved);
    EXPECT_EQ(view.log, (Strings{"mime 1"}));
    EXPECT_EQ(view.getSel().front()->getText(), "r2");
}

TEST_F(TreeViewDrop, AutoOpenAfterItsTimer) {
    auto* timer = view.findChild<QTimer*>("timerAutoOpen");
    ASSERT_NE(timer, nullptr);
    move(line(3, 1, 5)); // the branch of closed r1
    EXPECT_TRUE(timer->isActive());
    // Elsewhere the pending opening stops.
    move(line(4, 1, 5)); // r2 has no children
    EXPECT_FALSE(timer->isActive());
    move(line(3, 1, 5));
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_TRUE(rows[1]->isOpen());
    EXPECT_FALSE(timer->isActive());
}

// Near an edge the view scrolls, faster the deeper the pointer is in the
// band; the band cancels a pending opening.
TEST_F(TreeViewDrop, AutoScroll) {
    std::vector<std::string> texts(40, "c");
    texts[5] = std::string(300, 'w');
    rows[2]->addChildren(texts);
    rows[2]->setOpen(true);
    view.layout();
    QCoreApplication::processEvents(); // the scroll bars show
    QScrollBar& vbar = *view.verticalScrollBar();
    QScrollBar& hbar = *view.horizontalScrollBar();
    ASSERT_TRUE(vbar.isVisible());
    ASSERT_TRUE(hbar.isVisible());
    auto* scroll = view.findChild<QTimer*>("timerAutoScroll");
    auto* open = view.findChild<QTimer*>("timerAutoOpen");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(open, nullptr);
    const int d = QApplication::startDragDistance();
    const int w = view.viewport()->width();
    const int hgt = view.viewport()->height();
    auto fire = [&](QPoint pos) {
        QCursor::setPos(view.viewport()->mapToGlobal(pos));
        QMetaObject::invokeMethod(scroll, "timeout");
    };

    move(line(3, 1, 5)); // the branch of closed r1: its opening is pending
    EXPECT_TRUE(open->isActive());
    EXPECT_FALSE(scroll->isActive());
    const QPoint bottom(40, hgt - 2);
    move(bottom);
    EXPECT_TRUE(scroll->isActive());
    EXPECT_FALSE(open->isActive());
    fire(bottom);
    EXPECT_EQ(vbar.value(), vbar.singleStep() * (d - 2));
    EXPECT_EQ(hbar.value(), 0);
    const int v = vbar.value();
    move(QPoint(40, hgt / 2));
    EXPECT_FALSE(scroll->isActive());
    // The top band while the view is scrolled down; at the top it stops.
    const QPoint top(40, d - 3);
    move(top);
    EXPECT_TRUE(scroll->isActive());
    fire(top);
    EXPECT_EQ(vbar.value(), std::max(0, v - vbar.singleStep() * 3));
    vbar.setValue(0);
    move(top);
    EXPECT_FALSE(scroll->isActive());
    // The right band scrolls sideways.
    const QPoint right(w - 1, hgt / 2);
    move(right);
    EXPECT_TRUE(scroll->isActive());
    fire(right);
    EXPECT_EQ(hbar.value(), hbar.singleStep() * (d - 1));
    EXPECT_EQ(vbar.value(), 0);
    // Once the drag left, the timer neither runs nor scrolls.
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.viewport(), &leave);
    EXPECT_FALSE(scroll->isActive());
    fire(bottom);
    EXPECT_EQ(vbar.value(), 0);
}

// Two views side by side: a drags (intern), b takes drops; rows given.
struct TwoViews {
    QApplication& app = KoTest::qtApp();
    KoTest::TestView a;
    KoTest::TestView b;
    std::vector<std::shared_ptr<TestRow>> rowsA, rowsB;
    int h = 0;

    TwoViews(const std::vector<std::string>& textsA) {
        rowsA = a.testRoot()->addChildren(textsA);
        rowsB = b.testRoot()->addChildren({"b0", "b1"});
        a.setDragEnabled(true, true);
        a.setDropActions(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        a.mimeFormat = "x/test";
        b.setAcceptDrops(true);
        b.getDropFormats().insert("x/test");
        a.setGeometry(0, 0, 200, 200);
        b.setGeometry(300, 0, 200, 200);
        a.show();
        b.show();
        a.layout();
        b.layout();
        h = rowsA[0]->getRowRect().height();
        a.log.clear();
        b.log.clear();
    }
    /// Presses on line `line` of a, moves out, and runs `inside` within the
    /// drag's loop before the drop on b's line 1. A watchdog presses Escape
    /// should the drag not end.
    void drag(int line, const std::function<void()>& inside) {
        const QPoint start = a.viewport()->mapTo(&a, QPoint(40, line * h + h / 2));
        const QPoint target = b.viewport()->mapTo(&b, QPoint(40, h + h / 2));
        QCursor::setPos(a.mapToGlobal(start));
        QTest::mousePress(a.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the drag did not end";
            QTest::keyClick(a.windowHandle(), Qt::Key_Escape);
        });
        watchdog.start(20000);
        QTimer::singleShot(0, qApp, [&] {
            QTest::mouseMove(a.windowHandle(), start + QPoint(5, 0));
            inside();
            QCursor::setPos(b.mapToGlobal(target));
            QTest::mouseMove(b.windowHandle(), target);
            QTest::mouseRelease(b.windowHandle(), Qt::LeftButton, Qt::NoModifier, target);
        });
        QTest::mouseMove(a.windowHandle(), start + QPoint(30, 0));
        watchdog.stop();
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            QTest::mouseRelease(a.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
    }
};

// An intern drag (the application's own loop) from one view to another of
// the program.
TEST(TreeViewDrag, InternDragDropsOnAnotherView) {
    TwoViews t({"a0", "a1"});
    t.drag(1, [] {});
    EXPECT_EQ(t.a.log, (Strings{"mime 1"}));
    ASSERT_FALSE(t.b.log.empty());
    EXPECT_EQ(t.b.log.back(), "drop b1 onto");
}

TEST(TreeViewDrag, PictureOfManyRows) {
    TwoViews t(std::vector<std::string>(20, "row"));
    t.a.setSelMode(TreeView::SelMulti);
    t.a.setSel(TestRow::Rows(t.rowsA.begin(), t.rowsA.end()));
    QPixmap picture;
    t.drag(2, [&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* drag = qobject_cast<Ko::GUI::Drag*>(w)) picture = drag->pixmap();
    });
    EXPECT_EQ(t.a.log, (Strings{"mime 20"}));
    const int more = t.a.fontMetrics().boundingRect(QString(QChar(0x2026))).height();
    EXPECT_EQ(picture.height(), 16 * t.h + more);
    EXPECT_EQ(picture.width(), t.rowsA[0]->getRowRect().width() - 16);
}

} // namespace
