// Calls by name of the state reads, the state tests, the simulated time and
// the timer: what a script sees through the registered functions.
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/expr/ExprConst.h>

#include "builtins/BuiltInFixture.h"
#include "stateread/StateReadFixture.h"

#include <optional>

namespace Ko::Tesu::Sim::BuiltInTest {
namespace {

using namespace StateReadTest;
using TestSupport::LeafT;

/// The Sim::Error that `f` throws: its text, checked to stand at the
/// all-default source reference.
template <class F>
std::string thrown(F&& f) {
    // Only Sim::Error is caught, so an exception of another type leaves the helper. When nothing
    // is thrown, the returned "no error" fails the caller's comparison with a readable text.
    try {
        f();
    } catch (const Error& e) {
        // The check is non-fatal on purpose: the text is still returned, so the caller can also
        // compare the message.
        EXPECT_TRUE(isNone(e.srcRef)) << e.text;
        return e.text;
    }
    return "no error";
}

RefT<Expr> text(const std::string& s) { return lit<TypeIdString>(s); }

/// The node and state fixture of the state reads, compiled.
struct StateCalls : StateReadFixture {
    // The compile registers the built-in functions in the manager, which must happen before a test
    // builds a call by name.
    StateCalls() { compileEmpty(manager, sink.errors); }

