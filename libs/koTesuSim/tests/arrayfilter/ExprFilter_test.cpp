// The filter node: the builder's and the constructor's reports, kept
// elements in order, laziness, the body copy and its re-use, function
// changes, errors during a solve, copies through a map and the identity of
// function values.
#include <koTesuSim/arrayfilter/ExprFilter.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>

#include "arrayfilter/NewExprArrayFilter.h"
#include "operators/NewExprOperators.h"
#include "support/PredicateNodes.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::ArrayLeaf;
using TestSupport::at;
using TestSupport::LeafT;
using TestSupport::makeArray;
using TestSupport::SimSink;
using Args = std::vector<RefT<Expr>>;
using DoubleFilter = ExprFilterT<TypePrimT<TypeIdDouble>>;
using DoublePred = TestSupport::PredicateT<TypePrimT<TypeIdDouble>>;
using FuncVar = ExprVarT<TypeFunc>;

template <unsigned N>
RefT<Type> prim() {
    return RefT<Type>(TypePrimT<N>::get());
}
template <unsigned N>
RefT<TypeArray> arrayOf() {
    return RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get());
}

const Array& solveArray(const RefT<Expr>& node) { return static_cast<ExprT<TypeArray>&>(*node).solve(Step()); }

std::vector<double> doubles(const Array& a) {
    std::vector<double> v;
    for (std::uint32_t i = 0; i < a.getNum(); ++i) v.push_back(a.get<double>(i));
    return v;
}

/// Functions, arrays and filters built by hand, reporting into one sink.
struct Script {
    SimSink sink;
    std::vector<RefT<Func>> funcs;

    static RefT<Expr> num(double v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), v)); }
    RefT<Expr> param(const RefT<Type>& type) { return newExprParam(SrcRef(), type, sink.errors); }
    RefT<Func> func(const RefT<Type>& result, const Args& params, const RefT<Expr>& body = RefT<Expr>()) {
        funcs.emplace_back(new Func(SrcRef(), result, params, body));
        return funcs.back();
    }
    static RefT<ExprT<TypeFunc>> value(const RefT<Func>& f) {
        return RefT<ExprT<TypeFunc>>(new ExprConstFunc(SrcRef(), PtrT<Func>(f)));
    }
    static RefT<FuncVar> variable(const RefT<Func>& f) {
        RefT<FuncVar> var(new FuncVar(SrcRef(), f->getType()));
        var->write(PtrT<Func>(f));
        return var;
    }
    static RefT<ArrayLeaf> doubleArray(const std::vector<double>& values) {
        return RefT<ArrayLeaf>(new ArrayLeaf(arrayOf<TypeIdDouble>(), makeArray<TypeIdDouble>(values)));
    }
    RefT<Expr> filter(const RefT<ExprT<TypeFunc>>& f, const Args& args, std::size_t from, std::uint32_t line = 7) {
        return newExprFilter(at(line), f, args, from, sink.errors);
    }
    /// p(x, k) = x > k over doubles.
    RefT<Func> greater() {
        const RefT<Expr> x = param(prim<TypeIdDouble>());
        const RefT<Expr> k = param(prim<TypeIdDouble>());
        return func(prim<TypeIdBool>(), {x, k}, newExprGT(at(30), x, k, sink.errors));
    }
};

TEST(ExprFilter, BuilderCases) {
    struct Row {
        const char* what;
        Args args;
        std::size_t from;
        std::vector<std::string> texts;
    };
    const RefT<Expr> ints(new LeafT<TypeIdInt32>(3));
    const RefT<Expr> array(Script::doubleArray({1}));
    const std::vector<Row> rows{
        {"from at the count", {array, ints}, 2, {}},
        {"from at SIZE_MAX", {array, ints}, SIZE_MAX, {}},
        {"empty from", {RefT<Expr>(), ints}, 0, {}},
        {"int32 from", {array, ints}, 1, {"Type mismatch!\n(Type int32 not accepted.)"}},
    };
    for (const Row& row : rows) {
        Script s;
        EXPECT_FALSE(s.filter(Script::value(s.greater()), row.args, row.from)) << row.what;
        EXPECT_EQ(row.texts, s.sink.texts()) << row.what;
    }
}

