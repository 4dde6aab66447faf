// Saving in the application context: the annotations written beside the
// trace (Retry after an error; refused beside another recording put in the
// trace's place, and then kept in the window; not written over another
// program's save unseen), Save as with its filter, its choice of
// exporter and its refusal of the trace and of its annotation file, an
// export that cannot start or whose trace is no longer the one opened, the
// exported trace read back frame by frame and opened with its annotations,
// the questions about unsaved changes before a close, a quit or a window
// close, a close that waits for a running export, a close or an open asked
// for while a load or a save runs, and the commands that change the
// annotations' lists while they are written, which wait for the end. Modal
// dialogs are answered from a zero-delay timer; the traces are recorded at
// test time.
#include "../core/support/AnnotationNotes.h"
#include "../core/support/PlyTraces.h"
#include "support/PlyApp.h"

#include <koKest/Path.h>
#include <koTest/ScratchFile.h>
#include <koTesuKest/model/Project.h>
#include <koTesuPly/PlySaveManager.h>
#include <koTesuRecord/Recorder.h>
#include <koTesuSim/trace/Exporter.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMessageBox>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using Ko::Tesu::AppContext;
using Ko::Tesu::PlyReadManager;
using Ko::Tesu::PlySaveManager;
using State = PlyReadManager::State;
using TraceTrack = Ko::Tesu::Trace::Kest::Track;
using PlyTest::readFrames;

namespace {

const std::string TraceQuestion = "The current trace has been modified.\nSave new trace file before continuing?";
const std::string ProjectQuestion = "The current trace has been annotated.\nSave annotations before continuing?";
const std::string ErrorSelf = "Cannot overwrite input file!\nPlease, choose another file path.";
const std::string ErrorUnknown = "Unknown trace file format!\nPlease, choose another file format.";
const std::string ErrorExportRunning = "An export is still running!\nPlease, wait until it has ended.";
const std::string AllFiles = "All Files (*)";

using PlyTest::Modals;

/// Answers a message box with `button`; Cancel must be its default.
Modals::Step answer(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << modal->windowTitle().toStdString();
        EXPECT_EQ(box->windowTitle().toStdString(), "Contents modified.");
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        box->button(button)->click();
    };
}

/// Presses a progress dialog's Abort button.
void pressAbort(QWidget* modal) {
    for (QDialogButtonBox* box : modal->findChildren<QDialogButtonBox*>())
        if (QPushButton* abort = box->button(QDialogButtonBox::Abort)) return abort->click();
    ADD_FAILURE() << "no Abort button";
}

void pressEscape(QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }

/// Runs `act` each time `widget` is shown, while it lives.
class OnShow : public QObject {
public:
    OnShow(QWidget& widget, std::function<void()> act) : act_(std::move(act)) { widget.installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) act_();
        return false;
    }

private:
    std::function<void()> act_;
};

/// How a test leaves the trace: the ways that ask about unsaved changes.
enum class Leave { Close, Quit, WindowClose, Open };

const char* name(Leave how) {
    switch (how) {
        case Leave::Close: return "close";
        case Leave::Quit: return "quit";
        case Leave::WindowClose: return "window close";
        case Leave::Open: return "open";
    }
    return "?";
}

class AppContextSave : public ::testing::Test {
protected:
    struct Asked {
        QWidget* parent;
        std::string caption, dir, filter;
    };
    struct Choice {
        std::string path;
        std::string filter; //!< the filter entry the user left selected
    };

    void SetUp() override {
        trace = PlyTest::recordTurning(dir, "cell.tesu.trace", {0.3, 0.2});
        savedChooser = AppContext::saveFileChooser;
        savedOpenChooser = AppContext::openFileChooser;
        AppContext::saveFileChooser = [this](QWidget* parent, const QString& caption, const QString& folder,
                                             const QString& filter, QString& selected) {
            asked.push_back({parent, caption.toStdString(), folder.toStdString(), filter.toStdString()});
            // The dialog's state while it asks.
            savingWhileAsked = app->ctx->isSaving.get() && !app->ctx->actOpenFile.isEnabled();
            if (choices.empty()) return std::string();
            const Choice choice = choices.front();
            choices.pop_front();
            selected = QString::fromStdString(choice.filter);
            return choice.path;
        };
        open();
    }

    void TearDown() override {
        app.reset();
        AppContext::saveFileChooser = savedChooser;
        AppContext::openFileChooser = savedOpenChooser;
    }

    /// A new context with the trace loaded and nothing modified.
    void open() {
        app.reset();
        app = std::make_unique<PlyTest::App>();
        ctx().runCmd([&] { ctx().loadFile(trace); });
        ASSERT_TRUE(ctx().simManager.get());
        ASSERT_FALSE(ctx().isProjectModified.get());
        ASSERT_FALSE(ctx().isTraceModified.get());
        asked.clear();
    }

    AppContext& ctx() { return *app->ctx; }

    /// Track 0 with `num` view times named "v0", "v1" and so on, at 0.1 s.
    /// Many of them make the save let events through while it writes them,
    /// and a list whose storage goes back to the system when it moves.
    void fillFirstTrack(std::uint64_t num) {
        std::vector<Ko::RefT<Ko::Kest::Object>> many;
        for (std::uint64_t i = 0; i < num; ++i)
            many.emplace_back(new Ko::Tesu::Trace::Kest::ViewTime("v" + std::to_string(i), 0.1));
        trackAt(0).viewTimes.set(many);
    }

