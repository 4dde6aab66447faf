// The application context's help dialog, about box and window title,
// offscreen: the title through opening, changing and closing a trace, the
// help dialog's configuration entry over two starts, and the about box.
#include "support/PlyApp.h"

#include <koTest/QtApp.h>
#include <koUtil/Error.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using Ko::Tesu::AppContext;
using PlyTest::App;

namespace {

const std::string AppTitle = "Ko Tesu Trace View (Ko::TesuPly)";
// The marks stand before the file name, MarkA for changed annotations and MarkT for a changed
// trace, in that order when both apply. They are spelled as UTF-8 bytes, the encoding in which
// title() gives the window's title.
const std::string MarkA = "*\xE1\xB4\xAC";
const std::string MarkT = "*\xE1\xB5\x80";

std::string title(const AppContext& ctx) { return ctx.mainWindow.windowTitle().toStdString(); }

/// Ends the run of `app` and starts the next one over the same log and
/// configuration, as the program's next start would.
void restart(App& app) {
    // make_unique builds the new context before the assignment lets go of what ctx held, so the
    // old run has to be closed first. References to the old context must not be used after this.
    app.close();
    app.ctx = std::make_unique<AppContext>(KoTest::appArgc(), KoTest::appArgv(), "test-build", app.log, app.config,
                                           KO_BIN_DIR, std::string(), false);
    KoTest::qtApp();
}

/// The sample trace and its annotations as `name` in `dir`.
std::string copySampleWithAnnotations(const ScratchDir& dir, const std::string& name) {
    const std::string path = PlyTest::copySample(dir, name);
    // The player looks for annotations at the trace's path with ".a" added. A trace without them
    // brings up the load dialog, which would wait for an answer.
    std::filesystem::copy_file(PlyTest::samplePath() + ".a", path + ".a");
    return path;
}

/// The entry as a string, or nothing when it is missing.
std::optional<std::string> showHelpEntry(const Ko::Config& config) {
    try {
        return config.getString("app-settings", "show-help-dialog");
    } catch (const Ko::ErrorConfig&) {
        return std::nullopt;
    }
}

} // namespace

TEST(AppContextTitle, FollowsTheTraceItsChangesAndItsPath) {
    ScratchDir dir;
    const std::string path = copySampleWithAnnotations(dir, "run1.tesu.trace");
    App app;
    AppContext& ctx = *app.ctx;
    EXPECT_EQ(title(ctx), AppTitle);

    ctx.runCmd([&] { ctx.loadFile(path); });
    ASSERT_TRUE(ctx.simManager.get());
    // The title is checked from an unmarked start; an annotation flag already set by the load
    // would make the steps below meaningless.
    ASSERT_FALSE(ctx.isProjectModified.get());
    EXPECT_EQ(title(ctx), "run1.tesu.trace - " + AppTitle);
    ctx.isProjectModified.set(true);
    EXPECT_EQ(title(ctx), MarkA + "run1.tesu.trace - " + AppTitle);
    ctx.isTraceModified.set(true);
    EXPECT_EQ(title(ctx), MarkA + MarkT + "run1.tesu.trace - " + AppTitle);
    ctx.isProjectModified.set(false);
    EXPECT_EQ(title(ctx), MarkT + "run1.tesu.trace - " + AppTitle);
    // Both flags are down again before the trace is closed below. With one set, the close would
    // ask about unsaved changes in a modal box that nobody answers here.
    ctx.isTraceModified.set(false);

    // A trace open without a path.
    ctx.filePath.set(std::string());
    EXPECT_EQ(title(ctx), "Untitled - " + AppTitle);
    ctx.filePath.set(path);

    ctx.actCloseFile.trigger();
    EXPECT_FALSE(ctx.simManager.get());
    EXPECT_EQ(title(ctx), AppTitle);
    EXPECT_TRUE(app.errors.empty());
}

