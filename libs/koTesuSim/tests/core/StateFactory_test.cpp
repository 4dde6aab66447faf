// The state factories: the types that have states, initial values from
// expressions, and the failures they report.
#include <koTesuSim/core/Any.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::ArrayLeaf;
using TestSupport::at;
using TestSupport::makeArray;
using TestSupport::makeNode;
using TestSupport::SimSink;

// The state of `node` named `name`; null when there is none.
State* stateOf(const Node& node, const char* name) {
    // A missing name is an ordinary answer here, since the failure tests compare the result with
    // nullptr to show that a refused state left nothing in the node. The pointer returned holds no
    // count, so it is for use while the node still has the state.
    auto it = node.getStates().find(name);
    return it == node.getStates().end() ? nullptr : it->second;
}

// Reads the value through a checked downcast, so asking with the wrong type id, or passing a null
// reference from a factory that failed, records a test failure and hands back a default value
// instead of crashing.
template <unsigned N>
const typename TypePrimT<N>::Value& valueOf(const RefT<State>& state) {
    auto* typed = dynamic_cast<StateT<TypePrimT<N>>*>(state.get());
    EXPECT_TRUE(typed) << N;
    // The fallback is static because the function returns a reference, which must still be valid
    // after the call.
    static const typename TypePrimT<N>::Value none{};
    return typed ? typed->getValue() : none;
}

// The array counterpart of valueOf. It returns the elements by value, so the result can be kept
// apart from the state. A state of the wrong type also gives an empty vector, but the check on the
// cast has then already failed the test, so an expected empty array cannot pass by mistake.
template <unsigned N>
std::vector<typename TypePrimT<N>::Value> elemsOf(const RefT<State>& state) {
    auto* typed = dynamic_cast<StateArrayT<TypePrimT<N>>*>(state.get());
    EXPECT_TRUE(typed) << N;
    return typed ? typed->getValues() : std::vector<typename TypePrimT<N>::Value>();
}

// The constant has an empty source position, so any line number seen in a report comes from the
// factory's arguments or the node, not from this expression.
RefT<Expr> dbl(double v) { return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(SrcRef(), v)); }

// Two kinds of refusal are told apart. A null type, or an array whose element type is null, gives
// no state and no message; a type that is known but has no state class gives no state and one
// message.
TEST(StateFactory, TypesWithoutStateClass) {
    RefT<Any> node = makeNode<Any>(TestSupport::testManager().getProject(), "", "", at(77));
    RefT<Type> i32(TypePrimT<TypeIdInt32>::get());
    struct Case {
        RefT<Type> type;
        const char* report; //!< null: none
    } cases[] = {
        {RefT<Type>(), nullptr},
        {RefT<Type>(new TypeArray(RefT<Type>())), nullptr},
        {RefT<Type>(new TypeTuple(SrcRef(), {i32, RefT<Type>(TypePrimT<TypeIdDouble>::get())})),
         "Type mismatch!\n(Type ( int32, double ) not accepted.)"},
        {RefT<Type>(new TypeStruct(SrcRef(), {i32}, {"n"})), "Type mismatch!\n(Type { int32 n; } not accepted.)"},
        {RefT<Type>(new TypeFunc(SrcRef(), i32, {i32})), "Type mismatch!\n(Type int32(int32) not accepted.)"},
        {RefT<Type>(new TypeArray(RefT<Type>(TypeArrayT<TypePrimT<TypeIdInt32>>::get()))),
         "Type mismatch!\n(Type array not accepted.)"},
        {RefT<Type>(new TypeArray(RefT<Type>(TypePrimT<TypeIdPortDrv>::get()))),
         "Type mismatch!\n(Type portdrv not accepted.)"},
    };
    // The cases share one node and the name "s". A state left behind by one case would make the
    // name taken for the next, which would show up as an unexpected report. The sink is new for
    // each case, so the texts compared are those of that case alone.
    for (const Case& c : cases) {
        SimSink sink;
        EXPECT_FALSE(newState(at(1), *node, "s", false, c.type, RefT<Expr>(), sink.errors));
        if (c.report) {
            // The type is looked into only in this branch: the first case has a null type and no
            // expected report, so getId() is never called on it. For the tuple, struct and
            // function types the expected line is 77; for an array of arrays or of portdrv it is
            // 1, and the message names just the element type.
            EXPECT_EQ(std::vector<std::string>{c.report}, sink.texts());
            // The whole type is reported where the node stands; an element
            // id where the state is declared.
            EXPECT_EQ(c.type->getId() == TypeIdArray ? 1u : 77u, sink.lines.at(0));
        } else {
            EXPECT_TRUE(sink.reported.empty());
        }
    }
    // Checked once after the loop, as a state registered by any of the cases would still be found
    // under this name.
    EXPECT_EQ(nullptr, stateOf(*node, "s"));
}