    /// Save, with `user` run once from the events that the save lets
    /// through while it writes.
    void saveWhile(const std::function<void()>& user) {
        bool ran = false;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (ran) return;
            ran = true;
            user();
        });
        timer.start();
        ctx().actSaveFile.trigger();
        timer.stop();
        ASSERT_TRUE(ran) << "the save let no events through";
    }

    /// Lets the event loop run until `done` or for a hundred turns.
    static void processEventsUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) QCoreApplication::processEvents();
    }

    TraceTrack& trackAt(std::uint64_t i) {
        Ko::PtrT<TraceTrack> track = ctx().project.get()->tracks.getRef(i);
        EXPECT_TRUE(track);
        return *track;
    }

    static std::string builtInEntry() {
        return Ko::Tesu::Sim::Trace::Exporter::getPlugIns().front()->getTitle() + " (*.tesu.trace)";
    }

    /// The next Save as dialog gives `path` with `filter` selected.
    void choose(const std::string& path, const std::string& filter = builtInEntry()) {
        choices.push_back({path, filter});
    }

    /// Saves the annotations by Save or, `atClose`, by the Save of the
    /// question before a close. The save dialog, should it come, adds its
    /// log to `shown` and is answered with `button`. Returns the dialogs
    /// seen.
    std::vector<std::string> saveAnswering(bool atClose, int button, std::string& shown) {
        std::vector<Modals::Step> steps;
        if (atClose) steps.push_back(answer(QMessageBox::Save));
        steps.push_back([this, button, &shown](QWidget* modal) {
            ASSERT_EQ(modal, &ctx().saveProjectDialog);
            for (const auto& msg : ctx().saveProjectDialog.getLogMsgs()) shown += msg->text;
            ctx().saveProjectDialog.done(button);
        });
        Modals modals(steps);
        if (atClose)
            leave(Leave::Close);
        else
            ctx().actSaveFile.trigger();
        return modals.seen;
    }

    /// From the save dialog's next show on, the running export goes on only
    /// at the context's tick, not also at the end of each track written:
    /// with the tick stopped it is still running when the dialog waits for
    /// it, however late the test gets to answer.
    std::unique_ptr<OnShow> holdExportToTheTick() {
        return std::make_unique<OnShow>(ctx().saveDialog, [this] {
            if (ctx().saveJob.manager) ctx().saveJob.manager->dropWake();
        });
    }

    /// Until the context let the export go (its dialog hidden).
    bool exportEnded() {
        return PlyTest::spinUntil([&] { return !ctx().saveJob.manager && !ctx().saveDialog.isVisible(); });
    }

    /// Leaves the trace the way `how` says; with Open, by opening it again.
    void leave(Leave how) {
        switch (how) {
            case Leave::Close: ctx().actCloseFile.trigger(); break;
            case Leave::Quit: ctx().actExit.trigger(); break;
            case Leave::WindowClose: ctx().mainWindow.close(); break;
            case Leave::Open: ctx().runCmd([&] { ctx().loadFile(trace); }); break;
        }
    }

    /// Whether the trace that was open is still open, and the window with
    /// it.
    bool stayed(const Ko::RefT<Ko::Tesu::PlySimManager>& manager) {
        return ctx().simManager.get() == manager && ctx().mainWindow.isVisible();
    }

    /// Whether the trace is gone as `how` lets it go: a quit and a window
    /// close with the window, an open with a new manager.
    bool left(Leave how, const Ko::RefT<Ko::Tesu::PlySimManager>& before) {
        const Ko::RefT<Ko::Tesu::PlySimManager> now = ctx().simManager.get();
        if (ctx().isProjectModified.get() || ctx().isTraceModified.get()) return false;
        switch (how) {
            case Leave::Close: return !now && ctx().mainWindow.isVisible();
            case Leave::Quit:
            case Leave::WindowClose: return !now && !ctx().mainWindow.isVisible();
            case Leave::Open: return now && now != before;
        }
        return false;
    }

    /// From now on exportAtClose tells whether an export was still held
    /// when the playback manager last changed (the trace went).
    void noteExportAtClose() {
        exportAtClose = false;
        ctx().simManager.sigSet.connect([this](const auto&) { exportAtClose = bool(ctx().saveJob.manager); });
    }

    ScratchDir dir;
    std::string trace;
    bool exportAtClose = false;
    std::unique_ptr<PlyTest::App> app;
    std::vector<Asked> asked;
    std::deque<Choice> choices;
    bool savingWhileAsked = false;
    AppContext::SaveFileChooser savedChooser;
    AppContext::OpenFileChooser savedOpenChooser;
};

// ---- the watch --------------------------------------------------------------

TEST_F(AppContextSave, EveryAnnotationChangeMarksTheProjectModified) {
    struct Row {
        const char* name;
        std::function<void()> edit;
    };
    const std::vector<Row> rows = {
        {"a track's name", [this] { trackAt(0).name.set("Renamed"); }},
        {"an equal name", [this] { trackAt(1).name.set(trackAt(1).name.get()); }},
        {"a comment", [this] { trackAt(1).comment.set("note"); }},
        {"a view time added",
         [this] {
             trackAt(0).viewTimes.add(
                 Ko::RefT<Ko::Tesu::Trace::Kest::ViewTime>(new Ko::Tesu::Trace::Kest::ViewTime(0.05)));
         }},
        {"the time of that view time", [this] { trackAt(0).viewTimes.getRef(0)->time.set(0.1); }},
        {"the project's track list", [this] { ctx().project.get()->tracks.remove(1); }},
    };
    for (const Row& row : rows) {
        ctx().isProjectModified.set(false);
        row.edit();
        EXPECT_TRUE(ctx().isProjectModified.get()) << row.name;
    }
    EXPECT_TRUE(ctx().actSaveFile.isEnabled());

    // The annotations of a closed trace are no longer watched.
    const Ko::RefT<Ko::Tesu::Trace::Kest::Project> old = ctx().project.get();
    Modals modals({answer(QMessageBox::Discard)});
    ctx().actCloseFile.trigger();
    ASSERT_FALSE(ctx().project.get());
    Ko::PtrT<TraceTrack>(old->tracks.getRef(0))->name.set("after the close");
    EXPECT_FALSE(ctx().isProjectModified.get());
}

// ---- Save -----------------------------------------------------------------

TEST_F(AppContextSave, SaveWritesTheAnnotationsBesideTheTraceAndClearsTheFlag) {
    trackAt(0).name.set("Renamed");
    ASSERT_TRUE(ctx().isProjectModified.get());
    Modals modals;
    ctx().actSaveFile.trigger();
    EXPECT_FALSE(ctx().isProjectModified.get());
    EXPECT_FALSE(ctx().saveProjectDialog.isVisible());
    EXPECT_TRUE(modals.seen.empty());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(app->errors.empty());

    KoTest::Sink sink;
    const Ko::RefT<Ko::Tesu::Trace::Kest::Project> saved =
        Ko::Tesu::Trace::Kest::load(ctx().xmlImporter, trace + ".a", sink.errors, sink.progress);
    ASSERT_TRUE(saved);
    EXPECT_EQ(Ko::PtrT<TraceTrack>(saved->tracks.getRef(0))->name.get(), "Renamed");
    EXPECT_EQ(saved->tracks.getNum(), 2u);
}

TEST_F(AppContextSave, ASaveErrorKeepsTheFlagAndShowsTheDialogWhereRetryWritesAgain) {
    struct Row {
        const char* name;
        int answer;
        bool modifiedAfter;
    };
    const std::string annoPath = trace + ".a";
    for (const Row& row : {Row{"retry once the folder is gone", QDialogButtonBox::Retry, false},
                           Row{"ignore", QDialogButtonBox::Ignore, true}}) {
        SCOPED_TRACE(row.name);
        // A folder where the file goes: the file cannot take its place.
        std::filesystem::remove_all(annoPath);
        std::filesystem::create_directory(annoPath);
        trackAt(0).name.set(row.name);
        std::string shown;
        Modals modals({[&](QWidget* modal) {
            ASSERT_EQ(modal, &ctx().saveProjectDialog);
            for (const auto& msg : ctx().saveProjectDialog.getLogMsgs()) shown += msg->text;
            std::filesystem::remove_all(annoPath);
            ctx().saveProjectDialog.done(row.answer);
        }});
        ctx().actSaveFile.trigger();
        EXPECT_EQ(modals.seen, std::vector<std::string>{"Save Annotations File"});
        EXPECT_NE(shown.find(annoPath), std::string::npos) << shown;
        EXPECT_EQ(ctx().isProjectModified.get(), row.modifiedAfter);
        EXPECT_EQ(std::filesystem::is_regular_file(annoPath), !row.modifiedAfter);
        EXPECT_FALSE(ctx().saveProjectDialog.isVisible());
    }
}

