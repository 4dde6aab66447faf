// The fold node: the constructor's reports, accumulation in order, laziness,
// the body copy and its re-use, function changes, errors during a solve,
// operand access, copies through a map and the bounds on recursion.
#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/arrayfold/ExprFold.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>

#include "calls/CallFixtures.h"
#include "internal/NewExprFold.h"
#include "support/BinaryNodes.h"
#include "support/LoopScript.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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
using D = TypePrimT<TypeIdDouble>;
using DoubleFold = ExprFoldT<D>;
using DoubleBody = TestSupport::BinaryT<D, D, D>;
using FuncVar = ExprVarT<TypeFunc>;
using Positions = std::vector<std::uint64_t>;
constexpr std::uint64_t None = UINT64_MAX;

using TestSupport::arrayOf;
using TestSupport::prim;

double solveDouble(const RefT<Expr>& node) { return static_cast<ExprT<D>&>(*node).solve(Step()); }
const DoubleFold& fold(const RefT<Expr>& node) { return static_cast<const DoubleFold&>(*node); }

/// Functions, arrays and folds built by hand, reporting into one sink.
struct Script : TestSupport::LoopScript {
    RefT<Expr> fold(const RefT<ExprT<TypeFunc>>& f, const Args& args, Positions from, std::uint64_t with,
                    std::uint32_t line = 7) {
        return newExprFold(at(line), f, args, std::move(from), with, sink.errors);
    }
    /// f(acc, x) = fn(acc, x) over doubles, through a body node sharing
    /// `state`.
    RefT<Func> binary(const std::shared_ptr<DoubleBody::State>& state) {
        const RefT<Expr> acc = param(prim<TypeIdDouble>());
        const RefT<Expr> x = param(prim<TypeIdDouble>());
        return func(prim<TypeIdDouble>(), {acc, x},
                    RefT<Expr>(new DoubleBody(RefT<D>(), RefT<ExprT<D>>(acc), RefT<ExprT<D>>(x), state)));
    }
    /// f(acc, x) = acc + x.
    RefT<Func> sum() {
        auto state = std::make_shared<DoubleBody::State>();
        state->fn = [](double a, double x) { return a + x; };
        return binary(state);
    }
};

std::shared_ptr<DoubleBody::State> recording(std::vector<double>& seen) {
    auto state = std::make_shared<DoubleBody::State>();
    state->fn = [&seen](double a, double x) {
        seen.push_back(a);
        return a + x;
    };
    return state;
}

std::string solveError(const RefT<Expr>& node, std::uint32_t line = 7) {
    return TestSupport::errorText([&] { solveDouble(node); }, line);
}

