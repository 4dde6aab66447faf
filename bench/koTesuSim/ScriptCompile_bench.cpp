// The action-script front end.
// - BM_ScriptCompile_vs_Builders: 10 000 one-line expressions of the shape
//   state values have (about 20 tokens each: arithmetic, comparisons,
//   built-in calls, array literals with map and fold, conditionals) through
//   compileExprText, beside the same trees built through the builders
//   (goal: ratio below 3). BM_ScriptCompile gives the compiled lines per
//   second ("lines_per_s").
// - BM_ScriptScan_vs_Classify: a generated 1 MB text through nextToken,
//   beside a plain loop that classifies and counts the same tokens without
//   allocating; no goal (each token is a heap object with its source
//   reference by design), with an empty progress and with a connected slot.
// - BM_Script_vs_Code: a script of 10 000 statements (one in ten a type or
//   variable declaration, one in ten a function, the rest bindings of
//   double states of 100 objects over other objects' states, a variable and
//   a constant define) through compileScript, beside the same selection
//   walks, builder calls and bindings made by code (goal: ratio below 3).
//   BM_Script gives its lines per second ("lines_per_s"), and
//   BM_Script_vs_Scan the ratio over nextToken alone over the same text.

#include "../Ratio.h"

#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/actionscript/Parser.h>
#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/arraymap/ExprMap.h>
#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprLogic.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/expr/TypeRules.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/operators/ExprAdd.h>
#include <koTesuSim/operators/ExprMod.h>
#include <koTesuSim/operators/ExprMul.h>
#include <koTesuSim/operators/ExprSub.h>
#include <koTesuSim/structure/ExprCat.h>
#include <koTesuSim/structure/ExprCond.h>
#include <koTesuSim/structure/ExprEnds.h>
#include <koUtil/Progress.h>

#include <koTest/Sink.h>

#include "internal/NewExprFold.h"
#include "internal/NewExprOperators.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;

// Both the number of generated lines in lines() and the factor in the lines_per_s counter of
// BM_ScriptCompile, so the two stay in step when it changes.
constexpr int NumLines = 10000;

// Made on the first call and shared by compileAll, buildAll and scanAll. Compiling an empty
// project fills it with the built-in library, where findFunc looks up names such as "abs" and
// "pow". The object is never deleted, so it stays valid until the program ends.
Manager& manager() {
    static Manager* m = [] {
        auto* made = new Manager(1);
        KoTest::Sink sink;
        const RefT<Ko::Tesu::Kest::Project> project(new Ko::Tesu::Kest::Project());
        made->compile(*project, sink.errors, sink.progress);
        return made;
    }();
    return *m;
}

// One line: its numbers, its shape, and both ways to make it.
struct Line {
    // Index into the patterns of text() and case of the switch in build(), 0 to 4. The two lists
    // must keep the same order, or the benchmark compares different trees.
    int shape;
    // Values 0 to 99, filled by lines(). A shape may leave the last ones unused: shape 2 reads
    // n[0] to n[3], shape 4 reads all seven.
    int n[7];

    /// The shape's pattern with "#k" replaced by number k and "@k" by
    /// number k plus 0.5.
    std::string text() const {
        // A change to a pattern needs the same change in the matching case of build(), including
        // how the operators nest.
        static const char* const patterns[] = {
            "abs(#0 - #1) * #2 + #3 mod 7 > #4 and not false",
            "@0 > @1 ? pow(1.5, @2) : sqrt(@3) + 2.0 * @4",
            "fold pow with 2.0 from [double: @0, @1] ++ [double: @2, @3]",
            "$(map abs from [int32: #0, #1, #2]) + #[int32: #3, #4] * #5",
            "(#0 + #1) * #2 <= #3 - #4 or #5 != #6 && true",
        };
        std::string r;
        for (const char* p = patterns[shape]; *p; ++p) {
            // The digit test keeps the script's own "#" operator apart from a placeholder: in
            // "#[int32: #3, #4]" the first "#" is followed by "[" and is copied as it is, while
            // "#3" and "#4" are replaced.
            const bool number = (*p == '#' || *p == '@') && p[1] >= '0' && p[1] <= '6';
            if (!number) {
                r += *p;
                continue;
            }
            r += std::to_string(n[p[1] - '0']);
            // With n[0] = 12, "@0" becomes "12.5", the same value that d(0) gives in build().
            if (*p == '@') r += ".5";
            // Steps over the placeholder's digit; the loop's own increment steps over the sign
            // only.
            ++p;
        }
        return r;
    }

