// The stateful built-ins over a manager that the test steps: the simulated
// time read through a bound state, timers and flip-flops over sequences of
// steps, and the test of a node for a state.
#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/calls/ExprFuncMath.h>
#include <koTesuSim/calls/ExprFuncState.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/expr/ExprVar.h>

#include "calls/CallFixtures.h"
#include "support/Scalars.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using CallTest::Script;
using TestSupport::at;
using TestSupport::LeafT;
using TestSupport::SimSink;
using TestSupport::TestAny;
using TestSupport::TestManager;

using DoubleLeaf = LeafT<TypeIdDouble>;
using BoolLeaf = LeafT<TypeIdBool>;
// The text expected whenever a time-dependent expression is solved without a running step, whether
// it arrives as a thrown Error or as a message in the sink.
const std::string notCompileTime = "Expression not compile-time computable!";
const double inf = std::numeric_limits<double>::infinity();

/// A manager stepped by the test, and a function whose body is a built-in
/// over its parameters.
struct StateFixture : ::testing::Test {
    // Each test gets its own fixture object and so its own manager, whose time starts afresh.
    // Members are destroyed in reverse order, so s goes first and the manager outlives it.
    TestManager manager;
    Script s;

    /// The call of a function over the parameters `types` whose body is the
    /// library's build of C, with `args`.
    template <class C>
    RefT<Expr> callOf(const std::vector<RefT<Type>>& types, const std::vector<RefT<Expr>>& args) {
        // The parameters made here serve twice, as the arguments of the built-in and as the
        // parameters of the function around it. That is what lets the call put args in the place
        // of the built-in's arguments. The function takes its result type from the built-in, so
        // the helper works for any class C with this constructor.
        std::vector<RefT<Expr>> params;
        for (const RefT<Type>& t : types) params.push_back(s.param(t));
        const RefT<Expr> body(new C(manager, SrcRef(), params, s.sink.errors));
        const RefT<Func> f = s.func(body->getType(), params, body);
        return s.call(Script::value(f), args);
    }
    // Build this anew for each solve. It holds the step as it is now, so a context kept across
    // manager.step() would still name the earlier step.
    Expr::Context context() { return Expr::Context{&manager, manager.getStep(), manager.dtSimStep.get()}; }
    // Solves a node in the manager's current step. The cast is unchecked, so the node must be an
    // expression of type double.
    double solveNow(const RefT<Expr>& node) {
        Expr::Context c = context();
        return static_cast<ExprT<TypePrimT<TypeIdDouble>>&>(*node).solve(c);
    }
};

using ExprFuncTime = StateFixture;

TEST_F(ExprFuncTime, GetTimeThroughABoundState) {
    RefT<TestAny> node = TestAny::make(manager.getProject());
    const RefT<Expr> call = callOf<ExprFuncGetTime>({}, {});
    // The state takes its value from the expression from here on, so the test only steps the
    // manager and reads the state. The first step brings the time to 0.1 and the second to 0.2,
    // which makes the time step 0.1 throughout these tests.
    node->d.bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>(call));
    manager.step();
    EXPECT_DOUBLE_EQ(0.1, node->d.getValue());
    manager.step();
    EXPECT_DOUBLE_EQ(0.2, node->d.getValue());
    EXPECT_EQ(0u, s.sink.errors.getNum());
    // No value without a running step, and no state whose first value
    // needs one.
    const RefT<Expr> other = callOf<ExprFuncGetTime>({}, {});
    // A solve that returns normally must fail the test too, hence the ADD_FAILURE behind it.
    // Without that line, a missing exception would pass unnoticed.
    try {
        CallTest::solveDouble(other);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(notCompileTime, e.text);
    }
    SimSink sink;
    // newState doesn't let the error escape as an exception. It returns a null reference and
    // reports the text once to the sink.
    EXPECT_FALSE(newState(SrcRef(), *node, "t", false, TypeIdDouble, other, sink.errors));
    EXPECT_EQ(std::vector<std::string>{notCompileTime}, sink.texts());
    // Binding an empty reference takes the expression off the state, and the node is destroyed
    // only after that.
    node->d.bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>());
    TestSupport::destroyNode(node);
}