// The constructor reports and goes on; a filter without its 'from'
// argument is neither connected nor marked and answers an empty value.
TEST(ExprFilter, ConstructionReports) {
    struct Row {
        const char* what;
        unsigned resultId;
        unsigned numParams;
        unsigned numArgs;
        std::size_t from;
        std::vector<std::string> texts;
        bool complete;
    };
    const std::vector<Row> rows{
        {"three for three", TypeIdBool, 3, 3, 0, {}, true},
        {"double result", TypeIdDouble, 1, 1, 0, {"Type mismatch!\n(Cannot convert double to bool.)"}, true},
        {"two for three", TypeIdBool, 3, 2, 1, {"Too less arguments!"}, true},
        {"four for three", TypeIdBool, 3, 4, 0, {"Too many arguments!"}, true},
        {"from on the fourth of four for three",
         TypeIdBool,
         3,
         4,
         3,
         {"Too many arguments!", "Missing 'from' parameter!"},
         false},
    };
    for (const Row& row : rows) {
        Script s;
        Args params;
        for (unsigned i = 0; i < row.numParams; ++i) params.push_back(s.param(prim<TypeIdDouble>()));
        const RefT<Type> result = row.resultId == TypeIdBool ? prim<TypeIdBool>() : prim<TypeIdDouble>();
        const RefT<ExprT<TypeFunc>> f = Script::value(s.func(result, params));
        const RefT<ArrayLeaf> from = Script::doubleArray({1, 2});
        Args args;
        for (unsigned i = 0; i < row.numArgs; ++i)
            args.push_back(i == row.from ? RefT<Expr>(from) : RefT<Expr>(new LeafT<TypeIdDouble>(i)));
        const RefT<Expr> node = s.filter(f, args, row.from);
        ASSERT_TRUE(node) << row.what;
        EXPECT_EQ(row.texts, s.sink.texts()) << row.what;
        for (std::uint32_t line : s.sink.lines) EXPECT_EQ(7u, line) << row.what;
        EXPECT_EQ(row.complete, node->isModified()) << row.what;
        // The loop node reads the array too.
        EXPECT_EQ(row.complete ? 3u : 0u, f->getDependents().size() + from->getDependents().size()) << row.what;
        if (!row.complete) {
            EXPECT_EQ(0u, solveArray(node).getNum()) << row.what;
        }
        EXPECT_EQ(UINT32_MAX, static_cast<const DoubleFilter&>(*node).getIndex().getValue()) << row.what;
    }
}

// A double predicate x > k: kept elements in order, the cache while
// nothing changes, the body copy kept across a change of k.
TEST(ExprFilter, KeepsElementsLazily) {
    Script s;
    const RefT<ArrayLeaf> from = Script::doubleArray({0.1, 0.7, 0.3, 0.9, 0.5});
    const RefT<LeafT<TypeIdDouble>> k(new LeafT<TypeIdDouble>(0.4));
    // The threshold k + 0 counts its computations.
    using Add = TestSupport::AddT<TypeIdDouble>;
    const RefT<Add> threshold(
        new Add(RefT<ExprT<TypePrimT<TypeIdDouble>>>(k), RefT<ExprT<TypePrimT<TypeIdDouble>>>(Script::num(0))));
    const RefT<Expr> node = s.filter(Script::value(s.greater()), {RefT<Expr>(from), RefT<Expr>(threshold)}, 0);
    ASSERT_TRUE(node);
    EXPECT_TRUE(s.sink.reported.empty());
    const auto& filter = static_cast<const DoubleFilter&>(*node);
    EXPECT_FALSE(filter.isFromCast());
    EXPECT_EQ(3u, node->getNumArgs());
    EXPECT_EQ(static_cast<Expr*>(from.get()), node->getArg(1).get());
    EXPECT_EQ(static_cast<Expr*>(threshold.get()), node->getArg(2).get());
    EXPECT_FALSE(node->getArg(3));
    EXPECT_FALSE(filter.getBody());

    const Array first = solveArray(node);
    EXPECT_EQ((std::vector<double>{0.7, 0.9, 0.5}), doubles(first));
    EXPECT_EQ(4u, filter.getIndex().getValue());
    const RefT<Expr> body = filter.getBody();
    ASSERT_TRUE(body);
    EXPECT_EQ(first.getData(), solveArray(node).getData());
    EXPECT_EQ(1u, threshold->numSolves);

    k->set(0.6);
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ((std::vector<double>{0.7, 0.9}), doubles(solveArray(node)));
    EXPECT_EQ(body.get(), filter.getBody().get());
    // The threshold is read once per change, not once per element.
    EXPECT_EQ(2u, threshold->numSolves);
    // The old value keeps its block.
    EXPECT_EQ(3u, first.getNum());

    // None and all pass; an empty 'from' array.
    k->set(1);
    EXPECT_EQ(0u, solveArray(node).getNum());
    k->set(0);
    EXPECT_EQ((std::vector<double>{0.1, 0.7, 0.3, 0.9, 0.5}), doubles(solveArray(node)));
    from->set(makeArray<TypeIdDouble>({}));
    const Array& none = solveArray(node);
    EXPECT_EQ(0u, none.getNum());
    EXPECT_EQ(1, none.getNumShares());
    EXPECT_EQ(4u, filter.getIndex().getValue());
}

// int32 elements with a double parameter: a conversion over the loop node,
// the kept elements unconverted.
TEST(ExprFilter, ConvertedParameterKeepsElements) {
    Script s;
    const RefT<ArrayLeaf> from(new ArrayLeaf(arrayOf<TypeIdInt32>(), makeArray<TypeIdInt32>({1, 5, 2, 7})));
    const RefT<Expr> node = s.filter(Script::value(s.greater()), {RefT<Expr>(from), s.num(2.5)}, 0);
    ASSERT_TRUE(node);
    const auto& filter = static_cast<const ExprFilterT<TypePrimT<TypeIdInt32>>&>(*node);
    EXPECT_TRUE(filter.isFromCast());
    EXPECT_EQ(node->getType().get(), from->getType().get());
    const Array& v = solveArray(node);
    ASSERT_EQ(2u, v.getNum());
    EXPECT_EQ(5, v.get<std::int32_t>(0));
    EXPECT_EQ(7, v.get<std::int32_t>(1));
}

} // namespace
} // namespace Ko::Tesu::Sim
