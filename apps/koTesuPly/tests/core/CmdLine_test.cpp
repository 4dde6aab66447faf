// The command line, the application-data directory and the debug flag.
#include <koTesuPly/CmdLine.h>

#include <koUtil/Config.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Ko::Tesu {
namespace {

struct Parsed {
    CmdLine cmdLine;
    std::string error; //!< the text of the error raised, empty for none
};

Parsed parse(std::vector<const char*> args) {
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
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        EXPECT_EQ(p.error, c.error);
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
    EXPECT_EQ(resolveAppDataDir("/opt/ko", "../share/ko"), "/opt/ko/../share/ko");
    EXPECT_EQ(resolveAppDataDir("/opt/ko", "/abs/dir"), "/abs/dir");
}

TEST(CmdLine, DebugFlag) {
    struct Case {
        const char* ini;
        bool debug;
    };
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

} // namespace
} // namespace Ko::Tesu
