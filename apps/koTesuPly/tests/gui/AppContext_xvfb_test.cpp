// The application context on a real X server (its 3-D view needs GL): the
// window's first state, the command runner, the command availability and
// loading traces with the load dialog answered by the test.
#include "../core/support/PlyTraces.h"
#include "support/PlyApp.h"

#include <koTesuTrace/Track.h>
#include <koUtil/Error.h>
#include <koUtil/String.h>

#include <gtest/gtest-spi.h>

#include <fstream>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMessageBox>

#include <optional>
#include <stdexcept>
#include <utility>

using Ko::Tesu::AppContext;
using Ko::Tesu::PlyReadManager;
using PlyTest::App;

namespace {

constexpr int Retry = QDialogButtonBox::Retry;
constexpr int Ignore = QDialogButtonBox::Ignore;

std::vector<std::string> trackNames(const Ko::Tesu::Trace::Kest::Project& project) {
    std::vector<std::string> names;
    for (const auto& element : project.tracks.get())
        if (Ko::PtrT<Ko::Tesu::Trace::Kest::Track> track = element) names.push_back(track->name.get());
    return names;
}

bool idle(const AppContext& ctx) {
    return ctx.simManager.get() && ctx.simManager.get()->simState.get() == PlyReadManager::State::Idle;
}

} // namespace

TEST(AppContext, StartsEmptyWithTheWindowShown) {
    App app;
    AppContext& ctx = *app.ctx;
    EXPECT_TRUE(ctx.mainWindow.isVisible());
    EXPECT_FALSE(ctx.simManager.get());
    EXPECT_FALSE(ctx.project.get());
    EXPECT_EQ(ctx.filePath.get(), "");
    EXPECT_TRUE(ctx.actOpenFile.isEnabled());
    for (Ko::GUI::Action* action : {&ctx.actSaveFile, &ctx.actSaveFileAs, &ctx.actCloseFile, &ctx.actStart,
                                    &ctx.actStep, &ctx.actPause, &ctx.actEdit, &ctx.actDelete})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(ctx.toolBar.parentWidget(), &ctx.centralWidget);
    EXPECT_FALSE(ctx.timeSlider.hasTracking());
    EXPECT_TRUE(ctx.timer.isActive());
    EXPECT_EQ(ctx.timer.interval(), 50);
    EXPECT_FALSE(ctx.errorBox.isVisible());
    EXPECT_FALSE(ctx.lblSelInfo.isVisible());
}

TEST(AppContext, IconsComeFromTheAppDataDir) {
    App app;
    EXPECT_FALSE(app.ctx->actOpenFile.icon().pixmap(16, 16).isNull());
}

TEST(AppContext, IconsMayBeMissing) {
    ScratchDir noIcons;
    App app(std::string(), false, noIcons / "");
    EXPECT_TRUE(app.ctx->actOpenFile.icon().pixmap(16, 16).isNull());
    EXPECT_TRUE(app.ctx->mainWindow.isVisible());
}

TEST(AppContext, QuitStoresTheGeometries) {
    App app;
    app.ctx->runCmd([&] { app.ctx->loadFile(PlyTest::samplePath()); });
    ASSERT_TRUE(app.ctx->simManager.get());
    app.close();
    for (const char* section : {"app-settings", "progress-dlg-load"})
        EXPECT_GE(app.config.getStrings(section, "geometry").size(), 4u) << section;
    // Dialogs never shown in the run keep what the file had.
    EXPECT_THROW(app.config.getStrings("progress-dlg-save", "geometry"), Ko::ErrorConfig);
}

