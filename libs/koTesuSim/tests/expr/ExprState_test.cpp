// The links of states to their bound expressions: queueing, rebinding and
// unbinding.
#include <koTesuSim/expr/ExprState.h>

#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using TestSupport::AddT;
using TestSupport::ArrayLeaf;
using TestSupport::LeafT;
using TestSupport::TestAny;
using TestSupport::TestManager;

using Leaf = LeafT<TypeIdDouble>;
using Add = AddT<TypeIdDouble>;
using Dbl = RefT<ExprT<TypePrimT<TypeIdDouble>>>;

// GoogleTest builds a new fixture for each test, so no queue or binding carries over from one test
// to the next.
struct BindingNodes : ::testing::Test {
    TestManager manager;
    // The initializer uses manager, so manager has to be declared before node.
    RefT<TestAny> node = TestAny::make(manager.getProject());

    // The states on the list of the next step, from its head.
    std::vector<const State*> queued() const {
        std::vector<const State*> out;
        // The last state on the list points to itself and not to null, so a link to itself ends
        // the walk. Following it would loop forever.
        for (const State* s = manager.getUpdatesNext(); s; s = s->getUpdateNext() == s ? nullptr : s->getUpdateNext())
            out.push_back(s);
        return out;
    }
};

TEST_F(BindingNodes, SeveralOperandChangesQueueAndUpdateOnce) {
    RefT<Leaf> a(new Leaf(1)), b(new Leaf(2));
    RefT<Add> sum(new Add(Dbl(a), Dbl(b)));
    node->d.bindExpr(sum);
    manager.step();
    ASSERT_EQ(node->d.getValue(), 3);
    // The counter is connected after the first step, so it sees only the updates that come later.
    int emits = 0;
    node->d.sigSet.connect([&](const StateT<TypePrimT<TypeIdDouble>>::SigSetData&) { ++emits; });

    node->i.setUpdate(); // another state queued before
    a->set(10);
    b->set(20);
    // A newly queued state goes to the head, so d stands before i. The second change finds it
    // queued and adds nothing.
    EXPECT_EQ(queued(), (std::vector<const State*>{&node->d, &node->i}));
    a->set(30);
    EXPECT_EQ(queued(), (std::vector<const State*>{&node->d, &node->i})) << "the list stays as it was";
    manager.step();
    // Changes queue the state but compute nothing. The step reads the operands as they are then:
    // 30 + 20 = 50, and the 10 set first is never seen.
    EXPECT_EQ(node->d.getValue(), 50) << "the value at the time of the update";
    // One solve for each of the two steps, although three operand changes came between them.
    EXPECT_EQ(sum->numSolves, 2u);
    EXPECT_EQ(emits, 1);
}

// The link is itself an expression node that reads the bound expression as its one operand. That
// is how a mark of the expression reaches the state.
TEST_F(BindingNodes, NodeStandsForTheBoundExpression) {
    RefT<Leaf> a(new Leaf(1)), b(new Leaf(2));
    RefT<Add> sum(new Add(Dbl(a), Dbl(b)));
    node->d.bindExpr(sum);
    auto* link = node->d.getExprState();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(&link->getState(), &node->d);
    EXPECT_EQ(link->getNumArgs(), 1u);
    EXPECT_EQ(link->getArg(0).getClass(), sum.getClass());
    EXPECT_EQ(link->getArg(1).getClass(), nullptr);
    Expr::Map map{{RefT<Expr>(sum), RefT<Expr>(a)}};
    // A link belongs to one state, so copying gives nothing, even when the map has a replacement
    // for its operand.
    EXPECT_EQ(link->newInstance(map).getClass(), nullptr);
    EXPECT_EQ(link->newInstance({}).getClass(), nullptr);
    EXPECT_EQ(link->getType().getClass(), TypePrimT<TypeIdDouble>::get());
    EXPECT_TRUE(link->getDependents().empty());
    EXPECT_EQ(link->getSrcRef().getLocText(), "");
    EXPECT_FALSE(link->isModified());
    a->set(5);
    EXPECT_FALSE(link->isModified()) << "a mark of the expression queues the state, the link stays clear";
    EXPECT_TRUE(node->d.isQueued());
    double out = 0;
    // The result is written straight to the given address: 5 + 2 = 7.
    link->solveTo(&out, Step(1));
    EXPECT_EQ(out, 7);

    // An array link answers with whatever type its expression has.
    auto& arr = *new StateArrayT<TypePrimT<TypeIdDouble>>(*node, "arr", false);
    // This type object is made just for the test, so the pointer comparison below shows that the
    // link passes on the type of its expression.
    RefT<TypeArray> type(new TypeArray(RefT<Type>(TypePrimT<TypeIdDouble>::get())));
    RefT<ArrayLeaf> leaf(new ArrayLeaf(type, Array()));
    arr.bindExpr(leaf);
    EXPECT_EQ(arr.getExprState()->getType().getClass(), type.getClass());
    EXPECT_EQ(arr.getExprState()->getArg(0).getClass(), leaf.getClass());
}

TEST_F(BindingNodes, RebindingLeavesTheFirstExpression) {
    RefT<Leaf> first(new Leaf(1)), second(new Leaf(2));
    node->d.bindExpr(first);
    manager.step();
    Expr* firstLink = node->d.getExprState();
    ASSERT_EQ(first->getDependents().size(), 1u);
    // The expression's only reader is the link, not the state.
    EXPECT_EQ(first->getDependents()[0].getClass(), firstLink);
    node->d.bindExpr(second);
    manager.step();
    // Binding another expression removes the old link from the dependents of the first at once,
    // leaving no expired entry and no reference behind.
    EXPECT_TRUE(first->getDependents().empty());
    EXPECT_EQ(first->getNumRefs(), 1u);
    first->set(9);
    EXPECT_FALSE(node->d.isQueued());
    EXPECT_EQ(node->d.getValue(), 2);
}

TEST_F(BindingNodes, UnbindingKeepsTheValueAndTakesWrites) {
    RefT<Leaf> leaf(new Leaf(4));
    node->d.bindExpr(leaf);
    manager.step();
    // Binding an empty reference unbinds. The last value stays, nothing is queued, and the state
    // can be written directly again.
    node->d.bindExpr(Dbl());
    EXPECT_FALSE(node->d.isBoundToExpr());
    EXPECT_EQ(node->d.getValue(), 4);
    EXPECT_FALSE(node->d.isQueued());
    node->d.set(Step(8), 6.0);
    EXPECT_EQ(node->d.getValue(), 6);
    leaf->set(1);
    EXPECT_FALSE(node->d.isQueued());
}

// Binding queues the state, and unbinding leaves it on the list, so the step meets a state without
// an expression. It must take it off and leave value and step untouched.
TEST_F(BindingNodes, QueuedStateUnboundBeforeTheStepIsUpdatedHarmlessly) {
    RefT<Leaf> leaf(new Leaf(4));
    node->d.bindExpr(leaf);
    EXPECT_TRUE(node->d.isQueued());
    node->d.bindExpr(Dbl());
    EXPECT_TRUE(node->d.isQueued()) << "unbinding does not take it off the list";
    manager.step();
    EXPECT_FALSE(node->d.isQueued());
    // The 4 of the leaf never arrived, because the binding was gone before the first update.
    EXPECT_EQ(node->d.getValue(), 0);
    EXPECT_EQ(node->d.getStep().get(), 0u);
}

} // namespace
