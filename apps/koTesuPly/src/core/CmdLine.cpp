#include <koTesuPly/CmdLine.h>

#include <koUtil/Config.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <cstring>
#include <string_view>

namespace Ko::Tesu {

constinit const char* const _ErrorCmdLineArg_1_2_Unknown =
    "[Ko::Tesu::ErrorCmdLineArg_1_2_Unknown]Unknown command line argument $%1 (%2)!";
constinit const char* const _ErrorCmdLineArg_1_2_NoValue =
    "[Ko::Tesu::ErrorCmdLineArg_1_2_NoValue]No value specified for command line argument $%1 (%2)!";

CmdLine parseCmdLine(int argc, const char* const* argv) {
    static constexpr std::string_view AppDataDir = "--app-data-dir=";
    CmdLine cmdLine;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg.empty() || arg[0] != '-') {
            if (!cmdLine.filePath.empty())
                throw Ko::Error(Ko::compose(Ko::getLocText(_ErrorCmdLineArg_1_2_Unknown), i, std::string(arg)));
            cmdLine.filePath = arg;
        } else if (arg == "-s" || arg == "--start") {
            cmdLine.isStart = true;
        } else if (arg == "-v" || arg == "--version") {
            cmdLine.isVersion = true;
        } else if (arg == "-h" || arg == "--help") {
            cmdLine.isHelp = true;
        } else if (arg.starts_with(AppDataDir)) {
            if (arg.size() == AppDataDir.size())
                throw Ko::Error(Ko::compose(Ko::getLocText(_ErrorCmdLineArg_1_2_NoValue), i, std::string(AppDataDir)));
            cmdLine.appDataDir = arg.substr(AppDataDir.size());
        } else {
            throw Ko::Error(Ko::compose(Ko::getLocText(_ErrorCmdLineArg_1_2_Unknown), i, std::string(arg)));
        }
    }
    return cmdLine;
}

std::string resolveAppDataDir(const std::string& programDir, const std::string& appDataDir) {
    if (Ko::isAbsFilePath(appDataDir.c_str())) return appDataDir;
    return Ko::catFilePaths(programDir, appDataDir);
}

bool readDebugFlag(const Ko::Config& config) {
    try {
        return config.getBool("app-settings", "debug");
    } catch (const Ko::ErrorConfig&) {
        return false;
    }
}

} // namespace Ko::Tesu
