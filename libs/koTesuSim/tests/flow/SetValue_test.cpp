// SetValue, and setState: assigning an expression's value to a state of
// every type.
#include <koTest/Sink.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/manager/Manager.h>

#include "support/FlowCell.h"
#include "support/Scalars.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;
using TestSupport::errorText;

/// An expression of type N whose value differs from the zero value.
RefT<Expr> someValue(unsigned n, KoTest::Sink& sink) {
    // Anything from TypeIdNode up is treated as a node type, and whatever no branch below claims
    // falls through to the component case, so a new kind of type needs a branch of its own if it
    // has no numeric components.
    if (n >= TypeIdNode) {
        // Constants point to their nodes weakly: these live for the program.
        static std::vector<RefT<Node>> nodes;
        // Each call adds a node and the constant refers to the newest one. Earlier entries stay,
        // so expressions returned before keep their targets; when the vector grows, only the
        // references move, not the nodes.
        nodes.push_back(TestSupport::makeNodeOfKind(n));
        return newExprConst(SrcRef(), nodes.back(), sink.errors);
    }
    if (n == TypeIdString) return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdString>>(SrcRef(), std::string("text")));
    if (n <= TypeIdDouble) return TestSupport::makeScalarLeaf(TestSupport::makeScalar(n, 1));
    // Vectors, quaternions and matrices: components 1, 2, 3 ...
    RefT<Expr> leaf = TestSupport::makeOperand(n);
    std::vector<TestSupport::Scalar> components;
    // For a type with three components the loop yields 1, 2, 3 in the component's own scalar type.
    // Distinct numbers let a comparison notice swapped components.
    for (unsigned i = 0; i < TestSupport::numComponents(n); ++i)
        components.push_back(TestSupport::makeScalar(TestSupport::componentId(n), i + 1));
    TestSupport::setLeaf(*leaf, components);
    return leaf;
}

/// Assigns a single value and an array of two to fresh states of type N,
/// and compares them with the solved expression.
template <unsigned N>
void assignsType() {
    // The assertions below stand on the same lines for each instantiation, so the trace is what
    // tells which type failed.
    SCOPED_TRACE(N);
    using Value = typename TypePrimT<N>::Value;
    KoTest::Sink sink;
    RefT<Node> node = TestSupport::makeNode<Node>();
    const Step step(3);
    RefT<Expr> expr = someValue(N, sink);
    // The expected value is solved from the expression itself. The unchecked cast relies on
    // someValue(N) returning an expression whose type is exactly TypePrimT<N>.
    const Value value = static_cast<ExprT<TypePrimT<N>>&>(*expr).solve(step);
    // The state gets no expression of its own, so the value found later can only come from
    // setState.
    RefT<State> single = newState(SrcRef(), *node, "single", false, TypeId(N), RefT<Expr>(), sink.errors);
    // A failed ASSERT returns from this function only; the caller still goes on to the remaining
    // types.
    ASSERT_TRUE(setState(step, *single, expr, sink.errors));
    EXPECT_TRUE(static_cast<StateT<TypePrimT<N>>&>(*single).getValue() == value);
    EXPECT_EQ(single->getStep().get(), 3u);

    RefT<State> array = newStateArray(SrcRef(), *node, "array", false, TypeId(N), RefT<Expr>(), sink.errors);
    // The second element is the zero value and the first differs from it, so elements swapped,
    // repeated or dropped would all show in the checks below.
    RefT<Expr> elems(new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get()),
                                                TestSupport::makeArray<N>({value, Value{}})));
    ASSERT_TRUE(setState(step, *array, elems, sink.errors));
    const auto& values = static_cast<StateArrayT<TypePrimT<N>>&>(*array).getValues();
    // Must stop here on a wrong size, since the next lines index elements 0 and 1.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(values[0] == value);
    EXPECT_TRUE(values[1] == Value{});
    EXPECT_TRUE(sink.reported.empty());
}