TEST(AppContext, RunCmdReportsEveryKindOfError) {
    struct Row {
        const char* name;
        std::function<void()> cmd;
        std::string shown; // empty: nothing shown
    };
    const std::vector<Row> rows = {
        {"abort", [] { throw Ko::Abort(); }, ""},
        {"ko error", [] { throw Ko::Error("broken cell"); }, "broken cell"},
        {"file error", [] { throw Ko::ErrorOpenFile("/x/y"); }, "Cannot open file '/x/y'!"},
        {"std exception", [] { throw std::runtime_error("runtime trouble"); }, "runtime trouble"},
        {"anything", [] { throw 42; }, "Unspecific system error!"},
        {"nothing", [] {}, ""},
    };
    App app;
    for (const Row& row : rows) {
        app.ctx->errorBox.hide();
        app.errors.clear();
        app.ctx->runCmd(row.cmd);
        EXPECT_EQ(app.ctx->errorBox.isVisible(), !row.shown.empty()) << row.name;
        if (row.shown.empty()) {
            EXPECT_TRUE(app.errors.empty()) << row.name;
            continue;
        }
        EXPECT_EQ(app.ctx->errorBox.text().toStdString(), row.shown) << row.name;
        EXPECT_EQ(app.errors, std::vector<std::string>{row.shown}) << row.name;
    }
}

TEST(AppContext, ASecondErrorReplacesTheText) {
    App app;
    app.ctx->showError("first", false);
    app.ctx->showError("second", false);
    EXPECT_TRUE(app.ctx->errorBox.isVisible());
    EXPECT_EQ(app.ctx->errorBox.text().toStdString(), "second");
    EXPECT_EQ(app.errors, (std::vector<std::string>{"first", "second"}));
}

TEST(AppContext, CommandsFollowPlaybackAndSaving) {
    App app;
    AppContext& ctx = *app.ctx;
    ctx.runCmd([&] { ctx.loadFile(PlyTest::samplePath()); });
    ASSERT_TRUE(ctx.simManager.get());
    ASSERT_TRUE(PlyTest::spinUntil([&] { return idle(ctx); }));
    EXPECT_FALSE(ctx.isProjectModified.get());
    EXPECT_TRUE(ctx.actStart.isEnabled());
    EXPECT_TRUE(ctx.actStep.isEnabled());
    EXPECT_FALSE(ctx.actPause.isEnabled());
    EXPECT_FALSE(ctx.actSaveFile.isEnabled());
    EXPECT_TRUE(ctx.actSaveFileAs.isEnabled());
    EXPECT_TRUE(ctx.actCloseFile.isEnabled());

    ctx.actStart.trigger();
    ASSERT_TRUE(PlyTest::spinUntilRunning(ctx));
    EXPECT_FALSE(ctx.actStart.isEnabled());
    EXPECT_FALSE(ctx.actStep.isEnabled());
    EXPECT_TRUE(ctx.actPause.isEnabled());
    ctx.actPause.trigger();
    ASSERT_TRUE(PlyTest::spinUntil([&] { return idle(ctx); }));
    EXPECT_TRUE(ctx.actStart.isEnabled());

    ctx.isProjectModified.set(true);
    EXPECT_TRUE(ctx.actSaveFile.isEnabled());
    ctx.isSaving.set(true);
    for (Ko::GUI::Action* action : {&ctx.actOpenFile, &ctx.actSaveFile, &ctx.actSaveFileAs, &ctx.actCloseFile})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    ctx.isSaving.set(false);
    EXPECT_TRUE(ctx.actOpenFile.isEnabled());

    // The close asks about the changed annotations: Discard.
    QTimer::singleShot(0, &ctx.mainWindow, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Discard)->click();
    });
    ctx.actCloseFile.trigger();
    EXPECT_FALSE(ctx.simManager.get());
    EXPECT_FALSE(ctx.project.get());
    EXPECT_FALSE(ctx.isProjectModified.get());
    EXPECT_FALSE(ctx.actStart.isEnabled());
    EXPECT_EQ(ctx.lblTimeMax.text(), "");
}

