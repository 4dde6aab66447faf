// The compile entries and bodies, the compile context and the messages of
// the action script.
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/actionscript/Parser.h>

#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/model/Class.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/expr/Expr.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Progress.h>

#include <cerrno>
#include <ios>
#include <vector>

namespace Ko::Tesu::Sim::ActionScript {

// Turns action script text into types, expressions or the contents of a script, and holds the
// message texts used on the way. Each compile entry builds or receives a Context and ends in
// readProtected(), which runs the parser and turns failures into entries of the ErrorManager. A
// caller therefore gets an empty handle plus recorded errors instead of an exception, except for
// Abort, which passes through. unquoteId() stands apart: it decodes one name and throws on bad
// input.
const char* const _ErrorIllegalChar_1 = "[Ko::Tesu::Sim::ErrorIllegalChar_1]Illegal character '%1'!";
const char* const _ErrorUnknown = "[Ko::Tesu::Sim::ErrorUnknown]Unknown error!";
const char* const _ErrorDupId_1 = "[Ko::Tesu::Sim::ErrorDupId_1]Duplicated identifier '%1'!";
const char* const _ErrorConstCharTooShort = "[Ko::Tesu::Sim::ErrorConstCharTooShort]Character literal too short!";
const char* const _ErrorConstCharTooLong = "[Ko::Tesu::Sim::ErrorConstCharTooLong]Character literal too long!";
const char* const _ErrorConstCharUTF8 =
    "[Ko::Tesu::Sim::ErrorConstCharUTF8]Invalid character literal! (No valid UTF-8 sequence.)";
const char* const _ErrorIncompleteStruct = "[Ko::Tesu::Sim::ErrorIncompleteStruct]Incomplete structure initialization!";
const char* const _ErrorSyntaxNesting = "[Ko::Tesu::Sim::ErrorSyntaxNesting]Wrong syntax! (Nesting too deep.)";
const char* const _InfoPrevId_1 = "[Ko::Tesu::Sim::InfoPrevId_1]Previous definition of identifer '%1'.";
const char* const _ErrorMultipleMatchingNodes =
    "[Ko::Tesu::Sim::ErrorMultipleMatchingNodes]Selection ambiguous!\nMultiple matching nodes found.";
const char* const _ErrorDupFuncBody = "[Ko::Tesu::Sim::ErrorDupFuncBody]Function right hand side already defined!";
const char* const _ErrorNoState = "[Ko::Tesu::Sim::ErrorNoState]Missing state!";

// Only addresses are kept, so the manager and the source reference must outlive the context. nodes
// and defines start at shared empty maps, so a lookup needs no null check before a caller sets its
// own. The cast leaves projectImg null for a null project as well as for one that is not a
// ProjectImg.
Context::Context(Manager& aManager, const SrcRef& aSrcRef, Project* project)
    : manager(&aManager),
      srcRef(&aSrcRef),
      nodes(&emptyNodes()),
      defines(&emptyDefines()),
      projectImg(dynamic_cast<ProjectImg*>(project)) {}

Context::~Context() = default;

const Context::NodeMap& Context::emptyNodes() {
    static const NodeMap empty;
    return empty;
}

const Context::DefineMap& Context::emptyDefines() {
    static const DefineMap empty;
    return empty;
}

namespace {

// The protected block shared by the bodies: `read` run, and every failure
// but a cancel turned into an entry of `errors`.
template <class R, class Read>
RefT<R> readProtected(const SrcRef& srcRef, ErrorManager& errors, Read read) {
    // Abort has to be caught first: the catch-all at the end would otherwise record a cancel as an
    // unknown error and the caller would carry on.
    try {
        return RefT<R>(read());
    } catch (const Abort&) {
        throw;
    } catch (const Ko::Error& e) {
        errors.add(e);
    } catch (const std::ios_base::failure&) {
        // CheckErrNo goes with the callers' reset of errno before the read, which keeps a value
        // left by earlier work out of this message.
        errors.add(ErrorLoadFile(Parser::getFileName(srcRef), CheckErrNo));
    } catch (...) {
        errors.add(ErrorLoadFile(Parser::getFileName(srcRef), getLocText(_ErrorUnknown)));
    }
    // Reached after a recorded failure. An empty handle can also come from read() itself, when a
    // rule has added its error and gone on, so the reason has to be looked up in errors.
    return RefT<R>();
}

// A parser over the text, in the protected block. The text is in memory
// already: a stream over it would only cost its locale and a second copy.
template <class R, class Rule>
RefT<R> compileText(const std::string& text, const SrcRef& srcRef, Context& context, ErrorManager& errors,
                    Progress& progress, Rule rule) {
    errno = 0;
    // The parser is constructed inside the protected block, so a failure of its constructor is
    // recorded like one of the rule. It lives only for this call, and so do its references to
    // context, errors and progress.
    return readProtected<R>(srcRef, errors, [&] {
        Parser parser(std::string_view(text), srcRef, context, errors, progress);
        return rule(parser);
    });
}

} // namespace

// The outcome is not returned: the Class handle is empty in every case and serves only to fit the
// template. Failure shows in errors alone.
void compileScript(const std::string& text, const SrcRef& srcRef, Context& context, ErrorManager& errors,
                   Progress& progress) {
    compileText<Class>(text, srcRef, context, errors, progress, [](Parser& parser) {
        // The script rule is entered with its first token already current, whereas
        // parseTypeInput() and parseExprInput() fetch theirs themselves.
        parser.nextToken();
        parser.parseScript();
        return RefT<Class>();
    });
}

RefT<Type> compileTypeText(const std::string& text, const SrcRef& srcRef, Context& context, ErrorManager& errors,
                           Progress& progress) {
    // Most declared states name a primitive type by its keyword alone; the
    // parser would give the same type after a stream, a scan buffer and a
    // token, and report the one step of its progress to the end of the text.
    if (RefT<Type> prim = Parser::findPrimTypeWord(text))
        return readProtected<Type>(srcRef, errors, [&] {
            errno = 0;
            progress.update(1.0);
            return prim;
        });
    return compileText<Type>(text, srcRef, context, errors, progress,
                             [](Parser& parser) { return parser.parseTypeInput(); });
}

RefT<Expr> compileExprText(const std::string& text, const SrcRef& srcRef, Context& context, ErrorManager& errors,
                           Progress& progress) {
    return compileText<Expr>(text, srcRef, context, errors, progress,
                             [](Parser& parser) { return parser.parseExprInput(); });
}

RefT<Type> compileType(Manager& manager, const std::string& text, const SrcRef& srcRef, ErrorManager& errors,
                       Progress& progress) {
    // Without a project the context has a null projectImg; compileExpr() below differs from
    // compileValue() in passing one.
    Context context(manager, srcRef);
    return compileTypeText(text, srcRef, context, errors, progress);
}

RefT<Expr> compileValue(Manager& manager, const std::string& text, const SrcRef& srcRef, ErrorManager& errors,
                        Progress& progress) {
    Context context(manager, srcRef);
    return compileExprText(text, srcRef, context, errors, progress);
}

RefT<Expr> compileExpr(Project& project, const std::string& text, const SrcRef& srcRef, ErrorManager& errors,
                       Progress& progress) {
    Context context(project.getManager(), srcRef, &project);
    return compileExprText(text, srcRef, context, errors, progress);
}

RefT<Expr> compileExpr(Project& project, const std::string& text, const SrcRef& srcRef, ErrorManager& errors,
                       Progress& progress, ExprRecord& record) {
    // Cleared before anything can fail, so a reused record never shows the steps or the flag of an
    // earlier text. After a failed parse literalsOnly still has its default.
    record = ExprRecord();
    Context context(project.getManager(), srcRef, &project);
    return compileText<Expr>(text, srcRef, context, errors, progress, [&record](Parser& parser) {
        // Set before the first token is read, so that no step is missed. The parser keeps a
        // pointer into the caller's record, which outlives it.
        parser.recordSteps(&record.steps);
        RefT<Expr> expr = parser.parseExprInput();
        record.literalsOnly = parser.readLiteralsOnly();
        return expr;
    });
}

// Stands in for a second compile of a text whose expression was kept: it replays the recorded
// steps, so the progress sees the same values and can still cancel, and then hands back the same
// expression object without parsing.
RefT<Expr> compileKeptExpr(const RefT<Expr>& kept, const std::vector<double>& steps, const SrcRef& srcRef,
                           ErrorManager& errors, Progress& progress) {
    errno = 0;
    return readProtected<Expr>(srcRef, errors, [&] {
        for (const double step : steps) progress.update(step);
        return kept;
    });
}

// Accepts a plain identifier, returned unchanged, or a name in backquotes, returned without them
// and with its escapes decoded. An empty text fails the first test by its length and is refused by
// the next one; two backquotes with nothing between give an empty name.
std::string unquoteId(const std::string& text) {
    const auto syntax = [] { return Ko::Error(getLocText(_ErrorSyntax)); };
    const std::size_t n = text.size();
    const auto idStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (n >= 1 && text[0] != '`') {
        if (!idStart(text[0])) throw syntax();
        for (char c : text)
            if (!idStart(c) && !digit(c)) throw syntax();
        return text;
    }
    // The length test matters for a single backquote, which would otherwise count as both the
    // opening and the closing one.
    if (n < 2 || text[n - 1] != '`') throw syntax();
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string name;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const char c = text[i];
        // A backquote inside the name must be escaped, as it would end the name early.
        if (c == '\0' || c == '`') throw syntax();
        if (c != '\\') {
            name += c;
            continue;
        }
        if (i + 2 >= n) throw syntax(); // a backslash before the closing quote
        const char e = text[++i];
        if (e >= '0' && e <= '7') {
            int value = e - '0';
            // Takes up to three octal digits in all; i + 2 < n keeps the closing quote out of
            // reach. \101 gives 1, 8, 65, the letter A, while \777 gives 511, which the mask cuts
            // to 255.
            for (int k = 0; k < 2 && i + 2 < n && text[i + 1] >= '0' && text[i + 1] <= '7'; ++k)
                value = value * 8 + (text[++i] - '0');
            name += static_cast<char>(value & 0xFF);
        } else if (e == 'x') {
            int value = 0, digits = 0;
            // One or two hex digits count: \x41 gives 4 * 16 + 1 = 65. With none, as in \xg, the x
            // stands for itself and g is read as an ordinary character.
            for (; digits < 2 && i + 2 < n && hexValue(text[i + 1]) >= 0; ++digits)
                value = value * 16 + hexValue(text[++i]);
            name += digits ? static_cast<char>(value) : 'x';
        } else {
            switch (e) {
                case 'a': name += '\a'; break;
                case 'b': name += '\b'; break;
                case 'f': name += '\f'; break;
                case 'n': name += '\n'; break;
                case 'r': name += '\r'; break;
                case 't': name += '\t'; break;
                case 'v': name += '\v'; break;
                case '\0': throw syntax();
                // Any other character stands for itself, which is how a backslash or a backquote
                // gets into a name.
                default: name += e;
            }
        }
    }
    return name;
}

} // namespace Ko::Tesu::Sim::ActionScript