    // Builds by hand the tree that text() describes, from the innermost operands outwards, with
    // the casts that the typed nodes ask for. Problems are collected in `errors`; buildAll checks
    // them and the returned reference.
    RefT<Expr> build(Ko::ErrorManager& errors) const {
        const SrcRef at;
        using B = ExprT<TypePrimT<TypeIdBool>>;
        const auto i = [&](int k) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(at, n[k])); };
        const auto num = [&](double v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(at, v)); };
        const auto d = [&](int k) { return num(n[k] + 0.5); };
        // Looks the function up by name on each call, so the baseline pays for name lookup too,
        // rather than only for making nodes.
        const auto func = [&](const char* name) {
            return castFunc(at, RefT<Expr>(new ExprConstFunc(at, Ko::PtrT<Func>(manager().findFunc(name)))), errors);
        };
        const auto call = [&](const char* name, const std::vector<RefT<Expr>>& args) {
            return newExprFuncCall(at, func(name), args, errors);
        };
        // `elements` is taken by value because each element is replaced in place by its cast to
        // the array's element type before the array is made.
        const auto array = [&](TypeId id, std::vector<RefT<Expr>> elements) {
            const RefT<Type> type = getTypePrim(id);
            for (auto e = elements.rbegin(); e != elements.rend(); ++e) *e = Ko::cast(at, type, *e, errors);
            return newExprConstArray(at, RefT<TypeArray>(new TypeArray(at, type)), elements, errors);
        };
        switch (shape) {
            case 0: {
                // Shape 0. With the numbers 3, 10, 2, 9, 15 the sum is abs(3 - 10) * 2 + 9 mod 7 =
                // 14 + 2 = 16, so the comparison 16 > 15 holds. "mod" binds like "*", hence its
                // own node below the addition.
                const RefT<Expr> sum = newExprAdd(
                    at, newExprMul(at, call("abs", {newExprSub(at, i(0), i(1), errors)}), i(2), errors),
                    newExprMod(at, i(3), RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(at, 7)), errors), errors);
                // ExprNot and ExprAnd take operands typed as bool, so the constant is cast before
                // the negation and the negation again before it becomes an operand.
                const RefT<B> no = castBool(
                    at,
                    RefT<Expr>(new ExprNot(
                        at, castBool(at, RefT<Expr>(new ExprConstT<TypePrimT<TypeIdBool>>(at, false)), errors))),
                    errors);
                return RefT<Expr>(new ExprAnd(at, castBool(at, newExprGT(at, sum, i(4), errors), errors), no));
            }
            // Shape 1. With n[0] = 4 and n[1] = 2 the condition is 4.5 > 2.5, which selects the
            // pow branch. The third operand takes in the whole sum, since "+" binds tighter than
            // the conditional.
            case 1:
                return newExprCond(at, newExprGT(at, d(0), d(1), errors), call("pow", {num(1.5), d(2)}),
                                   newExprAdd(at, call("sqrt", {d(3)}), newExprMul(at, num(2.0), d(4), errors), errors),
                                   errors);
            case 2: {
                // Shape 2. Two arrays of two doubles are joined into one of four before the fold.
                // In the argument list 2.0 stands at index 0 and the array at index 1, which the
                // {1} and 0 after the list match.
                const RefT<Expr> from =
                    newExprCat(at, array(TypeIdDouble, {d(0), d(1)}), array(TypeIdDouble, {d(2), d(3)}), errors);
                return newExprFold(at, func("pow"), {num(2.0), from}, {1}, 0, errors);
            }
            case 3: {
                // Shape 3. "$" is built as newExprBack and "#[...]" as ExprCard, so with n[2] = 8
                // and n[5] = 5 the line is worth 8 + 2 * 5 = 18: the last mapped element plus the
                // size of the second array times n[5].
                const RefT<Expr> mapped =
                    newExprMap(at, func("abs"), {array(TypeIdInt32, {i(0), i(1), i(2)})}, {0}, errors);
                const RefT<Expr> back = newExprBack(at, castArray(at, mapped, errors), errors);
                const RefT<Expr> card =
                    RefT<Expr>(new ExprCard(at, castArray(at, array(TypeIdInt32, {i(3), i(4)}), errors)));
                return newExprAdd(at, back, newExprMul(at, card, i(5), errors), errors);
            }
            // Shape 4, written as default so that every path returns. "&&" binds tighter than
            // "or", so the inequality and `true` form one operand of the ExprOr. With 1, 2, 3, 50,
            // 20 the left operand is 9 <= 30.
            default: {
                const RefT<Expr> le = newExprLE(at, newExprMul(at, newExprAdd(at, i(0), i(1), errors), i(2), errors),
                                                newExprSub(at, i(3), i(4), errors), errors);
                const RefT<Expr> ne = newExprNEq(at, i(5), i(6), errors);
                const RefT<Expr> both = RefT<Expr>(
                    new ExprAnd(at, castBool(at, ne, errors),
                                castBool(at, RefT<Expr>(new ExprConstT<TypePrimT<TypeIdBool>>(at, true)), errors)));
                return RefT<Expr>(new ExprOr(at, castBool(at, le, errors), castBool(at, both, errors)));
            }
        }
    }
};