TEST(SetState, AssignsEveryTypeWithValues) {
// The port driver is left out at compile time because assignsType expects setState to succeed; the
// next test covers that type. Each other type of the list becomes one call.
#define KO_TEST_ENTRY(N) \
    if constexpr (N != TypeIdPortDrv) assignsType<N>();
    KO_TESU_SIM_FOR_EACH_PRIM(KO_TEST_ENTRY)
#undef KO_TEST_ENTRY
}

// The cases share one sink and run in order: the silent ones come first, so the single report
// counted further down belongs to the array case.
TEST(SetState, ConvertsScalarsAndRefusesTheRest) {
    KoTest::Sink sink;
    RefT<Node> node = TestSupport::makeNode<Node>();
    const Step step(1);
    // int32 into double: converted.
    RefT<State> d = newState(SrcRef(), *node, "d", false, TypeIdDouble, RefT<Expr>(), sink.errors);
    // The scalar cast turns the int32 7 into the double 7.0, and setState reports success as if
    // the types had matched.
    EXPECT_TRUE(setState(step, *d, TestSupport::makeScalarLeaf(TestSupport::makeScalar(TypeIdInt32, 7)), sink.errors));
    EXPECT_EQ(static_cast<StateT<TypePrimT<TypeIdDouble>>&>(*d).getValue(), 7.0);
    // A port driver: nothing to assign, nothing reported.
    RefT<State> p = newState(SrcRef(), *node, "p", false, TypeIdPortDrv, RefT<Expr>(), sink.errors);
    // A port driver state can be created; only assigning to it fails. The check also guards the
    // dereference below.
    ASSERT_TRUE(p);
    EXPECT_FALSE(setState(step, *p, someValue(TypeIdPortDrv, sink), sink.errors));
    EXPECT_TRUE(sink.reported.empty());
    // A double array from an int32 array: refused and reported, unchanged.
    RefT<State> a = newStateArray(SrcRef(), *node, "a", false, TypeIdDouble, RefT<Expr>(), sink.errors);
    RefT<Expr> ints(new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdInt32>>::get()),
                                               TestSupport::makeArray<TypeIdInt32>({1, 2})));
    // Unlike the single scalar above, array elements are not converted: int32 {1, 2} does not
    // become {1.0, 2.0}.
    EXPECT_FALSE(setState(step, *a, ints, sink.errors));
    EXPECT_EQ(sink.reported.size(), 1u);
    // The array was created without elements, so still being empty means that nothing was written
    // before the refusal.
    EXPECT_TRUE(static_cast<StateArrayT<TypePrimT<TypeIdDouble>>&>(*a).getValues().empty());
    // No expression: nothing.
    EXPECT_FALSE(setState(step, *d, RefT<Expr>(), sink.errors));
}

/// A state of any type, without values: what setState makes of the types
/// that no typed state class carries.
class TypedState final : public State {
public:
    // Neither copy() nor the test below keeps the result of new, so the object's lifetime rests on
    // the call of own() here.
    TypedState(Node& node, const char* name, const RefT<Type>& type) : State(node, name, false), type_(type) { own(); }
    void copy(Node& node) const override { new TypedState(node, getName(), type_); }
    const Type& getType() const override { return *type_; }
    void update(Expr::Context&) override {}

private:
    // Held by reference count, so the type outlives the list it came from; copies of the state
    // share it.
    RefT<Type> type_;
};

