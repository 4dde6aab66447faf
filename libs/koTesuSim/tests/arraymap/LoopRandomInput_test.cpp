// Filters, folds and maps built from random argument lists, positions and
// parameter types: no crash, no exception but Ko::Error kinds, and a node
// whose construction reported nothing evaluates equal to its copy.
#include <koTesuSim/arrayfilter/ExprFilter.h>
#include <koTesuSim/arrayfold/ExprFold.h>
#include <koTesuSim/arraymap/ExprMap.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koUtil/Error.h>

#include "internal/NewExprArrayFilter.h"
#include "internal/NewExprFold.h"
#include "support/LoopScript.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::ArrayLeaf;
using TestSupport::arrayOf;
using TestSupport::LeafT;
using TestSupport::makeArray;
using TestSupport::prim;
using Args = std::vector<RefT<Expr>>;

/// A solved value in a comparable form; empty when the solve threw.
std::optional<std::string> solveText(const RefT<Expr>& node) {
    const RefT<Type> type = node->getType();
    // Ko::Error is the one kind caught below; an exception of another type passes through and
    // fails the test.
    try {
        if (!type) return std::string("untyped");
        switch (type->getId()) {
            case TypeIdBool:
                // The static casts rely on the type id read above matching the node's class, so a
                // new case needs the ExprT of exactly that id.
                return std::to_string(bool(static_cast<ExprT<TypePrimT<TypeIdBool>>&>(*node).solve(Step())));
            case TypeIdInt32: return std::to_string(static_cast<ExprT<TypePrimT<TypeIdInt32>>&>(*node).solve(Step()));
            case TypeIdDouble: return std::to_string(static_cast<ExprT<TypePrimT<TypeIdDouble>>&>(*node).solve(Step()));
            case TypeIdString: return static_cast<ExprT<TypePrimT<TypeIdString>>&>(*node).solve(Step());
            case TypeIdArray: {
                const Array& a = static_cast<ExprT<TypeArray>&>(*node).solve(Step());
                std::string text = std::to_string(a.getNum()) + ":";
                const RefT<TypeArray> arrayType(node->getType());
                // Elements enter the text for double arrays alone: {1, 2} gives
                // "2:1.000000,2.000000,". Arrays of other element types are compared by their
                // count.
                if (arrayType->getElemType() && arrayType->getElemType()->getId() == TypeIdDouble)
                    for (std::uint32_t i = 0; i < a.getNum(); ++i) text += std::to_string(a.get<double>(i)) + ",";
                return text;
            }
            default: return std::string("other");
        }
    } catch (const Ko::Error&) {
        return std::nullopt;
    }
}

struct Generator {
    // The seed is fixed, so a failing round number leads back to the same input. An added, removed
    // or reordered pick changes everything drawn after it.
    std::mt19937 rng{20261218};
    TestSupport::LoopScript s;

    // Both bounds of the distribution are inclusive, hence n - 1. n must be at least 1, since 0
    // would wrap to the largest unsigned value; callers with a computed size check for empty or
    // add to it.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }

    RefT<Type> type() {
        switch (pick(5)) {
            case 0: return prim<TypeIdDouble>();
            case 1: return prim<TypeIdInt32>();
            case 2: return prim<TypeIdString>();
            case 3: return prim<TypeIdBool>();
            default: return RefT<Type>(arrayOf<TypeIdDouble>());
        }
    }
    RefT<Expr> argument() {
        // Cases 7 and 8 both fall to the default, so double arrays, of 0 to 3 elements, come up
        // twice as often as the other kinds.
        switch (pick(9)) {
            case 0: return RefT<Expr>();
            case 1: return TestSupport::LoopScript::num(pick(5));
            case 2: return RefT<Expr>(new LeafT<TypeIdInt32>(int(pick(7))));
            case 3: return RefT<Expr>(new LeafT<TypeIdString>("s"));
            case 4: return RefT<Expr>(new LeafT<TypeIdBool>(Bool(pick(2) == 1)));
            case 5: return RefT<Expr>(new ArrayLeaf(arrayOf<TypeIdInt8>(), makeArray<TypeIdInt8>({1, -2, 3})));
            // An array without type.
            case 6: return RefT<Expr>(new ArrayLeaf(RefT<TypeArray>(), Array()));
            default: {
                std::vector<double> values(pick(4));
                for (double& v : values) v = pick(10);
                return RefT<Expr>(TestSupport::LoopScript::doubleArray(values));
            }
        }
    }
    RefT<ExprT<TypeFunc>> function() {
        Args params;
        const unsigned n = pick(4);
        for (unsigned i = 0; i < n; ++i) params.push_back(s.param(type()));
        RefT<Expr> body;
        // Shape 3, and shape 0 without parameters, leave the body null, so functions without a
        // body are among the inputs.
        const unsigned shape = pick(4);
        if (shape == 0 && !params.empty())
            body = params[pick(unsigned(params.size()))];
        else if (shape == 1)
            body = TestSupport::LoopScript::num(2);
        else if (shape == 2)
            body = RefT<Expr>(new LeafT<TypeIdBool>(Bool(true)));
        // One result type in six is missing. Otherwise, with a body, half take the body's own type
        // and the rest a random one that may not fit it; without a body the type is random.
        const RefT<Type> result = pick(6) == 0 ? RefT<Type>() : body && pick(2) ? body->getType() : type();
        return TestSupport::LoopScript::value(s.func(result, params, body));
    }
};

