// Every file the player opens by name, given a FIFO, a socket, a device, a
// folder or a link to a FIFO: each refuses it with an error and none waits
// (a FIFO without a writer holds an ordinary open for good). And what the
// load dialog says when the trace is no regular file or ends early.
#include "support/PlyApp.h"

#include <koGUI/AppHelpers.h>
#include <koKest/XmlImporter.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/model/Project.h>
#include <koTesuPly/PlySimManager.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Project.h>
#include <koUtil/Config.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/MoFile.h>
#include <koUtil/Path.h>
#include <koUtil/PlugIn.h>
#include <koUtilGUI/LogTextView.h>

#include <koTest/NonRegularFiles.h>
#include <koTest/QtApp.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>

#include <QtWidgets/QDialogButtonBox>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Ignore = QDialogButtonBox::Ignore;

/// `name` in `dir` as a link to `target`, with the folders on the way.
std::string linkAs(const std::string& dir, const std::string& name, const std::string& target) {
    const fs::path link = fs::path(dir) / name;
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    return link.string();
}

/// One opener of the player: opens the file it is given, or the one it
/// finds in the folder it is given, where a case's link lies; true when it
/// refused the file as it should.
struct Opener {
    const char* what;
    std::function<bool(const std::string& special, const std::string& scratch)> open;
};

/// A plug-in prefix of its own per case: a folder's scan is remembered.
std::string uniquePrefix() {
    static int n = 0;
    return "koOpened" + std::to_string(++n) + "_";
}

std::vector<Opener> openers() {
    return {
        {"trace",
         [](const std::string& special, const std::string&) {
             KoTest::Sink sink;
             try {
                 Ko::Tesu::Sim::Trace::FileReader reader(special, sink.errors, sink.progress);
             } catch (const Ko::ErrorOpenFile& e) {
                 return e.text == "Cannot open file '" + special + "'!";
             }
             return false;
         }},
        {"annotation file",
         [](const std::string& special, const std::string&) {
             static const char* const exts[] = {"a", nullptr};
             Ko::Kest::NameNewObjMap classes;
             Ko::Kest::Xml::Importer importer("a", "a", exts, classes);
             Ko::Tesu::Trace::Kest::init(importer);
             KoTest::Sink sink;
             Ko::RefT<Ko::Tesu::Trace::Kest::Project> p;
             try {
                 p = Ko::Tesu::Trace::Kest::load(importer, special, sink.errors, sink.progress);
             } catch (const Ko::Error&) {
                 return true;
             }
             return !p && !sink.reported.empty();
         }},
        {"data file",
         [](const std::string& special, const std::string&) {
             Ko::Tesu::Kest::Project project;
             KoTest::Sink sink;
             try {
                 Ko::Tesu::Kest::loadData(project, special, sink.errors, sink.progress);
             } catch (const Ko::ErrorOpenFile& e) {
                 return e.text == "Cannot open file '" + special + "'!";
             }
             return false;
         }},
        {"configuration",
         [](const std::string& special, const std::string&) {
             Ko::Config config;
             KoTest::Sink sink;
             try {
                 config.load(special, sink.errors, sink.progress);
             } catch (const Ko::Error&) {
                 return true;
             }
             return !sink.reported.empty();
         }},
        {"catalogue",
         [](const std::string& special, const std::string& scratch) {
             // The program's catalogue of the user's locale, and one in the
             // folder of further catalogues.
             std::string lang = Ko::getLocale();
             lang.resize(std::min(lang.find_first_of("._@"), lang.size()));
             const std::string messages = "share/locale/" + lang + "/LC_MESSAGES/";
             linkAs(scratch, messages + "koPly.mo", special);
             linkAs(scratch, messages + "koPly/more.mo", special);
             const std::string before = Ko::getLocText("[Ko::Tesu::OpenedFilesTest]untranslated");
             Ko::initAppLocTexts((scratch + "/koPly").c_str(), "share/locale");
             return Ko::getLocText("[Ko::Tesu::OpenedFilesTest]untranslated") == before;
         }},
        {"icon",
         [](const std::string& special, const std::string& scratch) {
             linkAs(scratch, "icons/play.svg", special);
             const std::string old = Ko::GUI::getAppIconDir();
             Ko::GUI::setAppIconDir((scratch + "/icons").c_str());
             const QIcon icon = Ko::GUI::loadAppIcon("play.svg");
             Ko::GUI::setAppIconDir(old.c_str());
             return icon.isNull();
         }},
        {"plug-in folder",
         [](const std::string& special, const std::string&) {
             return Ko::loadPlugIns(special, uniquePrefix().c_str(), "koPlugInEntry").empty();
         }},
        {"plug-in in a folder",
         [](const std::string& special, const std::string& scratch) {
             const std::string prefix = uniquePrefix();
             linkAs(scratch, "plugins/" + prefix + "x.so", special);
             return Ko::loadPlugIns(scratch + "/plugins", prefix.c_str(), "koPlugInEntry").empty();
         }},
    };
}