    RefT<Expr> call(const std::string& name, const std::vector<RefT<Expr>>& args, std::uint32_t line = 1) {
        return callByName(manager, sink.errors, name, args, line);
    }
    RefT<Expr> nodeOf(const RefT<Node>& node) { return newExprConst(SrcRef(), node, sink.errors); }
    template <unsigned N>
    typename TypePrimT<N>::Value get(const RefT<Expr>& c) {
        // The cast is unchecked: N must be the result type of the call, or the behaviour is
        // undefined. `has` can fix it to bool because the tests by name all return bool.
        return static_cast<ExprT<TypePrimT<N>>&>(*c).solve(Step());
    }
    Array getArray(const RefT<Expr>& c) { return static_cast<ExprT<TypeArray>&>(*c).solve(Step()); }
    bool has(const std::string& name, const RefT<Expr>& node, const std::string& state) {
        return get<TypeIdBool>(call(name, {node, text(state)}));
    }
};

TEST_F(StateCalls, EveryReadByName) {
    const RefT<Expr> node = nodeOf(holder);
    forEachPrim([&]<unsigned N>() {
        SCOPED_TRACE(N);
        // The value is set before the call is built, then changed after the first read. The second
        // read goes through the same expression, so it shows that the call reads the state again
        // instead of keeping its first value.
        state<N>().set(Step(), sample<N>(1));
        const RefT<Expr> c = call("getState" + words[N], {node, text(nameOf('s', N))});
        EXPECT_TRUE(same<N>(sample<N>(1), get<N>(c)));
        state<N>().set(Step(), sample<N>(2));
        EXPECT_TRUE(same<N>(sample<N>(2), get<N>(c)));
        // The port driver type has no array form, so its array state and array function must not
        // even be instantiated here.
        if constexpr (N != TypeIdPortDrv) {
            array<N>().set(Step(), {sample<N>(2), sample<N>(1)});
            const RefT<Expr> a = call("getStateArray" + words[N], {node, text(nameOf('a', N))});
            EXPECT_TRUE(holds<N>(getArray(a), {sample<N>(2), sample<N>(1)}));
            // An empty array must still know its element type, since there is no element left to
            // tell it. The same call is reused, so this also covers shrinking from two elements to
            // none.
            array<N>().set(Step(), {});
            const Array none = getArray(a);
            EXPECT_EQ(0u, none.getNum());
            EXPECT_EQ(static_cast<Type*>(TypePrimT<N>::get()), none.getElemType().get());
        }
    });
    EXPECT_EQ(0u, sink.errors.getNum());
}

TEST_F(StateCalls, ReadErrors) {
    const RefT<Expr> node = nodeOf(holder);
    // s23 is a body state. A body is a node, yet the typed read demands the exact type of the
    // state and does not widen it.
    EXPECT_EQ("Type mismatch!\n(Cannot convert body to node.)", thrown([&] {
                  get<TypeIdNode>(call("getStateNode", {node, text("s23")}, 5));
              }));
    EXPECT_NO_THROW(get<TypeIdBody>(call("getStateBody", {node, text("s23")})));
    EXPECT_EQ("Type mismatch!\n(Cannot convert int32 to int32[].)", thrown([&] {
                  getArray(call("getStateArrayInt32", {node, text("s5")}, 5));
              }));
    // The mismatch is tested in both directions: an array is not read as its element type, just as
    // a single value is not read as an array of one.
    EXPECT_EQ("Type mismatch!\n(Cannot convert int32[] to int32.)", thrown([&] {
                  get<TypeIdInt32>(call("getStateInt32", {node, text("a5")}, 5));
              }));
    // State names are case-sensitive: s10 exists, S10 does not.
    EXPECT_EQ("Unknown identifier 'S10'!", thrown([&] {
                  get<TypeIdDouble>(call("getStateDouble", {node, text("S10")}, 5));
              }));
    // The constant is built while the node still exists and the node is destroyed afterwards, so
    // the call finds a dead node only when it is evaluated.
    RefT<TestSupport::TestAny> gone = TestSupport::TestAny::make(manager.getProject(), "gone");
    const RefT<Expr> goneNode = nodeOf(RefT<Node>(gone));
    TestSupport::destroyNode(gone);
    EXPECT_EQ("Node not existing!", thrown([&] {
                  get<TypeIdDouble>(call("getStateDouble", {goneNode, text("d")}, 5));
              }));
    // The tests for a state throw on a destroyed node as the reads do. A result of false would
    // hide the difference between a missing state and a missing node.
    EXPECT_EQ("Node not existing!", thrown([&] { get<TypeIdBool>(call("hasState", {goneNode, text("d")}, 5)); }));
    EXPECT_EQ("Node not existing!", thrown([&] {
                  get<TypeIdBool>(call("hasStateArrayInt32", {goneNode, text("d")}, 5));
              }));
    // These errors are thrown at evaluation and are not reported to the sink, so building the
    // calls left it empty.
    EXPECT_EQ(0u, sink.errors.getNum());
}

TEST_F(StateCalls, ReadFollowsTheNameAndTheState) {
    // The name is a leaf that can be changed later, so the call has to look up its state at run
    // time. The second call uses a fixed name and serves as the comparison.
    RefT<NameLeaf> name(new NameLeaf("s10"));
    const RefT<Expr> c = call("getStateDouble", {nodeOf(holder), name});
    const RefT<Expr> other = call("getStateDouble", {nodeOf(holder), text("s10")});
    state<TypeIdDouble>().set(Step(), 1.5);
    holder->d.set(Step(), 2.5);
    EXPECT_EQ(1.5, get<TypeIdDouble>(c));
    EXPECT_EQ(1.5, get<TypeIdDouble>(other));
    // Changing the name alone must move the call from s10 to d, giving 2.5 instead of 1.5. The
    // read right after it also settles the modified flag tested below.
    name->set("d");
    EXPECT_EQ(2.5, get<TypeIdDouble>(c));
    // The first state no longer reaches this call; it still reaches the
    // other call site, which has a connection of its own.
    state<TypeIdDouble>().set(Step(), 3.5);
    EXPECT_FALSE(c->isModified());
    EXPECT_TRUE(other->isModified());
    EXPECT_EQ(3.5, get<TypeIdDouble>(other));
    // The other half of the switch: the call now follows changes of d.
    holder->d.set(Step(), 4.5);
    EXPECT_EQ(4.5, get<TypeIdDouble>(c));
}

TEST_F(StateCalls, Tests) {
    const RefT<Expr> node = nodeOf(holder);
    EXPECT_TRUE(has("hasState", node, "s10"));
    // Without a type in its name, hasState accepts single and array states alike.
    EXPECT_TRUE(has("hasState", node, "a5"));
    EXPECT_FALSE(has("hasState", node, "S10"));
    EXPECT_FALSE(has("hasState", node, "s10x"));
    EXPECT_TRUE(has("hasStateDouble", node, "s10"));
    // a10 holds doubles but is an array, so the test for a single double fails; s9 is single but
    // of another type.
    EXPECT_FALSE(has("hasStateDouble", node, "a10"));
    EXPECT_FALSE(has("hasStateDouble", node, "s9"));
    EXPECT_TRUE(has("hasStateArrayInt32", node, "a5"));
    EXPECT_FALSE(has("hasStateArrayInt32", node, "s5"));
    // The same exact match as in the reads: a body state does not count as a node state.
    EXPECT_FALSE(has("hasStateNode", node, "s23"));
    EXPECT_TRUE(has("hasStateBody", node, "s23"));
    forEachPrim([&]<unsigned N>() {
        EXPECT_TRUE(has("hasState" + words[N], node, nameOf('s', N))) << N;
        if constexpr (N != TypeIdPortDrv) {
            EXPECT_TRUE(has("hasStateArray" + words[N], node, nameOf('a', N))) << N;
        }
    });
    // A body where the parameter is a node.
    const RefT<Node>& body = kinds[0][TypeIdBody - TypeIdNode];
    // The state is added without a first-value expression, which is why the read further down
    // expects 0.0.
    ASSERT_TRUE(newState(SrcRef(), *body, "extra", false, TypeIdDouble, RefT<Expr>(), sink.errors));
    const RefT<Expr> bodyValue = nodeOf(body);
    // Confirms that the constant really has the type body, otherwise the following calls would not
    // exercise the conversion to the node parameter.
    EXPECT_EQ(TypePrimT<TypeIdBody>::get(), bodyValue->getType().get());
    EXPECT_TRUE(has("hasStateDouble", bodyValue, "extra"));
    EXPECT_TRUE(has("hasState", bodyValue, "extra"));
    EXPECT_EQ(0.0, get<TypeIdDouble>(call("getStateDouble", {bodyValue, text("extra")})));
    EXPECT_EQ(0u, sink.errors.getNum());
}

using TimeCalls = BuiltInFixture;

TEST_F(TimeCalls, GetTimeInSteps) {
    RefT<TestSupport::TestAny> node = TestSupport::TestAny::make(manager.getProject());
    // Binding the call to a state makes the manager's steps evaluate it, so the test sees the time
    // as a running simulation does: 0.1 after one step, 0.2 after two.
    node->d.bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>(call("getTime", {})));
    manager.step();
    EXPECT_DOUBLE_EQ(0.1, node->d.getValue());
    manager.step();
    EXPECT_DOUBLE_EQ(0.2, node->d.getValue());
    EXPECT_EQ(0u, sink.errors.getNum());
    // No value outside a step: no state whose first value needs one.
    EXPECT_FALSE(newState(SrcRef(), *node, "t", false, TypeIdDouble, call("getTime", {}), sink.errors));
    EXPECT_EQ(std::vector<std::string>{"Expression not compile-time computable!"}, sink.texts());
    // A failed creation must leave no half-made state behind under that name.
    EXPECT_EQ(0u, node->getStates().count("t"));
    // An empty expression unbinds getTime from the state before the node is destroyed.
    node->d.bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>());
    TestSupport::destroyNode(node);
}

