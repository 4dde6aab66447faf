// Main window, dialogs, message boxes and splitters.
#include "platform/TitleBar.h"
#include "support/Modal.h"

#include <koGUI/Dialog.h>
#include <koGUI/MainWindow.h>
#include <koGUI/MsgBox.h>
#include <koGUI/Splitter.h>

#include <koUtil/Config.h>
#include <koUtil/Error.h>

#include <koTest/QtApp.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// The configuration read from an INI file with the given text.
void loadConfig(Ko::Config& config, const ScratchDir& dir, const std::string& text) {
    // The ASSERT macros need a function returning void, so the configuration is filled through a
    // reference instead of being returned.
    const std::string path = dir / "settings.ini";
    ASSERT_TRUE(KoTest::writeFile(path, text));
    KoTest::Sink sink;
    config.load(path, sink.errors, sink.progress);
    ASSERT_TRUE(sink.reported.empty());
}

class TestMainWindow : public Ko::GUI::MainWindow {
public:
    bool canExit = true;
    // Must be set before the window is closed, because both hooks write through it without a
    // check.
    std::vector<std::string>* events = nullptr;

protected:
    // Records the call before answering, so a refused close still shows up in the events.
    bool onCanExit() override {
        events->push_back("onCanExit");
        return canExit;
    }
    void onExit() override { events->push_back("onExit"); }
};

} // namespace

TEST(MainWindow, LoadIniEntries) {
    KoTest::qtApp();
    // The offscreen screen is 800 x 600: these rectangles fit it.
    const QRect before(10, 20, 300, 200);
    // The numbers are x, y, width, height and an optional window state, where 2 is
    // Qt::WindowMaximized. They are read in C notation: 0x64 is 100 and 050 is octal 40. A
    // rectangle that sticks out is moved, not shrunk: 700;500;400;300 would end at 1100 x 800, so
    // it goes to 800 - 400 = 400 and 600 - 300 = 300. Entries with too few numbers or stray
    // characters are refused as a whole.
    const struct {
        const char* entry; // null: no entry
        bool result;
        QRect rect;
        bool maximized;
    } cases[] = {
        {"100;50;400;300", true, {100, 50, 400, 300}, false},
        {"100;50;400;300;2", true, {100, 50, 400, 300}, true},
        {"0x64;050;400;300", true, {100, 40, 400, 300}, false},
        {"700;500;400;300", true, {400, 300, 400, 300}, false},
        {"100;50;800;600", true, {0, 0, 800, 600}, false},
        {"100;50;400", false, before, false},
        {nullptr, false, before, false},
        {"a;50;400;300", false, before, false},
        {"100;50;400;300x", false, before, false},
        // Applied as stored; Qt bounds the size by the minimum size itself.
        {"100;50;0;300", true, {100, 50, 0, 300}, false},
        // ... but never out of sight: the place is fitted as well.
        {"-2147483648;-2147483648;-5;-5", true, {0, 0, 0, 0}, false},
        {"-100000;100;0;300", true, {0, 100, 0, 300}, false},
        {"100;100000;400;0", true, {100, 599, 400, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry ? c.entry : "(missing)");
        // Directory, configuration and window are new for each row, so nothing carries over from
        // the row before.
        ScratchDir dir;
        Ko::Config config;
        loadConfig(config, dir, std::string("[player]\n") + (c.entry ? std::string("geometry=") + c.entry + "\n" : ""));
        Ko::GUI::MainWindow window;
        // A known starting rectangle makes it visible that a refused entry leaves the window where
        // it was.
        window.setGeometry(before);
        EXPECT_EQ(window.loadIni(config, "player", "geometry"), c.result);
        EXPECT_EQ(window.geometry(), c.rect);
        EXPECT_EQ(window.isMaximized(), c.maximized);
    }
}

TEST(MainWindow, StoreIniThroughFile) {
    KoTest::qtApp();
    ScratchDir dir;
    const std::string path = dir / "settings.ini";
    {
        Ko::GUI::MainWindow window;
        // Set before maximising, since this is the rectangle that must survive in the stored
        // entry.
        window.setGeometry(120, 80, 300, 200);
        window.show();
        window.setWindowState(Qt::WindowMaximized);
        ASSERT_TRUE(window.isMaximized());
        Ko::Config config;
        ASSERT_TRUE(window.storeIni(config, "player", "geometry"));
        const std::vector<int> values = config.getInts("player", "geometry");
        ASSERT_EQ(values.size(), 5u);
        // The restored rectangle, with the maximised bit.
        EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 4), (std::vector<int>{120, 80, 300, 200}));
        // The state is a set of flags and other bits may be set too, so the bit is tested instead
        // of comparing the number.
        EXPECT_TRUE(values[4] & Qt::WindowMaximized);
        KoTest::Sink sink;
        config.save(path, sink.errors, sink.progress);
        ASSERT_TRUE(sink.reported.empty());
    }
    // The search text stops after the fourth number because the state that follows is not fixed.
    EXPECT_NE(KoTest::readFile(path).find("geometry=120;80;300;200;"), std::string::npos);
    // A second configuration, read back from the file, so that the values really pass through the
    // text form.
    Ko::Config config;
    KoTest::Sink sink;
    config.load(path, sink.errors, sink.progress);
    Ko::GUI::MainWindow restored;
    ASSERT_TRUE(restored.loadIni(config, "player", "geometry"));
    EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
    // geometry() may describe the maximised window; normalGeometry() is the rectangle it returns
    // to.
    EXPECT_EQ(restored.normalGeometry(), QRect(120, 80, 300, 200));
}

