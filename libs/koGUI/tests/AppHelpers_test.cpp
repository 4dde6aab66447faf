// Application helpers: icons, colour blend, geometry fitting, focus, title
// bars, cursors and the application's event delivery.
#include "AppHelpersDetail.h"
#include "platform/TitleBar.h"

#include <koGUI/AppHelpers.h>
#include <koGUI/Application.h>

#include <koUtil/Error.h>

#include <koTest/QtApp.h>

#include <QtCore/QTimer>
#include <QtGui/QBitmap>
#include <QtGui/QFontInfo>
#include <QtGui/QScreen>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>

#include <climits>
#include <utility>
#include <vector>

namespace {

// The application of this program is a Ko::GUI::Application, made before the
// first test and destroyed by the test main.
class ApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // The pointer need not be kept, because the new object registers itself as
        // QCoreApplication::instance(). It is made before qtApp() is called, and the notify test
        // at the end depends on its type.
        if (!QCoreApplication::instance()) new Ko::GUI::Application(KoTest::appArgc(), KoTest::appArgv());
        KoTest::qtApp();
    }
};
// Registered during static initialisation, so before the tests run. GoogleTest takes ownership of
// the environment, which must therefore not be deleted here.
testing::Environment* const applicationEnvironment = testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

// Checks the surroundings rather than the helpers: style, small icon size and font come from the
// test setup.
TEST(Harness, StyleAndFont) {
    EXPECT_EQ(QApplication::style()->objectName(), "fusion");
    EXPECT_EQ(QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize), 16);
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), KoTest::FontFamily);
}

TEST(AppHelpers, IconPathJoinsWithSlash) {
    // A slash is added only where the directory lacks one, and an empty directory gives the bare
    // file name instead of a path from the root.
    const struct {
        const char* dir;
        const char* file;
        const char* path;
    } cases[] = {
        {"/x/icons", "a.svg", "/x/icons/a.svg"},
        {"/x/icons/", "a.svg", "/x/icons/a.svg"},
        {"", "a.svg", "a.svg"},
    };
    for (const auto& c : cases) EXPECT_EQ(Ko::GUI::detail::makeAppIconPath(c.dir, c.file), c.path) << c.dir;
}

TEST(AppHelpers, LoadsIconFromIconDir) {
    Ko::GUI::setAppIconDir(KO_TEST_SOURCE_DIR "/data");
    EXPECT_EQ(Ko::GUI::getAppIconDir(), KO_TEST_SOURCE_DIR "/data");
    const QPixmap pixmap = Ko::GUI::loadAppIcon("square.svg").pixmap(16, 16);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.toImage().pixelColor(8, 8), QColor(255, 0, 0));
    // A missing file is no error for the caller; it shows as a null pixmap.
    EXPECT_TRUE(Ko::GUI::loadAppIcon("missing.svg").pixmap(16, 16).isNull());
    // The icon directory is state of the whole process, so it is emptied again for later tests.
    Ko::GUI::setAppIconDir("");
}

TEST(AppHelpers, ThemeDirIsKept) {
    // Holds only as long as nothing in the process has set the theme directory before.
    EXPECT_EQ(Ko::GUI::getAppThemeDir(), "");
    Ko::GUI::setAppThemeDir("/themes");
    EXPECT_EQ(Ko::GUI::getAppThemeDir(), "/themes");
}

TEST(AppHelpers, LerpBlendsEachComponent) {
    const QColor black(0, 0, 0), white(255, 255, 255, 255);
    EXPECT_EQ(Ko::lerp(black, white, 0), black);
    EXPECT_EQ(Ko::lerp(black, white, 1), white);
    const QColor grey = Ko::lerp(black, white, 0.5f);
    EXPECT_DOUBLE_EQ(grey.redF(), grey.blueF());
    // QColor stores integer components of 16 bits, so 0.5 has no exact representation and needs
    // the tolerance.
    EXPECT_NEAR(grey.greenF(), 0.5, 1e-4);
    EXPECT_EQ(grey.alpha(), 255);
    EXPECT_NEAR(Ko::lerp(QColor(0, 0, 0, 0), QColor(0, 0, 0, 255), 0.25f).alphaF(), 0.25, 1e-4);
}

TEST(AppHelpers, CustomMimeTypeIsEmptyOnLinux) {
    EXPECT_TRUE(Ko::GUI::getCustomMimeType().isEmpty());
    // Equal addresses show that each call returns a reference to one lasting object and not to a
    // new one.
    EXPECT_EQ(&Ko::GUI::getCustomMimeType(), &Ko::GUI::getCustomMimeType());
}

