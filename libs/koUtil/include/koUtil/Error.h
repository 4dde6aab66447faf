// The errors of the system.
//
// Every failure is reported by throwing a class derived from Ko::Error, by
// value, and caught by reference. An error carries one text that is
// translated and composed when the error is made; an error made before the
// catalogues are loaded keeps its default text.
#pragma once

#include <koUtil/FilePos.h>
#include <koUtil/LocText.h>

#include <concepts>
#include <cstdint>
#include <string>

namespace Ko {

class Log;
class Prop;
enum LogLevel : std::int32_t;

/// Message-key literals of the errors, exported so that every library uses the
/// same key. The default text follows the key.
extern const char* const _Abort;                        //!< "User abort."
extern const char* const _ErrorAbort;                   //!< "Abort due to previous errors!"
extern const char* const _ErrorBinaryDecode;            //!< "Corrupt binary data!"
extern const char* const _ErrorBinaryDecodeOffs_1;      //!< "Corrupt binary data! (Offset: %1)"
extern const char* const _ErrorConfigSection_1;         //!< "Config. section [%1] not found!"
extern const char* const _ErrorConfigSection_1_Entry_2; //!< "Config. entry %2 not found in section [%1]!"
extern const char* const
    _ErrorConfigTypeMismatchSection_1_Entry_2;         //!< "Type mismatch in access to config. section [%1] entry %2!"
extern const char* const _ErrorFileFilePath_1_Text_2;  //!< "In file '%1': %2"
extern const char* const _ErrorFileFilePos_1_Text_2;   //!< "In %1: %2"
extern const char* const _ErrorFilePrematureEOF;       //!< "Premature end of file!"
extern const char* const _ErrorFileSyntax;             //!< "Wrong syntax!"
extern const char* const _ErrorLoadFile_1;             //!< "Cannot load file '%1'!"
extern const char* const _ErrorLoadFile_1_2;           //!< "Cannot load file '%1'!\n%2"
extern const char* const _ErrorNoAssign;               //!< "Assignment (=) expected!"
extern const char* const _ErrorNoRBracket;             //!< "Right bracket (]) expected!"
extern const char* const _ErrorOpenFile_1;             //!< "Cannot open file '%1'!"
extern const char* const _ErrorOpenFile_1_2;           //!< "Cannot open file '%1'!\n%2"
extern const char* const _ErrorOutOfMemory;            //!< "Out of memory!"
extern const char* const _ErrorOutOfRange;             //!< "Out of range!"
extern const char* const _ErrorPropLocked;             //!< "Illegal write access to locked property!"
extern const char* const _ErrorSaveFile_1;             //!< "Cannot save file '%1'!"
extern const char* const _ErrorSaveFile_1_2;           //!< "Cannot save file '%1'!\n%2"
extern const char* const _ErrorSpawnDupStdErr;         //!< "Cannot redirect standard error!"
extern const char* const _ErrorSpawnDupStdOut;         //!< "Cannot redirect standard output!"
extern const char* const _ErrorSpawnPipe;              //!< "Cannot create pipe!"
extern const char* const _ErrorSpawnWhatCmd_1_Error_2; //!< "Execution of '%1' failed!\n%2"
extern const char* const _ErrorSystemErrno_1_2;        //!< "System error %1: %2!"
extern const char* const _ErrorSystem_1_Errno_2_3;     //!< "%1\n(System error %2: %3)"
extern const char* const _ErrorUnknown;                //!< "Unspecific system error!"
extern const char* const _Error_1_OutOfRange;          //!< "Value %1 out of range!"
extern const char* const _Error_1_OutOfRange_2_3;      //!< "Value %1 out of range [%2, %3]!"
extern const char* const _Errors_1;                    //!< "%1 previous errors!"
extern const char* const _MathErrorDomainWhat;         //!< "Domain error!"

/// Tag that selects the constructors of the file errors which add the C
/// library's text of `errno` (read, not reset, at construction).
enum CheckErrNo_ { CheckErrNo = 0 };

/// Base of every error: one ready, translated text.
struct Error {
    std::string text; //!< composed and translated at construction (UTF-8)

    Error() = default;
    explicit Error(const std::string& aText) : text(aText) {}
    Error(const Error&) = default;
    Error(Error&&) = default;
    Error& operator=(const Error&) = default;
    Error& operator=(Error&&) = default;
    virtual ~Error() = default;

    /// The text with whatever context the error adds (a file position).
    virtual std::string getFullText() const;