TEST(MainWindow, CloseRunsHooksAndSignalsInOrder) {
    KoTest::qtApp();
    // The step that refuses the close: none, the onCanExit hook, or a sigClose handler that
    // throws.
    enum Veto { None, CanExitFalse, SigCloseThrows };
    const struct {
        Veto veto;
        bool closed;
        std::vector<std::string> events;
    } cases[] = {
        {None, true, {"onCanExit", "sigClose", "onExit", "sigExit"}},
        {CanExitFalse, false, {"onCanExit"}},
        {SigCloseThrows, false, {"onCanExit", "sigClose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.veto);
        std::vector<std::string> events;
        TestMainWindow window;
        window.events = &events;
        window.canExit = c.veto != CanExitFalse;
        window.sigClose.connect([&](const Ko::SigVoidData&) {
            events.push_back("sigClose");
            // The exception is the handler's way to veto: close() must return false and the window
            // stay visible.
            if (c.veto == SigCloseThrows) throw Ko::Error("not now");
        });
        window.sigExit.connect([&](const Ko::SigVoidData&) { events.push_back("sigExit"); });
        window.show();
        EXPECT_EQ(window.close(), c.closed);
        EXPECT_EQ(window.isVisible(), !c.closed);
        EXPECT_EQ(events, c.events);
    }
}

TEST(MainWindow, SigChangeOnChangeEvents) {
    KoTest::qtApp();
    Ko::GUI::MainWindow window;
    EXPECT_TRUE(window.testAttribute(Qt::WA_AlwaysShowToolTips));
    EXPECT_EQ(window.focusPolicy(), Qt::StrongFocus);
    int changes = 0;
    // Throws on every call. The exception must not leave the window's event handling, and the
    // handler must stay connected, or the second change would not be counted.
    window.sigChange.connect([&](const Ko::SigVoidData&) {
        ++changes;
        throw Ko::Error("swallowed");
    });
    window.setWindowTitle(QStringLiteral("koTesu"));
    EXPECT_EQ(changes, 1);
    window.setEnabled(false);
    EXPECT_EQ(changes, 2);
}

TEST(Dialog, StoresGeometryOnlyOnceShown) {
    KoTest::qtApp();
    ScratchDir dir;
    Ko::Config config;
    loadConfig(config, dir, "[dialog]\ngeometry=30;40;200;100\n");
    Ko::GUI::Dialog dialog;
    ASSERT_TRUE(dialog.loadIni(config, "dialog", "geometry"));
    EXPECT_EQ(dialog.geometry(), QRect(30, 40, 200, 100));
    // Moves the dialog away from the loaded place, so that a store made too early would show as
    // 50;60 in the configuration.
    dialog.setGeometry(50, 60, 200, 100);
    // Neither loading nor setting a rectangle counts as having a geometry; only showing the dialog
    // does.
    EXPECT_FALSE(dialog.hasGeometry());
    EXPECT_FALSE(dialog.storeIni(config, "dialog", "geometry"));
    EXPECT_EQ(config.getInts("dialog", "geometry"), (std::vector<int>{30, 40, 200, 100}));

    dialog.show();
    EXPECT_TRUE(dialog.hasGeometry());
    EXPECT_TRUE(dialog.storeIni(config, "dialog", "geometry"));
    const std::vector<int> values = config.getInts("dialog", "geometry");
    // The loaded entry had four numbers; the stored one has the window state as a fifth.
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 4), (std::vector<int>{50, 60, 200, 100}));
}