TEST(AppHelpers, FitGeometryToDesktop) {
    const QRect desktop(0, 0, 1920, 1080);
    // The size is limited to the desktop and the position then moved inside. With x 1500 and width
    // 800 the right side would be 2300, so x becomes 1920 - 800 = 1120; y becomes 1080 - 600 =
    // 480. Entries after the fourth stay as they are. Fewer than four values, or a width or height
    // that is not positive, give false and leave the vector unchanged.
    const struct {
        std::vector<int> in;
        bool result;
        std::vector<int> out;
    } cases[] = {
        {{-50, 20, 800, 600}, true, {0, 20, 800, 600}},
        {{1500, 700, 800, 600}, true, {1120, 480, 800, 600}},
        {{0, 0, 4000, 3000}, true, {0, 0, 1920, 1080}},
        {{1120, 480, 800, 600}, true, {1120, 480, 800, 600}},
        {{1500, 700, 800, 600, 2, 7}, true, {1120, 480, 800, 600, 2, 7}},
        {{10, 10, 0, 300}, false, {10, 10, 0, 300}},
        {{10, 10, 300, -1}, false, {10, 10, 300, -1}},
        {{10, 10, 300}, false, {10, 10, 300}},
        {{}, false, {}},
        // Entries near the limits of int: the sums are taken in 64 bits.
        {{INT_MAX, INT_MAX, 800, 600}, true, {1120, 480, 800, 600}},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, true, {0, 0, 1920, 1080}},
        {{100, 100, INT_MAX, 50}, true, {0, 100, 1920, 50}},
    };
    for (const auto& c : cases) {
        // A copy, because fitGeometry() works in place and the input is still needed for the
        // failure message.
        std::vector<int> g = c.in;
        EXPECT_EQ(Ko::GUI::detail::fitGeometry(g, &desktop), c.result) << testing::PrintToString(c.in);
        EXPECT_EQ(g, c.out) << testing::PrintToString(c.in);
    }
    // A desktop need not start at 0: here -3000 is raised to the left edge -1920 and 0 to the top
    // edge 100.
    const QRect shifted(-1920, 100, 1920, 1080);
    std::vector<int> g{-3000, 0, 800, 600};
    EXPECT_TRUE(Ko::GUI::detail::fitGeometry(g, &shifted));
    EXPECT_EQ(g, (std::vector<int>{-1920, 100, 800, 600}));
    // Without a screen the values stay.
    g = {-50, 20, 800, 600};
    EXPECT_TRUE(Ko::GUI::detail::fitGeometry(g, nullptr));
    EXPECT_EQ(g, (std::vector<int>{-50, 20, 800, 600}));
}

TEST(AppHelpers, ValidateGeometryUsesThePrimaryScreen) {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    std::vector<int> g{desktop.right() + 100, desktop.bottom() + 100, 10, 20};
    EXPECT_TRUE(Ko::GUI::validateGeometry(g));
    // Built from x + width, because QRect::right() is one less than that sum.
    EXPECT_EQ(g, (std::vector<int>{desktop.x() + desktop.width() - 10, desktop.y() + desktop.height() - 20, 10, 20}));
}

TEST(AppHelpers, SetFocusIn) {
    // The declaration order matters: new children join the window's focus chain at its end, so
    // inside follows container and after follows empty. The window comes first and is therefore
    // destroyed last.
    QWidget window;
    QWidget container(&window);
    QLineEdit inside(&container);
    QWidget empty(&window);
    QLineEdit after(&window);
    // With a focus policy of its own the container would take the focus itself, and the child case
    // would not be tested.
    ASSERT_EQ(container.focusPolicy(), Qt::NoFocus);

    // The next widget of the focus chain is a child: it gets the focus.
    EXPECT_TRUE(Ko::GUI::setFocusIn(container));
    // The window is not shown, so the test asks which widget the window remembers for focus and
    // not which one has it now.
    EXPECT_EQ(window.focusWidget(), &inside);
    // The next widget lies outside: nothing changes.
    EXPECT_FALSE(Ko::GUI::setFocusIn(empty));
    EXPECT_EQ(window.focusWidget(), &inside);
    // A widget that takes focus gets it itself.
    EXPECT_TRUE(Ko::GUI::setFocusIn(after));
    EXPECT_EQ(window.focusWidget(), &after);
}