TEST_F(AppContextSave, TheAnnotationsAreNotSavedBesideAnotherTraceInTheTracesPlace) {
    // Another program puts another recording in the place of the trace
    // shown, or takes it away: the annotations of the trace shown would be
    // written as that recording's, over its own. Refused, they stay in the
    // window, modified, whether the Save command or the question before a
    // close asked for the save. Another data file beside the trace leaves
    // the trace, and so its annotations, as they were.
    enum class Change { None, RenamedOver, WrittenOver, Removed, DataRenamedOver };
    struct Row {
        const char* name;
        Change change;
        const char* shown; //!< in the dialog's log; empty when the save goes through
    };
    const Row rows[] = {
        {"unchanged", Change::None, ""},
        {"trace renamed over", Change::RenamedOver, "replaced or changed"},
        {"trace written over", Change::WrittenOver, "replaced or changed"},
        {"trace removed", Change::Removed, "Cannot open file"},
        {"data file renamed over", Change::DataRenamedOver, ""},
    };
    for (const bool atClose : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (atClose ? ", at the close" : ", by Save"));
            // Nothing reads the trace of the last row while it is made anew.
            app.reset();
            const bool data = row.change == Change::DataRenamedOver;
            if (data)
                trace = PlyTest::recordKinds(dir, "cell.tesu.trace", {8, 7}, "cell.tesu.data");
            else
                trace = PlyTest::recordTurning(dir, "cell.tesu.trace", {0.3, 0.2});
            open();
            const std::string annoPath = trace + ".a";
            const std::string annoBefore = KoTest::readFile(annoPath);
            ASSERT_FALSE(annoBefore.empty());
            trackAt(0).name.set("Noted");
            ScratchDir elsewhere;
            const std::string other =
                PlyTest::recordTurning(elsewhere, "other.tesu.trace", {0.3, 0.2}, Ko::Time(Ko::Time::InitMS, 10));
            // Another size: a rewrite within the file system's clock tick shows.
            ASSERT_NE(std::filesystem::file_size(other), std::filesystem::file_size(trace));
            const std::string otherData = elsewhere / "other.tesu.data";
            if (data) PlyTest::writeDataFile(otherData, *Ko::Tesu::Record::makeTurningCell(5));
            switch (row.change) {
                case Change::None: break;
                case Change::RenamedOver: std::filesystem::rename(other, trace); break;
                case Change::WrittenOver: ASSERT_TRUE(KoTest::writeFile(trace, KoTest::readFile(other))); break;
                case Change::Removed: std::filesystem::remove(trace); break;
                case Change::DataRenamedOver: std::filesystem::rename(otherData, dir / "cell.tesu.data"); break;
            }
            const bool refused = *row.shown != 0;
            const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx().simManager.get();
            std::string shown;
            const std::vector<std::string> seen = saveAnswering(atClose, QDialogButtonBox::Ignore, shown);

            std::vector<std::string> expected;
            if (atClose) expected.push_back(ProjectQuestion);
            if (refused) expected.push_back("Save Annotations File");
            EXPECT_EQ(seen, expected);
            if (refused) {
                EXPECT_NE(shown.find(trace), std::string::npos) << shown;
                EXPECT_NE(shown.find(row.shown), std::string::npos) << shown;
                EXPECT_EQ(KoTest::readFile(annoPath), annoBefore);
                ASSERT_TRUE(stayed(manager));
                EXPECT_TRUE(ctx().isProjectModified.get());
                EXPECT_EQ(trackAt(0).name.get(), "Noted");
            } else {
                EXPECT_NE(KoTest::readFile(annoPath).find(">Noted<"), std::string::npos);
                EXPECT_FALSE(ctx().isProjectModified.get());
                EXPECT_EQ(atClose, !ctx().simManager.get());
            }
            EXPECT_FALSE(ctx().saveProjectDialog.isVisible());
            EXPECT_TRUE(app->errors.empty());
        }
    }
}

TEST_F(AppContextSave, TheAnnotationsWaitForAnotherProgramThatWritesTheTraceAnew) {
    // Saved while another export or recording writes the trace, they would
    // pass for the new trace's, or be replaced by its own at its end.
    const std::string annoPath = trace + ".a";
    const std::string annoBefore = KoTest::readFile(annoPath);
    auto other = std::make_unique<Ko::SaveLock>();
    ASSERT_TRUE(other->lock(trace));
    ASSERT_TRUE(other->isLocked());
    trackAt(0).name.set("Noted");
    std::string shown;
    Modals modals({[&](QWidget* modal) {
        ASSERT_EQ(modal, &ctx().saveProjectDialog);
        for (const auto& msg : ctx().saveProjectDialog.getLogMsgs()) shown += msg->text;
        EXPECT_EQ(KoTest::readFile(annoPath), annoBefore);
        // The other program ends; Retry saves.
        other.reset();
        ctx().saveProjectDialog.done(QDialogButtonBox::Retry);
    }});
    ctx().actSaveFile.trigger();
    EXPECT_EQ(modals.seen, std::vector<std::string>{"Save Annotations File"});
    EXPECT_NE(shown.find("Cannot save file '" + annoPath + "'!\n" + std::strerror(EBUSY)), std::string::npos) << shown;
    EXPECT_NE(KoTest::readFile(annoPath).find(">Noted<"), std::string::npos);
    EXPECT_FALSE(ctx().isProjectModified.get());
    EXPECT_FALSE(ctx().saveProjectDialog.isVisible());
    EXPECT_TRUE(app->errors.empty());
}

TEST_F(AppContextSave, AnnotationsAnotherProgramSavedSinceTheyWereReadAreNotWrittenOverUnseen) {
    // Two players on one trace: the one that saves last would put the
    // annotations it read before the other's save over the other's, and the
    // other's work would be gone without a word. Told, the user keeps the
    // file (Ignore, the annotations stay modified in the window) or writes
    // over it (Retry). A file removed meanwhile holds nothing to lose. This
    // window's own saves follow one another without a question. The same
    // holds for the save that the question before a close asks for: kept,
    // the other's file leaves the trace open.
    enum class Other { None, SavedOver, WrittenInPlace, Removed, MadeWhereNoneWas };
    struct Row {
        const char* name;
        Other other;
        int answer; //!< to the dialog; 0 when the save goes through unasked
    };
    const Row rows[] = {
        {"unchanged", Other::None, 0},
        {"saved over, ignore", Other::SavedOver, QDialogButtonBox::Ignore},
        {"saved over, retry", Other::SavedOver, QDialogButtonBox::Retry},
        {"written in place", Other::WrittenInPlace, QDialogButtonBox::Ignore},
        {"removed", Other::Removed, 0},
        {"made where none was", Other::MadeWhereNoneWas, QDialogButtonBox::Ignore},
        {"made where none was, retry", Other::MadeWhereNoneWas, QDialogButtonBox::Retry},
    };
    const std::string annoPath = trace + ".a";
    const std::string original = KoTest::readFile(annoPath);
    ASSERT_FALSE(original.empty());
    for (const bool atClose : {false, true})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (atClose ? ", at the close" : ", by Save"));
            app.reset();
            ASSERT_TRUE(KoTest::writeFile(annoPath, original));
            if (row.other == Other::MadeWhereNoneWas) {
                std::filesystem::remove(annoPath);
                app = std::make_unique<PlyTest::App>();
                Modals missing({[&](QWidget* modal) {
                    ASSERT_EQ(modal, &ctx().loadDialog);
                    ctx().loadDialog.done(QDialogButtonBox::Ignore);
                }});
                ctx().runCmd([&] { ctx().loadFile(trace); });
                ASSERT_TRUE(ctx().simManager.get());
            } else {
                open();
            }
            trackAt(0).name.set("Mine");
            // The other program's file: another size than any this window
            // writes, so that a rewrite within the clock's tick shows too.
            const std::string theirs = original + "<!-- theirs -->\n";
            switch (row.other) {
                case Other::None: break;
                case Other::SavedOver:
                case Other::MadeWhereNoneWas: {
                    const std::string temp = annoPath + ".other";
                    ASSERT_TRUE(KoTest::writeFile(temp, theirs));
                    std::filesystem::rename(temp, annoPath);
                    break;
                }
                case Other::WrittenInPlace: {
                    std::ofstream os(annoPath, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
                    os << theirs;
                    ASSERT_TRUE(os.good());
                    break;
                }
                case Other::Removed: std::filesystem::remove(annoPath); break;
            }
            const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx().simManager.get();
            std::string shown;
            const std::vector<std::string> seen = saveAnswering(atClose, row.answer, shown);
            const bool told = row.answer != 0;
            const bool written = row.answer != QDialogButtonBox::Ignore;
            std::vector<std::string> expected;
            if (atClose) expected.push_back(ProjectQuestion);
            if (told) expected.push_back("Save Annotations File");
            EXPECT_EQ(seen, expected);
            if (told) {
                EXPECT_NE(shown.find(annoPath), std::string::npos) << shown;
                EXPECT_NE(shown.find("Another program wrote the file"), std::string::npos) << shown;
            }
            EXPECT_EQ(ctx().isProjectModified.get(), !written);
            if (!written) {
                EXPECT_EQ(KoTest::readFile(annoPath), theirs);
                ASSERT_TRUE(stayed(manager));
                EXPECT_EQ(trackAt(0).name.get(), "Mine");
                continue;
            }
            EXPECT_NE(KoTest::readFile(annoPath).find(">Mine<"), std::string::npos);
            EXPECT_EQ(atClose, !ctx().simManager.get());
            if (atClose) continue;
            // What this window wrote is what it knows: its next save asks
            // nothing.
            trackAt(0).name.set("Mine again");
            Modals again;
            ctx().actSaveFile.trigger();
            EXPECT_TRUE(again.seen.empty());
            EXPECT_FALSE(ctx().isProjectModified.get());
            EXPECT_NE(KoTest::readFile(annoPath).find(">Mine again<"), std::string::npos);
            EXPECT_TRUE(app->errors.empty());
        }
}