TEST(Dialog, StoreIniAlwaysStoresANeverShownDialog) {
    KoTest::qtApp();
    ScratchDir dir;
    Ko::Config config;
    loadConfig(config, dir, "[dialog]\ngeometry=30;40;200;100\n");
    Ko::GUI::Dialog dialog;
    ASSERT_TRUE(dialog.loadIni(config, "dialog", "geometry"));
    ASSERT_FALSE(dialog.hasGeometry());
    // What was restored goes back, and a section without an entry gets one.
    EXPECT_TRUE(dialog.storeIniAlways(config, "dialog", "geometry"));
    EXPECT_TRUE(dialog.storeIniAlways(config, "other", "geometry"));
    // Both sections must hold the loaded rectangle: the existing entry is rewritten with five
    // numbers and the absent one is created.
    for (const char* section : {"dialog", "other"}) {
        const std::vector<int> values = config.getInts(section, "geometry");
        ASSERT_EQ(values.size(), 5u) << section;
        EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 4), (std::vector<int>{30, 40, 200, 100}))
            << section;
    }
    EXPECT_FALSE(dialog.isVisible());
}

TEST(Dialog, TitleBarFollowsStyleSheet) {
    KoTest::qtApp();
    std::vector<bool> dark;
    // The recorder refers to the local vector, so it has to be removed before the vector goes out
    // of scope.
    Ko::GUI::detail::setTitleBarRecorder([&](QWidget*, bool d) { dark.push_back(d); });
    // Set before the dialog exists, so that its first showing already finds the dark background.
    qApp->setStyleSheet(QStringLiteral("QDialog { background: black; }"));
    {
        Ko::GUI::Dialog dialog;
        EXPECT_TRUE(dialog.testAttribute(Qt::WA_AlwaysShowToolTips));
        dialog.resize(200, 120);
        dialog.show();
        // Showing must record exactly one call. After the later style changes only the last entry
        // is checked, which leaves open how many calls a refresh makes.
        ASSERT_EQ(dark, std::vector<bool>{true});
        qApp->setStyleSheet(QString());
        ASSERT_FALSE(dark.empty());
        EXPECT_FALSE(dark.back());
        qApp->setStyleSheet(QStringLiteral("QDialog { background: black; }"));
        EXPECT_TRUE(dark.back());
        // The refresh after a style change ends at the former size.
        EXPECT_EQ(dialog.size(), QSize(200, 120));
    }
    // The style sheet belongs to the application and would otherwise reach the tests that follow.
    // The dialog is already gone here.
    qApp->setStyleSheet(QString());
    Ko::GUI::detail::setTitleBarRecorder(nullptr);
}