TEST(AppHelpers, TitleBarDarkExactlyWithStyleSheet) {
    std::vector<std::pair<QWidget*, bool>> calls;
    // The recorder refers to the local vector, so it must be removed before the test ends.
    Ko::GUI::detail::setTitleBarRecorder([&](QWidget* w, bool dark) { calls.emplace_back(w, dark); });
    QWidget widget;
    Ko::GUI::setTitleBarTheme(&widget);
    qApp->setStyleSheet(QStringLiteral("QWidget { color: white; background: black; }"));
    Ko::GUI::setTitleBarTheme(&widget);
    // The style sheet applies to the whole application. Removing it serves the third call and also
    // restores the state for later tests.
    qApp->setStyleSheet(QString());
    Ko::GUI::setTitleBarTheme(&widget);
    Ko::GUI::setTitleBarTheme(nullptr);
    Ko::GUI::detail::setTitleBarRecorder(nullptr);
    // Three entries for four calls: the one with a null widget must not reach the recorder.
    const std::vector<std::pair<QWidget*, bool>> expected{{&widget, false}, {&widget, true}, {&widget, false}};
    EXPECT_EQ(calls, expected);
    // The call never made a native window.
    EXPECT_FALSE(widget.testAttribute(Qt::WA_NativeWindow));
    EXPECT_EQ(widget.windowHandle(), nullptr);
}

TEST(AppHelpers, Cursors) {
    enum Kind { Transparent, White, Black };
    const struct {
        const char* name;
        // A reference, so the checks run on the very object the function returned.
        const QCursor& cursor;
        QPoint hotSpot;
        QPoint black, white, transparent;
    } cases[] = {
        {"X", Ko::GUI::makeCursorX(), {7, 7}, {7, 7}, {7, 5}, {20, 20}},
        {"Rotate", Ko::GUI::makeCursorRotate(), {16, 18}, {16, 31}, {16, 28}, {16, 18}},
        {"MoveGridHor", Ko::GUI::makeCursorMoveGridHor(), {7, 7}, {1, 7}, {1, 6}, {3, 2}},
        {"MoveGridVert", Ko::GUI::makeCursorMoveGridVert(), {7, 7}, {7, 1}, {6, 1}, {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(&c.cursor, &c.cursor);
        EXPECT_EQ(c.cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(c.cursor.hotSpot(), c.hotSpot);
        const QImage bitmap = c.cursor.bitmap(Qt::ReturnByValue).toImage();
        const QImage mask = c.cursor.mask(Qt::ReturnByValue).toImage();
        // Asserted rather than expected, because the pixel lookups below need their points to lie
        // inside the pictures.
        ASSERT_EQ(bitmap.size(), QSize(32, 32));
        ASSERT_EQ(mask.size(), QSize(32, 32));
        const auto kind = [&](QPoint p) {
            // Bit 1 is Qt::color1 in both pictures.
            const bool m = mask.pixelIndex(p) == 1, b = bitmap.pixelIndex(p) == 1;
            // The mask decides first: where it is 0 the cursor is transparent, whatever the bitmap
            // holds. Where it is 1, a bitmap bit of 1 is black and 0 is white.
            return m ? (b ? Black : White) : Transparent;
        };
        EXPECT_EQ(kind(c.black), Black);
        EXPECT_EQ(kind(c.white), White);
        EXPECT_EQ(kind(c.transparent), Transparent);
    }
    EXPECT_EQ(&Ko::GUI::makeCursorX(), &Ko::GUI::makeCursorX());
}

namespace {
// Throws from its event handler for user events.
class Thrower : public QObject {
public:
    int delivered = 0;
    bool event(QEvent* event) override {
        // Other event types go to QObject, so just the user events sent by the test throw.
        if (event->type() != QEvent::User) return QObject::event(event);
        // Counted before the throw, otherwise a delivery would leave no trace.
        ++delivered;
        throw Ko::Error("broken handler");
    }
};
} // namespace

TEST(Application, NotifyReportsAndSwallowsExceptions) {
    // Asserted first, because the exception is caught in this class's notify(); with a plain
    // QApplication it would not be reported this way.
    ASSERT_NE(dynamic_cast<Ko::GUI::Application*>(QCoreApplication::instance()), nullptr);
    Thrower thrower;
    QEvent event(QEvent::User);
    testing::internal::CaptureStderr();
    // sendEvent() hands back the result of notify(), so an event whose handler threw still counts
    // as handled.
    EXPECT_TRUE(QCoreApplication::sendEvent(&thrower, &event));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Ko::GUI::Application::notify():\n  Unhandled exception catched!\n  broken handler\n");

    // The loop goes on after a throwing handler.
    testing::internal::CaptureStderr();
    // Posted events must be on the heap, since the event queue takes ownership and deletes them.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // Ends the loop started below; without it exec() would not return.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // Ends the second capture and drops its text, as the wording was checked above.
    testing::internal::GetCapturedStderr();
    // One event sent directly and two posted, so the first throw in the loop did not keep the
    // second from being delivered.
    EXPECT_EQ(thrower.delivered, 3);
}