// The constructor reports and goes on; a fold without its 'from' or 'with'
// argument is neither connected nor marked and answers its start value.
TEST(ExprFold, ConstructionReports) {
    struct Row {
        const char* what;
        unsigned numParams;
        Args args;
        Positions from;
        std::uint64_t with;
        std::vector<std::string> texts;
        std::vector<bool> simple; // per report: a plain Sim::Error
        bool complete;
        Positions idxs;
    };
    const RefT<Expr> a = Script::doubleArray({1, 2});
    const RefT<Expr> b = Script::doubleArray({3});
    const RefT<Expr> k = Script::num(5);
    const RefT<Expr> text(new LeafT<TypeIdString>("x"));
    const RefT<Expr> ints(new LeafT<TypeIdInt32>(3));
    const std::string noWith = "Missing 'with' parameter!";
    const std::string noFrom = "Missing 'from' parameter!";
    const std::vector<Row> rows{
        {"from and with", 2, {k, a}, {1}, 0, {}, {}, true, {1}},
        {"positions 2 and 0", 3, {a, k, b}, {2, 0}, 1, {}, {}, true, {0, 2}},
        {"one position for both", 2, {a, k}, {0}, 0, {noWith}, {true}, false, {0}},
        {"no with", 2, {a, k}, {0}, None, {noWith}, {true}, false, {0}},
        {"no from", 2, {k, k}, {}, 1, {noFrom}, {true}, false, {}},
        {"string with",
         2,
         {text, a},
         {1},
         0,
         {"Type mismatch!\n(Cannot convert string to double.)", noWith},
         {false, true},
         false,
         {1}},
        {"three for two", 2, {k, a, k}, {1}, 0, {"Too many arguments!"}, {false}, true, {1}},
        {"one for two", 2, {a}, {0}, 1, {"Too less arguments!", noWith}, {false, true}, false, {0}},
        // Completed: the empty 'from' entry reports at the solve.
        {"int32 from", 2, {k, ints}, {1}, 0, {"Type mismatch!\n(Type int32 not accepted.)"}, {false}, true, {1}},
        {"from beyond the parameters",
         2,
         {k, k, b},
         {2},
         0,
         {"Too many arguments!", noFrom},
         {false, true},
         false,
         {2}},
    };
    for (const Row& row : rows) {
        Script s;
        Args params;
        for (unsigned i = 0; i < row.numParams; ++i) params.push_back(s.param(prim<TypeIdDouble>()));
        const RefT<ExprT<TypeFunc>> f = Script::value(s.func(prim<TypeIdDouble>(), params, params.back()));
        const RefT<Expr> node = s.fold(f, row.args, row.from, row.with);
        ASSERT_TRUE(node) << row.what;
        EXPECT_EQ(row.texts, s.sink.texts()) << row.what;
        ASSERT_EQ(row.simple.size(), s.sink.mismatches.size()) << row.what;
        for (std::size_t i = 0; i < row.simple.size(); ++i)
            EXPECT_EQ(row.simple[i], !s.sink.mismatches[i]) << row.what << i;
        for (std::uint32_t line : s.sink.lines) EXPECT_EQ(7u, line) << row.what;
        EXPECT_EQ(row.complete, node->isModified()) << row.what;
        EXPECT_EQ(row.complete ? 1u : 0u, f->getDependents().size()) << row.what;
        EXPECT_EQ(row.idxs, fold(node).getFromIdxs()) << row.what;
        EXPECT_EQ(UINT32_MAX, fold(node).getIndex().getValue()) << row.what;
        if (!row.complete) {
            EXPECT_EQ(0.0, solveDouble(node)) << row.what;
        }
    }
}

TEST(ExprFold, BuilderCases) {
    Script s;
    const RefT<Expr> a = Script::doubleArray({1});
    // No function, or one without result type: nothing.
    EXPECT_FALSE(s.fold(RefT<ExprT<TypeFunc>>(), {a}, {0}, None));
    const RefT<Func> noResult = s.func(RefT<Type>(), {s.param(prim<TypeIdDouble>())});
    EXPECT_FALSE(s.fold(Script::value(noResult), {a}, {0}, None));
    EXPECT_TRUE(s.sink.reported.empty());
    // The result type alone chooses the member.
    const RefT<Expr> x = s.param(prim<TypeIdInt8>());
    const RefT<Func> f = s.func(prim<TypeIdInt8>(), {x, s.param(prim<TypeIdDouble>())}, x);
    EXPECT_TRUE(
        dynamic_cast<ExprFoldT<TypePrimT<TypeIdInt8>>*>(s.fold(Script::value(f), {Script::num(1), a}, {1}, 0).get()));
    // A result id above 34 cannot be built from a script type: the table
    // of the builder ends with the function type.
}

// acc + x over [1, 2, 3] with 10: 16, the body seeing 10, 11, 13; the cache
// while nothing changes, the body copy kept across changes of the array and
// of the initial value, the other mode answered from the cache.
TEST(ExprFold, AccumulatesLazily) {
    Script s;
    std::vector<double> seen;
    const RefT<ArrayLeaf> from = Script::doubleArray({1, 2, 3});
    const RefT<LeafT<TypeIdDouble>> init(new LeafT<TypeIdDouble>(10));
    const RefT<Expr> node =
        s.fold(Script::value(s.binary(recording(seen))), {RefT<Expr>(init), RefT<Expr>(from)}, {1}, 0);
    ASSERT_TRUE(node);
    EXPECT_TRUE(s.sink.reported.empty());
    EXPECT_FALSE(fold(node).getBody());
    EXPECT_EQ(16.0, solveDouble(node));
    EXPECT_EQ((std::vector<double>{10, 11, 13}), seen);
    EXPECT_EQ(2u, fold(node).getIndex().getValue());
    const RefT<Expr> body = fold(node).getBody();
    ASSERT_TRUE(body);
    EXPECT_FALSE(node->isModified());

    seen.clear();
    EXPECT_EQ(16.0, solveDouble(node));
    Expr::Context context;
    EXPECT_EQ(16.0, static_cast<ExprT<D>&>(*node).solve(context));
    EXPECT_TRUE(seen.empty());

    from->set(makeArray<TypeIdDouble>({1, 2, 3, 4}));
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(20.0, static_cast<ExprT<D>&>(*node).solve(context));
    EXPECT_EQ(body.get(), fold(node).getBody().get());
    init->set(0);
    EXPECT_EQ(10.0, solveDouble(node));
    EXPECT_EQ(body.get(), fold(node).getBody().get());

    // No elements: the initial value, the body copy kept.
    from->set(makeArray<TypeIdDouble>({}));
    seen.clear();
    EXPECT_EQ(0.0, solveDouble(node));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(3u, fold(node).getIndex().getValue());
}