TEST_F(AppContextSave, AnAnnotationFileThatDidNotLoadIsNotWrittenOverUnseen) {
    // A hand edit that the reader refuses leaves the trace with new
    // annotations, or with those it could read; the first Save would
    // replace the user's file, and what the window lacks of it. Told, the user keeps the file to mend it
    // (Ignore) or writes over it (Retry); then saves follow unasked. An
    // emptied file holds nothing to lose.
    struct Row {
        const char* name;
        std::string text;
        int answer; //!< to the save dialog; 0 when the save goes through unasked
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const Row rows[] = {
        {"cut short, ignore", head + "<TesuTraceProject id=\"1\"><tracks>", QDialogButtonBox::Ignore},
        {"cut short, retry", head + "<TesuTraceProject id=\"1\"><tracks>", QDialogButtonBox::Retry},
        {"bytes of no UTF-8", head + "<TesuTraceProject id=\"1\"><!-- \xFF\xFE --></TesuTraceProject>\n",
         QDialogButtonBox::Ignore},
        {"an object where another class belongs",
         head + "<TesuTraceProject id=\"1\"><viewPoses><TesuTraceTrack id=\"2\"><name>by hand</name>"
                "</TesuTraceTrack></viewPoses></TesuTraceProject>\n",
         QDialogButtonBox::Ignore},
        {"emptied", "", 0},
    };
    const std::string annoPath = trace + ".a";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app.reset();
        ASSERT_TRUE(KoTest::writeFile(annoPath, row.text));
        app = std::make_unique<PlyTest::App>();
        {
            Modals refused({[&](QWidget* modal) {
                ASSERT_EQ(modal, &ctx().loadDialog);
                ctx().loadDialog.done(QDialogButtonBox::Ignore);
            }});
            ctx().runCmd([&] { ctx().loadFile(trace); });
            EXPECT_EQ(refused.seen.size(), row.answer != 0 ? 1u : 0u);
        }
        ASSERT_TRUE(ctx().simManager.get());
        trackAt(0).name.set("Mine");
        std::string shown;
        const std::vector<std::string> seen = saveAnswering(false, row.answer, shown);
        const bool told = row.answer != 0;
        EXPECT_EQ(seen, told ? std::vector<std::string>{"Save Annotations File"} : std::vector<std::string>());
        if (told) {
            EXPECT_NE(shown.find(annoPath), std::string::npos) << shown;
            EXPECT_NE(shown.find("could not read all of the file"), std::string::npos) << shown;
        }
        const bool written = row.answer != QDialogButtonBox::Ignore;
        EXPECT_EQ(ctx().isProjectModified.get(), !written);
        if (!written) {
            EXPECT_EQ(KoTest::readFile(annoPath), row.text);
            continue;
        }
        EXPECT_NE(KoTest::readFile(annoPath).find(">Mine<"), std::string::npos);
        trackAt(0).name.set("Mine again");
        Modals again;
        ctx().actSaveFile.trigger();
        EXPECT_TRUE(again.seen.empty());
        EXPECT_NE(KoTest::readFile(annoPath).find(">Mine again<"), std::string::npos);
    }
}

TEST_F(AppContextSave, SaveWithAChangedTraceIsSaveAs) {
    const std::string before = KoTest::readFile(trace + ".a");
    trackAt(0).name.set("Renamed");
    ctx().isTraceModified.set(true);
    ASSERT_TRUE(ctx().actSaveFile.isEnabled());
    ctx().actSaveFile.trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Save Trace File");
    // Cancelled: nothing written, nothing cleared.
    EXPECT_EQ(KoTest::readFile(trace + ".a"), before);
    EXPECT_TRUE(ctx().isProjectModified.get());
    EXPECT_TRUE(ctx().isTraceModified.get());
    EXPECT_FALSE(ctx().errorBox.isVisible());
}

// ---- Save as --------------------------------------------------------------

TEST_F(AppContextSave, TheFilterListsAllFilesFirstThenEveryExporterWithExtensions) {
    ctx().actSaveFileAs.trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parent, &ctx().mainWindow);
    EXPECT_EQ(asked[0].caption, "Save Trace File");
    EXPECT_EQ(asked[0].dir, dir.path());
    std::string expected = AllFiles;
    for (const auto& exporter : Ko::Tesu::Sim::Trace::Exporter::getPlugIns()) {
        const std::vector<std::string> exts = exporter->getFileExts();
        if (exts.empty()) continue;
        std::string patterns;
        for (const std::string& ext : exts) patterns += (patterns.empty() ? "*." : " *.") + ext;
        expected += ";;" + exporter->getTitle() + " (" + patterns + ")";
    }
    EXPECT_EQ(asked[0].filter, expected);
    EXPECT_NE(asked[0].filter.find(";;" + builtInEntry()), std::string::npos);
    // Busy while the dialog asks, and no longer once it was cancelled.
    EXPECT_TRUE(savingWhileAsked);
    EXPECT_FALSE(ctx().isSaving.get());
    EXPECT_TRUE(ctx().actOpenFile.isEnabled());
    EXPECT_FALSE(ctx().saveJob.manager);
    EXPECT_FALSE(ctx().errorBox.isVisible());
}