TEST(AppContextTitle, TheRecordedSamplesOpenWithoutAMarkOfChange) {
    // A user who only opens a sample and closes it again is asked nothing:
    // its annotation file already has the layout the player saves.
    for (const char* name : {"sample.tesu.trace", "sample-line.tesu.trace"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const std::string from = std::string(KO_BIN_DIR) + "/samples/" + name;
        const std::string path = (std::filesystem::path(dir.path()) / name).string();
        std::filesystem::copy_file(from, path);
        std::filesystem::copy_file(from + ".a", path + ".a");
        App app;
        AppContext& ctx = *app.ctx;
        ctx.runCmd([&] { ctx.loadFile(path); });
        ASSERT_TRUE(ctx.simManager.get());
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(app.errors.empty()) << app.errors.front();
        EXPECT_FALSE(ctx.isProjectModified.get());
        EXPECT_EQ(title(ctx), std::string(name) + " - " + AppTitle);
    }
}

TEST(AppContextTitle, TheSamePathAgainLeavesTheTitle) {
    App app;
    AppContext& ctx = *app.ctx;
    ctx.runCmd([&] { ctx.loadFile(PlyTest::samplePath()); });
    ASSERT_TRUE(ctx.simManager.get());
    // A title the context never writes shows whether it wrote one.
    ctx.mainWindow.setWindowTitle("untouched");
    ctx.filePath.set(PlyTest::samplePath());
    EXPECT_EQ(title(ctx), "untouched");
    // The file need not exist: the title takes the last part of the path, and setting filePath
    // loads nothing.
    ctx.filePath.set("/elsewhere/other.tesu.trace");
    EXPECT_EQ(title(ctx), "other.tesu.trace - " + AppTitle);
}

// Only an entry that reads as exactly zero hides the dialog. A missing, empty or malformed one
// counts as yes, so a damaged configuration still shows the help.
TEST(AppContextHelp, TheEntryDecidesWhetherItShowsAtStart) {
    struct Row {
        const char* what;
        std::optional<std::string> entry; // nothing: missing
        bool shown;
    };
    const std::vector<Row> rows = {
        {"missing", std::nullopt, true},
        {"zero", "0", false},
        {"one", "1", true},
        {"two", "2", true},
        {"negative", "-3", true},
        {"not a number", "abc", true},
        {"number and more", "1x", true},
        {"empty", std::string(), true},
    };
    App app;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Drops what the row before left, so that the row without an entry really starts with
        // none.
        app.config.clear();
        if (row.entry) app.config.set("app-settings", "show-help-dialog", *row.entry);
        restart(app);
        EXPECT_EQ(app.ctx->helpDialog.isVisible(), row.shown);
        EXPECT_EQ(app.ctx->chkShowHelp.isChecked(), row.shown);
        EXPECT_EQ(app.ctx->chkShowHelp.checkState(), row.shown ? Qt::Checked : Qt::Unchecked);
        // Showing the stored choice writes nothing.
        EXPECT_EQ(showHelpEntry(app.config), row.entry);
    }
}

// The entry is missing at first, so the box starts checked and the first click stores "0". After
// the restart it starts unchecked, and the second click stores "1".
TEST(AppContextHelp, ClearingAlwaysShowHidesItAtTheNextStartUntilHelp) {
    App app;
    ASSERT_TRUE(app.ctx->helpDialog.isVisible());
    app.ctx->chkShowHelp.click();
    EXPECT_EQ(showHelpEntry(app.config), "0");

    restart(app);
    // Taken only after the restart, which replaced the context; a reference from before it would
    // dangle.
    AppContext& ctx = *app.ctx;
    EXPECT_FALSE(ctx.helpDialog.isVisible());
    EXPECT_FALSE(ctx.chkShowHelp.isChecked());
    // Help opens the dialog whatever the entry says, and the check box goes on showing the stored
    // choice.
    ctx.actHelp.trigger();
    EXPECT_TRUE(ctx.helpDialog.isVisible());
    ctx.chkShowHelp.click();
    EXPECT_EQ(showHelpEntry(app.config), "1");
}

TEST(AppContextHelp, HelpRaisesTheOpenDialogAndCloseHidesIt) {
    App app;
    AppContext& ctx = *app.ctx;
    // Counts visible windows by their title instead of asking the one dialog, so a second window
    // opened by the Help command would be noticed.
    const auto helpWindows = [] {
        int n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == "Help dialog") ++n;
        return n;
    };
    ASSERT_TRUE(ctx.helpDialog.isVisible());
    ctx.actHelp.trigger();
    EXPECT_EQ(helpWindows(), 1);
    EXPECT_TRUE(ctx.helpDialog.isVisible());

    ctx.btnCloseHelp.click();
    EXPECT_FALSE(ctx.helpDialog.isVisible());
    EXPECT_EQ(helpWindows(), 0);
    // Closing it chose nothing.
    EXPECT_EQ(showHelpEntry(app.config), std::nullopt);
    ctx.actHelp.trigger();
    EXPECT_EQ(helpWindows(), 1);
}

