// The filter node: the builder's and the constructor's reports, kept
// elements in order, laziness, the body copy and its re-use, function
// changes, errors during a solve, copies through a map and the identity of
// function values.
#include <koTesuSim/arrayfilter/ExprFilter.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>

#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/calls/ExprFuncCall.h>

#include "calls/CallFixtures.h"
#include "internal/NewExprArrayFilter.h"
#include "internal/NewExprOperators.h"
#include "koTest/Sanitizers.h"
#include "support/LoopScript.h"
#include "support/PredicateNodes.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <new>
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

using TestSupport::arrayOf;
using TestSupport::prim;

const Array& solveArray(const RefT<Expr>& node) { return static_cast<ExprT<TypeArray>&>(*node).solve(Step()); }

std::vector<double> doubles(const Array& a) {
    std::vector<double> v;
    for (std::uint32_t i = 0; i < a.getNum(); ++i) v.push_back(a.get<double>(i));
    return v;
}

/// Functions, arrays and filters built by hand, reporting into one sink.
struct Script : TestSupport::LoopScript {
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

/// The Sim::Error text that solving `node` throws, or "" for none; the
/// error stands at line `line`.
std::string solveError(const RefT<Expr>& node, std::uint32_t line = 7) {
    return TestSupport::errorText([&] { solveArray(node); }, line);
}

/// p(x) = fn(x) over doubles, through a predicate node sharing `state`.
RefT<Func> predicate(Script& s, const std::shared_ptr<DoublePred::State>& state) {
    const RefT<Expr> x = s.param(prim<TypeIdDouble>());
    return s.func(prim<TypeIdBool>(), {x}, RefT<Expr>(new DoublePred(RefT<ExprT<TypePrimT<TypeIdDouble>>>(x), state)));
}

// A change of the function drops the body copy; the next solve copies the
// new function's body.
TEST(ExprFilter, FunctionChange) {
    Script s;
    auto small = std::make_shared<DoublePred::State>();
    small->fn = [](double x) { return x < 2; };
    auto large = std::make_shared<DoublePred::State>();
    large->fn = [](double x) { return x >= 2; };
    const RefT<FuncVar> f = Script::variable(predicate(s, small));
    const RefT<Expr> node = s.filter(RefT<ExprT<TypeFunc>>(f), {RefT<Expr>(Script::doubleArray({1, 2, 3}))}, 0);
    EXPECT_EQ((std::vector<double>{1}), doubles(solveArray(node)));
    // The function's own body and the filter's copy.
    EXPECT_EQ(2, small->live);
    f->write(PtrT<Func>(predicate(s, large)));
    f->announce();
    EXPECT_TRUE(node->isModified());
    EXPECT_FALSE(static_cast<const DoubleFilter&>(*node).getBody());
    EXPECT_EQ(1, small->live);
    EXPECT_EQ((std::vector<double>{2, 3}), doubles(solveArray(node)));
    EXPECT_EQ(2, large->live);
    EXPECT_EQ(3u, large->calls);
}

// An exception at the third element: the previous value stays, marked,
// with the body copy; the next solve starts again at the first element.
TEST(ExprFilter, ThrowingPredicate) {
    Script s;
    auto state = std::make_shared<DoublePred::State>();
    bool fail = false;
    state->fn = [&](double x) {
        if (fail && x == 3) throw Error(at(7), "third");
        return x != 2;
    };
    const RefT<ArrayLeaf> from = Script::doubleArray({1, 2, 3, 4});
    const RefT<Expr> node = s.filter(Script::value(predicate(s, state)), {RefT<Expr>(from)}, 0);
    const Array before = solveArray(node);
    const RefT<Expr> body = static_cast<const DoubleFilter&>(*node).getBody();
    fail = true;
    from->set(makeArray<TypeIdDouble>({1, 2, 3, 5}));
    state->calls = 0;
    EXPECT_EQ("third", solveError(node));
    EXPECT_EQ(3u, state->calls);
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(before.getData(), static_cast<DoubleFilter&>(*node).getCachedValue().getData());
    EXPECT_EQ(body.get(), static_cast<const DoubleFilter&>(*node).getBody().get());
    fail = false;
    state->calls = 0;
    EXPECT_EQ((std::vector<double>{1, 3, 5}), doubles(solveArray(node)));
    EXPECT_EQ(4u, state->calls);
}

// Filters that are connected but cannot run report at the filter, stay
// marked and keep their value.
TEST(ExprFilter, FiltersThatCannotRun) {
    struct Row {
        const char* what;
        std::function<RefT<Expr>(Script&)> make;
        std::string text;
        std::uint32_t line = 7;
    };
    const auto from = [] { return RefT<Expr>(Script::doubleArray({1, 2})); };
    const std::vector<Row> rows{
        {"no function value",
         [&](Script& s) {
             const RefT<FuncVar> f = Script::variable(s.greater());
             f->write(PtrT<Func>());
             return s.filter(RefT<ExprT<TypeFunc>>(f), {from(), Script::num(1)}, 0);
         },
         "Function is missing!"},
        {"no body",
         [&](Script& s) {
             const RefT<Func> f = s.func(prim<TypeIdBool>(), {s.param(prim<TypeIdDouble>())});
             return s.filter(Script::value(f), {from()}, 0);
         },
         "Function right hand side is missing!"},
        {"a parameter without argument", [&](Script& s) { return s.filter(Script::value(s.greater()), {from()}, 0); },
         "Operand is missing!", 30},
        {"a double body",
         [&](Script& s) {
             const RefT<Expr> x = s.param(prim<TypeIdDouble>());
             return s.filter(Script::value(s.func(prim<TypeIdDouble>(), {x}, x)), {from()}, 0);
         },
         "Type mismatch!\n(Cannot convert double to bool.)"},
    };
    for (const Row& row : rows) {
        Script s;
        const RefT<Expr> node = row.make(s);
        ASSERT_TRUE(node) << row.what;
        EXPECT_EQ(row.text, solveError(node, row.line)) << row.what;
        EXPECT_TRUE(node->isModified()) << row.what;
        EXPECT_EQ(0u, static_cast<DoubleFilter&>(*node).getCachedValue().getNum()) << row.what;
    }
}

// Copies through a map: own index variables and loop nodes, the function
// constant and constant arguments shared, the given map unchanged, copies
// of copies.
TEST(ExprFilter, Copies) {
    Script s;
    const RefT<Expr> k = s.param(prim<TypeIdDouble>());
    const RefT<ExprT<TypeFunc>> f = Script::value(s.greater());
    const RefT<Expr> constant = Script::num(0.5);
    const RefT<ArrayLeaf> from = Script::doubleArray({0.2, 0.6, 0.9});
    const RefT<Expr> node = s.filter(f, {RefT<Expr>(from), k}, 0);
    const RefT<Expr> withConstant = s.filter(f, {RefT<Expr>(from), constant}, 0);
    const auto& source = static_cast<const DoubleFilter&>(*node);
    const RefT<LeafT<TypeIdDouble>> first(new LeafT<TypeIdDouble>(0.1));
    const RefT<LeafT<TypeIdDouble>> second(new LeafT<TypeIdDouble>(0.7));
    const RefT<Expr> sourceIndex(const_cast<DoubleFilter::Index*>(&source.getIndex()));
    // The second map holds an entry for the source's index, which the copy
    // replaces in its own map only.
    const Expr::Map map1{{k, RefT<Expr>(first)}};
    const Expr::Map map2{{k, RefT<Expr>(second)}, {sourceIndex, RefT<Expr>(second)}};
    const RefT<Expr> copy1 = node->newInstance(map1);
    const RefT<Expr> copy2 = node->newInstance(map2);
    ASSERT_TRUE(copy1 && copy2);
    EXPECT_EQ(1u, map1.size());
    EXPECT_EQ(static_cast<Expr*>(second.get()), map2.at(sourceIndex).get());
    for (const RefT<Expr>& copy : {copy1, copy2}) {
        const auto& c = static_cast<const DoubleFilter&>(*copy);
        EXPECT_TRUE(copy->isModified());
        EXPECT_EQ(7u, copy->getSrcRef().line);
        EXPECT_EQ(node->getType().get(), copy->getType().get());
        EXPECT_EQ(f.get(), copy->getArg(0).get());
        EXPECT_EQ(static_cast<Expr*>(from.get()), copy->getArg(1).get());
        EXPECT_EQ(UINT32_MAX, c.getIndex().getValue());
        // Its own loop node reads its own index variable.
        EXPECT_NE(source.getIndex().getDependents()[0].get(), c.getIndex().getDependents()[0].get());
        EXPECT_EQ(1u, c.getIndex().getDependents().size());
    }
    EXPECT_EQ(static_cast<Expr*>(first.get()), copy1->getArg(2).get());
    EXPECT_EQ((std::vector<double>{0.2, 0.6, 0.9}), doubles(solveArray(copy1)));
    EXPECT_EQ((std::vector<double>{0.9}), doubles(solveArray(copy2)));
    EXPECT_EQ(2u, static_cast<const DoubleFilter&>(*copy2).getIndex().getValue());
    EXPECT_EQ(UINT32_MAX, source.getIndex().getValue());
    EXPECT_FALSE(source.getBody());

    // A constant argument is shared; the function constant reads all.
    const RefT<Expr> constCopy = withConstant->newInstance(Expr::Map{});
    EXPECT_EQ(constant.get(), constCopy->getArg(2).get());
    EXPECT_EQ(3u + 2u, f->getDependents().size());
    EXPECT_EQ((std::vector<double>{0.6, 0.9}), doubles(solveArray(constCopy)));

    // A copy of a copy.
    const RefT<Expr> again = copy2->newInstance(Expr::Map{});
    ASSERT_TRUE(again);
    EXPECT_EQ((std::vector<double>{0.9}), doubles(solveArray(again)));

    // A filter whose construction stopped gives no copy.
    const RefT<Expr> incomplete = s.filter(f, {RefT<Expr>(from), Script::num(1), RefT<Expr>(from)}, 2);
    ASSERT_TRUE(incomplete);
    EXPECT_FALSE(incomplete->newInstance(Expr::Map{}));
}

// Function values compare by identity; a destroyed function reads as none.
TEST(ExprFilter, FunctionIdentity) {
    Script s;
    const RefT<Expr> x = s.param(prim<TypeIdDouble>());
    const RefT<Expr> body = newExprGT(at(1), x, Script::num(0), s.sink.errors);
    RefT<Func> f(new Func(SrcRef(), prim<TypeIdBool>(), {x}, body));
    const RefT<Func> g(new Func(SrcRef(), prim<TypeIdBool>(), {x}, body));
    EXPECT_TRUE(PtrT<Func>() == PtrT<Func>());
    EXPECT_TRUE(PtrT<Func>(f) == PtrT<Func>(f));
    EXPECT_FALSE(PtrT<Func>(f) == PtrT<Func>(g));
    const PtrT<Func> gone(f);
    f.reset();
    EXPECT_TRUE(gone == PtrT<Func>());
}

/// Whether an array holds elements; counts its live nodes.
class NonEmpty final : public Expr1T<TypePrimT<TypeIdBool>, TypeArray> {
public:
    static inline int live = 0;

