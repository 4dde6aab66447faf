/*
 * Passes log messages to whoever is connected to a Log and provides receivers that print or count
 * them. Log::log() and the errors' own log() methods build a message and hand it to Log::add(),
 * which emits sigAdd; nothing is stored here. A FileLogMsg works its position into the text when
 * it is constructed, so the printers need just level and text. Printing and counting are separate
 * slots on the same signal.
 */
#include <koUtil/Log.h>

#include <koUtil/Error.h>
#include <koUtil/LocText.h>

#include <iostream>
#include <ostream>

namespace Ko {

const char* const _LogLevelFatal = "[Ko::LogLevelFatal]FATAL";
const char* const _LogLevelError = "[Ko::LogLevelError]ERROR";
const char* const _LogLevelWarn = "[Ko::LogLevelWarn]WARNING";
const char* const _LogLevelInfo = "[Ko::LogLevelInfo]INFO";
const char* const _LogLogLevel_1_Text_2 = "[Ko::LogLogLevel_1_Text_2]%1: %2";
const char* const _FileLogMsgFilePos_1_Text_2 = "[Ko::FileLogMsgFilePos_1_Text_2]%1: %2";

const char* getLocText(LogLevel level) {
    switch (level) {
        case LogLevelFatal: return getLocText(_LogLevelFatal);
        case LogLevelError: return getLocText(_LogLevelError);
        case LogLevelWarn: return getLocText(_LogLevelWarn);
        case LogLevelInfo: return getLocText(_LogLevelInfo);
    }
    // Reached for a level value outside the four enumerators; it is shown without a name.
    return "";
}

// --- Messages ------------------------------------------------------------------

RefT<LogMsg> LogMsg::clone() const { return RefT<LogMsg>(new LogMsg(*this)); }

// A position without a text of its own adds nothing, so the message does not begin with a stray ":
// ".
std::string FileLogMsg::makeText(const FilePos& pos, const std::string& text) {
    std::string where = pos.getLocText();
    if (where.empty()) return text;
    return compose(Ko::getLocText(_FileLogMsgFilePos_1_Text_2), where, text);
}

FileLogMsg::FileLogMsg(LogLevel aLevel, const RefT<FilePath>& file, const std::string& aText)
    : LogMsg(aLevel, makeText(FilePos(file), aText)), pos(file) {}

FileLogMsg::FileLogMsg(LogLevel aLevel, const FilePos& aPos, const std::string& aText)
    : LogMsg(aLevel, makeText(aPos, aText)), pos(aPos) {}

// The text is the error's getFullText(), without makeText(); the position is still kept in pos.
FileLogMsg::FileLogMsg(LogLevel aLevel, const ErrorFile& error) : LogMsg(aLevel, error.getFullText()), pos(error.pos) {}

// Copies the concrete type; the clone() of LogMsg would cut the object down to its base and lose
// pos.
RefT<LogMsg> FileLogMsg::clone() const { return RefT<LogMsg>(new FileLogMsg(*this)); }

// --- Errors write themselves into a log ---------------------------------------------

void Error::log(Log& log, LogLevel level) const { log.log(level, text); }

// Adds a FileLogMsg instead of passing on the bare text, so that receivers can still get at the
// position.
void ErrorFile::log(Log& log, LogLevel level) const { log.add(FileLogMsg(level, *this)); }

// --- Log -------------------------------------------------------------------------

void Log::log(LogLevel level, const std::string& text) { add(LogMsg(level, text)); }

// The callers in this file pass temporaries, which end with the call. A receiver that wants to
// keep a message needs a copy of its own, for which clone() preserves the type.
void Log::add(const LogMsg& msg) {
    SigAddData data(msg);
    sigAdd.emit(data);
}

void Log::clear() {
    SigVoidData data;
    sigClear.emit(data);
}

// --- Printers ------------------------------------------------------------------------

namespace {

void printLine(std::ostream& os, const LogMsg& msg) {
    // Level and text are joined through a translatable pattern, so a catalogue may change their
    // order or the punctuation.
    os << compose(Ko::getLocText(_LogLogLevel_1_Text_2), Ko::getLocText(msg.level), msg.text) << '\n';
    // Flushed after each message, so that lines already logged do not sit in the stream's buffer
    // if the program then crashes.
    os.flush();
}

// Holds the printer's stream for as long as its slot exists; the slot owns it
// through its receiver reference. The stream is not owned.
class Stream : public Class {
public:
    explicit Stream(std::ostream& aOs) : os(&aOs) {}
    std::ostream* os;
};

} // namespace

void onLogSigAddPrint(const Log::SigAddData& data) { printLine(std::cout, data.msg); }

// The stream must outlive the connection, because the holder stores just its address.
// Disconnecting through the returned Connection ends the printing.
Signal::Connection connectStreamToLog(Log& log, std::ostream& os) {
    RefT<Class> holder(new Stream(os));
    return log.sigAdd.connect(
        [](const Log::SigAddData& data) {
            // The lambda captures nothing and gets its stream back from data.ref. If that is not a
            // Stream, the message is skipped.
            if (auto* stream = dynamic_cast<Stream*>(data.ref.get())) printLine(*stream->os, data.msg);
        },
        PtrT<Class>(), holder);
}

// --- LogCounter ------------------------------------------------------------------------

LogCounter::LogCounter(Log& log)
    : connection(log.sigAdd.connect([this](const Log::SigAddData& data) { onLogSigAdd(data); })) {}

// The slot captured this, so it has to be disconnected before the counters go away; otherwise the
// next message would write into a destroyed object.
LogCounter::~LogCounter() {
    try {
        connection.disconnect();
    } catch (...) {
        // Nothing may leave a destructor.
    }
}

// Fatal messages count as errors and infos are not counted: one message of each of the four levels
// gives numErrors 2 and numWarns 1.
void LogCounter::onLogSigAdd(const Log::SigAddData& data) {
    switch (data.msg.level) {
        case LogLevelFatal:
        case LogLevelError: ++numErrors; break;
        case LogLevelWarn: ++numWarns; break;
        default: break;
    }
}

} // namespace Ko
