// The command line, the application-data directory and the debug flag.
#include <koTesuPly/CmdLine.h>

#include <koUtil/Config.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace Ko::Tesu {
namespace {

// When parsing fails, cmdLine keeps its default values, because the assignment from parseCmdLine
// never takes place; only error then tells anything about the run.
struct Parsed {
    CmdLine cmdLine;
    std::string error; //!< the text of the error raised, empty for none
};

Parsed parse(std::vector<const char*> args) {
    // The parser gets an argv-shaped array with the program's path at index 0, so the $ numbers in
    // its error texts count from the first real argument: for {"-h", "-x"} the bad one sits at
    // index 2 and is reported as $2.
    args.insert(args.begin(), "/opt/ko/koTesuPly");
    Parsed parsed;
    try {
        parsed.cmdLine = parseCmdLine(int(args.size()), args.data());
    } catch (const Ko::Error& e) {
        parsed.error = e.text;
    }
    return parsed;
}

TEST(CmdLine, ReadsOptionsAndFile) {
    struct Case {
        std::vector<const char*> args;
        bool version, help, start;
        std::string file, dir, error;
    };
    // The rows pin these rules: options may stand before or after the file, a repeated -s is
    // harmless, the last --app-data-dir wins, spelling is exact including case, a second file is
    // an unknown argument, and --app-data-dir needs both the equals sign and a value after it.
    const Case cases[] = {
        {{}, false, false, false, "", "", ""},
        {{"-h"}, false, true, false, "", "", ""},
        {{"--help"}, false, true, false, "", "", ""},
        {{"-v", "-h"}, true, true, false, "", "", ""},
        {{"--version"}, true, false, false, "", "", ""},
        {{"-s"}, false, false, true, "", "", ""},
        {{"x.tesu.trace", "--start"}, false, false, true, "x.tesu.trace", "", ""},
        {{"-s", "a b.tesu.trace", "-s"}, false, false, true, "a b.tesu.trace", "", ""},
        {{"--app-data-dir=data", "--app-data-dir=/abs/dir"}, false, false, false, "", "/abs/dir", ""},
        {{"-x"}, false, false, false, "", "", "Unknown command line argument $1 (-x)!"},
        {{"-h", "-x"}, false, false, false, "", "", "Unknown command line argument $2 (-x)!"},
        {{"-H"}, false, false, false, "", "", "Unknown command line argument $1 (-H)!"},
        {{"--start=1"}, false, false, false, "", "", "Unknown command line argument $1 (--start=1)!"},
        {{"a.tesu.trace", "b.tesu.trace"},
         false,
         false,
         false,
         "",
         "",
         "Unknown command line argument $2 (b.tesu.trace)!"},
        {{"--app-data-dir="},
         false,
         false,
         false,
         "",
         "",
         "No value specified for command line argument $1 (--app-data-dir=)!"},
        {{"--app-data-dir"}, false, false, false, "", "", "Unknown command line argument $1 (--app-data-dir)!"},
        {{"-"}, false, false, false, "", "", "Unknown command line argument $1 (-)!"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        // The arguments are copied into std::string first, so that a failure prints their text
        // alone; printing const char* would add pointer values.
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        EXPECT_EQ(p.error, c.error);
        // An error row says nothing about the other fields: {"-h", "-x"} lists help as false
        // although -h came first. Its flags are only fillers and must not be compared.
        if (!c.error.empty()) continue;
        EXPECT_EQ(p.cmdLine.isVersion, c.version);
        EXPECT_EQ(p.cmdLine.isHelp, c.help);
        EXPECT_EQ(p.cmdLine.isStart, c.start);
        EXPECT_EQ(p.cmdLine.filePath, c.file);
        EXPECT_EQ(p.cmdLine.appDataDir, c.dir);
    }
}

TEST(CmdLine, AppDataDirIsTakenFromTheProgramsDirectoryUnlessAbsolute) {
    EXPECT_EQ(resolveAppDataDir("/opt/ko", ""), "/opt/ko");
    EXPECT_EQ(resolveAppDataDir("/opt/ko", "data"), "/opt/ko/data");
    // The two parts are joined as text and ".." is not folded away, so the result is not
    // /opt/share/ko.
    EXPECT_EQ(resolveAppDataDir("/opt/ko", "../share/ko"), "/opt/ko/../share/ko");
    EXPECT_EQ(resolveAppDataDir("/opt/ko", "/abs/dir"), "/abs/dir");
}

TEST(CmdLine, DebugFlag) {
    struct Case {
        const char* ini;
        bool debug;
    };
    // Any whole number other than zero turns the flag on. A value with trailing characters such as
    // 1x counts as off, and so does a missing entry or an empty file.
    const Case cases[] = {
        {"[app-settings]\ndebug=1\n", true},
        {"[app-settings]\ndebug=7\n", true},
        {"[app-settings]\ndebug=0\n", false},
        {"[app-settings]\ndebug=1x\n", false},
        {"[app-settings]\ngeometry=1 2 3 4 0\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        RefT<Ko::Config> config(new Ko::Config());
        Ko::Log log;
        Ko::ErrorManager errors(log);
        Ko::Progress progress;
        std::istringstream in(c.ini);
        config->load(in, "koTesuPly.ini", errors, progress);
        EXPECT_EQ(readDebugFlag(*config), c.debug);
    }
}

// ---- the settings file at the start and at the end ---------------------------

/// A run's settings as the player keeps them: read at the start, the
/// window's geometry set, saved at the end. Returns what the start answered.
bool runOnSettings(const std::string& path, KoTest::Sink& sink) {
    Ko::Config config;
    // The answer of the load has to reach the save of the same run: it is what lets saveSettings
    // replace the file or makes it leave the file alone.
    const bool writeOver = loadSettings(config, path, sink.errors, sink.progress);
    // These five numbers appear in the file as "10;20;640;480;0;", the text by which the tests
    // below recognise that this run was saved.
    const int geometry[] = {10, 20, 640, 480, 0};
    config.set("app-settings", "geometry", geometry, 5);
    saveSettings(config, path, writeOver, sink.errors, sink.progress);
    return writeOver;
}

TEST(Settings, AFileTheStartDidNotReadWholeIsNotWrittenOverAtTheEnd) {
    // A hand edit that the reader reports or drops: saved back, the file
    // would lose the user's other settings under the line and the line
    // itself. A file that read whole takes this run's settings.
    struct Row {
        const char* what;
        // An absent file and an empty one are separate cases, hence the optional: nullopt writes
        // nothing to the directory, "" creates a file of no bytes. Both may be written over, since
        // neither holds anything that could be lost.
        std::optional<std::string> text; //!< none: no file there
        bool writtenOver;
    };
    const Row rows[] = {
        {"none there", std::nullopt, true},
        {"emptied", "", true},
        {"read whole", "# mine\n[app-settings]\nshow-help-dialog=0\n", true},
        {"a line without \"=\"", "[app-settings]\nshow-help-dialog=0\nmy note\n", false},
        {"a section line without \"]\"", "[app-settings\ndebug=1\n[track-dlg]\ngeometry=1;2;3;4;0;\n", false},
        {"an entry before any section", "debug=1\n[app-settings]\nshow-help-dialog=0\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh directory for each row keeps the file of one row from being found by the next,
        // which matters most for the row that expects none.
        ScratchDir dir;
        const std::string path = dir / "koTesuPly.ini";
        if (row.text) {
            ASSERT_TRUE(KoTest::writeFile(path, *row.text));
        }
        KoTest::Sink sink;
        EXPECT_EQ(runOnSettings(path, sink), row.writtenOver);
        const std::string after = KoTest::readFile(path);
        // Rows that are written over leave the loop body here. That also guards the dereference of
        // row.text below, because the one row without a text is among them.
        if (row.writtenOver) {
            EXPECT_NE(after.find("geometry=10;20;640;480;0;"), std::string::npos) << after;
            EXPECT_TRUE(sink.reported.empty()) << ::testing::PrintToString(sink.reported);
            continue;
        }
        // The whole content is compared, so even a harmless reformatting of the refused file would
        // fail.
        EXPECT_EQ(after, *row.text);
        // This must stop the test on failure, since back() on an empty list is undefined.
        ASSERT_FALSE(sink.reported.empty());
        // Only the last report is compared: the refusal comes from the save, after whatever the
        // load reported about the bad line.
        EXPECT_EQ(sink.reported.back().text, "Cannot save file '" + path +
                                                 "'!\nThis program could not read all "
                                                 "of the file at its start: the file stays as it was, and the "
                                                 "settings of this run are not saved.");
        // Mended, the file takes the settings again.
        ASSERT_TRUE(KoTest::writeFile(path, "[app-settings]\n"));
        // A second run on the same path shows that the refusal is not remembered: it depends only
        // on how that run's own load went.
        KoTest::Sink mended;
        EXPECT_TRUE(runOnSettings(path, mended));
        EXPECT_NE(KoTest::readFile(path).find("geometry=10;20;640;480;0;"), std::string::npos);
    }
}

TEST(Settings, AFileThatCannotBeReadIsNotWrittenOver) {
    // Root ignores the permission bits, so the read would succeed and the expectations below would
    // not hold.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ScratchDir dir;
    const std::string path = dir / "koTesuPly.ini";
    ASSERT_TRUE(KoTest::writeFile(path, "[app-settings]\nshow-help-dialog=0\n"));
    // Writable, so that only the failed read keeps it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write);
    KoTest::Sink sink;
    EXPECT_FALSE(runOnSettings(path, sink));
    // The file must be made readable again before the test itself can look at its content.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_EQ(KoTest::readFile(path), "[app-settings]\nshow-help-dialog=0\n");
}

TEST(Settings, WhatTheEndSavedTheNextStartReadsWholeAndTheSame) {
    // The last path of the open dialog is any text a file name can hold:
    // each must come back, and the file must not read as a hand edit that
    // the next end would keep.
    const std::string paths[] = {
        "/home/u/cell.tesu.trace",
        "C:\\traces\\",
        "a;b=c#d [e]",
        "two\nlines\r\n",
        "  blanks around  ",
        std::string("\xC3\xA4 and \xFF\x01\0 bytes", 16),
        "\\",
        "",
    };
    // One path contains a NUL byte, so its row gives the length 16 explicitly; without it the
    // string would end at the NUL and the case would test less than it seems to.
    for (const std::string& filePath : paths) {
        SCOPED_TRACE(::testing::PrintToString(filePath));
        ScratchDir dir;
        const std::string path = dir / "koTesuPly.ini";
        // debug=1 is set by hand and never by the code below, so finding it at the end shows that
        // a save keeps entries the run did not touch.
        ASSERT_TRUE(KoTest::writeFile(path, "# by hand\n[app-settings]\ndebug=1\n"));
        KoTest::Sink sink;
        {
            // This config is gone before the second one loads, so whatever that one returns can
            // only have come from the file.
            Ko::Config config;
            ASSERT_TRUE(loadSettings(config, path, sink.errors, sink.progress));
            config.set("app-settings", "file-path", filePath);
            config.set("app-settings", "show-help-dialog", false);
            // A negative position and a zero check that the list format keeps signs and does not
            // drop empty-looking values.
            const int geometry[] = {-5, 0, 1920, 1080, 2};
            config.set("view-pos-dlg", "geometry", geometry, 5);
            saveSettings(config, path, true, sink.errors, sink.progress);
        }
        const std::string saved = KoTest::readFile(path);
        Ko::Config back;
        EXPECT_TRUE(loadSettings(back, path, sink.errors, sink.progress));
        EXPECT_EQ(back.getString("app-settings", "file-path"), filePath);
        EXPECT_FALSE(back.getBool("app-settings", "show-help-dialog"));
        EXPECT_TRUE(readDebugFlag(back));
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ(back.getInts("view-pos-dlg", "geometry"), (std::vector<int>{-5, 0, 1920, 1080, 2}));
        // Saving what was just loaded must give the same bytes; otherwise escapes or blank lines
        // could pile up in the file with every run.
        saveSettings(back, path, true, sink.errors, sink.progress);
        EXPECT_EQ(KoTest::readFile(path), saved);
        // One sink serves both loads and both saves, so this single check covers the whole round
        // trip.
        EXPECT_TRUE(sink.reported.empty()) << ::testing::PrintToString(sink.reported);
    }
}

} // namespace
} // namespace Ko::Tesu