TEST_F(ExprFuncTime, CopiesConnectOnTheirOwn) {
    // The body itself is never solved here. Only its copies are, and each must register for the
    // time by itself.
    SimSink sink;
    const RefT<Expr> body(new ExprFuncGetTime(manager, SrcRef(), {}, sink.errors));
    std::vector<RefT<Expr>> copies;
    for (int i = 0; i < 3; ++i) copies.push_back(body->newInstance(Expr::Map{}));
    // The first solve is what makes a copy follow the time, and the manager's initial step is
    // enough for it.
    for (const RefT<Expr>& c : copies) solveNow(c);
    // Drops the reference to the middle copy while its neighbours still follow the time. The marks
    // checked below must reach the copies on both sides of the gap.
    copies[1].reset();
    manager.step();
    // Read the marks before solving again, because a successful solve clears them.
    EXPECT_TRUE(copies[0]->isModified());
    EXPECT_TRUE(copies[2]->isModified());
    EXPECT_DOUBLE_EQ(0.1, solveNow(copies[2]));
    EXPECT_EQ(0u, body->getNumArgs());
    EXPECT_FALSE(body->getArg(0));
}

/// One timer row: the leaves' values before each step's solve, and the
/// value expected then (NaN: a NaN).
struct TimerStep {
    // An empty optional leaves the leaf as the previous step set it, so a row names only what
    // changes.
    std::optional<double> rate, lower, upper;
    // For a NaN the loop asks std::isnan, since a comparison with NaN would fail even for the
    // right result.
    double expected;
    // What isRunning() must return after the solve. It is false for a timer that rests at a bound
    // or has rate 0.
    bool running;
};