// The same lines for both sides and for each run: the seed is fixed, and the output of
// std::mt19937 is laid down by the standard, as is taking its remainder.
const std::vector<Line>& lines() {
    static const std::vector<Line> all = [] {
        std::mt19937 random(49);
        std::vector<Line> r;
        for (int k = 0; k < NumLines; ++k) {
            // The shapes take turns, which gives 2000 lines of each among the 10 000.
            Line line{k % 5, {}};
            for (int& v : line.n) v = int(random() % 100);
            r.push_back(line);
        }
        return r;
    }();
    return all;
}

// Entry k is the text of lines()[k]. The strings are made on the first call, so a benchmark calls
// this before its timed part.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> r;
        for (const Line& line : lines()) r.push_back(line.text());
        return r;
    }();
    return all;
}

// One context serves all the lines. A line without a result or a reported error ends the program,
// so a failed compile, which may be quicker, cannot pass as a good time.
void compileAll() {
    KoTest::Sink sink;
    const SrcRef at;
    ActionScript::Context context(manager(), at);
    for (const std::string& text : texts()) {
        const RefT<Expr> e = ActionScript::compileExprText(text, at, context, sink.errors, sink.progress);
        if (!e) std::abort();
    }
    if (sink.errors.getNum() != 0) std::abort();
}

// The baseline of compileAll, with the same checks: a tree that could not be built would make the
// ratio meaningless.
void buildAll() {
    KoTest::Sink sink;
    for (const Line& line : lines())
        if (!line.build(sink.errors)) std::abort();
    if (sink.errors.getNum() != 0) std::abort();
}