    explicit NonEmpty(const RefT<ExprT<TypeArray>>& a) : Expr1T(SrcRef(), a) { ++live; }
    ~NonEmpty() override { --live; }

    RefT<Expr> newInstance(const Expr::Map& map) const override {
        return RefT<Expr>(new NonEmpty(copyOperand(arg0_, map)));
    }
    Bool solve(const Step& step) override { return compute(step); }
    Bool solve(Context& context) override { return compute(context); }

private:
    template <class S>
    Bool compute(S& s) {
        if (!isModified()) return value_;
        return cacheValue(Bool(arg0().solve(s).getNum() > 0));
    }
};

/// p(x) = nonEmpty(filter p from [e(x), ...]): every filter's body filters
/// again, without end. `width` elements of x + 1 make each copy larger.
RefT<Expr> endlessFilter(Script& s, unsigned width) {
    const RefT<Expr> x = s.param(prim<TypeIdDouble>());
    const RefT<Func> p = s.func(prim<TypeIdBool>(), {x});
    Args elements;
    for (unsigned i = 0; i < width; ++i)
        elements.push_back(width == 1 ? x : RefT<Expr>(new TestSupport::Inc(RefT<ExprT<TypePrimT<TypeIdDouble>>>(x))));
    const RefT<Expr> literal = newExprConstArray(at(2), arrayOf<TypeIdDouble>(), elements, s.sink.errors);
    const RefT<Expr> inner = newExprFilter(at(1), Script::value(p), {literal}, 0, s.sink.errors);
    p->setBody(RefT<Expr>(new NonEmpty(RefT<ExprT<TypeArray>>(inner))));
    return s.filter(Script::value(p), {RefT<Expr>(Script::doubleArray({1}))}, 0, 9);
}

/// The ErrorCallLimit that solving `node` throws on a thread of its own,
/// as "<text> @<line>", or "" for none.
std::string limitError(const RefT<Expr>& node) {
    return TestSupport::limitError([&] { solveArray(node); });
}

// A predicate that filters with itself ends in the bound on nested calls at
// the innermost filter; a wide one in the bound on expansion sizes. Every
// body copy goes, and a second solve fails alike.
TEST(ExprFilter, EndlessRecursionThrows) {
    struct Row {
        unsigned width;
        std::string text;
    };
    const std::vector<Row> rows{
        {1, "Function calls nested deeper than 1000! @1"},
        {2000, "Function call expansions larger than 1000000 nodes! @1"},
    };
    for (const Row& row : rows) {
        Script s;
        const int live = NonEmpty::live;
        const RefT<Expr> node = endlessFilter(s, row.width);
        EXPECT_TRUE(s.sink.reported.empty());
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(row.text, limitError(node)) << row.width;
            EXPECT_EQ(live + 1, NonEmpty::live) << row.width;
            EXPECT_TRUE(node->isModified());
            EXPECT_FALSE(static_cast<const DoubleFilter&>(*node).getBody());
        }
    }
}