TEST(LoopRandomInput, ConstructSolveCopy) {
    Generator g;
    unsigned compared = 0;
    for (int round = 0; round < 20000; ++round) {
        const RefT<ExprT<TypeFunc>> f = g.function();
        Args args(g.pick(4));
        for (RefT<Expr>& arg : args) arg = g.argument();
        std::vector<std::uint64_t> from(g.pick(3));
        // Valid positions end at args.size() - 1, and this draws up to args.size() + 1, so some
        // lie just beyond the list; the next line adds an extreme one in about one round of ten.
        for (std::uint64_t& p : from) p = g.pick(unsigned(args.size()) + 2);
        if (g.pick(10) == 0) from.push_back(UINT64_MAX);
        const std::uint64_t with = g.pick(4) == 0 ? UINT64_MAX : g.pick(unsigned(args.size()) + 1);
        // The generator's sink lives through all rounds and its reports pile up, so a round's own
        // reports show only as growth over this count.
        const std::size_t before = g.s.sink.reported.size();
        RefT<Expr> node;
        switch (round % 3) {
            case 0:
                node = newExprFilter(SrcRef(), f, args, from.empty() ? 0 : std::size_t(from[0]), g.s.sink.errors);
                break;
            case 1: node = newExprFold(SrcRef(), f, args, from, with, g.s.sink.errors); break;
            default: node = newExprMap(SrcRef(), f, args, from, g.s.sink.errors); break;
        }
        if (!node) continue;
        // Taken before solving and copying, so that it reflects the construction alone.
        const bool clean = g.s.sink.reported.size() == before;
        const std::optional<std::string> value = solveText(node);
        const RefT<Expr> copy = node->newInstance(Expr::Map());
        // Sorting puts equal positions side by side for adjacent_find: {2, 0, 2} becomes {0, 2,
        // 2}. It has to follow the construction, which gets the positions in the order drawn.
        std::sort(from.begin(), from.end());
        // Repeated positions, positions beyond the arguments and empty or
        // untyped 'from' arguments (bound to nothing without a report) leave
        // the 'from' lists of different lengths or with an empty entry: no
        // copy.
        bool unfit = std::adjacent_find(from.begin(), from.end()) != from.end();
        // A filter of a function without result type stops silently.
        unfit = unfit || !RefT<TypeFunc>(f->getType())->getResultType();
        // The range test comes first and keeps args[p] from being read beyond the end, for
        // UINT64_MAX too.
        for (const std::uint64_t p : from) unfit = unfit || p >= args.size() || !args[p] || !args[p]->getType();
        if (!copy) {
            // A missing copy is accepted if the construction reported something or the input is
            // unfit; otherwise it is a failure.
            EXPECT_FALSE(clean && !unfit) << round;
            continue;
        }
        const std::optional<std::string> copied = solveText(copy);
        // A solve that threw on either side gives no text, and the round is then left out of the
        // comparison.
        if (clean && value && copied) {
            EXPECT_EQ(*value, *copied) << round;
            ++compared;
        }
    }
    // The run reaches the comparison, not only the reports.
    EXPECT_LT(10u, compared);
}

} // namespace
} // namespace Ko::Tesu::Sim