TEST(SetState, RefusesTypesWithoutValues) {
    KoTest::Sink sink;
    RefT<Node> node = TestSupport::makeNode<Node>();
    const RefT<Type> portDrv(TypePrimT<TypeIdPortDrv>::get());
    // Three types that have no single value, then two arrays that fail through their elements: one
    // of port drivers, and one with no element type at all, which setState has to survive.
    const RefT<Type> types[] = {
        TestSupport::makeOperand(TypeIdTuple)->getType(), TestSupport::makeOperand(TypeIdStruct)->getType(),
        TestSupport::makeOperand(TypeIdFunc)->getType(),  RefT<Type>(new TypeArray(portDrv)),
        RefT<Type>(new TypeArray(RefT<Type>())),
    };
    int i = 0;
    for (const RefT<Type>& type : types) {
        SCOPED_TRACE(type->getId());
        // The five states hang on one node, so each gets its own name, s0 to s4.
        const std::string name = "s" + std::to_string(i++);
        auto* state = new TypedState(*node, name.c_str(), type);
        // The operand is made from the state's own type id, so the refusal is not caused by
        // differing ids.
        EXPECT_FALSE(setState(Step(1), *state, TestSupport::makeOperand(type->getId()), sink.errors));
        // The stamp is still the initial 0 although Step(1) was passed: a refused assignment
        // leaves no trace on the state.
        EXPECT_EQ(state->getStep().get(), 0u);
    }
    // These refusals are silent, unlike the mismatch of array elements in the test before, which
    // reports one error.
    EXPECT_TRUE(sink.reported.empty());
}

// Goes from five elements down to three. Had setState written element by element into the old
// array, the result would be 7, 8, 9, 4, 5.
TEST(SetState, ReplacesAllElementsOfAnArray) {
    KoTest::Sink sink;
    RefT<Node> node = TestSupport::makeNode<Node>();
    RefT<State> a = newStateArray(SrcRef(), *node, "a", false, TypeIdDouble, RefT<Expr>(), sink.errors);
    auto& array = static_cast<StateArrayT<TypePrimT<TypeIdDouble>>&>(*a);
    array.set(Step(1), {1, 2, 3, 4, 5});
    RefT<Expr> three(new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdDouble>>::get()),
                                                TestSupport::makeArray<TypeIdDouble>({7, 8, 9})));
    EXPECT_TRUE(setState(Step(2), *a, three, sink.errors));
    EXPECT_EQ(array.getValues(), (std::vector<double>{7, 8, 9}));
}

// Passing ArgOverride::Override in place of a step changes the value but not the time stamp, and
// sets the override mark instead.
TEST(SetState, AnOverrideKeepsTheStampAndMarksTheState) {
    KoTest::Sink sink;
    RefT<Node> node = TestSupport::makeNode<Node>();
    RefT<State> d = newState(SrcRef(), *node, "d", false, TypeIdDouble, RefT<Expr>(), sink.errors);
    auto& state = static_cast<StateT<TypePrimT<TypeIdDouble>>&>(*d);
    // Gives the state a stamp that is not the default, so that the check for 12 below can tell a
    // kept stamp from a reset one.
    state.set(Step(12), 1.0);
    // A failed cast marks nothing.
    EXPECT_FALSE(setState(ArgOverride::Override, *d, someValue(TypeIdString, sink), sink.errors));
    // Checked between the two calls, because after the successful one the marks are set anyway. A
    // mark set ahead of the cast would show here.
    EXPECT_FALSE(d->isOverride());
    EXPECT_FALSE(node->isOverride());
    EXPECT_TRUE(setState(ArgOverride::Override, *d,
                         TestSupport::makeScalarLeaf(TestSupport::makeScalar(TypeIdDouble, 5)), sink.errors));
    EXPECT_EQ(state.getValue(), 5.0);
    // The value went from 1.0 to 5.0, yet the stamp is still that of the earlier set().
    EXPECT_EQ(d->getStep().get(), 12u);
    // The mark climbs from the state to its node and on to the project.
    EXPECT_TRUE(d->isOverride());
    EXPECT_TRUE(node->isOverride());
    EXPECT_TRUE(node->getProject().isOverride());
}

