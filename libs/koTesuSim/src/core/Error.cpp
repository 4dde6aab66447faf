// The simulation's error texts: message keys, and the location of the
// element that failed in front of the text.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Type.h>
#include <koUtil/LocText.h>

#include <charconv>

namespace Ko::Tesu::Sim {

// Builds the texts of errors that carry a source reference, and the log messages made from them.
// The constructors look up a localized text by its key, fill in type names where needed and keep
// the result without its location. The location goes in front only when a full text or a log
// message is made, through withLocation, so that it appears once.
const char* const _ErrorSyntax = "[Ko::Tesu::Sim::ErrorSyntax]Wrong syntax!";
const char* const _ErrorTypeMismatch = "[Ko::Tesu::Sim::ErrorTypeMismatch]Type mismatch!";
const char* const _ErrorType_1_Mismatch =
    "[Ko::Tesu::Sim::ErrorType_1_Mismatch]Type mismatch!\n(Type %1 not accepted.)";
const char* const _ErrorType_1_Mismatch_2 =
    "[Ko::Tesu::Sim::ErrorType_1_Mismatch_2]Type mismatch!\n(Cannot convert %1 to %2.)";
const char* const _SrcRefLogMsgSrcRef_1_Text_2 = "[Ko::Tesu::Sim::SrcRefLogMsgSrcRef_1_Text_2]%1: %2";
const char* const _ErrorNoNode = "[Ko::Tesu::Sim::ErrorNoNode]Node not existing!";
const char* const _ErrorNoId_1 = "[Ko::Tesu::Sim::ErrorNoId_1]Unknown identifier '%1'!";

namespace {
// "<location>: <text>", or the text alone where there is no location.
std::string withLocation(const SrcRef& ref, const std::string& text) {
    std::string where = ref.getLocText();
    if (where.empty()) return text;
    return compose(Ko::getLocText(_SrcRefLogMsgSrcRef_1_Text_2), where, text);
}

// A null type gives an empty text, so an error about an expression without a type can still be
// built.
std::string typeText(const RefT<Type>& type) { return type ? type->getText() : std::string(); }

// The table text of an id; the id's number for one outside the table.
std::string idText(TypeId id) {
    const char* text = Ko::getText(id);
    if (*text) return text;
    // A 32-bit number has at most 10 digits, so 16 characters always suffice and the result needs
    // no error check. No terminator is written: the string ends at res.ptr, three characters in
    // for id 300.
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, std::uint32_t(id));
    return std::string(buf, res.ptr);
}
} // namespace

Error::Error(const SrcRef& ref, const std::string& message) : Ko::Error(message), srcRef(ref) {}

Error::Error(const Error& other) = default;

Error::~Error() = default;

std::string Error::getFullText() const { return withLocation(srcRef, text); }

void Error::log(Log& log, LogLevel level) const { log.add(SrcRefLogMsg(level, *this)); }

ErrorSyntax::ErrorSyntax(const SrcRef& ref) : Error(ref, Ko::getLocText(_ErrorSyntax)) {}

ErrorSyntax::ErrorSyntax(const SrcRef& ref, const std::string& message) : Error(ref, message) {}

ErrorSyntax::ErrorSyntax(const ErrorSyntax& other) = default;

ErrorTypeMismatch::ErrorTypeMismatch(const SrcRef& ref, const std::string& message) : Error(ref, message) {}

ErrorTypeMismatch::ErrorTypeMismatch(const SrcRef& ref) : Error(ref, Ko::getLocText(_ErrorTypeMismatch)) {}

ErrorTypeMismatch::ErrorTypeMismatch(const SrcRef& ref, TypeId id)
    : Error(ref, compose(Ko::getLocText(_ErrorType_1_Mismatch), idText(id))) {}

ErrorTypeMismatch::ErrorTypeMismatch(const SrcRef& ref, const RefT<Type>& type)
    : Error(ref, compose(Ko::getLocText(_ErrorType_1_Mismatch), typeText(type))) {}

// The extra text is appended after compose has run, so a %1 inside it stays as written.
ErrorTypeMismatch::ErrorTypeMismatch(const SrcRef& ref, const RefT<Type>& type, const std::string& extra)
    : Error(ref, compose(Ko::getLocText(_ErrorType_1_Mismatch), typeText(type)) + "\n" + extra) {}

// Only the source type may be null; the target is a reference and must exist.
ErrorTypeMismatch::ErrorTypeMismatch(const SrcRef& ref, const RefT<Type>& from, const Type& to)
    : Error(ref, compose(Ko::getLocText(_ErrorType_1_Mismatch_2), typeText(from), to.getText())) {}

ErrorTypeMismatch::ErrorTypeMismatch(const ErrorTypeMismatch& other) = default;

ErrorOutOfRangeAt::ErrorOutOfRangeAt(const SrcRef& ref) : srcRef(ref) {}

ErrorOutOfRangeAt::ErrorOutOfRangeAt(const ErrorOutOfRangeAt& other) = default;

ErrorOutOfRangeAt::~ErrorOutOfRangeAt() = default;

std::string ErrorOutOfRangeAt::getFullText() const { return withLocation(srcRef, text); }

// Hands over the bare text, since this constructor of the log message adds the location itself;
// passing getFullText() would show it twice.
void ErrorOutOfRangeAt::log(Log& log, LogLevel level) const { log.add(SrcRefLogMsg(level, srcRef, text)); }

SrcRefLogMsg::SrcRefLogMsg(LogLevel lev, const SrcRef& ref, const std::string& message)
    : LogMsg(lev, makeText(ref, message)), srcRef(ref) {}

// The full text already starts with the location, so makeText is left out here.
SrcRefLogMsg::SrcRefLogMsg(LogLevel lev, const Error& error) : LogMsg(lev, error.getFullText()), srcRef(error.srcRef) {}

SrcRefLogMsg::SrcRefLogMsg(const SrcRefLogMsg& other) : LogMsg(other), srcRef(other.srcRef) {}

SrcRefLogMsg::~SrcRefLogMsg() = default;

RefT<LogMsg> SrcRefLogMsg::clone() const { return RefT<LogMsg>(new SrcRefLogMsg(*this)); }

// Runs while the arguments of the base constructor are evaluated, before the message object is
// built, so it may use its parameters but no members.
std::string SrcRefLogMsg::makeText(const SrcRef& ref, const std::string& message) { return withLocation(ref, message); }

} // namespace Ko::Tesu::Sim