/// "lines_per_s": compiling alone.
void BM_ScriptCompile(benchmark::State& state) {
    // Both calls only trigger the one-time setup, which would otherwise fall into the first timed
    // iteration.
    manager();
    texts();
    for (auto _ : state) compileAll();
    // kIsRate divides the total by the measured time: 10 iterations in 2 seconds give 10 * 10 000
    // / 2 = 50 000 lines per second.
    state.counters["lines_per_s"] =
        benchmark::Counter(double(state.iterations()) * NumLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScriptCompile)->Unit(benchmark::kMillisecond);

/// "ratio": compiling the texts over building the same trees.
void BM_ScriptCompile_vs_Builders(benchmark::State& state) {
    manager();
    texts();
    koBench::ratio(state, compileAll, buildAll);
}
BENCHMARK(BM_ScriptCompile_vs_Builders)->Unit(benchmark::kMillisecond);

// About 1 MB of the lines above, one per line.
const std::string& bigText() {
    static const std::string text = [] {
        std::string r;
        // Whole lines are added until the text reaches 1 048 576 bytes, so it overshoots by less
        // than one line and no token is cut. The index wraps round to the first line when the
        // texts run out.
        for (std::size_t k = 0; r.size() < (1u << 20); ++k) r += texts()[k % texts().size()] + "\n";
        return r;
    }();
    return text;
}

std::size_t scanAll(bool connected) {
    KoTest::Sink sink;
    Ko::Progress progress;
    std::size_t updates = 0;
    // Without a connected slot `updates` stays 0. The difference between the two variants of the
    // benchmark is thus the cost of calling the slot.
    if (connected) progress.sigUpdate.connect([&updates](const Ko::Progress::SigUpdateData&) { ++updates; });
    const SrcRef at;
    ActionScript::Context context(manager(), at);
    std::istringstream in(bigText());
    ActionScript::Parser parser(in, at, context, sink.errors, progress);
    std::size_t count = 0;
    // The first token exists only after a nextToken call, so the test comes last. The End token is
    // counted as well, which classifyAll matches by adding one.
    do {
        parser.nextToken();
        ++count;
    } while (parser.getToken()->kind != ActionScript::Token::End);
    benchmark::DoNotOptimize(updates);
    return count;
}

// The dot is included so that a number such as "12.5" counts as one token, not three.
bool isWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The same tokens by kind class: words and numbers, strings, one- and
// two-character operators.
std::size_t classifyAll() {
    const std::string& t = bigText();
    std::size_t count = 0;
    // No increment in the loop head: each branch moves k on by at least one character, which is
    // what ends the loop.
    for (std::size_t k = 0; k < t.size();) {
        const char c = t[k];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++k;
            continue;
        }
        ++count;
        if (isWord(c)) {
            while (k < t.size() && isWord(t[k])) ++k;
        } else {
            // Checked before a single character is taken, so "<=" counts once and moves k by two,
            // while "$(" is not listed and counts as two tokens. The bound on k + 1 keeps the
            // look-ahead inside the text.
            static const char* const pairs[] = {"++", "<=", ">=", "!=", "==", "&&", "||", "<<", ">>"};
            bool two = false;
            for (const char* p : pairs) two = two || (k + 1 < t.size() && t[k] == p[0] && t[k + 1] == p[1]);
            k += two ? 2 : 1;
        }
    }
    return count + 1; // the end
}

/// "ratio": nextToken over a plain classifying loop; "tokens" per text.
void BM_ScriptScan_vs_Classify(benchmark::State& state) {
    const bool connected = state.range(0) != 0;
    // This first pass also makes the manager and the big text before any timing. Its count must
    // equal that of classifyAll, as the ratio means something only if both sides find the same
    // tokens.
    const std::size_t tokens = scanAll(connected);
    if (tokens != classifyAll()) state.SkipWithError("token counts differ");
    koBench::ratio(
        state, [connected] { benchmark::DoNotOptimize(scanAll(connected)); },
        [] { benchmark::DoNotOptimize(classifyAll()); });
    state.counters["tokens"] = double(tokens);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bigText().size()));
}
BENCHMARK(BM_ScriptScan_vs_Classify)->Arg(0)->Arg(1)->ArgName("slot")->Unit(benchmark::kMillisecond);