TEST_F(ExprFuncTime, TimerOverSteps) {
    const double nan = std::nan("");
    struct Row {
        std::string name;
        double rate, lower, upper;
        std::vector<TimerStep> steps;
    };
    // The first solve gives the start value 0, moved into the bounds, and later steps add rate *
    // 0.1. A new rate on a running timer counts for the step just made: 0.2 + 2 * 0.1 = 0.4. On an
    // idle timer it only starts the ramp, so rate 3 gives 0 first and 0.3 a step later. With rate
    // 2 and upper bound 0.3, the sum 0.4 is cut to 0.3 and the timer stops. If the bounds cross,
    // the lower one wins, as in 5 for bounds 5 and 3.
    const std::vector<Row> rows = {
        {"ramps", 1, 0, 5, {{{}, {}, {}, 0, true}, {{}, {}, {}, 0.1, true}, {{}, {}, {}, 0.2, true}}},
        {"falls to the lower bound",
         -1,
         0,
         10,
         {{{}, {}, {}, 0, true}, {{}, {}, {}, 0, false}, {{}, {}, {}, 0, false}}},
        {"rate change restarts",
         1,
         0,
         10,
         {{{}, {}, {}, 0, true},
          {{}, {}, {}, 0.1, true},
          {{}, {}, {}, 0.2, true},
          {2, {}, {}, 0.4, true},
          {1, {}, {}, 0.5, true}}},
        {"rate 0 holds",
         0,
         -1,
         1,
         {{{}, {}, {}, 0, false}, {{}, {}, {}, 0, false}, {3, {}, {}, 0, true}, {{}, {}, {}, 0.3, true}}},
        {"starts at a lower bound above 0", 1, 2, 10, {{{}, {}, {}, 2, false}, {{}, 3, {}, 3, false}}},
        {"stops at the upper bound",
         2,
         0,
         0.3,
         {{{}, {}, {}, 0, true},
          {{}, {}, {}, 0.2, true},
          {{}, {}, {}, 0.3, false},
          {{}, {}, {}, 0.3, false},
          // A change that moves neither the rate nor the upper bound: one
          // step of following, then idle again at the bound.
          {{}, -1, {}, 0.3, true},
          {{}, {}, {}, 0.3, false},
          // A higher bound: it ramps on from the bound.
          {{}, {}, 1, 0.3, true},
          {{}, {}, {}, 0.5, true}}},
        {"lower above upper", 1, 5, 3, {{{}, {}, {}, 5, false}}},
        {"NaN rate", nan, 0, 1, {{{}, {}, {}, nan, true}, {{}, {}, {}, nan, true}}},
        {"NaN bounds clamp nothing", -1, nan, nan, {{{}, {}, {}, 0, true}, {{}, {}, {}, -0.1, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The typed references stay here so that the loop can set new values, while the timer
        // holds the same leaves as its arguments.
        const RefT<DoubleLeaf> rate(new DoubleLeaf(row.rate)), lower(new DoubleLeaf(row.lower)),
            upper(new DoubleLeaf(row.upper));
        SimSink sink;
        // Each row gets a new timer, but the manager runs on. The first row takes three steps, so
        // the second row's timer starts at time 0.4 and must still give 0. A timer therefore
        // counts from its own first solve, not from the time itself.
        const RefT<ExprFuncTimer> timer(new ExprFuncTimer(
            manager, SrcRef(), {RefT<Expr>(rate), RefT<Expr>(lower), RefT<Expr>(upper)}, sink.errors));
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const TimerStep& step = row.steps[i];
            // The order matters: the step comes first, then the leaf changes, then the solve. A
            // change thus belongs to the same step as the value expected for it.
            manager.step();
            if (step.rate) rate->set(*step.rate);
            if (step.lower) lower->set(*step.lower);
            if (step.upper) upper->set(*step.upper);
            Expr::Context c = context();
            const double v = timer->solve(c);
            // The tolerance in the other branch covers the rounding of repeated additions of 0.1,
            // which has no exact binary form.
            if (std::isnan(step.expected))
                EXPECT_TRUE(std::isnan(v));
            else
                EXPECT_NEAR(step.expected, v, 1e-12);
            EXPECT_EQ(step.running, timer->isRunning());
        }
    }
}

TEST_F(ExprFuncTime, TimerReachesItsBoundAndStopsFollowingTheTime) {
    // timer(1, 0, 5) solved once per step: 5 after 50 further steps, then
    // no more marks from the time.
    SimSink sink;
    const RefT<ExprFuncTimer> timer(new ExprFuncTimer(
        manager, SrcRef(),
        {RefT<Expr>(new DoubleLeaf(1)), RefT<Expr>(new DoubleLeaf(0)), RefT<Expr>(new DoubleLeaf(5))}, sink.errors));
    // The first pass starts the timer at 0, so pass k expects 0.1 * k and the last one, k = 50,
    // expects 5. The tolerance is wider than in the table above because up to 50 roundings add up.
    for (int k = 0; k <= 50; ++k) {
        manager.step();
        EXPECT_NEAR(0.1 * k, solveNow(RefT<Expr>(timer)), 1e-9);
    }
    // One more step, because the rounded sum may still lie just below 5 at k = 50. After it the
    // bound has cut the value, so an exact comparison is right.
    manager.step();
    EXPECT_EQ(5.0, solveNow(RefT<Expr>(timer)));
    EXPECT_FALSE(timer->isRunning());
    manager.step();
    // Time has moved on but the timer isn't marked, which shows that an idle timer no longer
    // follows the time and costs nothing per step.
    EXPECT_FALSE(timer->isModified());
}

TEST_F(ExprFuncTime, TimerAdvancesOncePerStep) {
    // Kept by its own type, because the test changes this bound between two solves of one step.
    const RefT<DoubleLeaf> upper(new DoubleLeaf(10));
    SimSink sink;
    const RefT<ExprFuncTimer> timer(new ExprFuncTimer(
        manager, SrcRef(), {RefT<Expr>(new DoubleLeaf(1)), RefT<Expr>(new DoubleLeaf(0)), RefT<Expr>(upper)},
        sink.errors));
    manager.step();
    EXPECT_EQ(0.0, solveNow(RefT<Expr>(timer)));
    manager.step();
    EXPECT_NEAR(0.1, solveNow(RefT<Expr>(timer)), 1e-12);
    // The upper bound changes after the solve, in the same step.
    upper->set(20);
    // The changed bound makes the timer solve again although no time has passed. Adding rate * 0.1
    // at every solve would give 0.2 here.
    EXPECT_NEAR(0.1, solveNow(RefT<Expr>(timer)), 1e-12);
    manager.step();
    // The extra solve has not upset the count either: the next step adds a single 0.1.
    EXPECT_NEAR(0.2, solveNow(RefT<Expr>(timer)), 1e-12);
}

TEST_F(ExprFuncTime, TimerDefaultsAndCompileTime) {
    SimSink sink;
    const RefT<ExprFuncTimer> timer(
        new ExprFuncTimer(manager, SrcRef(), {RefT<Expr>(new DoubleLeaf(-1))}, sink.errors));
    // One argument was given, yet the node reports three. The missing bounds are filled in as
    // constants, which can be solved without a step, and an index past the end gives a null
    // reference.
    EXPECT_EQ(3u, timer->getNumArgs());
    EXPECT_EQ(-inf, CallTest::solveDouble(timer->getArg(1)));
    EXPECT_EQ(inf, CallTest::solveDouble(timer->getArg(2)));
    EXPECT_FALSE(timer->getArg(3));
    EXPECT_EQ(0u, sink.errors.getNum());
    for (int k = 0; k < 3; ++k) {
        manager.step();
        EXPECT_NEAR(-0.1 * k, solveNow(RefT<Expr>(timer)), 1e-12);
    }
    try {
        // A default-made Step stands for a solve outside a running simulation. The timer refuses
        // it, even though it has already been solved in real steps.
        timer->solve(Step());
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(notCompileTime, e.text);
    }
    // A copy starts at 0, stopped.
    const RefT<Expr> copy = timer->newInstance(Expr::Map{});
    // The original last gave -0.2. The copy must not take that over, and its first solve counts as
    // its start.
    manager.step();
    EXPECT_EQ(0.0, solveNow(copy));
}

TEST_F(ExprFuncTime, ScriptFunctionBetweenTwoStates) {
    // g(x) = pow(x, 2) + fabs(x), the built-ins called as a script calls
    // them, reading one node's state and bound to another's.
    RefT<TestAny> from = TestAny::make(manager.getProject(), "from"), to = TestAny::make(manager.getProject(), "to");
    // Wraps a built-in class in a function of `arity` double parameters, so that it is called like
    // any other function value. C can't be deduced from the arguments, which is why the calls
    // below spell out operator() with its template argument.
    const auto builtIn = [&]<class C>(unsigned arity) {
        std::vector<RefT<Expr>> params;
        for (unsigned i = 0; i < arity; ++i) params.push_back(s.param(CallTest::dbl()));
        const RefT<Expr> body(new C(manager, SrcRef(), params, s.sink.errors));
        return Script::value(s.func(CallTest::dbl(), params, body));
    };
    const RefT<Expr> x = s.param(CallTest::dbl());
    using Add = TestSupport::AddT<TypeIdDouble>;
    using Arg = RefT<ExprT<TypePrimT<TypeIdDouble>>>;
    // x goes into both calls, so one change of the argument reaches the sum by two paths. The
    // solve count below shows that this still costs a single solve.
    const RefT<Expr> body(new Add(Arg(s.call(builtIn.operator()<ExprFuncPow>(2), {x, s.num(2)})),
                                  Arg(s.call(builtIn.operator()<ExprFuncFAbs>(1), {x}))));
    const RefT<Func> g = s.func(CallTest::dbl(), {x}, body);
    const RefT<Expr> call = s.call(Script::value(g), {RefT<Expr>(new TestSupport::StateReader(from->d))});
    to->d.bindExpr(Arg(call));
    // The expected value is (-3)² + |-3| = 9 + 3 = 12, and it is read after the next step.
    from->d.set(manager.getStep(), -3);
    manager.step();
    EXPECT_EQ(12.0, to->d.getValue());
    // The call solves its own expansion of the function's body, not the `body` node above, so the
    // counter must be read from there. The casts rely on the call being of type double and on its
    // outermost node being the Add.
    const auto& expansion =
        static_cast<const Add&>(*static_cast<const ExprFuncCallT<TypePrimT<TypeIdDouble>>&>(*call).getBody());
    const unsigned solves = expansion.numSolves;
    // Nothing that the sum depends on changes in these steps, so the counter must stand still.
    for (int i = 0; i < 3; ++i) manager.step();
    EXPECT_EQ(solves, expansion.numSolves);
    // Gives 4 + 2 = 6 after one further solve.
    from->d.set(manager.getStep(), 2);
    manager.step();
    EXPECT_EQ(6.0, to->d.getValue());
    EXPECT_EQ(solves + 1, expansion.numSolves);
    EXPECT_EQ(0u, s.sink.errors.getNum());
    // The bound expression reads the state of `from`. So the binding goes first, then `to`, and
    // the node that is read goes last.
    to->d.bindExpr(Arg());
    TestSupport::destroyNode(to);
    TestSupport::destroyNode(from);
}

TEST(ExprFuncStateFrame, ArgumentChecksAndDefaults) {
    Manager& manager = TestSupport::testManager();
    const auto leaf = [](unsigned id) { return TestSupport::makeLeaf(id); };
    const RefT<Expr> b = leaf(TypeIdBool), d = leaf(TypeIdDouble), str = leaf(TypeIdString), node = leaf(TypeIdNode);
    struct Row {
        std::string name;
        // Builds the node on demand, so that its messages go to the sink of the row under test.
        // The lambdas refer to the leaves above, which live until the end of the test.
        std::function<RefT<Expr>(ErrorManager&)> build;
        std::vector<std::string> errors;
        // The number of arguments that the node reports even after a refusal. A flip-flop given
        // one or four arguments still has three.
        unsigned numArgs;
    };
    const std::string mismatch = "Type mismatch!\n(Cannot convert string to bool.)";
    const std::vector<Row> rows = {
        {"flipFlop of one",
         [&](ErrorManager& e) { return RefT<Expr>(new ExprFuncFlipFlop(manager, at(3), {b}, e)); },
         {"Too less arguments!"},
         3},
        {"flipFlop of four",
         [&](ErrorManager& e) {
             return RefT<Expr>(new ExprFuncFlipFlop(manager, at(3), {b, b, b, b}, e));
         },
         {"Too many arguments!"},
         3},
        {"flipFlop of a text",
         [&](ErrorManager& e) {
             return RefT<Expr>(new ExprFuncFlipFlop(manager, at(3), {b, b, str}, e));
         },
         {mismatch},
         3},
        {"timer of none",
         [&](ErrorManager& e) { return RefT<Expr>(new ExprFuncTimer(manager, at(3), {}, e)); },
         {"Too less arguments!"},
         3},
        {"timer of four",
         [&](ErrorManager& e) {
             return RefT<Expr>(new ExprFuncTimer(manager, at(3), {d, d, d, d}, e));
         },
         {"Too many arguments!"},
         3},
        {"hasState of one",
         [&](ErrorManager& e) { return RefT<Expr>(new ExprFuncHasState(manager, at(3), {node}, e)); },
         {"Too less arguments!"},
         2},
        {"hasState of a number",
         [&](ErrorManager& e) {
             return RefT<Expr>(new ExprFuncHasState(manager, at(3), {d, str}, e));
         },
         {"Type mismatch!\n(Cannot convert double to node.)"},
         2},
        {"getTime of one",
         [&](ErrorManager& e) { return RefT<Expr>(new ExprFuncGetTime(manager, at(3), {d}, e)); },
         {"Too many arguments!"},
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SimSink sink;
        const RefT<Expr> n = row.build(sink.errors);
        EXPECT_EQ(row.errors, sink.texts());
        // One line number is expected per message, and each is the 3 from at(3): an error must
        // carry the source position given to the constructor.
        EXPECT_EQ(std::vector<std::uint32_t>(row.errors.size(), 3), sink.lines);
        EXPECT_EQ(row.numArgs, n->getNumArgs());
        EXPECT_FALSE(n->getArg(row.numArgs));
        // A node that has never been solved counts as modified, even when its arguments were
        // refused.
        EXPECT_TRUE(n->isModified());
    }
    // A refused third flip-flop argument gives way to the constant false.
    SimSink sink;
    // The refused argument is a text, so solving it as a bool through the cast below would be
    // wrong if the node had kept it.
    const RefT<Expr> ff(new ExprFuncFlipFlop(manager, at(3), {b, b, str}, sink.errors));
    EXPECT_FALSE(bool(static_cast<ExprT<TypePrimT<TypeIdBool>>&>(*ff->getArg(2)).solve(Step())));
}

TEST(ExprFuncFlipFlop, LatchOverSolves) {
    const RefT<BoolLeaf> set(new BoolLeaf(false)), reset(new BoolLeaf(false)), both(new BoolLeaf(false));
    SimSink sink;
    // Unlike the timer, a flip-flop needs no running step, so a default-made Step is enough for
    // each solve here.
    const RefT<ExprFuncFlipFlop> ff(new ExprFuncFlipFlop(
        TestSupport::testManager(), SrcRef(), {RefT<Expr>(set), RefT<Expr>(reset), RefT<Expr>(both)}, sink.errors));
    struct Row {
        bool set, reset, both, expected;
    };
    // The rows share one latch, so their order matters. Set alone gives true, reset alone gives
    // false, and neither keeps the last result: row 3 stays true after row 2. The third input
    // decides only when set and reset are both true, giving false in row 5 and true in row 6. In
    // rows 3 and 4 it is true and has no effect.
    const std::vector<Row> rows = {{false, false, false, false}, {true, false, false, true}, {false, false, true, true},
                                   {false, true, true, false},   {true, true, false, false}, {true, true, true, true},
                                   {false, false, false, true},  {false, true, false, false}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        set->set(rows[i].set);
        reset->set(rows[i].reset);
        both->set(rows[i].both);
        EXPECT_EQ(rows[i].expected, bool(ff->solve(Step()))) << i;
    }
    // A copy starts false whatever the latch of the body holds.
    set->set(false);
    reset->set(false);
    ff->solve(Step());
    set->set(true);
    EXPECT_TRUE(bool(ff->solve(Step())));
    // The latch now holds true while both inputs are false. A true from the copy could only be a
    // latch that was carried over.
    set->set(false);
    const RefT<Expr> copy = ff->newInstance(Expr::Map{});
    EXPECT_FALSE(bool(static_cast<ExprFuncFlipFlop&>(*copy).solve(Step())));
    // Two arguments: the third is a constant false.
    const RefT<ExprFuncFlipFlop> two(
        new ExprFuncFlipFlop(TestSupport::testManager(), SrcRef(), {RefT<Expr>(set), RefT<Expr>(reset)}, sink.errors));
    EXPECT_EQ(0u, sink.errors.getNum());
    EXPECT_EQ(3u, two->getNumArgs());
    EXPECT_FALSE(bool(static_cast<ExprT<TypePrimT<TypeIdBool>>&>(*two->getArg(2)).solve(Step())));
}

TEST(ExprFuncHasState, NamesOfTheNodesStates) {
    Manager& manager = TestSupport::testManager();
    RefT<TestAny> node = TestAny::make(manager.getProject(), "hasState");
    SimSink sink;
    // Adds an array state beside those that the node already has. The test stops here on failure,
    // since the row for "list" depends on it.
    ASSERT_TRUE(newStateArray(SrcRef(), *node, "list", false, TypeIdInt32, RefT<Expr>(), sink.errors));
    const RefT<Expr> nodeLeaf = TestSupport::makeLeaf(TypeIdNode);
    TestSupport::setNodeLeaf(*nodeLeaf, node.get());
    const RefT<LeafT<TypeIdString>> name(new LeafT<TypeIdString>("d"));
    // The position at(5) comes back in the error that is thrown once the node is gone.
    const RefT<ExprFuncHasState> has(new ExprFuncHasState(manager, at(5), {nodeLeaf, RefT<Expr>(name)}, sink.errors));
    EXPECT_EQ(0u, sink.errors.getNum());
    struct Row {
        std::string name;
        bool expected;
    };
    // A name must match in full and in case. The last row is built with its length, because a
    // plain literal would end at the zero character. It shows that the comparison doesn't stop
    // there either, or "d" would be found.
    for (const Row& row : std::vector<Row>{{"d", true},
                                           {"v", true},
                                           {"list", true},
                                           {"D", false},
                                           {"dd", false},
                                           {"", false},
                                           {std::string("d\0x", 3), false}}) {
        name->set(row.name);
        EXPECT_EQ(row.expected, bool(has->solve(Step()))) << row.name;
    }
    // The node gone: every solve throws.
    name->set("d");
    TestSupport::destroyNode(node);
    // Solved twice, since the first failure must not leave the earlier result standing as current.
    // The node has to stay marked as modified, so that the second solve throws as well.
    for (int twice = 0; twice < 2; ++twice) {
        try {
            has->solve(Step());
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ("Node not existing!", e.text);
            EXPECT_EQ(5u, e.srcRef.line);
        }
        EXPECT_TRUE(has->isModified());
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