TEST(AppContext, PlaybackClicksFasterThanATickAreEachTaken) {
    // Clicks on the buttons with no other event between them: the reader has not
    // yet taken the last command up, and no tick showed its state.
    struct Case {
        const char* name;
        bool fromPlaying;   // played and seen running before the clicks
        const char* clicks; // S Start, P Pause, T Step, X the other track
        bool endsPlaying;
    };
    const Case cases[] = {
        {"Start, Pause", false, "SP", false},
        {"Start, Pause, Start", false, "SPS", true},
        {"Start, Pause, Step", false, "SPT", false},
        {"playing: Pause, Start", true, "PS", true},
        {"playing: Pause, Start, Pause", true, "PSP", false},
        {"playing: Pause, Step", true, "PT", false},
        {"playing: other track, Start", true, "XS", true},
        {"playing: other track, Start, Pause", true, "XSP", false},
        {"Start, other track, Start", false, "SXS", true},
    };
    App app;
    AppContext& ctx = *app.ctx;
    ctx.runCmd([&] { ctx.loadFile(PlyTest::samplePath()); });
    const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get();
    ASSERT_TRUE(manager);
    const auto settled = [&] { return idle(ctx) && manager->command.load() == PlyReadManager::Command::None; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PlyTest::spinUntil(settled));
        if (c.fromPlaying) {
            ctx.actStart.trigger();
            ASSERT_TRUE(PlyTest::spinUntilRunning(ctx));
        }
        for (const char* click = c.clicks; *click != 0; ++click) {
            if (*click == 'X') {
                // What the track box writes.
                manager->simTrack.set(1 - manager->simTrack.get());
                continue;
            }
            QAction& action = *click == 'S' ? ctx.actStart : *click == 'P' ? ctx.actPause : ctx.actStep;
            // The button, which ignores the click while its action is disabled.
            QWidget* button = ctx.toolBar.widgetForAction(&action);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_EQ(manager->standingCommand() == PlyReadManager::Command::Play, c.endsPlaying);
        if (c.endsPlaying) {
            EXPECT_TRUE(PlyTest::spinUntilRunning(ctx));
            EXPECT_TRUE(ctx.actPause.isEnabled());
        } else {
            ASSERT_TRUE(PlyTest::spinUntil(settled));
            EXPECT_LT(manager->simTime.get(), manager->timeEnd.get());
            EXPECT_TRUE(ctx.actStart.isEnabled());
            EXPECT_FALSE(ctx.actPause.isEnabled());
        }
        // The next case starts paused at the start of the track.
        ctx.actPause.trigger();
        ASSERT_TRUE(PlyTest::spinUntil(settled));
        manager->simTime.set(manager->timeBegin.get());
    }
}

TEST(AppContext, LoadingBindsTheWidgets) {
    App app;
    AppContext& ctx = *app.ctx;
    ctx.runCmd([&] { ctx.loadFile(PlyTest::samplePath()); });
    const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get();
    ASSERT_TRUE(manager);
    EXPECT_EQ(ctx.filePath.get(), PlyTest::samplePath());
    EXPECT_EQ(ctx.config.getString("app-settings", "file-path"), PlyTest::samplePath());
    EXPECT_TRUE(ctx.view3d.sim.get());
    EXPECT_EQ(ctx.timeSlider.getPropValue(), &manager->simTime);
    EXPECT_EQ(ctx.lblTimeMin.text().toStdString(), Ko::doubleToStr(manager->timeBegin.get(), 3));
    EXPECT_EQ(ctx.lblTimeMax.text().toStdString(), Ko::doubleToStr(manager->timeEnd.get(), 3));
    EXPECT_EQ(ctx.trackComboBox.count(), 2);
    EXPECT_FALSE(ctx.loadDialog.isVisible());
    EXPECT_TRUE(app.errors.empty());
}

TEST(AppContext, TheFirstFrameIsShownWhenTheLoadReturns) {
    App app;
    AppContext& ctx = *app.ctx;
    // No tick comes in between: what the view holds is the load's own doing.
    ctx.timer.stop();
    ctx.runCmd([&] { ctx.loadFile(PlyTest::samplePath()); });
    const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get();
    ASSERT_TRUE(manager);
    // The first frame's zoom to fit ran, and the view's image holds the
    // cell of that frame.
    EXPECT_FALSE(ctx.firstUpdateConn.isConnected());
    EXPECT_NE(std::as_const(manager->projectImg).getBodies().getNum(), 0u);
    EXPECT_TRUE(app.errors.empty());
}