// The grid's row 0 is empty and the table starts in row 1: entry 0, the heading, is in row 1 and
// entry 7 in row 8. Row 9 has no text. Column 0 belongs to the logo, column 1 to the actions and
// column 2 to the keys.
TEST(AppContextHelp, TheDialogListsTheViewsMouseActionsBesideTheLogo) {
    App app;
    AppContext& ctx = *app.ctx;
    EXPECT_EQ(ctx.helpDialog.parentWidget(), &ctx.mainWindow);
    EXPECT_TRUE(ctx.helpDialog.isWindow());
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"<u><b>Action</b></u>", "<u><b>Key</b></u>"},
        {"Orbit Around Object", "Right Mouse Button"},
        {"Orbit Zoom Out", "Mouse Wheel Down"},
        {"Orbit Zoom In", "Mouse Wheel Up"},
        {"Rotate View", "Right Mouse Button"},
        {"Translate View", "Ctrl + Right Mouse Button + Mouse Move"},
        {"Selection", "Left Mouse Button"},
        {"Zoom Orbit In/Out", "Shift + Right Mouse Button + Mouse Move"},
    };
    const auto labelAt = [&](int row, int column) -> QLabel* {
        QLayoutItem* item = ctx.helpGrid.itemAtPosition(row, column);
        // An empty cell has no layout item, and an item may hold another kind of widget; both give
        // null, which the callers assert on before use.
        return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = int(i) + 1;
        SCOPED_TRACE(row);
        QLabel* action = labelAt(row, 1);
        QLabel* key = labelAt(row, 2);
        ASSERT_TRUE(action && key);
        EXPECT_EQ(action->text().toStdString(), rows[i].first);
        EXPECT_EQ(key->text().toStdString(), rows[i].second);
        // Actions are aligned right and keys left, so that the two texts of a row meet at the
        // border between their columns.
        EXPECT_TRUE(ctx.helpGrid.itemAtPosition(row, 1)->alignment() & Qt::AlignRight);
        EXPECT_TRUE(ctx.helpGrid.itemAtPosition(row, 2)->alignment() & Qt::AlignLeft);
    }
    EXPECT_EQ(ctx.helpGrid.itemAtPosition(0, 1), nullptr);
    EXPECT_EQ(ctx.helpGrid.itemAtPosition(9, 1), nullptr);

    QLabel* logo = labelAt(1, 0);
    ASSERT_TRUE(logo);
    const int index = ctx.helpGrid.indexOf(logo);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    ctx.helpGrid.getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // The logo starts in row 1 and spans ten rows, two more than the eight of text, so it does not
    // stretch the text rows by itself.
    EXPECT_EQ(rowSpan, 10);
    EXPECT_EQ(columnSpan, 1);
    EXPECT_EQ(logo->pixmap(Qt::ReturnByValue).size(), QSize(256, 256));
}

TEST(AppContextHelp, TheLogoMayBeMissing) {
    // An empty folder is given in place of the one with the icons. The label still takes its grid
    // cell, only with a null pixmap, and the dialog opens as usual.
    ScratchDir noIcons;
    App app(std::string(), false, noIcons / "");
    QLayoutItem* item = app.ctx->helpGrid.itemAtPosition(1, 0);
    ASSERT_TRUE(item);
    auto* logo = qobject_cast<QLabel*>(item->widget());
    ASSERT_TRUE(logo);
    EXPECT_TRUE(logo->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(app.ctx->helpDialog.isVisible());
}

TEST(AppContextAbout, ShowsTitleBitsAndBuildText) {
    App app;
    AppContext& ctx = *app.ctx;
    std::string boxTitle, boxText;
    QWidget* boxParent = nullptr;
    // The about box is modal, so trigger() returns only once it is closed. The timer is set
    // beforehand and fires in the box's own event loop, where it copies what the checks need and
    // accepts the box.
    QTimer::singleShot(0, qApp, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        boxTitle = box->windowTitle().toStdString();
        boxText = box->text().toStdString();
        boxParent = box->parentWidget();
        box->accept();
    });
    ctx.actAbout.trigger();
    EXPECT_EQ(boxTitle, "About Ko::TesuPly");
    EXPECT_EQ(boxParent, &ctx.mainWindow);
    // The text is searched for its parts, so the markup and wording between them may change
    // without breaking the test.
    EXPECT_NE(boxText.find("<b>" + AppTitle + "</b>"), std::string::npos) << boxText;
    EXPECT_NE(boxText.find("( 64 Bit)"), std::string::npos) << boxText;
    EXPECT_NE(boxText.find("Build test-build"), std::string::npos) << boxText;
    EXPECT_NE(boxText.find("the koTesu developers"), std::string::npos) << boxText;
}
