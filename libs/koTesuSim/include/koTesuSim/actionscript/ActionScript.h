// Compiling action-script texts: a type text or an expression text into a
// type or an expression tree.
#pragma once

#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/manager/ManagerFwd.h>

#include <string>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Sim {
class Expr;
class Project;
class Type;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::ActionScript {

struct Context;

extern const char* const _ErrorIllegalChar_1;         //!< "Illegal character '%1'!"
extern const char* const _ErrorUnknown;               //!< "Unknown error!"
extern const char* const _ErrorDupId_1;               //!< "Duplicated identifier '%1'!"
extern const char* const _ErrorConstCharTooShort;     //!< "Character literal too short!"
extern const char* const _ErrorConstCharTooLong;      //!< "Character literal too long!"
extern const char* const _ErrorConstCharUTF8;         //!< "Invalid character literal! (No valid UTF-8 sequence.)"
extern const char* const _ErrorIncompleteStruct;      //!< "Incomplete structure initialization!"
extern const char* const _ErrorSyntaxNesting;         //!< "Wrong syntax! (Nesting too deep.)"
extern const char* const _InfoPrevId_1;               //!< "Previous definition of identifer '%1'."
extern const char* const _ErrorMultipleMatchingNodes; //!< "Selection ambiguous!\nMultiple matching nodes found."
extern const char* const _ErrorDupFuncBody;           //!< "Function right hand side already defined!"
extern const char* const _ErrorNoState;               //!< "Missing state!"

/// The type a type text names; empty when nothing valid was read. Every
/// error goes to `errors`; only Ko::Abort from the progress is thrown.
RefT<Type> compileType(Manager& manager, const std::string& text, const SrcRef& srcRef, ErrorManager& errors,
                       Progress& progress);
/// The expression of an expression text, for a value; empty on failure.
RefT<Expr> compileValue(Manager& manager, const std::string& text, const SrcRef& srcRef, ErrorManager& errors,
                        Progress& progress);
/// As compileValue against `project`'s manager; node references resolve in
/// `project` when it is a project image.
RefT<Expr> compileExpr(Project& project, const std::string& text, const SrcRef& srcRef, ErrorManager& errors,
                       Progress& progress);

/// What one compileExpr of an expression text did, for a caller that keeps
/// the expression to give it again for the same text (compileKeptExpr).
struct ExprRecord {
    /// The expression's value is given by the text alone: it reads literals
    /// and operators only (Parser::readLiteralsOnly).
    bool literalsOnly = false;
    /// The fractions of the text reported to the progress, in order.
    std::vector<double> steps;
};

/// compileExpr, noting into `record` (which it fills anew) what the compile
/// did.
RefT<Expr> compileExpr(Project& project, const std::string& text, const SrcRef& srcRef, ErrorManager& errors,
                       Progress& progress, ExprRecord& record);
/// `kept`, an expression that compileExpr gave for a text of `literalsOnly`
/// with `steps` recorded, given again as that compile would give it: the
/// same steps go to the progress, and a progress slot that fails ends it as
/// it would end the compile (its error added to `errors` and an empty
/// result; Ko::Abort thrown). Nothing is parsed.
RefT<Expr> compileKeptExpr(const RefT<Expr>& kept, const std::vector<double>& steps, const SrcRef& srcRef,
                           ErrorManager& errors, Progress& progress);

/// Runs a whole script with `context`: its declarations and bindings take
/// effect statement by statement; an error ends it where it stands and goes
/// to `errors`. Only Ko::Abort from the progress is thrown.
void compileScript(const std::string& text, const SrcRef& srcRef, Context& context, ErrorManager& errors,
                   Progress& progress);

/// The bodies under the entries: `text` read through a fresh stream with
/// `context`. What follows the type or the expression is not read.
RefT<Type> compileTypeText(const std::string& text, const SrcRef& srcRef, Context& context, ErrorManager& errors,
                           Progress& progress);
RefT<Expr> compileExprText(const std::string& text, const SrcRef& srcRef, Context& context, ErrorManager& errors,
                           Progress& progress);

/// The name a back-quoted name or an identifier stands for: escapes decoded
/// between the back quotes. Ko::Error "Wrong syntax!" for anything else, a
/// NUL byte, an unescaped inner back quote or a trailing backslash.
std::string unquoteId(const std::string& text);

} // namespace Ko::Tesu::Sim::ActionScript