TEST(OpenedFiles, EveryOpenerRefusesWhatIsNoRegularFileWithoutBlocking) {
    KoTest::qtApp();
    ScratchDir dir;
    KoTest::NonRegularFiles files(dir);
    int n = 0;
    for (const Opener& opener : openers()) {
        for (const auto& [what, path] : files.kinds) {
            const std::string scratch = dir / ("case" + std::to_string(++n));
            fs::create_directories(scratch);
            bool refused = false;
            EXPECT_TRUE(files.returns([&, &special = path] { refused = opener.open(special, scratch); }))
                << opener.what << " as " << what << " blocked";
            EXPECT_TRUE(refused) << opener.what << " as " << what;
        }
    }
}

TEST(OpenedFiles, LogRowsDrawNoIconThatIsNoRegularFile) {
    // Qt loads a row's icon by its name as it draws the row, on the GUI
    // thread: the watchdog lets a FIFO go if it comes to that.
    KoTest::qtApp();
    ScratchDir dir;
    KoTest::NonRegularFiles files(dir);
    const std::string old = Ko::GUI::getAppIconDir();
    int n = 0;
    for (const auto& [what, path] : files.kinds) {
        const std::string icons = dir / ("icons" + std::to_string(++n));
        linkAs(icons, "dialog-warning.svg", path);
        Ko::GUI::setAppIconDir(icons.c_str());
        Ko::Log log;
        Ko::GUI::LogTextView view;
        view.set(Ko::PtrT<Ko::Log>(&log));
        view.resize(300, 100);
        KoTest::NonRegularFiles::Watchdog watchdog(files, std::chrono::seconds(30));
        log.add(Ko::LogMsg(Ko::LogLevelWarn, "careful"));
        view.grab();
        EXPECT_FALSE(watchdog.fired()) << what;
        EXPECT_EQ(view.getLogMsgs().size(), 1u) << what;
    }
    Ko::GUI::setAppIconDir(old.c_str());
}