    /// Writes the error into `log` at `level`.
    virtual void log(Log& log, LogLevel level) const;
};

/// The user cancelled an operation.
struct Abort : Error {
    Abort();
    explicit Abort(const std::string& aText) : Error(aText) {}
};

/// Stops an operation after `num` errors were already reported.
struct Errors : Error {
    std::uint32_t num = 0;
    explicit Errors(std::uint32_t num);
};

struct ErrorBadAlloc : Error {
    ErrorBadAlloc();
    explicit ErrorBadAlloc(const std::string& aText) : Error(aText) {}
};

/// A value outside its range: "Out of range!", a given text, or a composed
/// text with the value ("Value %1 out of range!") and its bounds
/// ("Value %1 out of range [%2, %3]!").
struct ErrorOutOfRange : Error {
    ErrorOutOfRange();
    explicit ErrorOutOfRange(const std::string& aText) : Error(aText) {}

    template <class V>
    requires std::is_arithmetic_v<V>
    explicit ErrorOutOfRange(V value) : Error(compose(getLocText(_Error_1_OutOfRange), value)) {}

    template <class V, class L, class H>
    requires(std::is_arithmetic_v<V>&& std::is_arithmetic_v<L>&& std::is_arithmetic_v<H>)
        ErrorOutOfRange(V value, L low, H high)
        : Error(compose(getLocText(_Error_1_OutOfRange_2_3), value, low, high)) {}
};

struct ErrorConfig : Error {
    explicit ErrorConfig(const std::string& aText) : Error(aText) {}
};

struct ErrorConfigSection : ErrorConfig {
    std::string section;
    explicit ErrorConfigSection(const char* section);
};

struct ErrorConfigEntry : ErrorConfig {
    std::string section;
    std::string entry;
    ErrorConfigEntry(const char* section, const char* entry);
};

struct ErrorConfigTypeMismatch : ErrorConfig {
    std::string section;
    std::string entry;
    ErrorConfigTypeMismatch(const char* section, const char* entry);
};

/// A write to a property that refuses it. `prop` is not owned: do not use it
/// once the property's owner is gone.
struct ErrorPropLocked : Error {
    Prop* prop = nullptr;
    explicit ErrorPropLocked(Prop& prop);
};

/// Short or malformed encoded bytes; `offset` is where the read failed (0
/// when not given).
struct ErrorBinaryDecode : Error {
    std::uint64_t offset = 0;
    ErrorBinaryDecode();
    explicit ErrorBinaryDecode(std::uint64_t offset);
};

// The file errors without a position. They do not derive from ErrorFile, so
// a handler for ErrorFile does not catch them. %1 is the file name exactly
// as passed.

struct ErrorOpenFile : Error {
    explicit ErrorOpenFile(const std::string& fileName);
    ErrorOpenFile(const std::string& fileName, const std::string& text);
    ErrorOpenFile(const std::string& fileName, CheckErrNo_);
};

struct ErrorLoadFile : Error {
    explicit ErrorLoadFile(const std::string& fileName);
    ErrorLoadFile(const std::string& fileName, const std::string& text);
    ErrorLoadFile(const std::string& fileName, CheckErrNo_);
};

struct ErrorSaveFile : Error {
    explicit ErrorSaveFile(const std::string& fileName);
    ErrorSaveFile(const std::string& fileName, const std::string& text);
    ErrorSaveFile(const std::string& fileName, CheckErrNo_);
};

/// An error at a position in a file. The full text and the log message carry
/// the position ("In file 'a.ini', line 3, col 7: Bad value").
struct ErrorFile : Error {
    FilePos pos;

    explicit ErrorFile(const std::string& aText) : Error(aText) {}
    ErrorFile(const std::string& fileName, const std::string& text);
    ErrorFile(const FilePos& aPos, const std::string& aText) : Error(aText), pos(aPos) {}

    std::string getFullText() const override;
    void log(Log& log, LogLevel level) const override;
};

struct ErrorFilePrematureEOF : ErrorFile {
    explicit ErrorFilePrematureEOF(const std::string& fileName);
    explicit ErrorFilePrematureEOF(const FilePos& pos);
};

struct ErrorFileSyntax : ErrorFile {
    explicit ErrorFileSyntax(const std::string& fileName);
    explicit ErrorFileSyntax(const FilePos& pos);
    ErrorFileSyntax(const std::string& fileName, const std::string& aText) : ErrorFile(fileName, aText) {}
    ErrorFileSyntax(const FilePos& aPos, const std::string& aText) : ErrorFile(aPos, aText) {}
};

/// A failed operating-system call with its error number.
struct ErrorSystem : Error {
    std::int32_t errNo = 0;

    /// "System error <errNo>: <system text>!"
    explicit ErrorSystem(int errNo);
    /// "<text>\n(System error <errNo>: <system text>)"
    ErrorSystem(const std::string& text, int errNo);
    /// As the form before, with the calling thread's last system error
    /// number (errno).
    explicit ErrorSystem(const std::string& text);
};

} // namespace Ko