namespace {

/// Counts the paint events of the widgets it watches, and keeps the count
/// at the moment a further widget hid.
class PaintCount : public QObject {
public:
    PaintCount(std::initializer_list<QWidget*> painted, QWidget& hiding) {
        for (QWidget* widget : painted) widget->installEventFilter(this);
        hiding_ = &hiding;
        hiding.installEventFilter(this);
    }
    int count = 0;
    int atHide = -1;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == hiding_) {
            if (event->type() == QEvent::Hide) atHide = count;
        } else if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }

private:
    QObject* hiding_ = nullptr;
};

} // namespace

TEST(AppContext, ALoadPaintsTheWindowOnceItHasEnded) {
    // Each step of a load that ends lets Qt process its events; what the
    // load gave the window paints once the load has ended, however it ended.
    ScratchDir dir;
    const std::string bad = dir / "bad.tesu.trace";
    std::ofstream(bad) << "not a trace at all";
    struct Case {
        const char* name;
        std::string path;
        std::vector<int> answers;
        bool loaded;
    };
    for (const Case& c :
         {Case{"the sample", PlyTest::samplePath(), {}, true}, Case{"an unreadable trace", bad, {Ignore}, false}}) {
        SCOPED_TRACE(c.name);
        App app;
        AppContext& ctx = *app.ctx;
        PlyTest::ModalAnswers answers(ctx.loadDialog, c.answers);
        PaintCount paints({&ctx.lblTimeMax, ctx.treeView.viewport()}, ctx.loadDialog);
        // The window's first paint is over.
        ASSERT_TRUE(PlyTest::spinUntil([&] { return paints.count >= 2; }));
        int atEnd = -1;
        ctx.runCmd([&] {
            ctx.loadFile(c.path);
            atEnd = paints.count;
        });
        EXPECT_EQ(answers.given(), c.answers.size());
        EXPECT_EQ(bool(ctx.simManager.get()), c.loaded);
        ASSERT_GE(paints.atHide, 0);
        EXPECT_EQ(atEnd, paints.atHide);
        EXPECT_TRUE(ctx.mainWindow.updatesEnabled());
        EXPECT_TRUE(ctx.view3d.updatesEnabled());
        ASSERT_TRUE(PlyTest::spinUntil([&] { return paints.count >= atEnd + 2; }));
    }
}

TEST(AppContext, MissingAnnotationsWarnAndIgnoreMakesTracks) {
    ScratchDir dir;
    const std::string path = PlyTest::copySample(dir, "copy.tesu.trace");
    App app;
    AppContext& ctx = *app.ctx;
    std::string shownWarning;
    PlyTest::ModalAnswers answers(ctx.loadDialog, {Ignore}, [&] {
        for (const auto& msg : ctx.loadDialog.getLogMsgs()) shownWarning += msg->text;
    });
    ctx.runCmd([&] { ctx.loadFile(path); });
    EXPECT_EQ(answers.given(), 1u);
    EXPECT_EQ(shownWarning, "Cannot open file '" + path + ".a'!");
    ASSERT_TRUE(ctx.simManager.get());
    ASSERT_TRUE(ctx.project.get());
    EXPECT_EQ(trackNames(*ctx.project.get()), (std::vector<std::string>{"Track 1", "Track 2"}));
    EXPECT_TRUE(ctx.isProjectModified.get());
    EXPECT_TRUE(ctx.actSaveFile.isEnabled());
}