// Makes evalExec callable from the tests, which run the operation directly instead of through the
// manager's queue. As used below, it returns 1 when the product has moved on, 0 when it has to
// wait and 2 when it must be tried a step later.
struct TestSetValue : SetValue {
    using SetValue::evalExec;
    using SetValue::SetValue;
};

/// A SetValue from "in" to "out" whose product joint has a double state
/// "weight" and a double array "sizes" of five.
struct SetValueCell : TestSupport::FlowCell {
    // The base is a gtest fixture, whose TestBody is pure virtual. Overriding it makes the cell an
    // ordinary object, so a test can create several independent ones.
    void TestBody() override {}

    KoTest::Sink sink;
    RefT<Buffer> in = buffer("in", body("inR")), out = buffer("out", body("outR"));
    RefT<Joint> product;

    // The kinematics are built and one step is made before the product is filled in. The states
    // are added afterwards; "weight" gets no value and starts at 0.0, which a test below relies
    // on.
    SetValueCell() {
        buildKin();
        manager.step();
        product = fill(in);
        newState(SrcRef(), *product, "weight", false, TypeIdDouble, RefT<Expr>(), sink.errors);
        RefT<State> sizes = newStateArray(SrcRef(), *product, "sizes", false, TypeIdDouble, RefT<Expr>(), sink.errors);
        static_cast<StateArrayT<TypePrimT<TypeIdDouble>>&>(*sizes).set(manager.getStep(), {1, 2, 3, 4, 5});
    }
    /// The operation writing into `state` a value of type `type` (an array
    /// when `array`), bound to `value`.
    RefT<TestSetValue> op(const std::string& state, TypeId type, bool array, bool pedantic, const RefT<Expr>& value,
                          bool mount = false) {
        // The constructor takes pedantic before array, the reverse of this helper. Both are bool,
        // so the compiler would not notice a swap.
        RefT<TestSetValue> o(new TestSetValue(project, SrcRef(), "sv", "sv", PtrT<Buffer>(in), PtrT<Buffer>(out), mount,
                                              state, type, pedantic, array));
        // The value state is added by hand under the name SetValue::StateValue. Its type and its
        // being an array or not must agree with what the constructor was told.
        if (array)
            newStateArray(SrcRef(), *o, SetValue::StateValue, false, type, value, sink.errors);
        else
            newState(SrcRef(), *o, SetValue::StateValue, false, type, value, sink.errors);
        return o;
    }
    // Looked up by name on the product, so it works whichever buffer holds it. The cast relies on
    // the double type chosen in the constructor.
    double weight() const {
        return static_cast<StateT<TypePrimT<TypeIdDouble>>&>(*product->getStates().at("weight")).getValue();
    }
    std::vector<double> sizes() const {
        return static_cast<StateArrayT<TypePrimT<TypeIdDouble>>&>(*product->getStates().at("sizes")).getValues();
    }
};

RefT<Expr> dbl(double v) { return TestSupport::makeScalarLeaf(TestSupport::makeScalar(TypeIdDouble, v)); }

// One run moves the product from "in" to "out" and writes its state on the same call.
TEST(SetValueOp, WritesTheValueOnTheWay) {
    SetValueCell c;
    EXPECT_EQ(c.op("weight", TypeIdDouble, false, true, dbl(2.5))->evalExec(), 1);
    EXPECT_EQ(c.out->getStateProduct().getValue().get(), c.product.get());
    EXPECT_EQ(c.weight(), 2.5);

    // A second cell is needed because the first one's output buffer is now occupied and its input
    // empty.
    SetValueCell d;
    RefT<Expr> three(new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdDouble>>::get()),
                                                TestSupport::makeArray<TypeIdDouble>({7, 8, 9})));
    EXPECT_EQ(d.op("sizes", TypeIdDouble, true, true, three)->evalExec(), 1);
    EXPECT_EQ(d.sizes(), (std::vector<double>{7, 8, 9}));
}