TEST(MsgBox, StaticsAnsweredByTimer) {
    KoTest::qtApp();
    std::vector<bool> dark;
    Ko::GUI::detail::setTitleBarRecorder([&](QWidget*, bool d) { dark.push_back(d); });
    using Box = QMessageBox;
    // Each row names the button the box should offer as default and the one to press. They differ
    // in the question and warning rows, so a function returning its default instead of the pressed
    // button would be caught. about returns nothing, so its row supplies Ok itself.
    const struct {
        const char* name;
        std::function<int()> run;
        Box::Icon icon;
        Box::StandardButton defaultButton, press;
    } cases[] = {
        {"information", [] { return Ko::GUI::MsgBox::information(nullptr, "T", "text", Box::Ok, Box::NoButton); },
         Box::Information, Box::NoButton, Box::Ok},
        {"question",
         [] { return Ko::GUI::MsgBox::question(nullptr, "T", "text", Box::Yes | Box::No | Box::Cancel, Box::No); },
         Box::Question, Box::No, Box::Cancel},
        {"warning", [] { return Ko::GUI::MsgBox::warning(nullptr, "T", "text", Box::Ok | Box::Abort, Box::Ok); },
         Box::Warning, Box::Ok, Box::Abort},
        {"critical", [] { return Ko::GUI::MsgBox::critical(nullptr, "T", "text", Box::Retry, Box::Retry); },
         Box::Critical, Box::Retry, Box::Retry},
        {"about",
         [] {
             Ko::GUI::MsgBox::about(nullptr, "T", "text");
             return int(Box::Ok);
         },
         Box::NoIcon, Box::NoButton, Box::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Arranged before c.run(), which blocks until the box is closed. Capturing by reference is
        // fine because the answer comes while the row is still in use.
        KoGUITest::answerModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "T");
            EXPECT_EQ(box->text(), "text");
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_TRUE(box->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
            // NoButton means that no default was asked for, and the box must then report none.
            if (c.defaultButton == Box::NoButton)
                EXPECT_EQ(box->defaultButton(), nullptr);
            else
                EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(c.defaultButton));
            box->button(c.press)->click();
        });
        EXPECT_EQ(c.run(), c.press);
    }
    // One entry per row, each light because no style sheet is set.
    EXPECT_EQ(dark, std::vector<bool>(5, false));

    // The class itself themes its title bar when shown.
    dark.clear();
    qApp->setStyleSheet(QStringLiteral("QMessageBox { background: black; }"));
    Ko::GUI::MsgBox box(QMessageBox::Warning, "T", "text", QMessageBox::Ok);
    box.show();
    EXPECT_EQ(dark, std::vector<bool>{true});
    qApp->setStyleSheet(QString());
    // The box is still alive here, but the recorder must go first in any case: it writes to the
    // local vector.
    Ko::GUI::detail::setTitleBarRecorder(nullptr);
}

namespace {

// A shown splitter of three children whose sizes add up to 400 pixels.
struct SplitterFixture {
    Ko::GUI::Splitter splitter{Qt::Horizontal};
    QWidget* child[3];
    SplitterFixture() {
        for (QWidget*& w : child) {
            // addWidget makes the splitter the parent and thereby the owner, so the fixture keeps
            // plain pointers and deletes nothing.
            w = new QWidget;
            splitter.addWidget(w);
        }
        splitter.setHandleWidth(4);
        // Two handles of 4 pixels lie between three children: 408 in all leaves 400 for the
        // children.
        splitter.resize(400 + 2 * 4, 50);
        splitter.show();
    }
    int pixels() const {
        int sum = 0;
        for (int s : splitter.sizes()) sum += s;
        return sum;
    }
    // Paints the splitter (grab paints also before the window is exposed).
    QList<int> paint() {
        // Relative sizes are applied by the paint and not by the call that sets them, so the sizes
        // are read after a forced paint.
        splitter.grab();
        return splitter.sizes();
    }
};

} // namespace