// Bodies that ignore the accumulator, ignore everything, or are the
// accumulator itself.
TEST(ExprFold, BodyShapes) {
    Script s;
    const RefT<Expr> from = Script::doubleArray({4, 5, 6});
    const RefT<Expr> acc = s.param(prim<TypeIdDouble>());
    const RefT<Expr> x = s.param(prim<TypeIdDouble>());
    const auto run = [&](const RefT<Expr>& body) {
        const RefT<Func> f = s.func(prim<TypeIdDouble>(), {acc, x}, body);
        return solveDouble(s.fold(Script::value(f), {Script::num(1), from}, {1}, 0));
    };
    EXPECT_EQ(6.0, run(x));
    EXPECT_EQ(1.0, run(acc));
    EXPECT_EQ(9.0, run(Script::num(9)));

    // An array accumulator returned as it is keeps its block.
    const RefT<Expr> arr = s.param(RefT<Type>(arrayOf<TypeIdDouble>()));
    const RefT<Expr> y = s.param(prim<TypeIdDouble>());
    const RefT<Func> g = s.func(RefT<Type>(arrayOf<TypeIdDouble>()), {arr, y}, arr);
    const RefT<ArrayLeaf> start = Script::doubleArray({7, 8});
    const Array startValue = start->solve(Step());
    const RefT<Expr> node = s.fold(Script::value(g), {RefT<Expr>(start), from}, {1}, 0);
    const Array& result = static_cast<ExprT<TypeArray>&>(*node).solve(Step());
    EXPECT_EQ(startValue.getData(), result.getData());
    EXPECT_TRUE(s.sink.reported.empty());
}