TEST(OpenedFiles, TheLoadDialogSaysWhatFailed) {
    struct Case {
        const char* what;
        std::function<std::string(const ScratchDir&, const KoTest::NonRegularFiles&)> make; //!< the trace's path
        std::function<std::string(const std::string&)> shown;                               //!< of the path
    };
    const auto cannotOpen = [](const std::string& p, const std::string& why) {
        return "Cannot load file '" + p + "'!\nCannot open file '" + p + "'!" + why;
    };
    const Case cases[] = {
        {"a FIFO", [](const ScratchDir&, const KoTest::NonRegularFiles& f) { return f.fifo; },
         [&](const std::string& p) { return cannotOpen(p, ""); }},
        {"a folder", [](const ScratchDir& d, const KoTest::NonRegularFiles&) { return d / "special.folder"; },
         [&](const std::string& p) { return cannotOpen(p, ""); }},
        {"a missing file", [](const ScratchDir& d, const KoTest::NonRegularFiles&) { return d / "missing.tesu.trace"; },
         // The system's text, in the language of the locale that the
         // application took from the environment.
         [&](const std::string& p) { return cannotOpen(p, "\n" + std::string(std::strerror(ENOENT))); }},
        // Cut inside its first inventory: the reader's stream fails; errno
        // holds nothing of it.
        {"a trace that ends early",
         [](const ScratchDir& d, const KoTest::NonRegularFiles&) {
             const std::string path = d / "cut.tesu.trace";
             PlyTest::writePrefix(PlyTest::samplePath(), path, 100);
             return path;
         },
         [](const std::string& p) { return "Cannot load file '" + p + "'!\nPremature end of file!"; }},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        KoTest::NonRegularFiles files(dir);
        const std::string path = c.make(dir, files);
        PlyTest::App app;
        std::string shown;
        PlyTest::ModalAnswers answers(app.ctx->loadDialog, {Ignore}, [&] {
            for (const auto& msg : app.ctx->loadDialog.getLogMsgs())
                if (msg->level <= Ko::LogLevelError) shown += msg->text;
        });
        KoTest::NonRegularFiles::Watchdog watchdog(files, std::chrono::seconds(30));
        errno = EINVAL; // what a call before might have left
        app.ctx->runCmd([&] { app.ctx->loadFile(path); });
        EXPECT_FALSE(watchdog.fired()) << c.what;
        EXPECT_EQ(answers.given(), 1u) << c.what;
        EXPECT_EQ(shown, c.shown(path)) << c.what;
        EXPECT_FALSE(app.ctx->simManager.get()) << c.what;
    }
}

TEST(OpenedFiles, ATraceCutShortSaysSoOnceAndShowsWhatItHolds) {
    // A copy of the sample stopped inside its last track: the load says
    // once that the file ends early; that track then ends at its last
    // whole frame, where a seek past it lands, with no error.
    ScratchDir dir;
    const std::string path = dir / "cut.tesu.trace";
    const std::string whole = PlyTest::samplePath();
    PlyTest::writePrefix(whole, path, KoTest::readFile(whole).size() * 7 / 8);
    fs::copy_file(whole + ".a", path + ".a");
    double wholeStart = 0, wholeEnd = 0;
    {
        KoTest::Sink sink;
        Ko::Tesu::Sim::Trace::FileReader reader(whole, sink.errors, sink.progress);
        ASSERT_EQ(reader.getNumTracks(), 2u);
        reader.readTrackStart(1, wholeStart, wholeEnd);
    }
    PlyTest::App app;
    std::vector<std::string> shown;
    PlyTest::ModalAnswers answers(app.ctx->loadDialog, {Ignore}, [&] {
        for (const auto& msg : app.ctx->loadDialog.getLogMsgs()) shown.push_back(msg->text);
    });
    app.ctx->runCmd([&] { app.ctx->loadFile(path); });
    EXPECT_EQ(answers.given(), 1u);
    EXPECT_EQ(shown, std::vector<std::string>{"In file '" + path + "': Premature end of file!"});
    const Ko::RefT<Ko::Tesu::PlySimManager> manager = app.ctx->simManager.get();
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->numTracks, 2u);
    manager->simTrack.set(1);
    const double end = manager->timeEnd.get();
    EXPECT_EQ(manager->timeBegin.get(), wholeStart);
    EXPECT_GT(end, wholeStart);
    EXPECT_LT(end, wholeEnd);
    manager->simTime.set(wholeEnd);
    EXPECT_TRUE(PlyTest::spinUntil([&] {
        return manager->standingCommand() == Ko::Tesu::PlyReadManager::Command::None && manager->simTime.get() == end;
    })) << manager->simTime.get();
    EXPECT_LT(manager->state.load(), Ko::Tesu::PlyReadManager::State::Stopped) << manager->getErrorText();
    EXPECT_TRUE(app.errors.empty());
}

} // namespace
