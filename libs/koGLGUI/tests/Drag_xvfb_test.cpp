// Platform drag and drop on an X server: a QDrag between two windows of the
// program, driven by window events from a timer, delivers its drop. Later
// widget tests rely on this harness for the drop side of their drags.
#include <koTest/DragSteps.h>
#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <string>
#include <utility>
#include <vector>

namespace {

class DropTarget : public QWidget {
public:
    DropTarget() { setAcceptDrops(true); }
    std::vector<std::string> log;
    QString text;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        log.push_back("enter");
        e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (log.empty() || log.back() != "move") log.push_back("move");
        e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        log.push_back("drop");
        text = e->mimeData()->text();
        e->acceptProposedAction();
    }
};

TEST(DragXvfb, DropBetweenTwoWindows) {
    KoTest::qtApp();
    QWidget source;
    DropTarget target;
    source.setGeometry(50, 50, 100, 100);
    target.setGeometry(300, 50, 100, 100);
    source.show();
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    QWindow* const from = source.windowHandle();
    QWindow* const to = target.windowHandle();
    // The window events of the drag, one per tick of its loop.
    KoTest::DragSteps::Steps moves = {
        [&] { QTest::mouseMove(from, QPoint(50, 50)); },
        [&] { QTest::mouseMove(from, QPoint(90, 50)); },
        [&] { QTest::mouseMove(to, QPoint(10, 50)); },
        [&] { QTest::mouseMove(to, QPoint(40, 50)); },
        [&] { QTest::mouseMove(to, QPoint(50, 50)); },
        [&] { QTest::mouseRelease(to, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50)); },
    };
    KoTest::DragSteps steps(std::move(moves), to);
    QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    auto* drag = new QDrag(&source);
    auto* mime = new QMimeData;
    mime->setText("dragged");
    drag->setMimeData(mime);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);

    EXPECT_EQ(steps.done(), steps.size());
    EXPECT_EQ((std::vector<std::string>{"enter", "move", "drop"}), target.log);
    EXPECT_EQ("dragged", target.text.toStdString());
    EXPECT_EQ(Qt::CopyAction, action);
}

} // namespace