// Bool and string accumulators; an int8 array read through a double
// parameter; two arrays of 3 and 5 elements give 3 passes.
TEST(ExprFold, TypesAndConversions) {
    Script s;
    {
        using S = TypePrimT<TypeIdString>;
        using Cat = TestSupport::BinaryT<S, S, S>;
        auto state = std::make_shared<Cat::State>();
        state->fn = [](const std::string& a, const std::string& b) { return a + b; };
        const RefT<Expr> acc = s.param(prim<TypeIdString>());
        const RefT<Expr> x = s.param(prim<TypeIdString>());
        const RefT<Func> f = s.func(prim<TypeIdString>(), {acc, x},
                                    RefT<Expr>(new Cat(RefT<S>(), RefT<ExprT<S>>(acc), RefT<ExprT<S>>(x), state)));
        Array words(RefT<TypeArray>(TypeArrayT<S>::get()), 3);
        for (const char* w : {"a", "bc", "d"}) words.append(std::string(w));
        const RefT<Expr> from(new ArrayLeaf(RefT<TypeArray>(TypeArrayT<S>::get()), words));
        const RefT<Expr> node = s.fold(Script::value(f), {RefT<Expr>(new LeafT<TypeIdString>(">")), from}, {1}, 0);
        EXPECT_EQ(">abcd", static_cast<ExprT<S>&>(*node).solve(Step()));
    }
    {
        using B = TypePrimT<TypeIdBool>;
        using Or = TestSupport::BinaryT<B, B, D>;
        auto state = std::make_shared<Or::State>();
        state->fn = [](const Bool& a, double x) { return Bool(a || x > 2); };
        const RefT<Expr> acc = s.param(prim<TypeIdBool>());
        const RefT<Expr> x = s.param(prim<TypeIdDouble>());
        const RefT<Func> f = s.func(prim<TypeIdBool>(), {acc, x},
                                    RefT<Expr>(new Or(RefT<B>(), RefT<ExprT<B>>(acc), RefT<ExprT<D>>(x), state)));
        const RefT<ArrayLeaf> from = Script::doubleArray({1, 2});
        const RefT<Expr> node =
            s.fold(Script::value(f), {RefT<Expr>(new LeafT<TypeIdBool>(Bool(false))), from}, {1}, 0);
        EXPECT_FALSE(static_cast<ExprT<B>&>(*node).solve(Step()));
        from->set(makeArray<TypeIdDouble>({1, 3, 2}));
        EXPECT_TRUE(static_cast<ExprT<B>&>(*node).solve(Step()));
    }
    {
        std::vector<double> seen;
        const RefT<Expr> bytes(new ArrayLeaf(arrayOf<TypeIdInt8>(), makeArray<TypeIdInt8>({-1, 2, 100})));
        const RefT<Expr> node = s.fold(Script::value(s.binary(recording(seen))), {Script::num(0), bytes}, {1}, 0);
        EXPECT_EQ((std::vector<bool>{true}), fold(node).getFromCast());
        EXPECT_EQ(101.0, solveDouble(node));
    }
    {
        // f(acc, x, y) = acc + x * y over 3 and 5 elements.
        using Body3 = TestSupport::BinaryT<D, D, D>;
        auto mul = std::make_shared<Body3::State>();
        mul->fn = [](double x, double y) { return x * y; };
        auto add = std::make_shared<Body3::State>();
        add->fn = [](double a, double p) { return a + p; };
        const RefT<Expr> acc = s.param(prim<TypeIdDouble>());
        const RefT<Expr> x = s.param(prim<TypeIdDouble>());
        const RefT<Expr> y = s.param(prim<TypeIdDouble>());
        const RefT<Expr> product(new Body3(RefT<D>(), RefT<ExprT<D>>(x), RefT<ExprT<D>>(y), mul));
        const RefT<Func> f =
            s.func(prim<TypeIdDouble>(), {x, acc, y},
                   RefT<Expr>(new Body3(RefT<D>(), RefT<ExprT<D>>(acc), RefT<ExprT<D>>(product), add)));
        const RefT<Expr> node = s.fold(
            Script::value(f),
            {Script::doubleArray({1, 2, 3}), Script::num(0), Script::doubleArray({10, 20, 30, 40, 50})}, {2, 0}, 1);
        EXPECT_EQ(140.0, solveDouble(node));
        EXPECT_EQ(3u, mul->calls);
    }
    EXPECT_TRUE(s.sink.reported.empty()) << s.sink.texts().front();
}

// An exception at index 2 leaves the node marked with its value and the
// accumulator where the body left it; the next solve starts from the
// initial value again.
TEST(ExprFold, ThrowingBody) {
    Script s;
    bool fail = false;
    auto state = std::make_shared<DoubleBody::State>();
    state->fn = [&](double a, double x) {
        if (fail && x == 3) throw Error(at(7), "third");
        return a + x;
    };
    const RefT<ArrayLeaf> from = Script::doubleArray({1, 2, 3, 4});
    const RefT<Expr> node = s.fold(Script::value(s.binary(state)), {Script::num(0), RefT<Expr>(from)}, {1}, 0);
    EXPECT_EQ(10.0, solveDouble(node));
    fail = true;
    from->set(makeArray<TypeIdDouble>({1, 2, 3, 5}));
    EXPECT_EQ("third", solveError(node));
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(10.0, static_cast<DoubleFold&>(*node).getCachedValue());
    EXPECT_EQ(3.0, fold(node).getAccumulator()->getValue());
    fail = false;
    EXPECT_EQ(11.0, solveDouble(node));
}

