// The application's own drag loop, driven offscreen: events go to the
// QWindows, so that QGuiApplication's button and modifier state follows
// them; the cursor is placed with QCursor::setPos.
#include <koGUI/Drag.h>

#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

const char* buttonName(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton: return "L";
        case Qt::RightButton: return "R";
        case Qt::MiddleButton: return "M";
        default: return "?";
    }
}

// A widget that accepts drops and records the drag and mouse events it gets.
class DropWidget : public QWidget {
public:
    DropWidget(std::string name, Log& log, QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)), log_(log) {
        setAcceptDrops(true);
    }
    bool acceptDrag = true;                 //!< enter and move
    bool acceptDrop = true;                 //!< drop
    Qt::DropAction action = Qt::MoveAction; //!< what it accepts with
    Qt::KeyboardModifiers lastModifiers;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        record("enter");
        answer(*e, acceptDrag);
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        record("move");
        lastModifiers = e->keyboardModifiers();
        answer(*e, acceptDrag);
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { record("leave"); }
    void dropEvent(QDropEvent* e) override {
        record("drop");
        answer(*e, acceptDrop);
    }
    void mousePressEvent(QMouseEvent* e) override { record(std::string("press ") + buttonName(e->button())); }
    void mouseReleaseEvent(QMouseEvent* e) override { record(std::string("release ") + buttonName(e->button())); }

private:
    void record(const std::string& what) { log_.push_back(name_ + " " + what); }
    void answer(QDropEvent& e, bool accept) {
        if (accept) {
            e.setDropAction(action);
            e.accept();
        } else {
            e.ignore();
        }
    }
    std::string name_;
    Log& log_;
};

QWidget* dragLabel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "Ko::GUI::Drag::_qLblIcon") return w;
    return nullptr;
}

// Two windows side by side on the offscreen screen: A at (0, 0) and B at
// (300, 0), each 200 x 200 and a drop target itself; A starts the drags.
struct DragFixture {
    QApplication& app = KoTest::qtApp();
    Log log;
    Log logAtEnd; //!< the log when exec returned
    DropWidget a{"A", log};
    DropWidget b{"B", log};
    Ko::GUI::Drag drag{&a};

    DragFixture() {
        a.setGeometry(0, 0, 200, 200);
        b.setGeometry(300, 0, 200, 200);
        a.show();
        b.show();
        auto* data = new QMimeData;
        data->setText(QStringLiteral("payload"));
        drag.setMimeData(data);
    }
    QWindow* windowA() { return a.windowHandle(); }
    QWindow* windowB() { return b.windowHandle(); }

