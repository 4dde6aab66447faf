// The frame of the built-ins over every built-in class: argument checks and
// conversions, copies at call sites, cached solves, marking and empty
// operands.
#include <koTesuSim/expr/ExprVar.h>

#include "calls/FuncRows.h"
#include "support/Scalars.h"
#include "support/SimSink.h"

#include <gtest/gtest.h>

namespace Ko::Tesu::Sim {
namespace {

using CallTest::funcRows;
using TestSupport::at;
using TestSupport::makeLeaf;
using TestSupport::SimSink;

/// Whether `node` is among `operand`'s readers.
bool reads(const Expr& node, const Expr& operand) {
    // The search compares addresses, so an equal but separate node does not count. One hit is
    // enough; how often the node is registered stays unchecked.
    for (std::size_t i = 0; i < operand.getDependents().size(); ++i)
        if (operand.getDependents()[i].getClass() == &node) return true;
    return false;
}

/// Leaves of the parameter types, one fewer (`more` -1) or one more (the
/// last type again) with `more` 1.
std::vector<RefT<Expr>> leaves(const std::vector<unsigned>& ids, int more = 0) {
    // With `more` other than 0, `ids` must not be empty, as both pop_back() and back() need an
    // element. Two double ids give one leaf for -1 and three for 1.
    std::vector<RefT<Expr>> args;
    for (unsigned id : ids) args.push_back(makeLeaf(id));
    if (more < 0) args.pop_back();
    if (more > 0) args.push_back(makeLeaf(ids.back()));
    return args;
}

// A call with a wrong number of arguments still yields a node of the right class and full arity,
// with one message. The arguments that fit are wired in as usual.
TEST(ExprFunc, ArgumentCounts) {
    for (const auto& row : funcRows()) {
        SCOPED_TRACE(row.name);
        for (int more : {-1, 1}) {
            SimSink sink;
            const std::vector<RefT<Expr>> args = leaves(row.params, more);
            // The arity comes from the row because `args` is one off on purpose.
            const auto arity = unsigned(row.params.size());
            const RefT<Expr> node = row.build(at(4), args, sink.errors);
            // The typeid below dereferences the node, so an empty result has to end the test here.
            ASSERT_TRUE(node);
            EXPECT_EQ(typeid(*node), *row.type);
            EXPECT_EQ(std::vector<std::string>{more < 0 ? "Too less arguments!" : "Too many arguments!"}, sink.texts());
            EXPECT_EQ(std::vector<std::uint32_t>{4}, sink.lines);
            EXPECT_EQ(arity, node->getNumArgs());
            EXPECT_TRUE(node->isModified());
            // The slots are walked by arity, not by argument count. One argument short, the last
            // slot falls into the else branch; for a one-parameter row such as "acos" that is the
            // only slot.
            for (unsigned i = 0; i < arity; ++i) {
                if (i < args.size()) {
                    EXPECT_EQ(args[i].getClass(), node->getArg(i).getClass());
                    EXPECT_TRUE(reads(*node, *args[i]));
                } else {
                    EXPECT_FALSE(node->getArg(i));
                }
            }
            // The surplus leaf sits at index `arity`. It must not gain the node as a reader, since
            // the node has no slot for it.
            if (more > 0) {
                EXPECT_FALSE(reads(*node, *args.back()));
            }
            // One past the last slot reads as empty, even when a surplus argument was passed.
            EXPECT_FALSE(node->getArg(arity));
            EXPECT_EQ(row.result, node->getType()->getId());
        }
    }
}

TEST(ExprFunc, ArgumentConversions) {
    for (const auto& row : funcRows()) {
        SCOPED_TRACE(row.name);
        SimSink sink;
        // An argument of another type goes through a conversion node (an
        // int32 one for a double parameter), a string one is refused.
        std::vector<RefT<Expr>> args;
        for (unsigned id : row.params) args.push_back(makeLeaf(CallTest::convertible(id)));
        // The string replaces the last argument, so a one-parameter row has no conversion left to
        // look at, hence the arity check below. "transformAffPos3" gets a mat4x4F leaf and a
        // string.
        args.back() = makeLeaf(TypeIdString);
        const auto arity = unsigned(row.params.size());
        const RefT<Expr> node = row.build(at(6), args, sink.errors);
        // A count of one also shows that converting the earlier arguments reported nothing.
        EXPECT_EQ(1u, sink.errors.getNum());
        EXPECT_EQ(6u, sink.lines.at(0));
        EXPECT_FALSE(node->getArg(arity - 1));
        if (arity > 1) {
            const RefT<Expr> cast = node->getArg(0);
            EXPECT_EQ(row.params[0], cast->getType()->getId());
            EXPECT_EQ(args[0].getClass(), cast->getArg(0).getClass());
        }
        // The missing operand fails the solve and stays missing in copies.
        for (const RefT<Expr>& n : {node, node->newInstance(Expr::Map{})}) {
            try {
                TestSupport::solveComponents(*n);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ("Operand is missing!", e.text);
                EXPECT_EQ(6u, e.srcRef.line);
            }
            // A failed solve must leave the node marked, or it would pass for one with a valid
            // value.
            EXPECT_TRUE(n->isModified());
            EXPECT_FALSE(n->getArg(arity - 1));
        }
    }
}

TEST(ExprFunc, CopiesOverTheParametersMap) {
    for (const auto& row : funcRows()) {
        SCOPED_TRACE(row.name);
        SimSink sink;
        std::vector<RefT<Expr>> params, args;
        Expr::Map map;
        const auto arity = unsigned(row.params.size());
        for (unsigned id : row.params) {
            params.push_back(newExprParam(SrcRef(), makeLeaf(id)->getType(), sink.errors));
            args.push_back(makeLeaf(id));
            // Each position has a parameter node of its own even where types repeat, so swapped
            // operands in the copy would show up below.
            map.emplace(params.back(), args.back());
        }
        const RefT<Expr> body = row.build(at(8), params, sink.errors);
        EXPECT_EQ(0u, sink.errors.getNum());
        const RefT<Expr> copy = body->newInstance(map);
        EXPECT_EQ(typeid(*copy), *row.type);
        EXPECT_EQ(8u, copy->getSrcRef().line);
        EXPECT_TRUE(copy->isModified());
        for (unsigned i = 0; i < arity; ++i) {
            EXPECT_EQ(args[i].getClass(), copy->getArg(i).getClass());
            // The body still reads its parameters after copying, so it can serve further call
            // sites.
            EXPECT_EQ(params[i].getClass(), body->getArg(i).getClass());
            EXPECT_TRUE(reads(*copy, *args[i]));
        }
        // Solved twice, the operands are solved once; a change solves again.
        if (row.params[0] != TypeIdDouble) continue;
        // The downcast relies on the check above, which lets through just the rows whose first
        // parameter is a double.
        auto& leaf = static_cast<TestSupport::LeafT<TypeIdDouble>&>(*args[0]);
        TestSupport::solveComponents(*copy);
        TestSupport::solveComponents(*copy);
        EXPECT_EQ(1u, leaf.numSolves);
        // Changing the leaf has to mark the copy through its readers, without any call on the copy
        // itself.
        leaf.set(0.5);
        EXPECT_TRUE(copy->isModified());
        TestSupport::solveComponents(*copy);
        EXPECT_EQ(2u, leaf.numSolves);
    }
}

// The node reads `a` through two slots, yet one change of `a` must reach the probe above it once.
// The values follow from pow(a, a): 2^2 is 4, then 3^3 is 27.
TEST(ExprFunc, OneOperandInBothPlacesMarksOnce) {
    SimSink sink;
    const RefT<TestSupport::LeafT<TypeIdDouble>> a(new TestSupport::LeafT<TypeIdDouble>(2));
    const RefT<Expr> pow(
        new ExprFuncPow(TestSupport::testManager(), SrcRef(), {RefT<Expr>(a), RefT<Expr>(a)}, sink.errors));
    const RefT<TestSupport::Probe> probe(new TestSupport::Probe(RefT<ExprT<TypePrimT<TypeIdDouble>>>(pow)));
    EXPECT_EQ(4.0, probe->solve(Step()));
    // Read after the first solve, so marks from building and solving drop out of the comparison.
    const unsigned marks = probe->numMarks;
    a->set(3);
    EXPECT_EQ(marks + 1, probe->numMarks);
    EXPECT_EQ(27.0, probe->solve(Step()));
}

TEST(ExprFunc, CopyDiesBeforeItsOperands) {
    SimSink sink;
    const RefT<TestSupport::LeafT<TypeIdDouble>> a(new TestSupport::LeafT<TypeIdDouble>(2));
    const RefT<Expr> param = newExprParam(SrcRef(), makeLeaf(TypeIdDouble)->getType(), sink.errors);
    const RefT<Expr> body(new ExprFuncSqrt(TestSupport::testManager(), SrcRef(), {param}, sink.errors));
    RefT<Expr> copy = body->newInstance(Expr::Map{{param, RefT<Expr>(a)}});
    const std::size_t readers = a->getDependents().size();
    // This drops the copy while `a` lives on. The copy has to leave the readers of `a` as it dies,
    // or the set() below would mark a destroyed node.
    copy.reset();
    a->set(4);
    EXPECT_EQ(readers - 1, a->getDependents().size());
}

} // namespace
} // namespace Ko::Tesu::Sim