// Connected folds that cannot run report at the fold, stay marked and keep
// their value.
TEST(ExprFold, FoldsThatCannotRun) {
    struct Row {
        const char* what;
        std::function<RefT<Expr>(Script&)> make;
        std::string text;
    };
    const auto from = [] { return RefT<Expr>(Script::doubleArray({1, 2})); };
    const std::vector<Row> rows{
        {"no function value",
         [&](Script& s) {
             const RefT<FuncVar> f = Script::variable(s.sum());
             f->write(PtrT<Func>());
             return s.fold(RefT<ExprT<TypeFunc>>(f), {Script::num(0), from()}, {1}, 0);
         },
         "Function is missing!"},
        {"no body",
         [&](Script& s) {
             const RefT<Func> f =
                 s.func(prim<TypeIdDouble>(), {s.param(prim<TypeIdDouble>()), s.param(prim<TypeIdDouble>())});
             return s.fold(Script::value(f), {Script::num(0), from()}, {1}, 0);
         },
         "Function right hand side is missing!"},
        {"a 'from' argument that is no array",
         [&](Script& s) {
             const RefT<Expr> x = s.param(prim<TypeIdDouble>());
             const RefT<Func> f = s.func(prim<TypeIdDouble>(), {s.param(prim<TypeIdDouble>()), x, x}, x);
             return s.fold(Script::value(f), {Script::num(0), Script::num(1), from()}, {1, 2}, 0);
         },
         "Operand is missing!"},
        {"a bool body",
         [&](Script& s) {
             const RefT<Expr> x = s.param(prim<TypeIdBool>());
             const RefT<Func> f = s.func(prim<TypeIdDouble>(), {s.param(prim<TypeIdDouble>()), x});
             f->setBody(x);
             return s.fold(Script::value(f),
                           {Script::num(0),
                            RefT<Expr>(new ArrayLeaf(arrayOf<TypeIdBool>(), makeArray<TypeIdBool>({Bool(true)})))},
                           {1}, 0);
         },
         "Type mismatch!\n(Cannot convert bool to double.)"},
    };
    for (const Row& row : rows) {
        Script s;
        const RefT<Expr> node = row.make(s);
        ASSERT_TRUE(node) << row.what;
        ASSERT_TRUE(node->isModified()) << row.what;
        EXPECT_EQ(row.text, solveError(node)) << row.what;
        EXPECT_TRUE(node->isModified()) << row.what;
        EXPECT_EQ(0.0, static_cast<DoubleFold&>(*node).getCachedValue()) << row.what;
    }
}

// Operands: the function, the arrays given, the initial value as converted
// to the result type, the other arguments; the loop nodes and the
// accumulator never.
TEST(ExprFold, Operands) {
    Script s;
    const RefT<Expr> from = Script::doubleArray({1, 2});
    const RefT<Expr> init(new LeafT<TypeIdInt32>(4));
    const RefT<Expr> k = Script::num(3);
    const RefT<Expr> x = s.param(prim<TypeIdDouble>());
    const RefT<Func> f =
        s.func(prim<TypeIdDouble>(),
               {x, s.param(prim<TypeIdDouble>()), s.param(prim<TypeIdDouble>()), s.param(prim<TypeIdDouble>())}, x);
    const RefT<ExprT<TypeFunc>> fv = Script::value(f);
    const RefT<Expr> node = s.fold(fv, {from, init, k, from}, {0, 3}, 1);
    EXPECT_TRUE(s.sink.reported.empty());
    EXPECT_EQ(5u, node->getNumArgs());
    EXPECT_EQ(static_cast<Expr*>(fv.get()), node->getArg(0).get());
    EXPECT_EQ(from.get(), node->getArg(1).get());
    // An int32 initial value for a double fold: its conversion.
    const RefT<Expr> converted = node->getArg(2);
    ASSERT_TRUE(converted);
    EXPECT_NE(init.get(), converted.get());
    EXPECT_EQ(init.get(), converted->getArg(0).get());
    EXPECT_EQ(k.get(), node->getArg(3).get());
    EXPECT_EQ(from.get(), node->getArg(4).get());
    EXPECT_FALSE(node->getArg(5));
    EXPECT_FALSE(node->getArg(UINT32_MAX));
    // The body is the first 'from' parameter: the last element.
    EXPECT_EQ(2.0, solveDouble(node));

    const RefT<Expr> single = s.fold(Script::value(s.sum()), {from}, {0}, None);
    EXPECT_EQ(2u, single->getNumArgs());
}