    /// Presses the left button in A, then runs exec with `driver` called
    /// from inside its loop. A watchdog presses Escape should the driver
    /// not end the drag.
    Qt::DropAction run(std::function<void()> driver, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction,
                       Qt::DropAction defaultAction = Qt::MoveAction) {
        QCursor::setPos(50, 50);
        QTest::mousePress(windowA(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        log.clear();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the drag did not end";
            QTest::keyClick(windowA(), Qt::Key_Escape);
        });
        watchdog.start(20000);
        QTimer::singleShot(0, qApp, std::move(driver));
        const Qt::DropAction result = drag.exec(actions, defaultAction);
        watchdog.stop();
        logAtEnd = log;
        // Whatever the drag left held is released.
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            QTest::mouseRelease(windowA(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        return result;
    }
};

} // namespace

TEST(Drag, NoButtonNoDrag) {
    DragFixture f;
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    f.drag.setPixmap(pixmap);
    EXPECT_EQ(f.drag.pixmap().size(), QSize(8, 8));
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    EXPECT_EQ(f.drag.exec(Qt::MoveAction, Qt::MoveAction), Qt::IgnoreAction);
    EXPECT_EQ(f.drag.defaultAction(), Qt::MoveAction);
    ASSERT_NE(dragLabel(), nullptr);
    EXPECT_FALSE(dragLabel()->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(f.log.empty());
}

TEST(Drag, Defaults) {
    DragFixture f;
    EXPECT_EQ(f.drag.source(), &f.a);
    EXPECT_EQ(f.drag.target(), nullptr);
    EXPECT_EQ(f.drag.hotSpot(), QPoint(-10, -10));
    EXPECT_TRUE(f.drag.pixmap().isNull());
    EXPECT_FALSE(f.drag.isVisible());
    f.drag.setMimeData(nullptr);
    EXPECT_EQ(f.drag.mimeData(), nullptr);
}

TEST(Drag, EscapeLeavesWithoutDrop) {
    DragFixture f;
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    f.drag.setPixmap(pixmap);
    QPoint labelAt;
    const Qt::DropAction result = f.run([&] {
        QWidget* label = dragLabel();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->pos(), QPoint(60, 60));
        QTest::mouseMove(f.windowA(), QPoint(70, 40));
        labelAt = label->pos();
        EXPECT_EQ(f.drag.target(), &f.a);
        QTest::keyClick(f.windowA(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, Qt::IgnoreAction);
    EXPECT_EQ(labelAt, f.a.mapToGlobal(QPoint(70, 40)) + QPoint(10, 10));
    // The first move enters; Escape leaves.
    EXPECT_EQ(f.logAtEnd, (Log{"A enter", "A leave"}));
    EXPECT_FALSE(dragLabel()->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Drag, DropResult) {
    const struct {
        const char* name;
        bool acceptDrop;
        Qt::DropAction action;
        Qt::DropAction result;
    } cases[] = {
        {"accepted move", true, Qt::MoveAction, Qt::MoveAction},
        {"accepted copy", true, Qt::CopyAction, Qt::CopyAction},
        {"refused", false, Qt::MoveAction, Qt::IgnoreAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DragFixture f;
        f.b.acceptDrop = c.acceptDrop;
        f.b.action = c.action;
        QString dropped;
        const Qt::DropAction result = f.run([&] {
            QTest::mouseMove(f.windowA(), QPoint(60, 60));
            QTest::mouseMove(f.windowB(), QPoint(20, 20));
            QTest::mouseRelease(f.windowB(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        });
        EXPECT_EQ(result, c.result);
        // The source window is left before the target is entered; the drop
        // goes to the window under the cursor, then the release, which Qt
        // hands to the widget that got the press.
        EXPECT_EQ(f.logAtEnd, (Log{"A enter", "A leave", "B enter", "B drop", "A release L"}));
    }
}

TEST(Drag, CursorFollowsTheProposedAction) {
    DragFixture f;
    f.a.acceptDrag = false;
    f.b.action = Qt::CopyAction;
    std::vector<Qt::CursorShape> shapes;
    const auto shape = [] { return QGuiApplication::overrideCursor()->shape(); };
    f.run([&] {
        shapes.push_back(shape());
        QTest::mouseMove(f.windowA(), QPoint(60, 60));
        shapes.push_back(shape());
        QTest::mouseMove(f.windowB(), QPoint(60, 60));
        shapes.push_back(shape());
        QTest::keyClick(f.windowB(), Qt::Key_Escape);
    });
    EXPECT_EQ(shapes, (std::vector<Qt::CursorShape>{Qt::ForbiddenCursor, Qt::ForbiddenCursor, Qt::DragCopyCursor}));
}

TEST(Drag, ModifierKeysResendAMove) {
    DragFixture f;
    std::vector<Qt::KeyboardModifiers> modifiers;
    f.run([&] {
        QTest::mouseMove(f.windowA(), QPoint(60, 60));
        QCursor::setPos(f.a.mapToGlobal(QPoint(60, 60)));
        f.log.clear();
        // One event each, as X11 sends them: with the state before the key
        // (QKeyEvent::modifiers then adds or removes the key's own).
        QTest::simulateEvent(f.windowA(), true, Qt::Key_Control, Qt::NoModifier, QString(), false);
        modifiers.push_back(f.a.lastModifiers);
        QTest::simulateEvent(f.windowA(), false, Qt::Key_Control, Qt::ControlModifier, QString(), false);
        modifiers.push_back(f.a.lastModifiers);
        // Other keys reach their receiver untouched.
        QTest::simulateEvent(f.windowA(), true, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), false);
        QTest::simulateEvent(f.windowA(), false, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), false);
        QTest::keyClick(f.windowA(), Qt::Key_Escape);
    });
    EXPECT_EQ(f.logAtEnd, (Log{"A move", "A move", "A leave"}));
    EXPECT_EQ(modifiers, (std::vector<Qt::KeyboardModifiers>{Qt::ControlModifier, Qt::NoModifier}));
}

TEST(Drag, OtherButtonsGoToTheTargetUnderTheCursor) {
    KoTest::qtApp();
    Log log;
    QWidget window;
    window.setGeometry(0, 0, 400, 200);
    DropWidget left("T1", log, &window), right("T2", log, &window);
    left.setGeometry(0, 0, 200, 200);
    right.setGeometry(200, 0, 200, 200);
    window.show();
    QWindow* w = window.windowHandle();
    Ko::GUI::Drag drag(&left);
    drag.setMimeData(new QMimeData);

    QCursor::setPos(50, 50);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    log.clear();
    QTimer::singleShot(0, qApp, [&] {
        QTest::mouseMove(w, QPoint(60, 60));
        EXPECT_EQ(drag.target(), &left);
        QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, QPoint(60, 60));
        QTest::mouseMove(w, QPoint(260, 60));
        EXPECT_EQ(drag.target(), &right);
        QTest::mouseMove(w, QPoint(270, 60));
        QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, QPoint(270, 60));
        log.push_back("still dragging");
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(270, 60));
    });
    EXPECT_EQ(drag.exec(Qt::MoveAction, Qt::MoveAction), Qt::MoveAction);
    // The drag events of a move come first (Qt's window hands the change of
    // widget on as leave and enter), then the buttons; the final release
    // goes, as Qt does, to the widget that got the press.
    const Log expected{
        "T1 enter",   "T1 press R", "T1 leave",     "T2 enter",       "T2 move", "T1 release R",
        "T2 press R", "T2 move",    "T2 release R", "still dragging", "T2 drop", "T1 release L",
    };
    EXPECT_EQ(log, expected);
}

TEST(Drag, ReleaseOverNoWindowEndsTheLoop) {
    DragFixture f;
    const Qt::DropAction result = f.run([&] {
        QTest::mouseMove(f.windowA(), QPoint(60, 60));
        // Global (700, 500): no window there.
        QTest::mouseMove(f.windowA(), QPoint(700, 500));
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ForbiddenCursor);
        QTest::mouseRelease(f.windowA(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 500));
    });
    EXPECT_EQ(result, Qt::IgnoreAction);
    EXPECT_EQ(f.logAtEnd, (Log{"A enter", "A leave"}));
}
