// The log: a hub that hands every message to the slots connected to it.
//
// The log keeps nothing itself. Views store copies (clone()), printers write
// lines, counters count. Messages handed to the slots may be temporaries that
// live only during the emission: a slot that keeps one stores its clone().
#pragma once

#include <koUtil/Class.h>
#include <koUtil/FilePos.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Ko {

struct ErrorFile;

/// Severity of a log message, most severe first.
enum LogLevel : std::int32_t {
    LogLevelFatal = 0,
    LogLevelError = 1,
    LogLevelWarn = 2,
    LogLevelInfo = 3,
};

extern const char* const _LogLevelFatal;              //!< "FATAL"
extern const char* const _LogLevelError;              //!< "ERROR"
extern const char* const _LogLevelWarn;               //!< "WARNING"
extern const char* const _LogLevelInfo;               //!< "INFO"
extern const char* const _LogLogLevel_1_Text_2;       //!< "%1: %2", a printed line
extern const char* const _FileLogMsgFilePos_1_Text_2; //!< "%1: %2", position and text

/// The translated name of a level ("ERROR"); the empty text for a value that
/// is not a level.
const char* getLocText(LogLevel level);

/// One message: a level and its complete text.
class LogMsg : public Class {
public:
    LogLevel level;
    std::string text; //!< UTF-8

    LogMsg(LogLevel aLevel, const std::string& aText) : level(aLevel), text(aText) {}
    LogMsg(const LogMsg& other) : Class(), level(other.level), text(other.text) {}
    ~LogMsg() override = default;

    /// A new heap copy of the same class.
    virtual RefT<LogMsg> clone() const;
};

/// A message at a file position, so that a viewer can jump to it.
class FileLogMsg : public LogMsg {
public:
    FilePos pos;

    /// "file 'a.ini': text" (the text alone when the file has no path).
    FileLogMsg(LogLevel level, const RefT<FilePath>& file, const std::string& text);
    /// "file 'a.ini', line 3, col 7: text" (the text alone at an empty position).
    FileLogMsg(LogLevel level, const FilePos& pos, const std::string& text);
    /// The error's full text and position.
    FileLogMsg(LogLevel level, const ErrorFile& error);
    FileLogMsg(const FileLogMsg& other) : LogMsg(other), pos(other.pos) {}
    ~FileLogMsg() override = default;

    RefT<LogMsg> clone() const override;

private:
    static std::string makeText(const FilePos& pos, const std::string& text);
};

class Log : public Class {
public:
    struct SigAddData : SigVoidData {
        const LogMsg& msg;
        explicit SigAddData(const LogMsg& aMsg) : msg(aMsg) {}
    };

    SignalT<SigAddData> sigAdd;    //!< every message
    SignalT<SigVoidData> sigClear; //!< the log was cleared

    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log() override = default;

    /// Hands a temporary message of that level and text to the slots.
    void log(LogLevel level, const std::string& text);
    /// Hands `msg` to the slots.
    void add(const LogMsg& msg);
    /// Tells the slots that the log was cleared.
    void clear();
};

/// A ready-made slot for Log::sigAdd that prints every message as one line
/// ("ERROR: text") to the standard output.
void onLogSigAddPrint(const Log::SigAddData& data);

/// Prints every message of `log` as one line to `os` until the returned
/// connection is disconnected or the log is destroyed. `os` must outlive the
/// connection.
Signal::Connection connectStreamToLog(Log& log, std::ostream& os);

/// Counts the errors (Fatal and Error) and warnings that pass through a log.
class LogCounter {
public:
    explicit LogCounter(Log& log);
    LogCounter(const LogCounter&) = delete;
    LogCounter& operator=(const LogCounter&) = delete;
    ~LogCounter();

    std::uint32_t getNumErrors() const { return numErrors; }
    std::uint32_t getNumWarns() const { return numWarns; }
    void clear() { numWarns = numErrors = 0; }

private:
    void onLogSigAdd(const Log::SigAddData& data);

    std::uint32_t numWarns = 0;
    std::uint32_t numErrors = 0;
    Signal::Connection connection;
};

} // namespace Ko
