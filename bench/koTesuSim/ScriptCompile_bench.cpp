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

#include "../Ratio.h"

#include <koTesuKest/model/Project.h>
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/actionscript/Parser.h>
#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/arraymap/ExprMap.h>
#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprLogic.h>
#include <koTesuSim/expr/TypeRules.h>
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

#include "arrayfold/NewExprFold.h"
#include "operators/NewExprOperators.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;

constexpr int NumLines = 10000;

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
    int shape;
    int n[7];

    /// The shape's pattern with "#k" replaced by number k and "@k" by
    /// number k plus 0.5.
    std::string text() const {
        static const char* const patterns[] = {
            "abs(#0 - #1) * #2 + #3 mod 7 > #4 and not false",
            "@0 > @1 ? pow(1.5, @2) : sqrt(@3) + 2.0 * @4",
            "fold pow with 2.0 from [double: @0, @1] ++ [double: @2, @3]",
            "$(map abs from [int32: #0, #1, #2]) + #[int32: #3, #4] * #5",
            "(#0 + #1) * #2 <= #3 - #4 or #5 != #6 && true",
        };
        std::string r;
        for (const char* p = patterns[shape]; *p; ++p) {
            const bool number = (*p == '#' || *p == '@') && p[1] >= '0' && p[1] <= '6';
            if (!number) {
                r += *p;
                continue;
            }
            r += std::to_string(n[p[1] - '0']);
            if (*p == '@') r += ".5";
            ++p;
        }
        return r;
    }

    RefT<Expr> build(Ko::ErrorManager& errors) const {
        const SrcRef at;
        using B = ExprT<TypePrimT<TypeIdBool>>;
        const auto i = [&](int k) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(at, n[k])); };
        const auto num = [&](double v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(at, v)); };
        const auto d = [&](int k) { return num(n[k] + 0.5); };
        const auto func = [&](const char* name) {
            return castFunc(at, RefT<Expr>(new ExprConstFunc(at, Ko::PtrT<Func>(manager().findFunc(name)))), errors);
        };
        const auto call = [&](const char* name, const std::vector<RefT<Expr>>& args) {
            return newExprFuncCall(at, func(name), args, errors);
        };
        const auto array = [&](TypeId id, std::vector<RefT<Expr>> elements) {
            const RefT<Type> type = getTypePrim(id);
            for (auto e = elements.rbegin(); e != elements.rend(); ++e) *e = Ko::cast(at, type, *e, errors);
            return newExprConstArray(at, RefT<TypeArray>(new TypeArray(at, type)), elements, errors);
        };
        switch (shape) {
            case 0: {
                const RefT<Expr> sum = newExprAdd(
                    at, newExprMul(at, call("abs", {newExprSub(at, i(0), i(1), errors)}), i(2), errors),
                    newExprMod(at, i(3), RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(at, 7)), errors), errors);
                const RefT<B> no = castBool(
                    at,
                    RefT<Expr>(new ExprNot(
                        at, castBool(at, RefT<Expr>(new ExprConstT<TypePrimT<TypeIdBool>>(at, false)), errors))),
                    errors);
                return RefT<Expr>(new ExprAnd(at, castBool(at, newExprGT(at, sum, i(4), errors), errors), no));
            }
            case 1:
                return newExprCond(at, newExprGT(at, d(0), d(1), errors), call("pow", {num(1.5), d(2)}),
                                   newExprAdd(at, call("sqrt", {d(3)}), newExprMul(at, num(2.0), d(4), errors), errors),
                                   errors);
            case 2: {
                const RefT<Expr> from =
                    newExprCat(at, array(TypeIdDouble, {d(0), d(1)}), array(TypeIdDouble, {d(2), d(3)}), errors);
                return newExprFold(at, func("pow"), {num(2.0), from}, {1}, 0, errors);
            }
            case 3: {
                const RefT<Expr> mapped =
                    newExprMap(at, func("abs"), {array(TypeIdInt32, {i(0), i(1), i(2)})}, {0}, errors);
                const RefT<Expr> back = newExprBack(at, castArray(at, mapped, errors), errors);
                const RefT<Expr> card =
                    RefT<Expr>(new ExprCard(at, castArray(at, array(TypeIdInt32, {i(3), i(4)}), errors)));
                return newExprAdd(at, back, newExprMul(at, card, i(5), errors), errors);
            }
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

const std::vector<Line>& lines() {
    static const std::vector<Line> all = [] {
        std::mt19937 random(49);
        std::vector<Line> r;
        for (int k = 0; k < NumLines; ++k) {
            Line line{k % 5, {}};
            for (int& v : line.n) v = int(random() % 100);
            r.push_back(line);
        }
        return r;
    }();
    return all;
}

const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> r;
        for (const Line& line : lines()) r.push_back(line.text());
        return r;
    }();
    return all;
}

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

void buildAll() {
    KoTest::Sink sink;
    for (const Line& line : lines())
        if (!line.build(sink.errors)) std::abort();
    if (sink.errors.getNum() != 0) std::abort();
}

/// "lines_per_s": compiling alone.
void BM_ScriptCompile(benchmark::State& state) {
    manager();
    texts();
    for (auto _ : state) compileAll();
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
        for (std::size_t k = 0; r.size() < (1u << 20); ++k) r += texts()[k % texts().size()] + "\n";
        return r;
    }();
    return text;
}

std::size_t scanAll(bool connected) {
    KoTest::Sink sink;
    Ko::Progress progress;
    std::size_t updates = 0;
    if (connected) progress.sigUpdate.connect([&updates](const Ko::Progress::SigUpdateData&) { ++updates; });
    const SrcRef at;
    ActionScript::Context context(manager(), at);
    std::istringstream in(bigText());
    ActionScript::Parser parser(in, at, context, sink.errors, progress);
    std::size_t count = 0;
    do {
        parser.nextToken();
        ++count;
    } while (parser.getToken()->kind != ActionScript::Token::End);
    benchmark::DoNotOptimize(updates);
    return count;
}

bool isWord(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The same tokens by kind class: words and numbers, strings, one- and
// two-character operators.
std::size_t classifyAll() {
    const std::string& t = bigText();
    std::size_t count = 0;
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
    const std::size_t tokens = scanAll(connected);
    if (tokens != classifyAll()) state.SkipWithError("token counts differ");
    koBench::ratio(
        state, [connected] { benchmark::DoNotOptimize(scanAll(connected)); },
        [] { benchmark::DoNotOptimize(classifyAll()); });
    state.counters["tokens"] = double(tokens);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bigText().size()));
}
BENCHMARK(BM_ScriptScan_vs_Classify)->Arg(0)->Arg(1)->ArgName("slot")->Unit(benchmark::kMillisecond);

} // namespace
