// The player's command line, "koTesuPly [OPTIONS] [FILE]", and what start-up
// derives from it and from the configuration before any window exists.
#pragma once

#include <string>

namespace Ko {
class Config;
} // namespace Ko

namespace Ko::Tesu {

/// "Unknown command line argument $%1 (%2)!": %1 the argument's index in
/// argv, %2 the argument.
extern const char* const _ErrorCmdLineArg_1_2_Unknown;
/// "No value specified for command line argument $%1 (%2)!": %2 the
/// option's name with its "=".
extern const char* const _ErrorCmdLineArg_1_2_NoValue;

/// What the command line asks for.
struct CmdLine {
    bool isVersion = false; //!< "-v", "--version": print the build text, then start
    bool isHelp = false;    //!< "-h", "--help": print the help text and end
    bool isStart = false;   //!< "-s", "--start": start playing FILE once it is loaded
    std::string filePath;   //!< FILE; empty when none was given
    std::string appDataDir; //!< DIR of "--app-data-dir=DIR", as given; empty when none
};

/// Reads argv[1] to argv[argc - 1] left to right. An argument that starts
/// with "-" is an option; the six fixed options match whole and
/// case-sensitively, "--app-data-dir=" as a prefix with a value behind it
/// (a later one replaces an earlier one). Any other argument is FILE, once.
/// The first bad argument raises Ko::Error: _ErrorCmdLineArg_1_2_Unknown for
/// an unknown option or a second FILE, _ErrorCmdLineArg_1_2_NoValue for an
/// empty DIR.
CmdLine parseCmdLine(int argc, const char* const* argv);

/// The application-data directory: `appDataDir` when it is absolute, else
/// joined to `programDir` with "/" (an empty one gives `programDir`).
std::string resolveAppDataDir(const std::string& programDir, const std::string& appDataDir);

/// The flag "debug" of section "app-settings": true for an entry that reads
/// wholly as a non-zero integer; false when it is missing or malformed.
bool readDebugFlag(const Ko::Config& config);

} // namespace Ko::Tesu