// The same refusals through the overloads that take a type id. With no type object to spell out,
// the message carries the plain name of the id, such as "tuple" or "function".
TEST(StateFactory, TypeIdsWithoutStateClass) {
    RefT<Any> node = makeNode<Any>();
    struct Case {
        bool array;
        TypeId id;
        const char* report;
    } cases[] = {
        {false, TypeIdNone, nullptr},
        {true, TypeIdNone, nullptr},
        {false, TypeIdArray, "Type mismatch!\n(Type array not accepted.)"},
        {false, TypeIdFunc, "Type mismatch!\n(Type function not accepted.)"},
        {true, TypeIdArray, "Type mismatch!\n(Type array not accepted.)"},
        {true, TypeIdTuple, "Type mismatch!\n(Type tuple not accepted.)"},
        {true, TypeIdPortDrv, "Type mismatch!\n(Type portdrv not accepted.)"},
    };
    for (const Case& c : cases) {
        SimSink sink;
        // newState is overloaded, so its name alone has no type the conditional could use. The
        // cast to the pointer type of newStateArray picks the overload with the same parameters,
        // and both kinds of case can then go through one call.
        auto factory = c.array ? newStateArray : static_cast<decltype(&newStateArray)>(newState);
        // A valid double constant is passed on purpose: the type id must be refused whatever the
        // initial value is, and no second report about the value may appear.
        EXPECT_FALSE(factory(at(3), *node, "s", false, c.id, dbl(1), sink.errors));
        if (c.report) {
            EXPECT_EQ(std::vector<std::string>{c.report}, sink.texts());
            // The braces make a vector with the single element 3, not one of three elements, so
            // this also checks that there was exactly one report.
            EXPECT_EQ(std::vector<std::uint32_t>{3}, sink.lines);
        } else {
            EXPECT_TRUE(sink.reported.empty());
        }
    }
}

// With a null expression the factories choose the initial value by type: false, zero, identity,
// empty text, null node or empty array. No report is made, since a missing initial value is not an
// error.
TEST(StateFactory, DefaultInitialValues) {
    RefT<Any> node = makeNode<Any>();
    SimSink sink;
    RefT<State> b = newState(SrcRef(), *node, "b", false, TypeIdBool, RefT<Expr>(), sink.errors);
    // The fourth argument is the read-only flag. It is true for this state alone, which lets the
    // test compare it with "b" further down.
    RefT<State> v = newState(SrcRef(), *node, "v", true, TypeIdVec3F, RefT<Expr>(), sink.errors);
    RefT<State> q = newState(SrcRef(), *node, "q", false, TypeIdQuatF, RefT<Expr>(), sink.errors);
    RefT<State> qd = newState(SrcRef(), *node, "qd", false, TypeIdQuat, RefT<Expr>(), sink.errors);
    RefT<State> m = newState(SrcRef(), *node, "m", false, TypeIdMat4x4, RefT<Expr>(), sink.errors);
    RefT<State> s = newState(SrcRef(), *node, "s", false, TypeIdString, RefT<Expr>(), sink.errors);
    RefT<State> body = newState(SrcRef(), *node, "body", false, TypeIdBody, RefT<Expr>(), sink.errors);
    RefT<State> arr = newStateArray(SrcRef(), *node, "arr", false, TypeIdDouble, RefT<Expr>(), sink.errors);
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_FALSE(valueOf<TypeIdBool>(b));
    const Vector3T<float>& vv = valueOf<TypeIdVec3F>(v);
    EXPECT_EQ(0.0f, vv.x);
    EXPECT_EQ(0.0f, vv.y);
    EXPECT_EQ(0.0f, vv.z);
    EXPECT_TRUE(v->isReadOnly());
    EXPECT_FALSE(b->isReadOnly());
    const QuaternionT<float>& qv = valueOf<TypeIdQuatF>(q);
    // A quaternion starts as the identity, with w = 1 and the rest 0, not as four zeros, which
    // would describe no rotation. The float and the double version are both checked.
    EXPECT_EQ(1.0f, qv.w);
    EXPECT_EQ(0.0f, qv.x);
    EXPECT_EQ(1.0, valueOf<TypeIdQuat>(qd).w);
    const Matrix4x4T<double>& mv = valueOf<TypeIdMat4x4>(m);
    // The diagonal of a 4x4 matrix lies at 0, 5, 10 and 15, the indices divisible by 5. An
    // identity looks the same by rows and by columns, so the test does not depend on the storage
    // order.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(i % 5 == 0 ? 1.0 : 0.0, mv.m[i]) << i;
    EXPECT_EQ("", valueOf<TypeIdString>(s));
    EXPECT_FALSE(valueOf<TypeIdBody>(body));
    EXPECT_TRUE(elemsOf<TypeIdDouble>(arr).empty());
    // The node owns them: the references may go.
    State* kept = b.get();
    // After this the test holds no reference to the state. The raw pointer saved before is merely
    // compared, not followed, so the check would fail cleanly if the node had let the state go.
    b.reset();
    EXPECT_EQ(kept, stateOf(*node, "b"));
}