TEST_F(AppContextSave, TheExporterComesFromTheFilterEntryOrTheExtension) {
    struct Row {
        const char* name;
        std::string file, filter;
        bool exported;
    };
    const std::vector<Row> rows = {
        {"the built-in entry, any name", "out.bin", builtInEntry(), true},
        {"all files, the built-in extension", "out.tesu.trace", AllFiles, true},
        {"all files, the extension in capitals", "OUT2.TESU.TRACE", AllFiles, true},
        {"all files, an unknown extension", "out.unknown", AllFiles, false},
        {"all files, no extension", "out", AllFiles, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        asked.clear();
        app->errors.clear();
        const std::string out = dir / row.file;
        choose(out, row.filter);
        Modals modals({[&](QWidget* modal) { static_cast<QDialog*>(modal)->done(QMessageBox::Ok); }});
        ctx().actSaveFileAs.trigger();
        if (row.exported) {
            EXPECT_EQ(asked.size(), 1u);
            EXPECT_TRUE(modals.seen.empty());
            ASSERT_TRUE(exportEnded());
            EXPECT_EQ(readFrames(out).size(), 2u);
        } else {
            // The message, then the dialog once more (cancelled here).
            EXPECT_EQ(modals.seen, std::vector<std::string>{ErrorUnknown});
            EXPECT_EQ(app->errors, std::vector<std::string>{ErrorUnknown});
            EXPECT_EQ(asked.size(), 2u);
            EXPECT_FALSE(ctx().saveJob.manager);
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

TEST_F(AppContextSave, TheTraceAndItsAnnotationFileAreRefusedUnderEverySpellingAndThroughLinks) {
    const std::string annotations = trace + ".a";
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(trace, dir / "link.tesu.trace");
    std::filesystem::create_hard_link(trace, dir / "hard.tesu.trace");
    std::filesystem::copy_file(trace, dir / "copy.tesu.trace");
    std::filesystem::create_symlink(annotations, dir / "link.tesu.trace.a.tesu.trace");
    std::filesystem::create_hard_link(annotations, dir / "hard-a.tesu.trace");
    std::filesystem::copy_file(annotations, dir / "copy-a.tesu.trace");
    struct Row {
        const char* name;
        std::string path;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"with ./", dir.path() + "/./cell.tesu.trace", true},
        {"with ..", dir.path() + "/sub/../cell.tesu.trace", true},
        {"with a doubled /", dir.path() + "//cell.tesu.trace", true},
        {"a symbolic link", dir / "link.tesu.trace", true},
        {"a hard link", dir / "hard.tesu.trace", true},
        {"a copy", dir / "copy.tesu.trace", false},
        {"the annotation file", annotations, true},
        {"the annotation file with ..", dir.path() + "/sub/../cell.tesu.trace.a", true},
        {"a symbolic link to the annotation file", dir / "link.tesu.trace.a.tesu.trace", true},
        {"a hard link to the annotation file", dir / "hard-a.tesu.trace", true},
        {"a copy of the annotation file", dir / "copy-a.tesu.trace", false},
    };
    const std::string bytes = KoTest::readFile(trace);
    const std::string annotationBytes = KoTest::readFile(annotations);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        asked.clear();
        app->errors.clear();
        choose(row.path);
        Modals modals({[&](QWidget* modal) { static_cast<QDialog*>(modal)->done(QMessageBox::Ok); }});
        ctx().actSaveFileAs.trigger();
        if (row.refused) {
            EXPECT_EQ(modals.seen, std::vector<std::string>{ErrorSelf});
            EXPECT_EQ(app->errors, std::vector<std::string>{ErrorSelf});
            EXPECT_EQ(asked.size(), 2u);
            EXPECT_FALSE(ctx().saveJob.manager);
        } else {
            EXPECT_TRUE(modals.seen.empty());
            ASSERT_TRUE(exportEnded());
        }
        EXPECT_EQ(KoTest::readFile(trace), bytes);
        EXPECT_EQ(KoTest::readFile(annotations), annotationBytes);
    }
}

TEST_F(AppContextSave, ASecondSaveAsWhileOneRunsIsRefusedWithAMessage) {
    struct Row {
        const char* name;
        std::function<void()> give; //!< the second command
    };
    const std::vector<Row> rows = {
        {"Save as", [&] { ctx().actSaveFileAs.trigger(); }},
        {"Save with a changed trace",
         [&] {
             ctx().isTraceModified.set(true);
             ctx().actSaveFile.trigger();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open();
        app->errors.clear();
        std::filesystem::remove(dir / "first.tesu.trace");
        // Without the timer's tick the export cannot end.
        ctx().timer.stop();
        choose(dir / "first.tesu.trace");
        ctx().actSaveFileAs.trigger();
        const Ko::RefT<PlySaveManager> first = ctx().saveJob.manager;
        ASSERT_TRUE(first);
        ASSERT_LT(first->saveState.get(), State::Stopped);
        choose(dir / "second.tesu.trace");
        row.give();
        // Not asked for a file that would not be written, and told so.
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(app->errors, std::vector<std::string>{ErrorExportRunning});
        EXPECT_TRUE(ctx().errorBox.isVisible());
        EXPECT_EQ(ctx().errorBox.text().toStdString(), ErrorExportRunning);
        EXPECT_FALSE(ctx().isSaving.get());
        EXPECT_EQ(ctx().saveJob.manager, first);
        ctx().errorBox.hide();
        choices.clear();
        ctx().timer.start();
        ASSERT_TRUE(exportEnded());
        EXPECT_EQ(first->saveState.get(), State::Stopped);
        EXPECT_EQ(readFrames(dir / "first.tesu.trace"), readFrames(trace));
        EXPECT_FALSE(std::filesystem::exists(dir / "second.tesu.trace"));
        // Once the first has ended, Save as asks again.
        ctx().actSaveFileAs.trigger();
        EXPECT_EQ(asked.size(), 2u);
    }
}

TEST_F(AppContextSave, AnExportThatCannotStartLeavesNoProgressShowing) {
    // The trace renamed by another program while it plays: the export
    // reads it again by its name.
    std::filesystem::rename(trace, dir / "moved.tesu.trace");
    choose(dir / "copy.tesu.trace");
    ctx().actSaveFileAs.trigger();
    ASSERT_EQ(app->errors.size(), 1u);
    EXPECT_NE(app->errors[0].find("cell.tesu.trace"), std::string::npos) << app->errors[0];
    EXPECT_FALSE(ctx().saveJob.manager);
    EXPECT_FALSE(ctx().saveDialog.isVisible());
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.tesu.trace"));
}

TEST_F(AppContextSave, AnExportRefusesATraceThatIsNoLongerTheOneOpened) {
    // Another program puts a trace of the same cell, stepped otherwise, in
    // the open trace's place: its frames would be written under the tracks
    // of the trace the player shows. Or it puts another cell's data file in
    // the place of the one beside the trace: the export would write that
    // cell's project under the trace's frames.
    struct Row {
        const char* name;
        const char* changed; //!< the file put in another's place, in `dir`
        bool inPlace;        //!< its bytes written over the file's, else renamed over it
    };
    const Row rows[] = {
        {"trace renamed over", "cell.tesu.trace", false},
        {"trace written over", "cell.tesu.trace", true},
        {"data file renamed over", "cell.tesu.data", false},
        {"data file written over", "cell.tesu.data", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool data = std::string(row.changed) == "cell.tesu.data";
        // Nothing reads the files of the last row while they are made anew.
        app.reset();
        ScratchDir elsewhere;
        std::string other;
        if (data) {
            trace = PlyTest::recordKinds(dir, "cell.tesu.trace", {8, 7}, row.changed);
            other = elsewhere / "other.tesu.data";
            PlyTest::writeDataFile(other, *Ko::Tesu::Record::makeTurningCell(5));
        } else {
            trace = PlyTest::recordTurning(dir, "cell.tesu.trace", {0.3, 0.2});
            other = PlyTest::recordTurning(elsewhere, "other.tesu.trace", {0.3, 0.2}, Ko::Time(Ko::Time::InitMS, 10));
        }
        open();
        const std::string changed = dir / row.changed;
        // Another size: a rewrite within the file system's clock tick shows.
        ASSERT_NE(std::filesystem::file_size(other), std::filesystem::file_size(changed));
        if (row.inPlace)
            ASSERT_TRUE(KoTest::writeFile(changed, KoTest::readFile(other)));
        else
            std::filesystem::rename(other, changed);
        const std::string out = dir / "copy.tesu.trace";
        choose(out);
        ctx().actSaveFileAs.trigger();
        ASSERT_EQ(app->errors.size(), 1u);
        EXPECT_NE(app->errors[0].find(changed), std::string::npos) << app->errors[0];
        EXPECT_NE(app->errors[0].find("replaced or changed"), std::string::npos) << app->errors[0];
        EXPECT_FALSE(ctx().saveJob.manager);
        EXPECT_FALSE(ctx().saveDialog.isVisible());
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(AppContextSave, TheExportedTraceReadsBackFrameByFrame) {
    struct Row {
        const char* name;
        bool dataBeside; //!< the trace's project data in a data file beside it
    };
    for (const Row& row : {Row{"data embedded", false}, Row{"data file beside", true}}) {
        SCOPED_TRACE(row.name);
        if (row.dataBeside) {
            trace = PlyTest::recordKinds(dir, "beside.tesu.trace", {8, 7}, "beside.tesu.data");
            open();
        }
        const std::string out = dir / "copy.tesu.trace";
        std::filesystem::remove(out);
        choose(out);
        ctx().actSaveFileAs.trigger();
        EXPECT_TRUE(ctx().saveDialog.isVisible());
        ASSERT_TRUE(exportEnded());
        EXPECT_TRUE(app->errors.empty()) << ::testing::PrintToString(app->errors);
        const auto original = readFrames(trace);
        ASSERT_EQ(original.size(), 2u);
        EXPECT_GT(original[1].size(), 5u);
        EXPECT_EQ(readFrames(out), original);
        // An export changes neither flag.
        EXPECT_FALSE(ctx().isProjectModified.get());
        EXPECT_FALSE(ctx().isTraceModified.get());
    }
}

TEST_F(AppContextSave, TheNewTraceOpensWithTheAnnotationsOfTheTracksItHolds) {
    namespace TK = Ko::Tesu::Trace::Kest;
    struct Row {
        const char* name;
        bool deleteFirst; //!< the first track is deleted, and Save saves as
    };
    for (const Row& row : {Row{"Save as", false}, Row{"Save after a deleted track", true}}) {
        SCOPED_TRACE(row.name);
        open();
        const Ko::RefT<TK::Project> project = ctx().project.get();
        const auto& ranges = ctx().simManager.get()->trackRanges;
        Ko::Matrix4x4T<double> mat;
        mat[3] = 0.75;
        mat[11] = -1.0 / 3.0;
        const Ko::RefT<TK::ViewPos> side(new TK::ViewPos("side", mat, Ko::Vector3T<double>(1, 2, 3), 0.5));
        const Ko::RefT<TK::ViewPos> top(new TK::ViewPos("top"));
        project->viewPoses.add(side);
        project->viewPoses.add(top);
        for (std::uint64_t i = 0; i < 2; ++i) {
            TraceTrack& track = trackAt(i);
            track.name.set(i == 0 ? "Approach" : "Return");
            track.comment.set(i == 0 ? "slow" : "the gripper opens\ntwice");
            track.viewPos.set(Ko::PtrT<Ko::Kest::Object>(i == 0 ? top : side));
            const double mid = (ranges[i].first + ranges[i].second) / 2;
            track.viewTimes.add(Ko::RefT<TK::ViewTime>(new TK::ViewTime("mid", mid, "look", i == 0 ? side : top)));
            track.viewTimes.add(Ko::RefT<TK::ViewTime>(new TK::ViewTime(ranges[i].second)));
        }
        if (row.deleteFirst) {
            Ko::Kest::Path first(*project);
            first.pushValue(project->tracks, 0);
            ctx().treeView.setSel({first});
            ctx().actDelete.trigger();
            ASSERT_TRUE(ctx().isTraceModified.get());
        }
        PlyTest::Notes expected = PlyTest::notesOf(*project);
        for (std::size_t i = 0; i < expected.tracks.size(); ++i) expected.tracks[i].index = std::int32_t(i);
        ASSERT_EQ(expected.tracks.size(), row.deleteFirst ? 1u : 2u);

        const std::string out = dir / "annotated.tesu.trace";
        choose(out);
        if (row.deleteFirst)
            ctx().actSaveFile.trigger();
        else
            ctx().actSaveFileAs.trigger();
        ASSERT_TRUE(exportEnded());
        EXPECT_TRUE(app->errors.empty());

        // Opened as the user opens it.
        app.reset();
        app = std::make_unique<PlyTest::App>();
        ctx().runCmd([&] { ctx().loadFile(out); });
        ASSERT_TRUE(ctx().project.get());
        EXPECT_EQ(PlyTest::notesOf(*ctx().project.get()), expected);
        EXPECT_FALSE(ctx().isProjectModified.get());
        EXPECT_EQ(ctx().simManager.get()->trackRanges.size(), expected.tracks.size());
        EXPECT_TRUE(app->errors.empty());
    }
}

// ---- the questions ----------------------------------------------------------

TEST_F(AppContextSave, TheQuestionsBeforeACloseAQuitOrAWindowClose) {
    enum class Flag { Trace, Project };
    const std::string out = dir / "saved.tesu.trace";
    const std::string annoBefore = KoTest::readFile(trace + ".a");
    for (const Leave how : {Leave::Close, Leave::Quit, Leave::WindowClose}) {
        for (const Flag flag : {Flag::Trace, Flag::Project}) {
            for (const QMessageBox::StandardButton button :
                 {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel}) {
                SCOPED_TRACE(std::string(name(how)) + (flag == Flag::Trace ? ", trace, " : ", annotations, ") +
                             std::to_string(button));
                open();
                std::filesystem::remove(out);
                if (flag == Flag::Trace)
                    ctx().isTraceModified.set(true);
                else
                    trackAt(0).name.set("Renamed");
                if (flag == Flag::Trace && button == QMessageBox::Save) choose(out);
                const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx().simManager.get();
                noteExportAtClose();
                const bool savedTrace = flag == Flag::Trace && button == QMessageBox::Save;
                std::vector<Modals::Step> steps{answer(button)};
                // The export that the Save starts would otherwise run to its
                // end from its own wakes and the tick before the watcher's
                // first look at the dialog that waits for it: it goes on
                // only once that dialog was seen.
                std::unique_ptr<OnShow> held;
                if (savedTrace) {
                    ctx().timer.stop();
                    held = holdExportToTheTick();
                    steps.push_back([this](QWidget* modal) {
                        EXPECT_EQ(modal, &ctx().saveDialog);
                        ctx().timer.start();
                    });
                }
                Modals modals(steps);
                leave(how);

                const std::string& question = flag == Flag::Trace ? TraceQuestion : ProjectQuestion;
                if (button == QMessageBox::Cancel) {
                    EXPECT_EQ(modals.seen, std::vector<std::string>{question});
                    EXPECT_TRUE(stayed(manager));
                    EXPECT_TRUE(flag == Flag::Trace ? ctx().isTraceModified.get() : ctx().isProjectModified.get());
                    continue;
                }
                EXPECT_TRUE(left(how, manager));
                EXPECT_FALSE(exportAtClose);
                // Save as waits for the export in its dialog.
                const std::vector<std::string> expected = savedTrace
                                                              ? std::vector<std::string>{question, "Save Trace File"}
                                                              : std::vector<std::string>{question};
                EXPECT_EQ(modals.seen, expected);
                EXPECT_EQ(std::filesystem::exists(out), savedTrace);
                if (savedTrace) {
                    EXPECT_EQ(readFrames(out), readFrames(trace));
                }
                const bool savedAnnotations = flag == Flag::Project && button == QMessageBox::Save;
                EXPECT_EQ(KoTest::readFile(trace + ".a") != annoBefore, savedAnnotations);
                // The next row opens the annotations as they were.
                if (savedAnnotations) KoTest::writeFile(trace + ".a", annoBefore);
                EXPECT_TRUE(app->errors.empty());
            }
        }
    }
}

// A load and an annotation save run on the GUI thread, and their progress
// dialogs let its events through: a close asked for meanwhile waits for the
// work to end and is then carried out, not done halfway (the trace loaded
// into a closed window, the application left without a window, the question
// about the annotations that are being saved).
TEST_F(AppContextSave, ACloseAskedForDuringALoadOrASaveComesWhenItEnds) {
    enum class During { Load, Save };
    for (const During during : {During::Load, During::Save}) {
        for (const Leave how : {Leave::Quit, Leave::WindowClose, Leave::Close}) {
            // A load closes the trace first: Close is off while it runs.
            if (how == Leave::Close && during == During::Load) continue;
            SCOPED_TRACE(std::string(name(how)) + (during == During::Load ? " during a load" : " during a save"));
            open();
            const std::string annoBefore = KoTest::readFile(trace + ".a");
            if (during == During::Save) trackAt(0).name.set("Renamed");
            // A question that comes is noted and cancelled.
            Modals modals({}, pressEscape);
            bool closeAsked = false;
            // Fired by the first events the work lets through.
            QTimer::singleShot(0, [&] {
                closeAsked = true;
                leave(how);
            });
            if (during == During::Load)
                ctx().runCmd([&] { ctx().loadFile(trace); });
            else
                ctx().actSaveFile.trigger();
            ASSERT_TRUE(closeAsked) << "the work let no events through";
            const Ko::RefT<Ko::Tesu::PlySimManager> loaded = ctx().simManager.get();
            EXPECT_TRUE(loaded) << "the work was cut short";
            EXPECT_TRUE(PlyTest::spinUntil([&] { return left(how, nullptr); }));
            EXPECT_EQ(modals.seen, std::vector<std::string>());
            EXPECT_EQ(KoTest::readFile(trace + ".a") != annoBefore, during == During::Save);
            if (during == During::Save) KoTest::writeFile(trace + ".a", annoBefore);
            EXPECT_TRUE(app->errors.empty());
        }
    }
}

// An Open chosen while a load or an annotation save runs is carried out
// once the work ends: neither overwritten by the load that was running nor
// turned away by the question about the annotations being saved.
TEST_F(AppContextSave, AnOpenAskedForDuringALoadOrASaveComesWhenItEnds) {
    const std::string other = PlyTest::recordTurning(dir, "other.tesu.trace", {0.2});
    AppContext::openFileChooser = [&](QWidget*, const QString&, const QString&, const QString&) { return other; };
    enum class During { Load, Save };
    for (const During during : {During::Load, During::Save}) {
        SCOPED_TRACE(during == During::Load ? "during a load" : "during a save");
        open();
        const std::string annoBefore = KoTest::readFile(trace + ".a");
        if (during == During::Save) trackAt(0).name.set("Renamed");
        Modals modals({}, pressEscape);
        bool openAsked = false;
        QTimer::singleShot(0, [&] {
            openAsked = true;
            ctx().actOpenFile.trigger();
        });
        if (during == During::Load)
            ctx().runCmd([&] { ctx().loadFile(trace); });
        else
            ctx().actSaveFile.trigger();
        ASSERT_TRUE(openAsked) << "the work let no events through";
        EXPECT_TRUE(PlyTest::spinUntil([&] { return ctx().filePath.get() == other && ctx().simManager.get(); }))
            << ctx().filePath.get();
        EXPECT_EQ(modals.seen, std::vector<std::string>());
        EXPECT_EQ(KoTest::readFile(trace + ".a") != annoBefore, during == During::Save);
        if (during == During::Save) KoTest::writeFile(trace + ".a", annoBefore);
        EXPECT_TRUE(app->errors.empty());
    }
}

// The save's progress lets the window's events through, so the user may go
// on annotating while it writes: a change that missed the file keeps the
// annotations marked modified, to be asked about before they go.
TEST_F(AppContextSave, AnEditWhileTheAnnotationsSaveIsSavedOrStaysModified) {
    trackAt(0).name.set("Renamed");
    int edits = 0;
    QTimer editor;
    editor.setInterval(0);
    QObject::connect(&editor, &QTimer::timeout, [&] { trackAt(0).name.set("Edit" + std::to_string(++edits)); });
    // Until the save is about to say that nothing is left to save.
    Ko::Signal::Connection saving = ctx().isProjectModified.sigCanSet.connect([&](const auto& data) {
        if (!data.value) editor.stop();
    });
    editor.start();
    ctx().actSaveFile.trigger();
    editor.stop();
    saving.disconnect();
    ASSERT_GT(edits, 0) << "the save let no events through";
    const std::string file = KoTest::readFile(trace + ".a");
    const std::string last = "Edit" + std::to_string(edits);
    EXPECT_TRUE(file.find(">" + last + "<") != std::string::npos || ctx().isProjectModified.get())
        << "the file misses " << last << " and nothing is left to save";
    EXPECT_TRUE(app->errors.empty());
}

// A New View Time, New View Position or Delete that the window's events
// bring while the save writes the lists they would change: a list's storage
// would move or its entries go from under the writer.
TEST_F(AppContextSave, ACommandThatChangesTheListsWhileTheAnnotationsSaveComesWhenItEnds) {
    // Enough view times that the list's storage is given back to the system
    // when it moves, and that the save lets events through within it.
    constexpr std::uint64_t Many = 60000;
    using Count = std::function<std::uint64_t(AppContext&)>;
    const Count trackTimes = [](AppContext& c) { return c.project.get()->tracks.getRef(0)->viewTimes.getNum(); };
    const Count viewPoses = [](AppContext& c) { return c.project.get()->viewPoses.getNum(); };
    struct Row {
        const char* name;
        std::function<void(AppContext&)> command;
        Count count;
        std::int64_t change; //!< of the count, once the command ran
    };
    const Row rows[] = {
        {"new view time", [](AppContext& c) { c.actNewViewTime.trigger(); }, trackTimes, +1},
        {"new view position", [](AppContext& c) { c.actNewViewPos.trigger(); }, viewPoses, +1},
        {"new marker", [](AppContext& c) { c.timeSlider.getActNewMarker().trigger(); }, trackTimes, +1},
        {"delete marker", [](AppContext& c) { c.timeSlider.getActDeleteMarker().trigger(); }, trackTimes, -1},
        {"delete",
         [](AppContext& c) {
             Ko::Kest::Path path(*c.project.get());
             path.pushValue(c.project.get()->tracks, 0);
             path.pushValue(c.project.get()->tracks.getRef(0)->viewTimes, 1);
             c.treeView.setSel({path});
             c.actDelete.trigger();
             // The selection changes before the command comes.
             c.treeView.clearSel();
         },
         trackTimes, -1},
    };
    const std::string recorded = KoTest::readFile(trace + ".a");
    ASSERT_FALSE(recorded.empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row from the recorded annotations, as the first: the row
        // before saved its many view times, whose load would take a third
        // of the test and be replaced at once.
        ASSERT_TRUE(KoTest::writeFile(trace + ".a", recorded));
        open();
        fillFirstTrack(Many);
        const std::uint64_t before = row.count(ctx());
        const std::uint64_t after = before + row.change;
        std::uint64_t duringSave = 0;
        saveWhile([&] {
            row.command(ctx());
            duringSave = row.count(ctx());
        });
        EXPECT_EQ(duringSave, before) << "changed while the save wrote it";
        // The command comes once the save ended, from the event loop.
        processEventsUntil([&] { return row.count(ctx()) != before; });
        EXPECT_EQ(row.count(ctx()), after);
        EXPECT_TRUE(ctx().isProjectModified.get()) << "the command's change passes for saved";
        const std::string file = KoTest::readFile(trace + ".a");
        EXPECT_NE(file.find(">v" + std::to_string(Many - 1) + "<"), std::string::npos) << "the file is not whole";
        EXPECT_TRUE(app->errors.empty());
    }
}

// The track, time, camera and items of a command given while the
// annotations are written are those of the click, not of when it comes.
TEST_F(AppContextSave, ACommandThatWaitsForTheSaveKeepsWhatItWasGivenFor) {
    fillFirstTrack(60000);
    Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx().simManager.get();
    const double clickTime = manager->simTime.get();
    const Ko::Matrix4x4T<double> clickCamera = ctx().view3d.matCam.get();
    Ko::Matrix4x4T<double> moved = clickCamera;
    moved.m[3] += 1.0;
    saveWhile([&] {
        ctx().actNewViewTime.trigger();
        ctx().actNewViewPos.trigger();
        // Then the playback and the camera move on, and the user looks at
        // the other track.
        manager->simTime.set(clickTime + 0.1);
        ctx().view3d.matCam.set(moved);
        manager->simTrack.set(1);
    });
    processEventsUntil([&] { return ctx().project.get()->viewPoses.getNum() != 0; });
    ASSERT_EQ(trackAt(0).viewTimes.getNum(), 60001u);
    EXPECT_EQ(trackAt(1).viewTimes.getNum(), 0u);
    const Ko::RefT<Ko::Tesu::Trace::Kest::ViewTime> viewTime = trackAt(0).viewTimes.getRef(60000);
    EXPECT_EQ(viewTime->time.get(), clickTime);
    ASSERT_EQ(ctx().project.get()->viewPoses.getNum(), 1u);
    EXPECT_EQ(ctx().project.get()->viewPoses.getRef(0)->mat.get(),
              std::vector<double>(std::begin(clickCamera.m), std::end(clickCamera.m)));
}

// Two Deletes given while the annotations are written: the second removes
// what was selected for it, not what the first one moved to its place.
TEST_F(AppContextSave, DeletesThatWaitForTheSaveRemoveTheItemsTheyWereGivenFor) {
    constexpr std::uint64_t Many = 60000;
    fillFirstTrack(Many);
    const auto select = [&](std::uint64_t j) {
        Ko::Kest::Path path(*ctx().project.get());
        path.pushValue(ctx().project.get()->tracks, 0);
        path.pushValue(trackAt(0).viewTimes, j);
        ctx().treeView.setSel({path});
    };
    saveWhile([&] {
        select(1);
        ctx().actDelete.trigger();
        select(3);
        ctx().actDelete.trigger();
        // And one of an item that the first Delete takes as well.
        select(1);
        ctx().actDelete.trigger();
    });
    processEventsUntil([&] { return trackAt(0).viewTimes.getNum() != Many; });
    std::vector<std::string> firstNames;
    for (std::uint64_t j = 0; j < 4; ++j)
        firstNames.push_back(Ko::RefT<Ko::Tesu::Trace::Kest::ViewTime>(trackAt(0).viewTimes.getRef(j))->name.get());
    EXPECT_EQ(firstNames, (std::vector<std::string>{"v0", "v2", "v4", "v5"}));
    EXPECT_EQ(trackAt(0).viewTimes.getNum(), Many - 2);
}

TEST_F(AppContextSave, TheTraceQuestionComesBeforeTheAnnotationsQuestion) {
    ctx().isTraceModified.set(true);
    trackAt(0).name.set("Renamed");
    Modals modals({answer(QMessageBox::Discard), answer(QMessageBox::Discard)});
    ctx().actCloseFile.trigger();
    EXPECT_EQ(modals.seen, (std::vector<std::string>{TraceQuestion, ProjectQuestion}));
    EXPECT_FALSE(ctx().simManager.get());
}

TEST_F(AppContextSave, ACancelledSaveAsFromTheQuestionCancelsTheCommand) {
    for (const Leave how : {Leave::Close, Leave::Quit, Leave::WindowClose, Leave::Open}) {
        SCOPED_TRACE(name(how));
        open();
        ctx().isTraceModified.set(true);
        trackAt(0).name.set("Renamed");
        const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx().simManager.get();
        Modals modals({answer(QMessageBox::Save)});
        leave(how);
        // The Save as dialog was cancelled: the changed trace is kept open.
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(modals.seen, std::vector<std::string>{TraceQuestion});
        EXPECT_TRUE(stayed(manager));
        EXPECT_TRUE(ctx().isTraceModified.get());
        EXPECT_TRUE(ctx().isProjectModified.get());
        EXPECT_TRUE(app->errors.empty());
    }
}

TEST_F(AppContextSave, ACancelInTheSaveDialogOfTheQuestionEndsTheExportAndCancelsTheClose) {
    struct Row {
        const char* name;
        Modals::Step cancel;
    };
    for (const Row& row : {Row{"Abort", pressAbort}, Row{"Escape", pressEscape}}) {
        for (const Leave how : {Leave::Close, Leave::Quit}) {
            SCOPED_TRACE(std::string(row.name) + ", " + name(how));
            open();
            // Without the timer's tick the export is still running when the
            // user cancels.
            ctx().timer.stop();
            const auto held = holdExportToTheTick();
            ctx().isTraceModified.set(true);
            choose(dir / "cancelled.tesu.trace");
            const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx().simManager.get();
            Modals modals({answer(QMessageBox::Save), row.cancel});
            leave(how);
            EXPECT_EQ(modals.seen, (std::vector<std::string>{TraceQuestion, "Save Trace File"}));
            EXPECT_TRUE(stayed(manager));
            EXPECT_TRUE(ctx().isTraceModified.get());
            const Ko::RefT<PlySaveManager> save = ctx().saveJob.manager;
            ASSERT_TRUE(save);
            ctx().timer.start();
            ASSERT_TRUE(exportEnded());
            EXPECT_EQ(save->saveState.get(), State::Failed);
            EXPECT_TRUE(app->errors.empty());
        }
    }
}

TEST_F(AppContextSave, LeavingWhileAnExportRunsWaitsForItAndACancelThereStays) {
    for (const bool cancel : {false, true}) {
        for (const Leave how : {Leave::Close, Leave::Quit, Leave::WindowClose, Leave::Open}) {
            SCOPED_TRACE(std::string(name(how)) + (cancel ? ", cancelled" : ""));
            open();
            const std::string out = dir / "running.tesu.trace";
            std::filesystem::remove(out);
            // Started with the tick stopped, the export runs when the trace
            // is to go; the tick comes back once the save dialog waits.
            ctx().timer.stop();
            const auto held = holdExportToTheTick();
            choose(out);
            ctx().actSaveFileAs.trigger();
            const Ko::RefT<PlySaveManager> save = ctx().saveJob.manager;
            ASSERT_TRUE(save);
            const Ko::RefT<Ko::Tesu::PlySimManager> manager = ctx().simManager.get();
            noteExportAtClose();
            Modals modals({[&](QWidget* modal) {
                ASSERT_EQ(modal, &ctx().saveDialog);
                if (cancel)
                    pressAbort(modal);
                else
                    ctx().timer.start();
            }});
            leave(how);
            EXPECT_EQ(modals.seen, std::vector<std::string>{"Save Trace File"});
            if (cancel) {
                EXPECT_TRUE(stayed(manager));
                ctx().timer.start();
                ASSERT_TRUE(exportEnded());
                EXPECT_EQ(save->saveState.get(), State::Failed);
            } else {
                EXPECT_TRUE(left(how, manager));
                EXPECT_FALSE(exportAtClose);
                EXPECT_EQ(save->saveState.get(), State::Stopped);
                EXPECT_EQ(readFrames(out), readFrames(trace));
            }
            EXPECT_TRUE(app->errors.empty());
        }
    }
}

} // namespace