// The predicate calls a function passed as a bind argument; changing the
// predicate drops the body copy with the call inside it, changing the bound
// function re-expands the call.
TEST(ExprFilter, BoundFunctionCalledInTheBody) {
    Script s;
    const auto below = [&](double limit) {
        const RefT<Expr> y = s.param(prim<TypeIdDouble>());
        return s.func(prim<TypeIdBool>(), {y}, newExprLT(at(40), y, Script::num(limit), s.sink.errors));
    };
    const RefT<Func> q = below(2);
    const RefT<Expr> x = s.param(prim<TypeIdDouble>());
    const RefT<Expr> g = s.param(RefT<Type>(q->getType()));
    const RefT<Func> p = s.func(prim<TypeIdBool>(), {x, g});
    p->setBody(newExprFuncCall(at(41), RefT<ExprT<TypeFunc>>(g), {x}, s.sink.errors));
    const RefT<FuncVar> pv = Script::variable(p);
    const RefT<FuncVar> qv = Script::variable(q);
    const RefT<Expr> node =
        s.filter(RefT<ExprT<TypeFunc>>(pv), {RefT<Expr>(Script::doubleArray({1, 2, 3})), RefT<Expr>(qv)}, 0);
    EXPECT_TRUE(s.sink.reported.empty());
    EXPECT_EQ((std::vector<double>{1}), doubles(solveArray(node)));
    qv->write(PtrT<Func>(below(3)));
    qv->announce();
    EXPECT_EQ((std::vector<double>{1, 2}), doubles(solveArray(node)));
    // The same predicate as a new value: the copy and its call go.
    pv->write(PtrT<Func>(p));
    pv->announce();
    EXPECT_FALSE(static_cast<const DoubleFilter&>(*node).getBody());
    EXPECT_EQ((std::vector<double>{1, 2}), doubles(solveArray(node)));
}

