#include <koTesuPly/CmdLine.h>

#include <koUtil/Config.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace Ko::Tesu {

constinit const char* const _ErrorCmdLineArg_1_2_Unknown =
    "[Ko::Tesu::ErrorCmdLineArg_1_2_Unknown]Unknown command line argument $%1 (%2)!";
constinit const char* const _ErrorCmdLineArg_1_2_NoValue =
    "[Ko::Tesu::ErrorCmdLineArg_1_2_NoValue]No value specified for command line argument $%1 (%2)!";
constinit const char* const _ErrorSettingsFileUnread =
    "[Ko::Tesu::ErrorSettingsFileUnread]This program could not read all of the file at its start: the file "
    "stays as it was, and the settings of this run are not saved.";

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

bool loadSettings(Ko::Config& config, const std::string& path, Ko::ErrorManager& errors, Ko::Progress& progress) {
    const std::uint32_t errorsBefore = errors.getNum();
    try {
        config.load(path, errors, progress);
    } catch (const Ko::Error&) {
        // A file that did not open leaves the settings as they were; only a
        // missing one holds nothing that a save could lose.
        return !Ko::fileTest(path.c_str(), Ko::FileTest::Exists);
    }
    return errors.getNum() == errorsBefore && config.getLinesLeftOut() == 0;
}

void saveSettings(const Ko::Config& config, const std::string& path, bool writeOver, Ko::ErrorManager& errors,
                  Ko::Progress& progress) {
    // The hand-edited file that the start read only in part still holds
    // what this run lacks; it is the user's to mend.
    if (!writeOver && Ko::fileTest(path.c_str(), Ko::FileTest::Exists)) {
        errors.add(Ko::ErrorSaveFile(path, Ko::getLocText(_ErrorSettingsFileUnread)));
        return;
    }
    try {
        config.save(path, errors, progress);
    } catch (const Ko::Error& error) {
        // A settings file that cannot even be created (its folder read-only
        // or taken by a file) is a failed save like any other.
        errors.add(error);
    }
}

} // namespace Ko::Tesu