// A change of the function drops the body copy and marks the node, also
// when it is marked already; a second change finds nothing to drop.
TEST(ExprFold, FunctionChange) {
    Script s;
    const RefT<FuncVar> f = Script::variable(s.sum());
    const RefT<Expr> node = s.fold(RefT<ExprT<TypeFunc>>(f), {Script::num(1), Script::doubleArray({1, 2})}, {1}, 0);
    EXPECT_EQ(4.0, solveDouble(node));
    const RefT<Expr> body = fold(node).getBody();
    ASSERT_TRUE(body);
    EXPECT_EQ(1u, body->getDependents().size());
    auto times = std::make_shared<DoubleBody::State>();
    times->fn = [](double a, double x) { return a * x; };
    f->write(PtrT<Func>(s.binary(times)));
    f->announce();
    EXPECT_TRUE(node->isModified());
    EXPECT_FALSE(fold(node).getBody());
    EXPECT_EQ(0u, body->getDependents().size());
    f->announce();
    EXPECT_FALSE(fold(node).getBody());
    EXPECT_EQ(2.0, solveDouble(node));
    ASSERT_TRUE(fold(node).getBody());
    EXPECT_NE(body.get(), fold(node).getBody().get());
}

// f(acc, x, a) = a with a also the 'from' array: the body copy is the array
// itself. A change of the function withdraws one registration only, so the
// fold still follows the array.
TEST(ExprFold, BodyThatIsAnOperand) {
    Script s;
    const RefT<Type> arrays(arrayOf<TypeIdDouble>());
    const RefT<Expr> a = s.param(arrays);
    const RefT<Func> f = s.func(arrays, {s.param(arrays), s.param(prim<TypeIdDouble>()), a}, a);
    const RefT<FuncVar> fv = Script::variable(f);
    const RefT<ArrayLeaf> from = Script::doubleArray({1, 2});
    const RefT<Expr> node =
        s.fold(RefT<ExprT<TypeFunc>>(fv), {RefT<Expr>(Script::doubleArray({})), from, from}, {1}, 0);
    auto& result = static_cast<ExprT<TypeArray>&>(*node);
    EXPECT_EQ(2u, result.solve(Step()).getNum());
    EXPECT_EQ(static_cast<Expr*>(from.get()), static_cast<const ExprFoldT<TypeArray>&>(*node).getBody().get());
    fv->announce();
    EXPECT_EQ(2u, result.solve(Step()).getNum());
    from->set(makeArray<TypeIdDouble>({1, 2, 3}));
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(3u, result.solve(Step()).getNum());
}

// Copies through a map: an own index variable, the 'from' array replaced,
// a map that already maps the source's index, the source unchanged, both
// independent under function changes; unfit nodes give no copy.
TEST(ExprFold, Copies) {
    Script s;
    // A fold in a function body: its function and 'from' array are
    // parameters, which each call site maps to its own nodes.
    const RefT<Func> sum = s.sum();
    const RefT<Expr> g = s.param(RefT<Type>(sum->getType()));
    const RefT<Expr> p = s.param(RefT<Type>(arrayOf<TypeIdDouble>()));
    const RefT<Expr> source = s.fold(RefT<ExprT<TypeFunc>>(g), {Script::num(0), p}, {1}, 0);
    ASSERT_TRUE(source);
    EXPECT_TRUE(s.sink.reported.empty());
    const RefT<FuncVar> f1 = Script::variable(sum);
    const RefT<FuncVar> f2 = Script::variable(sum);
    const RefT<ArrayLeaf> a1 = Script::doubleArray({10, 20});
    const RefT<ArrayLeaf> a2 = Script::doubleArray({1, 2, 3});
    Expr::Map map1{{g, RefT<Expr>(f1)}, {p, RefT<Expr>(a1)}};
    const RefT<Expr> copy1 = source->newInstance(map1);
    // A map that binds the source's index already: replaced in the copy
    // only.
    const RefT<Expr> stray(new LeafT<TypeIdUInt32>(0));
    const RefT<Expr> sourceIndex(const_cast<DoubleFold::Index*>(&fold(source).getIndex()));
    Expr::Map map2{{g, RefT<Expr>(f2)}, {p, RefT<Expr>(a2)}, {sourceIndex, stray}};
    const RefT<Expr> copy2 = source->newInstance(map2);
    ASSERT_TRUE(copy1);
    ASSERT_TRUE(copy2);
    EXPECT_EQ(2u, map1.size());
    EXPECT_EQ(stray.get(), map2[sourceIndex].get());
    EXPECT_TRUE(copy1->isModified());
    EXPECT_EQ(static_cast<Expr*>(a1.get()), copy1->getArg(2).get());
    EXPECT_EQ(static_cast<Expr*>(f1.get()), copy1->getArg(0).get());
    EXPECT_NE(&fold(copy1).getIndex(), &fold(copy2).getIndex());
    EXPECT_EQ(30.0, solveDouble(copy1));
    EXPECT_EQ(6.0, solveDouble(copy2));
    // The copies' loop nodes read their own index.
    EXPECT_EQ(1u, fold(copy1).getIndex().getValue());
    EXPECT_EQ(2u, fold(copy2).getIndex().getValue());
    EXPECT_EQ(UINT32_MAX, fold(source).getIndex().getValue());

    // Function changes stay with their node.
    f1->announce();
    EXPECT_FALSE(fold(copy1).getBody());
    EXPECT_TRUE(fold(copy2).getBody());
    EXPECT_FALSE(copy2->isModified());
    a2->set(makeArray<TypeIdDouble>({5}));
    EXPECT_EQ(5.0, solveDouble(copy2));
    EXPECT_EQ(30.0, solveDouble(copy1));

    // Repeated 'from' positions, or an unconnected fold: no copy.
    const RefT<Expr> array = Script::doubleArray({1, 2, 3});
    const RefT<Expr> repeated = s.fold(Script::value(sum), {Script::num(0), array}, {1, 1}, 0);
    EXPECT_EQ(6.0, solveDouble(repeated));
    EXPECT_FALSE(repeated->newInstance(Expr::Map()));
    const RefT<Expr> unconnected = s.fold(Script::value(sum), {Script::num(0), array}, {1}, None);
    EXPECT_FALSE(unconnected->newInstance(Expr::Map()));
}