// Two call sites of h(k) = nonEmpty(filter x > k from a): each expansion
// holds a filter of its own, with its own index variable and loop node,
// sharing the function constant and the array.
TEST(ExprFilter, CopiesThroughCallSites) {
    Script s;
    const RefT<ArrayLeaf> from = Script::doubleArray({0.2, 0.6});
    const RefT<ExprT<TypeFunc>> greater = Script::value(s.greater());
    const RefT<Expr> k = s.param(prim<TypeIdDouble>());
    const RefT<Expr> inner = s.filter(greater, {RefT<Expr>(from), k}, 0);
    const RefT<Func> h = s.func(prim<TypeIdBool>(), {k}, RefT<Expr>(new NonEmpty(RefT<ExprT<TypeArray>>(inner))));
    const RefT<LeafT<TypeIdDouble>> low(new LeafT<TypeIdDouble>(0.5));
    const RefT<Expr> call1 = newExprFuncCall(at(1), Script::value(h), {RefT<Expr>(low)}, s.sink.errors);
    const RefT<Expr> call2 = newExprFuncCall(at(2), Script::value(h), {Script::num(0.9)}, s.sink.errors);
    const auto solveBool = [](const RefT<Expr>& node) {
        return bool(static_cast<ExprT<TypePrimT<TypeIdBool>>&>(*node).solve(Step()));
    };
    EXPECT_TRUE(solveBool(call1));
    EXPECT_FALSE(solveBool(call2));
    const auto filterOf = [](const RefT<Expr>& call) {
        const RefT<Expr> body = static_cast<const ExprFuncCallT<TypePrimT<TypeIdBool>>&>(*call).getBody();
        return RefT<Expr>(body->getArg(0));
    };
    const RefT<Expr> f1 = filterOf(call1);
    const RefT<Expr> f2 = filterOf(call2);
    ASSERT_TRUE(f1 && f2);
    EXPECT_NE(f1.get(), f2.get());
    EXPECT_NE(inner.get(), f1.get());
    EXPECT_EQ(greater.get(), f1->getArg(0).get());
    EXPECT_EQ(greater.get(), f2->getArg(0).get());
    EXPECT_EQ(static_cast<Expr*>(from.get()), f1->getArg(1).get());
    const auto& i1 = static_cast<const DoubleFilter&>(*f1).getIndex();
    const auto& i2 = static_cast<const DoubleFilter&>(*f2).getIndex();
    EXPECT_EQ(1u, i1.getValue());
    EXPECT_EQ(1u, i2.getValue());
    EXPECT_EQ(UINT32_MAX, static_cast<const DoubleFilter&>(*inner).getIndex().getValue());
    // A change of one call's argument reaches its filter only.
    low->set(0.7);
    EXPECT_TRUE(f1->isModified());
    EXPECT_FALSE(f2->isModified());
    EXPECT_FALSE(solveBool(call1));
}