TEST(TimeCallsAfterCompile, GetTimeOutlivesTheCompilesErrors) {
    TestSupport::TestManager manager;
    {
        // This sink dies at the end of the block, while the registered functions live on in the
        // manager. The call is built and solved afterwards with a different sink, so nothing in it
        // may still refer to the first.
        TestSupport::SimSink compileSink;
        compileEmpty(manager, compileSink.errors);
    }
    TestSupport::SimSink sink;
    const RefT<Expr> c = callByName(manager, sink.errors, "getTime", {});
    manager.step();
    // The context holds the step number by value, so a new one is built after the next step.
    Expr::Context context{&manager, manager.getStep(), manager.dtSimStep.get()};
    EXPECT_DOUBLE_EQ(0.1, static_cast<ExprT<TypePrimT<TypeIdDouble>>&>(*c).solve(context));
    manager.step();
    Expr::Context next{&manager, manager.getStep(), manager.dtSimStep.get()};
    EXPECT_DOUBLE_EQ(0.2, static_cast<ExprT<TypePrimT<TypeIdDouble>>&>(*c).solve(next));
    EXPECT_EQ(0u, sink.errors.getNum());
}

/// One evaluation of a timer: the leaves changed before it (none where
/// unset), the value expected, and whether the timer follows the time then.
struct TimerStep {
    // Unset differs from setting the same value again: an unset leaf is not touched at all before
    // the evaluation.
    std::optional<double> rate, lower, upper;
    double expected;
    bool following;
};