// A whole script over a cell of 100 objects with ten doubles each.
constexpr int NumObjects = 100, NumStatements = 10000;

// A prefix and a number; appended rather than concatenated, which keeps
// g++ 12's -Wrestrict false alarm on "literal" + std::string away.
std::string named(const char* prefix, int number) {
    std::string r(prefix);
    r += std::to_string(number);
    return r;
}

/// A fresh manager with the built-in library and the objects "O0".. with
/// the doubles "v0".."v9"; made before each run, outside the timing.
struct ScriptCell {
    // Declared before `objects`, since members are destroyed in reverse order: the references to
    // the objects are released while the manager still exists.
    std::unique_ptr<Manager> manager = std::make_unique<Manager>(1);
    std::vector<RefT<Object>> objects;

    ScriptCell() {
        KoTest::Sink sink;
        const RefT<Ko::Tesu::Kest::Project> project(new Ko::Tesu::Kest::Project());
        manager->compile(*project, sink.errors, sink.progress);
        for (int i = 0; i < NumObjects; ++i) {
            const std::string name = named("O", i);
            objects.emplace_back(new Object(manager->getProject(), SrcRef(), name, name));
            // The states get no start expression. Their names and their type are relied on later:
            // bindByCode looks them up as "v0" to "v9" without a check and casts them to states of
            // double.
            for (int k = 0; k < 10; ++k)
                newState(SrcRef(), *objects.back(), named("v", k).c_str(), false, TypeIdDouble, RefT<Expr>(),
                         sink.errors);
        }
    }
};

/// One statement: a type, a variable, a function or a binding.
struct Statement {
    enum Kind { Type, Var, Func, Bind } kind;
    // `j` is the statement's position and makes the declared names unique. `var` is the position
    // of the latest variable declaration, so "c" and `var` name a variable that exists. The other
    // four are used by bindings only.
    int j, target, state, source, sourceState, var;

    // Gives one complete statement without a line break. bindByCode must do the same work for each
    // kind, so the two change together.
    std::string text() const {
        std::ostringstream os;
        switch (kind) {
            case Type: os << "type T" << j << " = double[];"; break;
            case Var: os << "var c" << j << " = " << j % 100 << " > 50;"; break;
            case Func: os << "func double f" << j << "(double a) = a * 2.0 + 1.0;"; break;
            // Bindings find their target by name and their source by position. Target 3, state 4,
            // source 17, source state 2 and variable 40 give: object["O3"].v4 =
            // getStateDouble(object[17], "v2") * 2.0 + (c40 ? 1.0 : >>>k<<<);
            default:
                os << "object[\"O" << target << "\"].v" << state << " = getStateDouble(object[" << source << "], \"v"
                   << sourceState << "\") * 2.0 + (c" << var << " ? 1.0 : >>>k<<<);";
        }
        return os.str();
    }
};

const std::vector<Statement>& statements() {
    static const std::vector<Statement> all = [] {
        std::mt19937 random(50);
        std::vector<Statement> r;
        // Zero is a valid start, because statement 0 is itself a variable declaration: no binding
        // comes before the first variable.
        int var = 0;
        for (int j = 0; j < NumStatements; ++j) {
            const auto pick = [&](int n) { return int(random() % unsigned(n)); };
            Statement::Kind kind = Statement::Bind;
            // Statements 0, 20, 40 declare variables and 10, 30, 50 types. Of 10 000 statements
            // that makes 500 variables, 500 types, 1000 functions and 8000 bindings.
            if (j % 10 == 0) kind = (j / 10) % 2 == 0 ? Statement::Var : Statement::Type;
            if (j % 10 == 1) kind = Statement::Func;
            if (kind == Statement::Var) var = j;
            // Within braces the picks are evaluated from left to right, so the fixed seed gives
            // the same statements with any compiler. As arguments in parentheses their order would
            // be open.
            r.push_back({kind, j, pick(NumObjects), pick(10), pick(NumObjects), pick(10), var});
        }
        return r;
    }();
    return all;
}