TEST(SetValueOp, WaitsAndSkips) {
    SetValueCell full;
    // With the output buffer occupied there is no room, so the operation returns 0 and the product
    // stays in its input buffer.
    full.fill(full.out);
    EXPECT_EQ(full.op("weight", TypeIdDouble, false, false, dbl(1))->evalExec(), 0);
    EXPECT_EQ(full.in->getStateProduct().getValue().get(), full.product.get());
    // Mounted into its input buffer in this step: one step later.
    SetValueCell mounted;
    // The product is taken out, detached from its first body and placed again with mounting, so
    // that its mounting carries the current step.
    mounted.in->take(false);
    mounted.product->getStateBody1().set(mounted.manager.getStep(), PtrT<Body>());
    mounted.in->place(mounted.product, true);
    // Returns 2 without moving the product: the second operation still finds it in the input
    // buffer. That one mounts the product itself and does not have to wait, so it returns 1 in the
    // same step.
    EXPECT_EQ(mounted.op("weight", TypeIdDouble, false, false, dbl(1))->evalExec(), 2);
    EXPECT_EQ(mounted.op("weight", TypeIdDouble, false, false, dbl(1), true)->evalExec(), 1);
}

TEST(SetValueOp, AMissingOrMistypedTargetIsSkippedOrRefused) {
    KoTest::Sink sink;
    // The operation is stricter than setState: an int32 value is refused for the double "weight",
    // though setState would convert it. An array operation looks for array states only, so the
    // single state "weight" counts as not found.
    struct Row {
        const char* name;
        const char* state;
        TypeId type;
        bool array;
        const char* error; // with "pedantic"
    } rows[] = {
        {"no such state", "colour", TypeIdDouble, false, "State 'colour' not found!"},
        {"int32 into double", "weight", TypeIdInt32, false, "Type mismatch!\n(Type int32 not accepted.)"},
        {"array into a single state", "weight", TypeIdDouble, true, "State 'weight' not found!"},
        {"double array into int32 elements", "sizes", TypeIdInt32, true, "Type mismatch!\n(Type int32 not accepted.)"},
    };
    for (const Row& row : rows) {
        // Without "pedantic" the bad target is ignored and the product passes; with it the same
        // row raises the error.
        for (bool pedantic : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << " " << pedantic);
            // A fresh cell for each round, since the lenient run moves the product out of the
            // input buffer.
            SetValueCell c;
            RefT<Expr> value =
                row.array
                    ? RefT<Expr>(new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdInt32>>::get()),
                                                            TestSupport::makeArray<TypeIdInt32>({1})))
                    : TestSupport::makeScalarLeaf(TestSupport::makeScalar(row.type, 4));
            // The element type is a template argument and cannot be taken from row.type at run
            // time, so the double case replaces the int32 array made above.
            if (row.array && row.type == TypeIdDouble)
                value =
                    RefT<Expr>(new TestSupport::ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdDouble>>::get()),
                                                          TestSupport::makeArray<TypeIdDouble>({1})));
            RefT<TestSetValue> op = c.op(row.state, row.type, row.array, pedantic, value);
            if (pedantic) {
                EXPECT_EQ(errorText([&] { op->evalExec(); }), row.error);
                // The error comes before the product is moved, so the input buffer still holds it
                // and the output buffer is free.
                EXPECT_EQ(c.in->getStateProduct().getValue().get(), c.product.get()) << "left in its buffer";
                EXPECT_FALSE(c.out->isOccupied());
            } else {
                EXPECT_EQ(op->evalExec(), 1);
                EXPECT_EQ(c.out->getStateProduct().getValue().get(), c.product.get());
            }
            // Holds in both modes: the values offered, 4 or an array of one 1, reach neither
            // state, and both keep what the cell's constructor gave them.
            EXPECT_EQ(c.weight(), 0.0);
            EXPECT_EQ(c.sizes(), (std::vector<double>{1, 2, 3, 4, 5}));
        }
    }
}

} // namespace
