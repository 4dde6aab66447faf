// The player's command line, "koTesuPly [OPTIONS] [FILE]", and what start-up
// derives from it and from the configuration before any window exists.
#pragma once

#include <string>

namespace Ko {
class Config;
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu {

/// "Unknown command line argument $%1 (%2)!": %1 the argument's index in
/// argv, %2 the argument.
extern const char* const _ErrorCmdLineArg_1_2_Unknown;
/// "No value specified for command line argument $%1 (%2)!": %2 the
/// option's name with its "=".
extern const char* const _ErrorCmdLineArg_1_2_NoValue;

/// The reason of the failed save of a settings file that the start could
/// not read whole: "This program could not read all of the file at its
/// start; ...".
extern const char* const _ErrorSettingsFileUnread;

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

/// Reads the settings file `path` into `config` at the start: a file that
/// cannot be opened leaves `config` as it was (a missing one is no error),
/// what the load reports goes to `errors`. Returns whether the file may be
/// written over at the end: false when something stands at `path` that the
/// load did not take whole (a line it reported or dropped, a failed read, a
/// file it could not open), for then the save would lose what it left out.
bool loadSettings(Ko::Config& config, const std::string& path, Ko::ErrorManager& errors, Ko::Progress& progress);

/// Saves `config` to `path` at the end; a failure, also one to create the
/// file, is reported into `errors`. Unless `writeOver` (loadSettings' answer)
/// a file at `path` stays as it was, and Ko::ErrorSaveFile with
/// _ErrorSettingsFileUnread says so.
void saveSettings(const Ko::Config& config, const std::string& path, bool writeOver, Ko::ErrorManager& errors,
                  Ko::Progress& progress);

} // namespace Ko::Tesu
