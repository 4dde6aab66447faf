// The simulation's errors and the log message with a source reference. The
// compilers, expression nodes and state factories throw them or hand them to
// a Ko::ErrorManager; logged, their text begins with the element's location.
#pragma once

#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/core/TypeId.h>
#include <koUtil/Error.h>
#include <koUtil/Log.h>

#include <string>

namespace Ko::Tesu::Sim {

class Type;

extern const char* const _ErrorSyntax;                 //!< "Wrong syntax!"
extern const char* const _ErrorTypeMismatch;           //!< "Type mismatch!"
extern const char* const _ErrorType_1_Mismatch;        //!< "Type mismatch!\n(Type %1 not accepted.)"
extern const char* const _ErrorType_1_Mismatch_2;      //!< "Type mismatch!\n(Cannot convert %1 to %2.)"
extern const char* const _SrcRefLogMsgSrcRef_1_Text_2; //!< "%1: %2", location and text
extern const char* const _ErrorNoNode;                 //!< "Node not existing!"
extern const char* const _ErrorNoId_1;                 //!< "Unknown identifier '%1'!"

/// An error at a simulation element.
struct Error : Ko::Error {
    SrcRef srcRef;

    Error(const SrcRef& srcRef, const std::string& text);
    Error(const Error& other);
    ~Error() override;

    /// "<location>: <text>", or the text alone without a location.
    std::string getFullText() const override;
    /// Logs a SrcRefLogMsg of this error.
    void log(Log& log, LogLevel level) const override;
};

/// A script that does not follow the language.
struct ErrorSyntax : Error {
    /// "Wrong syntax!"
    explicit ErrorSyntax(const SrcRef& srcRef);
    ErrorSyntax(const SrcRef& srcRef, const std::string& text);
    ErrorSyntax(const ErrorSyntax& other);
};

/// A value of a type that is not accepted where it stands. The type texts
/// are the detailed ones (Type::getText, "vec3F"), except with a type id,
/// which shows the table text ("vec3f").
struct ErrorTypeMismatch : Error {
    ErrorTypeMismatch(const SrcRef& srcRef, const std::string& text);
    /// "Type mismatch!"
    explicit ErrorTypeMismatch(const SrcRef& srcRef);
    /// "Type mismatch!\n(Type <id> not accepted.)"; an id outside 0 to 34
    /// shows its decimal number.
    ErrorTypeMismatch(const SrcRef& srcRef, TypeId id);
    /// "Type mismatch!\n(Type <type> not accepted.)"; empty for no type.
    ErrorTypeMismatch(const SrcRef& srcRef, const RefT<Type>& type);
    /// As above, followed by a line break and `extra`.
    ErrorTypeMismatch(const SrcRef& srcRef, const RefT<Type>& type, const std::string& extra);
    /// "Type mismatch!\n(Cannot convert <from> to <to>.)"; empty for no type.
    ErrorTypeMismatch(const SrcRef& srcRef, const RefT<Type>& from, const Type& to);
    ErrorTypeMismatch(const ErrorTypeMismatch& other);
};

/// Ko::ErrorOutOfRange ("Out of range!") at a simulation element: an array
/// operation of a script whose count or index leaves its array. Its full
/// text and its log begin with the element's location, so that the author
/// finds the operation that failed.
struct ErrorOutOfRangeAt : Ko::ErrorOutOfRange {
    SrcRef srcRef;

    explicit ErrorOutOfRangeAt(const SrcRef& srcRef);
    ErrorOutOfRangeAt(const ErrorOutOfRangeAt& other);
    ~ErrorOutOfRangeAt() override;

    /// "<location>: <text>", or the text alone without a location.
    std::string getFullText() const override;
    /// Logs a SrcRefLogMsg of this error.
    void log(Log& log, LogLevel level) const override;
};

/// A log message at a simulation element, so that a viewer can show where.
class SrcRefLogMsg : public LogMsg {
public:
    SrcRef srcRef;

    /// The text is "<location>: <text>", or the text alone without one.
    SrcRefLogMsg(LogLevel level, const SrcRef& srcRef, const std::string& text);
    /// The error's full text and source reference.
    SrcRefLogMsg(LogLevel level, const Error& error);
    SrcRefLogMsg(const SrcRefLogMsg& other);
    ~SrcRefLogMsg() override;

    RefT<LogMsg> clone() const override;

private:
    static std::string makeText(const SrcRef& srcRef, const std::string& text);
};

} // namespace Ko::Tesu::Sim