const std::string& scriptText() {
    static const std::string text = [] {
        std::string r;
        for (const Statement& s : statements()) r += s.text() + "\n";
        return r;
    }();
    return text;
}

// The cell that compileScriptText, bindByCode and scanScript work on. It is null until newCell has
// run, and they use it without a check.
std::unique_ptr<ScriptCell> cell;

void newCell() {
    // Destroys the old cell before the new one is built; assignment alone would keep both alive
    // for a while.
    cell.reset();
    cell = std::make_unique<ScriptCell>();
}

void compileScriptText() {
    KoTest::Sink sink;
    const SrcRef at;
    ActionScript::Context context(*cell->manager, at);
    ActionScript::Context::DefineMap defines;
    // Stands for >>>k<<< in the bindings. The map's key includes the angle brackets, just as the
    // script writes them.
    const RefT<Ko::Tesu::Kest::ActionScriptDefineConst> k(new Ko::Tesu::Kest::ActionScriptDefineConst());
    k->text.set("2 * 21");
    defines.emplace(">>>k<<<", k);
    // The context holds only a pointer, so `defines` must live until compileScript returns.
    context.defines = &defines;
    ActionScript::compileScript(scriptText(), at, context, sink.errors, sink.progress);
    if (sink.errors.getNum() != 0) std::abort();
}

// The code that makes the same declarations and bindings.
RefT<Node> objectWhere(const Project& project, const std::function<bool(const Object&, int)>& match) {
    // Walks the whole list even after a match and keeps the last one, so the cost does not depend
    // on where the object stands. The result is null if nothing matches.
    RefT<Node> found;
    int index = 0;
    for (auto node = project.getObjs().getFirst(); node; node = node->getNext())
        if (match(*node, index++)) found = RefT<Node>(node);
    return found;
}

// Goes through the same statements in the same order as the script, on a cell of its own. The two
// maps take the place of the script's names for types and variables.
void bindByCode() {
    KoTest::Sink sink;
    Ko::ErrorManager& errors = sink.errors;
    Manager& m = *cell->manager;
    const Project& project = m.getProject();
    const SrcRef at;
    std::map<std::string, RefT<Type>> types;
    std::map<std::string, RefT<Expr>> vars;
    const auto dbl = [&](double v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(at, v)); };
    const auto i32 = [&](int v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(at, v)); };
    // Looked up once and shared by all bindings, unlike the functions in Line::build, which are
    // looked up at each use.
    const RefT<Expr> getState =
        castFunc(at, RefT<Expr>(new ExprConstFunc(at, Ko::PtrT<Func>(m.findFunc("getStateDouble")))), errors);
    for (const Statement& s : statements()) {
        switch (s.kind) {
            case Statement::Type:
                types[named("T", s.j)] = RefT<Type>(new TypeArray(at, RefT<Type>(TypePrimT<TypeIdDouble>::get())));
                break;
            case Statement::Var: vars[named("c", s.j)] = newExprGT(at, i32(s.j % 100), i32(50), errors); break;
            case Statement::Func: {
                // The same parameter object goes into the body and into the function's parameter
                // list, which is what ties the two together.
                const RefT<Expr> a = newExprParam(at, RefT<Type>(TypePrimT<TypeIdDouble>::get()), errors);
                const RefT<Expr> body = newExprAdd(at, newExprMul(at, a, dbl(2.0), errors), dbl(1.0), errors);
                m.add(RefT<Func>(new Func(at, RefT<Type>(TypePrimT<TypeIdDouble>::get()), {a}, body)));
                break;
            }
            case Statement::Bind: {
                const std::string name = named("O", s.target);
                const RefT<Node> target =
                    objectWhere(project, [&](const Object& o, int) { return o.getStateName().getValue() == name; });
                // The lookup cannot miss: `state` is below 10, and ScriptCell gives each object
                // the states "v0" to "v9".
                State* state = target->getStates().find(named("v", s.state).c_str())->second;
                const RefT<Node> source = objectWhere(project, [&](const Object&, int i) { return i == s.source; });
                const RefT<Expr> read = newExprFuncCall(
                    at, RefT<ExprT<TypeFunc>>(getState),
                    {newExprConst(at, source, errors),
                     RefT<Expr>(new ExprConstT<TypePrimT<TypeIdString>>(at, named("v", s.sourceState)))},
                    errors);
                // The define's text "2 * 21" as a tree. It is an int32 product beside the double
                // 1.0, so newExprCond has to deal with two types, as the compiler does.
                const RefT<Expr> k = newExprMul(at, i32(2), i32(21), errors);
                // With a source state of 3.0 and the variable c0, which is 0 > 50 and so false,
                // the bound value is 3.0 * 2.0 + 42 = 48.
                const RefT<Expr> expr =
                    newExprAdd(at, newExprMul(at, read, dbl(2.0), errors),
                               newExprCond(at, vars[named("c", s.var)], dbl(1.0), k, errors), errors);
                // The downcast is right only because ScriptCell makes each of these states with
                // TypeIdDouble; another type there needs another cast here.
                static_cast<StateT<TypePrimT<TypeIdDouble>>&>(*state).bindExpr(castDouble(at, expr, errors));
                break;
            }
        }
    }
    if (errors.getNum() != 0) std::abort();
}