// The warning of a missing annotation file waits for the user's answer: a
// test that gives none, with nothing to answer dialogs or with a Modals
// that has no step for it, fails at once, naming what the dialog showed,
// and goes on, instead of waiting for the timeout of the whole run.
TEST(AppContext, ADialogThatNoTestAnswersFailsTheTestInsteadOfHanging) {
    ScratchDir dir;
    const std::string path = PlyTest::copySample(dir, "copy.tesu.trace");
    for (const bool noting : {false, true}) {
        SCOPED_TRACE(noting ? "a Modals without a step" : "nothing to answer");
        App app;
        AppContext& ctx = *app.ctx;
        std::optional<PlyTest::Modals> modals;
        if (noting) modals.emplace();
        EXPECT_NONFATAL_FAILURE(ctx.runCmd([&] { ctx.loadFile(path); }), "Cannot open file '" + path + ".a'!");
        EXPECT_FALSE(QApplication::activeModalWidget());
        EXPECT_TRUE(ctx.simManager.get());
        if (noting) {
            EXPECT_EQ(modals->seen, std::vector<std::string>{"Load Trace File"});
        }
    }
}

TEST(AppContext, AnAnnotationFileThatDoesNotLoadIgnoredMakesTracks) {
    // Edited by hand: the file's error stands in the dialog, and the trace
    // opens with one track per trace track to choose from, as without a file.
    const std::string whole =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TesuTraceProject id=\"1\"><tracks>"
        "<TesuTraceTrack id=\"2\"><name>kept</name><index>0</index></TesuTraceTrack>";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"cut", whole},
        {"no XML", "kept: track 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string path = PlyTest::copySample(dir, "copy.tesu.trace");
        std::ofstream(path + ".a") << c.text;
        App app;
        AppContext& ctx = *app.ctx;
        std::string shown;
        PlyTest::ModalAnswers answers(ctx.loadDialog, {Ignore}, [&] {
            for (const auto& msg : ctx.loadDialog.getLogMsgs())
                if (msg->level <= Ko::LogLevelError) shown += msg->text;
        });
        ctx.runCmd([&] { ctx.loadFile(path); });
        EXPECT_EQ(answers.given(), 1u);
        EXPECT_NE(shown.find(path + ".a"), std::string::npos) << shown;
        ASSERT_TRUE(ctx.simManager.get());
        ASSERT_TRUE(ctx.project.get());
        EXPECT_EQ(trackNames(*ctx.project.get()), (std::vector<std::string>{"Track 1", "Track 2"}));
        EXPECT_EQ(ctx.trackComboBox.count(), 2);
        EXPECT_TRUE(ctx.isProjectModified.get());
        EXPECT_TRUE(app.errors.empty()) << app.errors.front();
    }
}

TEST(AppContext, RetryReleasesTheHalfMadeManagerFirst) {
    ScratchDir dir;
    const std::string path = PlyTest::copySample(dir, "copy.tesu.trace");
    App app;
    std::vector<std::size_t> threads;
    PlyTest::ModalAnswers answers(app.ctx->loadDialog, {Retry, Ignore},
                                  [&] { threads.push_back(PlyTest::threadCount()); });
    app.ctx->runCmd([&] { app.ctx->loadFile(path); });
    ASSERT_EQ(threads.size(), 2u);
    // Each attempt holds one reader thread: the first one's was gone before
    // the second began.
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_TRUE(app.ctx->simManager.get());
}

TEST(AppContext, AnUnreadableTraceIgnoredLeavesAnEmptyProject) {
    ScratchDir dir;
    const std::string path = dir / "bad.tesu.trace";
    std::ofstream(path) << "not a trace at all";
    App app;
    PlyTest::ModalAnswers answers(app.ctx->loadDialog, {Ignore});
    app.ctx->runCmd([&] { app.ctx->loadFile(path); });
    EXPECT_EQ(answers.given(), 1u);
    EXPECT_FALSE(app.ctx->simManager.get());
    ASSERT_TRUE(app.ctx->project.get());
    EXPECT_EQ(app.ctx->project.get()->tracks.getNum(), 0u);
    EXPECT_EQ(app.ctx->filePath.get(), "");
    EXPECT_TRUE(app.ctx->isProjectModified.get());
    EXPECT_EQ(app.ctx->config.getString("app-settings", "file-path"), path);
    EXPECT_FALSE(app.ctx->actCloseFile.isEnabled());
    EXPECT_FALSE(app.ctx->errorBox.isVisible());
}