TEST_F(TimeCalls, Timers) {
    struct Row {
        std::string name;
        double rate, lower, upper;
        std::vector<TimerStep> steps;
    };
    std::vector<TimerStep> ramp;
    // 51 evaluations from 0 to 5.0 at rate 1. The value grows by rate times 0.1 per evaluation,
    // although the loop below makes two steps between evaluations.
    for (int i = 0; i <= 50; ++i) ramp.push_back({{}, {}, {}, i * 0.1, true});
    // Exactly at the bound it still follows; the next step would pass it.
    ramp.push_back({{}, {}, {}, 5, false});
    ramp.push_back({{}, {}, {}, 5, false});
    // A raised bound restarts from the bound.
    ramp.push_back({{}, {}, 10, 5, true});
    // Growth resumes from the held value: 5 + 1 * 0.1 = 5.1. The time spent waiting at the old
    // bound is not caught up.
    ramp.push_back({{}, {}, {}, 5.1, true});
    // The first value is 0 brought into the bounds: 0 stays 0 within -1 to 1, and with lower 3
    // above upper 1 the lower bound wins and gives 3. After the rate change, 0.2 + 2 * 0.1 = 0.4,
    // so the earlier growth is not rescaled.
    const std::vector<Row> rows = {
        {"ramps and holds at the upper bound", 1, 0, 5, ramp},
        {"falls to the lower bound", -1, 0, 5, {{{}, {}, {}, 0, true}, {{}, {}, {}, 0, false}, {{}, {}, {}, 0, false}}},
        {"a rate change continues from the value",
         1,
         0,
         10,
         {{{}, {}, {}, 0, true}, {{}, {}, {}, 0.1, true}, {{}, {}, {}, 0.2, true}, {2, {}, {}, 0.4, true}}},
        {"rate 0 holds", 0, -1, 1, {{{}, {}, {}, 0, false}, {{}, {}, {}, 0, false}}},
        {"lower bound above the upper", 1, 3, 1, {{{}, {}, {}, 3, false}, {{}, {}, {}, 3, false}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RefT<LeafT<TypeIdDouble>> rate(new LeafT<TypeIdDouble>(r.rate)), lower(new LeafT<TypeIdDouble>(r.lower)),
            upper(new LeafT<TypeIdDouble>(r.upper));
        // One call serves the whole row because the timer keeps its value between evaluations; a
        // new call per step would start again.
        const RefT<Expr> timer = call("timer", {rate, lower, upper});
        for (std::size_t i = 0; i < r.steps.size(); ++i) {
            const TimerStep& s = r.steps[i];
            if (i > 0) manager.step();
            // The leaves change after the step and before the evaluation, so the new rate or bound
            // already counts in the value expected for this entry.
            if (s.rate) rate->set(*s.rate);
            if (s.lower) lower->set(*s.lower);
            if (s.upper) upper->set(*s.upper);
            EXPECT_NEAR(s.expected, solveNow<TypeIdDouble>(timer), 1e-9) << "evaluation " << i;
            // Following shows only when the time moves on: a timer that still runs is marked
            // modified by the step, a holding one is not.
            manager.step();
            EXPECT_EQ(s.following, timer->isModified()) << "evaluation " << i;
        }
    }
    EXPECT_EQ(0u, sink.errors.getNum());
}

} // namespace
} // namespace Ko::Tesu::Sim::BuiltInTest