// Tokens only: nothing is declared or bound, so the cell is not used up and can be scanned again.
std::size_t scanScript() {
    KoTest::Sink sink;
    const SrcRef at;
    ActionScript::Context context(*cell->manager, at);
    std::istringstream in(scriptText());
    ActionScript::Parser parser(in, at, context, sink.errors, sink.progress);
    std::size_t count = 0;
    do {
        parser.nextToken();
        ++count;
    } while (parser.getToken()->kind != ActionScript::Token::End);
    return count;
}

/// "lines_per_s": compiling the script alone, on a fresh cell each time.
void BM_Script(benchmark::State& state) {
    scriptText();
    for (auto _ : state) {
        // Compiling the library and making 1000 states is kept out of the time. A fresh cell is
        // needed because a second run would declare the same types, variables and functions again.
        state.PauseTiming();
        newCell();
        state.ResumeTiming();
        compileScriptText();
    }
    // Frees the last cell here instead of leaving it to the destruction of globals at the
    // program's end.
    cell.reset();
    state.counters["lines_per_s"] =
        benchmark::Counter(double(state.iterations()) * NumStatements, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Script)->Unit(benchmark::kMillisecond);

/// "ratio": the script over the same work by code, each on a fresh cell.
void BM_Script_vs_Code(benchmark::State& state) {
    scriptText();
    // Each side has its own newCell, so neither meets the declarations and bindings that the other
    // left behind.
    koBench::ratioPrepared(state, newCell, compileScriptText, newCell, bindByCode);
    cell.reset();
}
BENCHMARK(BM_Script_vs_Code)->Unit(benchmark::kMillisecond);

/// "ratio": the script over scanning its tokens alone.
void BM_Script_vs_Scan(benchmark::State& state) {
    scriptText();
    // The scan side prepares nothing, as it leaves the cell unchanged. What the ratio shows above
    // 1 is parsing, building and binding on top of the tokens.
    koBench::ratioPrepared(
        state, newCell, compileScriptText, [] {}, [] { benchmark::DoNotOptimize(scanScript()); });
    cell.reset();
}
BENCHMARK(BM_Script_vs_Scan)->Unit(benchmark::kMillisecond);

} // namespace