TEST(AppContext, ATraceWithoutTracksOpensQuietlyWithNothingToPlay) {
    // Recorded without tracks, it has no annotation file either: the load
    // dialog warns of that, and Ignore goes on.
    ScratchDir dir;
    const std::string path = PlyTest::recordTurning(dir, "none.tesu.trace", {});
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "opened to play at once" : "opened");
        App app(path, start);
        PlyTest::ModalAnswers answers(app.ctx->loadDialog, {Ignore});
        AppContext& ctx = *app.ctx;
        // Loaded, the reader done with what the load gave it, and the
        // context's view of its state up to date.
        const auto settled = [&] {
            const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx.simManager.get();
            return manager && ctx.filePath.get() == path && manager->command.load() == PlyReadManager::Command::None &&
                   manager->simState.get() == manager->state.load() &&
                   manager->state.load() != PlyReadManager::State::None;
        };
        ASSERT_TRUE(PlyTest::spinUntil(settled));
        EXPECT_EQ(ctx.simManager.get()->simState.get(), PlyReadManager::State::Idle);
        EXPECT_TRUE(app.errors.empty()) << app.errors.front();
        EXPECT_FALSE(ctx.errorBox.isVisible());
        EXPECT_EQ(ctx.filePath.get(), path);
        for (const Ko::GUI::Action* action : {&ctx.actStart, &ctx.actStep, &ctx.actPause})
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        EXPECT_TRUE(ctx.actCloseFile.isEnabled());
        // A Step that comes anyway (a key held before the actions followed)
        // does nothing either.
        ctx.onCmdStep();
        ctx.onCmdStart();
        ctx.onTimer();
        EXPECT_EQ(ctx.simManager.get()->state.load(), PlyReadManager::State::Idle);
        EXPECT_EQ(ctx.simManager.get()->command.load(), PlyReadManager::Command::None);
    }
}

TEST(AppContext, ReopeningTheSameTraceReloadsIt) {
    App app;
    app.ctx->runCmd([&] { app.ctx->loadFile(PlyTest::samplePath()); });
    // Held weakly: the context's reference was the last one.
    const Ko::PtrT<Ko::Tesu::PlySimManager> first = app.ctx->simManager.get();
    ASSERT_TRUE(first);
    app.ctx->runCmd([&] { app.ctx->loadFile(PlyTest::samplePath()); });
    ASSERT_TRUE(app.ctx->simManager.get());
    EXPECT_FALSE(first);
    EXPECT_TRUE(app.errors.empty());
}

TEST(AppContext, OpenAsksTheChooserAndCancelDoesNothing) {
    App app;
    const AppContext::OpenFileChooser saved = AppContext::openFileChooser;
    std::vector<std::string> asked;
    std::string answer;
    AppContext::openFileChooser = [&](QWidget*, const QString& caption, const QString& dir, const QString& filter) {
        asked = {caption.toStdString(), dir.toStdString(), filter.toStdString()};
        return answer;
    };
    app.ctx->actOpenFile.trigger();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], "Open Trace File");
    EXPECT_EQ(asked[2], "Tesu Trace Files (*.tesu.trace);;All Files (*)");
    EXPECT_FALSE(app.ctx->simManager.get());
    EXPECT_FALSE(app.ctx->errorBox.isVisible());

    answer = PlyTest::samplePath();
    app.ctx->actOpenFile.trigger();
    EXPECT_TRUE(app.ctx->simManager.get());
    // The next dialog starts in the folder of the last trace.
    app.ctx->actOpenFile.trigger();
    EXPECT_EQ(asked[1], std::string(KO_BIN_DIR) + "/samples");
    AppContext::openFileChooser = saved;
}
