// The builder of state reads: the class made for every declared type, and
// the types it refuses.
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/ExprConst.h>

#include "internal/NewExprFuncGetState.h"
#include "stateread/StateReadFixture.h"

#include <typeinfo>

namespace Ko::Tesu::Sim {
namespace {

using namespace StateReadTest;
using TestSupport::at;

// Tests the function that turns a declared type, a node and a state name into the matching read
// node. The build helper calls it with the fixture's manager and error sink. The tests compare the
// exact class of the result, look into the two operands made for it, and solve one result to see
// that it reads a real state. Inputs that give no reader fall into two groups: empty ones are
// passed over silently, while types that no read exists for are reported once each.
struct Builder : StateReadFixture {
    RefT<Expr> build(const RefT<Type>& type, const RefT<Node>& node, const std::string& name) {
        return newExprFuncGetState(manager, at(7), type, node, name, sink.errors);
    }
};

TEST_F(Builder, EveryTypeGivesItsClass) {
    const RefT<Node> node(holder);
    forEachPrim([&]<unsigned N>() {
        const RefT<Expr> scalar = build(RefT<Type>(TypePrimT<N>::get()), node, nameOf('s', N));
        // The assertion leaves only the lambda's call for this type, so the remaining types are
        // still checked after a failure.
        ASSERT_TRUE(scalar) << N;
        EXPECT_EQ(typeid(ExprFuncGetStateT<TypePrimT<N>>), typeid(*scalar)) << N;
        // For port drivers the name "a28" belongs to no state, and the builder still gives a
        // reader. Names are looked up at the solve, not here.
        const RefT<Expr> array = build(RefT<Type>(TypeArrayT<TypePrimT<N>>::get()), node, nameOf('a', N));
        ASSERT_TRUE(array) << N;
        EXPECT_EQ(typeid(ExprFuncGetStateArrayT<TypePrimT<N>>), typeid(*array)) << N;
    });
    EXPECT_EQ(0u, sink.errors.getNum());
    // What it builds reads the state.
    holder->d.set(Step(), 2.5);
    const RefT<Expr> d = build(RefT<Type>(TypePrimT<TypeIdDouble>::get()), node, "d");
    EXPECT_EQ(2.5, static_cast<ExprFuncGetStateT<TypePrimT<TypeIdDouble>>&>(*d).solve(Step()));
}

TEST_F(Builder, OperandsAndRefusals) {
    const RefT<Node> body = kinds[0][1];
    const RefT<Expr> r = build(RefT<Type>(TypePrimT<TypeIdInt32>::get()), body, "i");
    ASSERT_TRUE(r);
    EXPECT_EQ(typeid(ExprFuncGetStateT<TypePrimT<TypeIdInt32>>), typeid(*r));
    // The node operand converts a body constant to a node.
    const RefT<Expr> nodeOperand = r->getArg(0);
    ASSERT_TRUE(nodeOperand);
    EXPECT_EQ(TypeIdNode, nodeOperand->getType()->getId());
    // The cast node has the body constant as its single argument, so the original node can be
    // reached through it.
    ASSERT_EQ(1u, nodeOperand->getNumArgs());
    const RefT<Expr> constant = nodeOperand->getArg(0);
    ASSERT_TRUE(constant);
    EXPECT_EQ(typeid(ExprConstT<TypePrimT<TypeIdBody>>), typeid(*constant));
    EXPECT_EQ(body.getClass(), static_cast<ExprConstT<TypePrimT<TypeIdBody>>&>(*constant).solve(Step()).getClass());
    const RefT<Expr> nameOperand = r->getArg(1);
    EXPECT_EQ(typeid(ExprConstT<TypePrimT<TypeIdString>>), typeid(*nameOperand));
    EXPECT_EQ("i", static_cast<ExprConstT<TypePrimT<TypeIdString>>&>(*nameOperand).solve(Step()));
    // Two calls: two readers over operands of their own.
    const RefT<Expr> again = build(RefT<Type>(TypePrimT<TypeIdInt32>::get()), body, "i");
    // Addresses are compared: equal inputs must not lead to a shared reader or shared operands.
    EXPECT_NE(r.getClass(), again.getClass());
    EXPECT_NE(r->getArg(1).getClass(), again->getArg(1).getClass());
    EXPECT_NE(nodeOperand.getClass(), again->getArg(0).getClass());
    // An unknown name still gives a reader.
    EXPECT_TRUE(build(RefT<Type>(TypePrimT<TypeIdInt32>::get()), RefT<Node>(holder), "unknown"));
    EXPECT_EQ(0u, sink.errors.getNum());

    // Empty inputs: nothing made, nothing reported.
    const RefT<Type> int32(TypePrimT<TypeIdInt32>::get());
    // Each of these three calls leaves out one input and keeps the other two valid, so each check
    // for emptiness is tested alone.
    EXPECT_FALSE(build(RefT<Type>(), RefT<Node>(holder), "i"));
    EXPECT_FALSE(build(int32, RefT<Node>(), "i"));
    EXPECT_FALSE(build(int32, RefT<Node>(holder), ""));
    EXPECT_EQ(0u, sink.errors.getNum());

    // Refused types: one report each, naming the whole declared type.
    const RefT<Type> int32s(TypeArrayT<TypePrimT<TypeIdInt32>>::get());
    const RefT<Type> nested(new TypeArray(int32s));
    const RefT<Type> tuple(new TypeTuple(SrcRef(), {int32, int32s}));
    const RefT<Type> record(new TypeStruct(SrcRef(), {int32}, {"x"}));
    const RefT<Type> func(new TypeFunc(SrcRef(), int32, {int32}));
    // Each type gets a fresh sink, so that exactly one report can be asked of each. An array of
    // arrays is refused although an array of int32 is accepted.
    for (const RefT<Type>& type : {nested, tuple, record, func}) {
        TestSupport::SimSink errors;
        EXPECT_FALSE(newExprFuncGetState(manager, at(7), type, RefT<Node>(holder), "i", errors.errors));
        EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Type " + type->getText() + " not accepted.)"},
                  errors.texts());
        EXPECT_EQ(std::vector<std::uint32_t>{7}, errors.lines);
    }
    // Spells one type text out in full, because the loop above only compares the message with what
    // getText itself gives.
    EXPECT_EQ("int32[][]", nested->getText());
}

} // namespace
} // namespace Ko::Tesu::Sim