#if !defined(KO_TEST_ASAN) && !defined(KO_TEST_TSAN)
using TestSupport::addressSpace;
#endif

// A result block that cannot be allocated: std::bad_alloc out of the solve,
// the old value kept and the node marked. In a child process whose address
// space is limited to what it uses plus less than one more block.
TEST(ExprFilter, ResultBlockOutOfMemory) {
#if defined(KO_TEST_ASAN) || defined(KO_TEST_TSAN)
    GTEST_SKIP() << "the sanitizers reserve address space";
#else
    // 80 MB of doubles: more than a heap of a thread's arena holds, so no
    // memory that earlier tests freed can take the block.
    constexpr std::uint32_t Count = 10000000;
    TestSupport::expectChildSucceeds([&] {
        int code = 1;
        // Large blocks straight from the system, not from memory the
        // parent's earlier tests freed.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        {
            Script s;
            Array array(arrayOf<TypeIdDouble>(), Count);
            for (std::uint32_t i = 0; i < Count; ++i) array.append(1.0);
            const RefT<ArrayLeaf> from(new ArrayLeaf(arrayOf<TypeIdDouble>(), array));
            const RefT<Expr> node = s.filter(Script::value(s.greater()), {RefT<Expr>(from), Script::num(0)}, 0);
            const char* before = solveArray(node).getData();
            from->set(array);
            malloc_trim(0);
            const rlimit limit{addressSpace() + (16 << 20), RLIM_INFINITY};
            if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
            try {
                solveArray(node);
                code = 3;
            } catch (const std::bad_alloc&) {
                const auto& filter = static_cast<const DoubleFilter&>(*node);
                code = node->isModified() && filter.getCachedValue().getData() == before &&
                               filter.getCachedValue().getNum() == Count
                           ? 0
                           : 4;
            }
        }
        return code;
    });
#endif
}

} // namespace
} // namespace Ko::Tesu::Sim