// When the expression already has the state's type, its value is taken over without a report. The
// three states reach this through both forms of newState, by type id and by type object.
TEST(StateFactory, InitialValueFromAnExpressionOfTheStatesType) {
    RefT<Any> node = makeNode<Any>();
    RefT<Body> target = makeNode<Body>();
    RefT<Joint> joint = makeNode<Joint>();
    SimSink sink;
    RefT<State> d = newState(SrcRef(), *node, "d", false, TypeIdDouble, dbl(2.5), sink.errors);
    RefT<State> s =
        newState(SrcRef(), *node, "s", false, RefT<Type>(TypePrimT<TypeIdString>::get()),
                 RefT<Expr>(new ExprConstT<TypePrimT<TypeIdString>>(SrcRef(), std::string("abc"))), sink.errors);
    RefT<State> b = newState(SrcRef(), *node, "b", false, TypeIdBody,
                             newExprConst(SrcRef(), RefT<Node>(target), sink.errors), sink.errors);
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_EQ(2.5, valueOf<TypeIdDouble>(d));
    EXPECT_EQ("abc", valueOf<TypeIdString>(s));
    // Both sides are compared as Ko::Class pointers, so the test asks for the same node and not
    // for an equal one.
    EXPECT_EQ(static_cast<Ko::Class*>(target.get()), valueOf<TypeIdBody>(b).getClass());
    // A joint is no body: the cast refuses it and the state starts empty.
    RefT<State> j = newState(at(4), *node, "j", false, TypeIdBody,
                             newExprConst(SrcRef(), RefT<Node>(joint), sink.errors), sink.errors);
    // valueOf also checks that a state exists, so a refused cast differs from a failed evaluation:
    // the state is made, holds null, and one report is added.
    EXPECT_FALSE(valueOf<TypeIdBody>(j));
    EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Cannot convert joint to body.)"}, sink.texts());
}

// An int32 constant is accepted for a double state: 1 arrives as 1.0 and nothing is reported.
TEST(StateFactory, InitialValueConvertedToTheStatesType) {
    RefT<Any> node = makeNode<Any>();
    SimSink sink;
    RefT<State> d = newState(SrcRef(), *node, "d", false, TypeIdDouble,
                             RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(SrcRef(), 1)), sink.errors);
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_EQ(1.0, valueOf<TypeIdDouble>(d));
}

// An expression whose type cannot be converted does not stop the state from being made. It takes
// the default of its type, 0.0 or an empty array, and the mismatch is reported at the line of the
// declaration, here 5 and 6.
TEST(StateFactory, RefusedExpressionGivesTheDefaultAndOneReport) {
    RefT<Any> node = makeNode<Any>();
    SimSink sink;
    RefT<State> d =
        newState(at(5), *node, "d", false, TypeIdDouble,
                 RefT<Expr>(new ExprConstT<TypePrimT<TypeIdString>>(SrcRef(), std::string("1"))), sink.errors);
    EXPECT_EQ(0.0, valueOf<TypeIdDouble>(d));
    // Scalars convert from int32 to double, but arrays do not convert element by element, so this
    // array of 1 and 2 is refused as a whole.
    RefT<Expr> ints(
        new ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdInt32>>::get()), makeArray<TypeIdInt32>({1, 2})));
    RefT<State> a = newStateArray(at(6), *node, "a", false, TypeIdDouble, ints, sink.errors);
    EXPECT_TRUE(elemsOf<TypeIdDouble>(a).empty());
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"Type mismatch!\n(Cannot convert string to double.)",
                                        "Type mismatch!\n(Cannot convert int32[] to double[].)"}),
              sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{5, 6}), sink.lines);
}

