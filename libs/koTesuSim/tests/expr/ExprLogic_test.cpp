// Logic operators: short circuits and marking, negation and the element
// count.
#include <koTesuSim/expr/ExprLogic.h>

#include "support/TestNodes.h"

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::ArrayLeaf;
using TestSupport::LeafKind;
using TestSupport::LeafT;

using B = RefT<ExprT<TypePrimT<TypeIdBool>>>;
using BoolLeaf = LeafT<TypeIdBool>;

// One row of a truth table together with the work expected for it. When a alone decides the
// result, bSolves is 0 and numEvaluated is 1; otherwise they are 1 and 2.
template <class Op>
struct ShortCircuitCase {
    bool a, b, result;
    unsigned bSolves;          //!< evaluations of b in the first solve
    std::int32_t numEvaluated; //!< after it
};

// Evaluates `op` once and checks which operands it read; then checks which
// changes mark it again.
template <class Op>
void checkShortCircuit(const ShortCircuitCase<Op>& c) {
    RefT<BoolLeaf> a(new BoolLeaf(c.a)), b(new BoolLeaf(c.b));
    RefT<Op> op(new Op(SrcRef(), B(a), B(b)));
    // A second node on top shows whether a mark travels on from op to its own readers.
    RefT<ExprNot> above(new ExprNot(SrcRef(), B(op)));
    EXPECT_TRUE(op->isModified());
    EXPECT_EQ(0, op->getNumEvaluated());
    EXPECT_EQ(!c.result, bool(above->solve(Step())));
    EXPECT_EQ(1u, a->numSolves);
    EXPECT_EQ(c.bSolves, b->numSolves);
    EXPECT_EQ(c.numEvaluated, op->getNumEvaluated());
    // A change of b marks the node only when b was read.
    b->set(c.b);
    // Setting b to the value it already has still counts as a change. Skipping the mark is right
    // when b was not read, since a alone decided the result.
    EXPECT_EQ(c.numEvaluated == 2, op->isModified());
    EXPECT_EQ(c.numEvaluated == 2, above->isModified());
    // Solving again clears marks left by b. Otherwise the checks after the change of a would pass
    // without that change having done anything.
    Expr::Context context;
    above->solve(context);
    // A change of a always marks it.
    a->set(c.a);
    EXPECT_TRUE(op->isModified());
    EXPECT_TRUE(above->isModified());
    // A copy starts marked and not yet evaluated.
    above->solve(Step());
    // The original has just been solved, so a count of 0 in the copy shows that the evaluation
    // state is not taken over.
    RefT<Op> copy(op->newInstance(Expr::Map()));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isModified());
    EXPECT_EQ(0, copy->getNumEvaluated());
    EXPECT_EQ(c.result, bool(copy->solve(Step())));
    EXPECT_EQ(c.numEvaluated, copy->getNumEvaluated());
}

TEST(ExprOr, ShortCircuitAndMarking) {
    // A true first operand settles the result, so the first two rows never solve b.
    const ShortCircuitCase<ExprOr> cases[] = {
        {true, false, true, 0, 1},
        {true, true, true, 0, 1},
        {false, true, true, 1, 2},
        {false, false, false, 1, 2},
    };
    for (const auto& c : cases) checkShortCircuit(c);
}

TEST(ExprAnd, ShortCircuitAndMarking) {
    // Here a false first operand settles the result: the mirror image of the table for ExprOr.
    const ShortCircuitCase<ExprAnd> cases[] = {
        {false, true, false, 0, 1},
        {false, false, false, 0, 1},
        {true, true, true, 1, 2},
        {true, false, false, 1, 2},
    };
    for (const auto& c : cases) checkShortCircuit(c);
}

// The second slot is not read when the first one decides, yet both slots hold the same node. Its
// change must still mark the operator through the slot that was read.
TEST(ExprOr, SameOperandOnBothSidesIsRecomputedWhenItChanges) {
    RefT<BoolLeaf> p(new BoolLeaf(true));
    RefT<ExprOr> orNode(new ExprOr(SrcRef(), B(p), B(p)));
    RefT<ExprAnd> andNode(new ExprAnd(SrcRef(), B(p), B(p)));
    EXPECT_TRUE(orNode->solve(Step()));
    EXPECT_EQ(1, orNode->getNumEvaluated());
    p->set(false);
    EXPECT_TRUE(orNode->isModified());
    // With p false the first operand no longer decides, so both slots are read. For andNode the
    // same value stops the evaluation after one.
    EXPECT_FALSE(orNode->solve(Step()));
    EXPECT_FALSE(andNode->solve(Step()));
    EXPECT_EQ(1, andNode->getNumEvaluated());
    p->set(true);
    EXPECT_TRUE(andNode->isModified());
    EXPECT_TRUE(andNode->solve(Step()));
}

// With a false, the evaluation moves on to the second operand, which is empty and throws.
TEST(ExprOr, ThrowingOperandLeavesTheNodeMarked) {
    RefT<BoolLeaf> a(new BoolLeaf(false));
    RefT<ExprOr> op(new ExprOr(SrcRef(), B(a), B()));
    EXPECT_THROW(op->solve(Step()), Error);
    EXPECT_TRUE(op->isModified());
    // The count already includes the operand whose evaluation failed.
    EXPECT_EQ(2, op->getNumEvaluated());
}

TEST(ExprNot, NegatesAndCaches) {
    RefT<BoolLeaf> a(new BoolLeaf(true));
    RefT<ExprNot> op(new ExprNot(SrcRef(), B(a)));
    EXPECT_FALSE(op->solve(Step()));
    Expr::Context context;
    // Both overloads of solve share one cached value: the operand is not solved again, so its
    // counter stays at 1.
    EXPECT_FALSE(op->solve(context));
    EXPECT_EQ(1u, a->numSolves);
    a->set(false);
    EXPECT_TRUE(op->solve(context));
    RefT<Expr> copy = op->newInstance(Expr::Map());
    // The copy reads a leaf of its own and starts marked, whatever the state of the original.
    EXPECT_NE(a.getClass(), copy->getArg(0).getClass());
    EXPECT_TRUE(copy->isModified());
}

TEST(ExprCard, CountsTheElementsOfTheValueShown) {
    RefT<TypeArray> ints(TypeArrayT<TypePrimT<TypeIdInt32>>::get());
    Array five(ints, 5);
    for (int i = 0; i < 5; ++i) five.append<std::int32_t>(i);
    // An array without elements counts 0, with or without a type. The array made from five with 1
    // and 3 counts its own 3 elements, not the 5 behind it.
    struct Case {
        Array value;
        std::int32_t count;
    } cases[] = {
        {Array(ints, 0), 0},
        {Array(), 0},
        {five, 5},
        {Array(five, 1, 3), 3},
    };
    for (const Case& c : cases) {
        RefT<ArrayLeaf> leaf(new ArrayLeaf(ints, c.value));
        RefT<ExprCard> card(new ExprCard(SrcRef(), RefT<ExprT<TypeArray>>(leaf)));
        EXPECT_EQ(TypeIdInt32, card->getType()->getId());
        EXPECT_EQ(c.count, card->solve(Step()));
        Expr::Context context;
        // Both overloads and a solved copy must agree on the count.
        EXPECT_EQ(c.count, card->solve(context));
        RefT<ExprCard> copy(card->newInstance(Expr::Map()));
        EXPECT_EQ(c.count, copy->solve(Step()));
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