TEST(Splitter, RelativeSizes) {
    KoTest::qtApp();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each weight counts by its absolute value, as a share of the pixels of the children it
    // covers. 1:1:2 divides 400 by 4, giving 100, 100 and 200. With only {1, 3} the third child
    // keeps its 200 and the first two share the other 200 as 50 and 150.
    const struct {
        const char* name;
        std::vector<double> divs;
        QList<int> sizes;
    } cases[] = {
        {"1:1:2", {1, 1, 2}, {100, 100, 200}},
        {"negatives", {-1, 1, -2}, {100, 100, 200}},
        {"fewer values", {1, 3}, {50, 150, 200}},
        {"NaN weighs nothing", {nan, 1, 1}, {0, 200, 200}},
        {"infinity weighs nothing", {1, inf, 1}, {200, 0, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SplitterFixture f;
        // This row depends on the sizes it starts from, so they are fixed first. A list of ints
        // selects QSplitter's own absolute sizes, a vector of doubles the relative ones.
        if (c.name == std::string("fewer values")) f.splitter.setSizes(QList<int>{100, 100, 200});
        ASSERT_EQ(f.pixels(), 400);
        f.splitter.setSizes(c.divs);
        EXPECT_EQ(f.paint(), c.sizes);
    }
}

TEST(Splitter, HiddenChildKeepsItsSize) {
    KoTest::qtApp();
    SplitterFixture f;
    f.child[1]->hide();
    // Lets the splitter lay itself out again without the hidden child before its sizes are noted.
    QCoreApplication::sendPostedEvents();
    const QList<int> before = f.splitter.sizes();
    const int visible = before[0] + before[2];
    ASSERT_GT(visible, 0);
    // The hidden child's weight drops out, which leaves 1:2. With 404 visible pixels, for example,
    // the first would get 134 and the third 270.
    f.splitter.setSizes(std::vector<double>{1, 1, 2});
    // The first takes the truncated third of the visible pixels, the third
    // the rest.
    EXPECT_EQ(f.paint(), (QList<int>{visible / 3, before[1], visible - visible / 3}));
}

TEST(Splitter, PendingWhileNothingIsVisible) {
    KoTest::qtApp();
    SplitterFixture f;
    for (QWidget* w : f.child) w->hide();
    f.splitter.setSizes(std::vector<double>{1, 1, 2});
    // With no visible child there is nothing to divide, so this paint must keep the weights for a
    // later one.
    f.paint();
    for (QWidget* w : f.child) w->show();
    // Absolute sizes do not cancel the waiting weights: the next paint still turns 200, 100, 100
    // into 100, 100, 200.
    f.splitter.setSizes(QList<int>{200, 100, 100});
    EXPECT_EQ(f.paint(), (QList<int>{100, 100, 200}));
}

TEST(Splitter, ZeroWeightsDropTheValues) {
    KoTest::qtApp();
    SplitterFixture f;
    f.splitter.setSizes(QList<int>{200, 100, 100});
    // The weights add up to 0 and give no shares, so the paint leaves the sizes alone.
    f.splitter.setSizes(std::vector<double>{0, 0, 0});
    EXPECT_EQ(f.paint(), (QList<int>{200, 100, 100}));
    // Spent: a later paint applies nothing.
    f.splitter.setSizes(QList<int>{100, 200, 100});
    EXPECT_EQ(f.paint(), (QList<int>{100, 200, 100}));
    // A new call replaces values never applied.
    std::vector<double> divs{1, 1, 1};
    // Applied, this would give 300, 0 and 100; the next call comes before any paint and replaces
    // it.
    f.splitter.setSizes(std::vector<double>{3, 0, 1});
    f.splitter.setSizes(divs);
    // 400 / 3 is truncated to 133, and the last child takes the remaining 134.
    EXPECT_EQ(f.paint(), (QList<int>{133, 133, 134}));
}