// Array states are filled from an array expression, either by newState with an array type or by
// newStateArray with the type id of the elements.
TEST(StateFactory, ArrayStatesCopyTheElements) {
    RefT<Any> node = makeNode<Any>();
    RefT<Body> b1 = makeNode<Body>(), b2 = makeNode<Body>();
    SimSink sink;
    // Two states are built from this one array, directly and through a slice of it, so the
    // expected values differ only by what the slice shows: 2.5 and 3.5 of the three.
    Array doubles = makeArray<TypeIdDouble>({1.5, 2.5, 3.5});
    RefT<State> d = newState(
        SrcRef(), *node, "d", false, RefT<Type>(TypeArrayT<TypePrimT<TypeIdDouble>>::get()),
        RefT<Expr>(new ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdDouble>>::get()), doubles)), sink.errors);
    // A slice gives the elements it shows.
    RefT<State> slice = newStateArray(
        SrcRef(), *node, "slice", false, TypeIdDouble,
        RefT<Expr>(new ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdDouble>>::get()), Array(doubles, 1, 2))),
        sink.errors);
    RefT<State> s = newStateArray(SrcRef(), *node, "s", false, TypeIdString,
                                  RefT<Expr>(new ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdString>>::get()),
                                                           makeArray<TypeIdString>({"a", "bc"}))),
                                  sink.errors);
    // The nodes go in as b2, null, b1, which shows that neither the order nor a null in the middle
    // is lost on the way.
    RefT<State> bodies =
        newStateArray(SrcRef(), *node, "bodies", false, TypeIdBody,
                      RefT<Expr>(new ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdBody>>::get()),
                                               makeArray<TypeIdBody>({PtrT<Body>(b2), PtrT<Body>(), PtrT<Body>(b1)}))),
                      sink.errors);
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_EQ((std::vector<double>{1.5, 2.5, 3.5}), elemsOf<TypeIdDouble>(d));
    EXPECT_EQ((std::vector<double>{2.5, 3.5}), elemsOf<TypeIdDouble>(slice));
    EXPECT_EQ((std::vector<std::string>{"a", "bc"}), elemsOf<TypeIdString>(s));
    std::vector<PtrT<Body>> got = elemsOf<TypeIdBody>(bodies);
    // This check must stop the test on failure, because the lines after it index the vector up to
    // 2.
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(static_cast<Ko::Class*>(b2.get()), got[0].getClass());
    EXPECT_FALSE(got[1]);
    EXPECT_EQ(static_cast<Ko::Class*>(b1.get()), got[2].getClass());
}

// A double expression that fails when evaluated.
class Failing final : public Expr0T<TypePrimT<TypeIdDouble>> {
public:
    explicit Failing(bool simError) : Expr0T(at(9)), simError_(simError) {}
    RefT<Expr> newInstance(const Map&) const override { return RefT<Expr>(); }
    // This overload, which gets just a step, is the one that fails; the one taking a context
    // returns 0. The expected reports therefore also show that the initial value is computed
    // through this overload.
    double solve(const Step&) override {
        // The simulation's Error carries a source position, while the plain Ko::Error below has a
        // text and none, so the factory has to supply one.
        if (simError_) throw Error(getSrcRef(), Ko::getLocText(_ErrorNotCompileTimeExecutable));
        throw Ko::Error("boom");
    }
    double solve(Context&) override { return 0; }

private:
    bool simError_;
};

// An exception thrown during evaluation does not leave the factory: it becomes a report and a null
// result. A name already used in the node is refused in the same manner.
TEST(StateFactory, FailuresAreReportedAndMakeNoState) {
    RefT<Any> node = makeNode<Any>();
    SimSink sink;
    EXPECT_FALSE(newState(at(2), *node, "a", false, TypeIdDouble, RefT<Expr>(new Failing(true)), sink.errors));
    EXPECT_FALSE(newState(at(2), *node, "b", false, TypeIdDouble, RefT<Expr>(new Failing(false)), sink.errors));
    RefT<State> first = newState(at(2), *node, "c", false, TypeIdDouble, dbl(1), sink.errors);
    EXPECT_FALSE(newState(at(3), *node, "c", false, TypeIdDouble, dbl(2), sink.errors));
    // Scalar and array states share one set of names, so "c" is also refused here, even with no
    // initial value to compute.
    EXPECT_FALSE(newStateArray(at(3), *node, "c", false, TypeIdDouble, RefT<Expr>(), sink.errors));
    EXPECT_EQ((std::vector<std::string>{"Expression not compile-time computable!", "boom", "Invalid identifier 'c'!",
                                        "Invalid identifier 'c'!"}),
              sink.texts());
    // The evaluation's own error stands where it was raised; another error
    // is placed at the declaration.
    EXPECT_EQ(9u, sink.lines[0]);
    EXPECT_EQ(2u, sink.lines[1]);
    EXPECT_EQ(nullptr, stateOf(*node, "a"));
    EXPECT_EQ(nullptr, stateOf(*node, "b"));
    // The refused duplicates neither replaced the first state nor wrote to it: it is still the one
    // found by name, and its value is 1.0, not 2.0.
    EXPECT_EQ(first.get(), stateOf(*node, "c"));
    EXPECT_EQ(1.0, valueOf<TypeIdDouble>(first));
}

} // namespace
} // namespace Ko::Tesu::Sim