// Destroying a fold leaves expired entries that the function's next
// change passes over; loop nodes held elsewhere keep an empty index.
TEST(ExprFold, Destruction) {
    Script s;
    const RefT<FuncVar> f = Script::variable(s.sum());
    const RefT<Expr> keep = s.fold(RefT<ExprT<TypeFunc>>(f), {Script::num(0), Script::doubleArray({1})}, {1}, 0);
    RefT<Expr> loop;
    {
        const RefT<Expr> node = s.fold(RefT<ExprT<TypeFunc>>(f), {Script::num(0), Script::doubleArray({2})}, {1}, 0);
        EXPECT_EQ(2.0, solveDouble(node));
        // The body acc + x reads the loop node as its second operand.
        loop = fold(node).getBody()->getArg(1);
        ASSERT_TRUE(loop);
        EXPECT_EQ(2u, f->getDependents().size());
    }
    // The loop node outlives the fold with its last element; its index
    // operand went with the fold.
    EXPECT_FALSE(loop->getArg(1));
    EXPECT_EQ(2.0, solveDouble(loop));
    EXPECT_EQ(1.0, solveDouble(keep));
    f->announce();
    EXPECT_TRUE(keep->isModified());
    EXPECT_EQ(1u, f->getDependents().size());
}

/// g(acc, e) = fold g with acc from [double: e]: no call node at all.
RefT<Expr> endlessFold(Script& s) {
    const RefT<Expr> acc = s.param(prim<TypeIdDouble>());
    const RefT<Expr> e = s.param(prim<TypeIdDouble>());
    const RefT<Func> g = s.func(prim<TypeIdDouble>(), {acc, e});
    const RefT<Expr> literal = newExprConstArray(at(2), arrayOf<TypeIdDouble>(), {e}, s.sink.errors);
    g->setBody(s.fold(Script::value(g), {acc, literal}, {1}, 0, 1));
    return s.fold(Script::value(g), {Script::num(0), Script::doubleArray({1})}, {1}, 0, 9);
}

// The recursion ends in the bound on nested calls at the innermost fold,
// every body copy goes, and a second solve fails alike.
TEST(ExprFold, EndlessRecursionThrows) {
    Script s;
    const RefT<Expr> node = endlessFold(s);
    EXPECT_TRUE(s.sink.reported.empty());
    for (int twice = 0; twice < 2; ++twice) {
        const std::string text = TestSupport::limitError([&] { solveDouble(node); });
        EXPECT_EQ("Function calls nested deeper than 1000! @1", text);
        EXPECT_TRUE(node->isModified());
        EXPECT_FALSE(fold(node).getBody());
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
