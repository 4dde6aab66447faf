// Addition and subtraction: their type rules over every pair of operand
// types, their values against the reference, and the frame that every
// two-operand operator node shares.
#include <koTesuSim/expr/ExprDebug.h>
#include <koTesuSim/operators/ExprAdd.h>
#include <koTesuSim/operators/ExprBit.h>
#include <koTesuSim/operators/ExprDiv.h>
#include <koTesuSim/operators/ExprMod.h>
#include <koTesuSim/operators/ExprMul.h>
#include <koTesuSim/operators/ExprShift.h>
#include <koTesuSim/operators/ExprSub.h>
#include <koUtil/ErrorManager.h>

#include "internal/NewExprDebug.h"
#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::acceptedRow;
using TestSupport::at;
using TestSupport::makeOperand;
using TestSupport::makeScalar;
using TestSupport::operandTypeText;
using TestSupport::RefOp;
using TestSupport::refusedRow;
using TestSupport::Scalar;
using TestSupport::SimSink;
using TestSupport::TypeRuleRow;

// The rows of "+" and "-" over every pair of ids 0 to 34, transcribed from
// the type table of addition: a scalar left operand takes a scalar right
// one, in the later type's node type; a vector or quaternion one of its
// shape, in single precision only when both are; anything else refused,
// naming the left type when it has no addition, else the right one.
std::vector<TypeRuleRow> sumRows() {
    // One row for each ordered pair, 35 * 35 = 1225 in all. Left and right are not
    // interchangeable, because the type named in a refusal depends on the side it stands on.
    std::vector<TypeRuleRow> rows;
    for (unsigned l = 0; l < 35; ++l)
        for (unsigned r = 0; r < 35; ++r) {
            if (l <= TypeIdDouble) {
                if (r > TypeIdDouble) {
                    rows.push_back(refusedRow({l, r}, operandTypeText(r)));
                    continue;
                }
                // The larger id picks the type, then refNodeType lifts it to one that nodes
                // compute in: Int8 with UInt8 gives UInt32, Int8 with Int16 gives Int32.
                const unsigned node = TestSupport::refNodeType(std::max(l, r));
                rows.push_back(acceptedRow({l, r}, node, {node, node}));
            } else if (l >= TypeIdVec2F && l <= TypeIdQuat) {
                // Ids of one shape come in pairs, the even one in single precision. For Vec3, id
                // 15, single is 14, so 14 and 15 are accepted on the right and 16 is refused.
                const unsigned single = l & ~1u;
                if (r != single && r != single + 1) {
                    rows.push_back(refusedRow({l, r}, operandTypeText(r)));
                    continue;
                }
                // One operand in double precision is enough to make the node double: 14 with 14
                // stays 14, while 14 with 15, in either order, gives 15.
                const unsigned node = l == single && r == single ? single : single + 1;
                rows.push_back(acceptedRow({l, r}, node, {node, node}));
            } else {
                // The left type is blamed without a look at the right one, so a pair in which
                // neither side can be added still names the left.
                rows.push_back(refusedRow({l, r}, operandTypeText(l)));
            }
        }
    return rows;
}

// Fits the builder to the operand list that runTypeRules hands over; at() throws if the list has
// fewer than two operands.
RefT<Expr> add(const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
    return newExprAdd(s, e.at(0), e.at(1), m);
}
RefT<Expr> sub(const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
    return newExprSub(s, e.at(0), e.at(1), m);
}

TEST(AddSub, TypeRules) {
    TestSupport::runTypeRules("newExprAdd", add, sumRows());
    TestSupport::runTypeRules("newExprSub", sub, sumRows());
}

// The Part's own examples, with the exact classes.
TEST(AddSub, Classes) {
    const std::string t = "Ko::Tesu::Sim::TypePrimT<";
    struct Case {
        unsigned left, right;
        std::string add;
    } cases[] = {
        {TypeIdInt32, TypeIdInt32, "ExprAddT<" + t + "5u>, " + t + "5u>, " + t + "5u> >"},
        {TypeIdInt8, TypeIdUInt8, "ExprAddT<" + t + "6u>, " + t + "6u>, " + t + "6u> >"},
        {TypeIdVec3F, TypeIdVec3, "ExprAddT<" + t + "15u>, " + t + "15u>, " + t + "15u> >"},
        {TypeIdQuatF, TypeIdQuatF, "ExprAddT<" + t + "18u>, " + t + "18u>, " + t + "18u> >"},
    };
    for (const Case& c : cases) {
        SimSink sink;
        RefT<Expr> a = makeOperand(c.left), b = makeOperand(c.right);
        RefT<Expr> sum = newExprAdd(at(1), a, b, sink.errors), difference = newExprSub(at(1), a, b, sink.errors);
        ASSERT_TRUE(sum && difference);
        EXPECT_EQ("Ko::Tesu::Sim::" + c.add, TestSupport::className(*sum));
        std::string sub = c.add;
        // The expected name of the difference comes from that of the sum: in "ExprAddT<" the three
        // letters from index 4 are "Add". The template arguments stay, since both operators share
        // their type rules.
        sub.replace(4, 3, "Sub");
        EXPECT_EQ("Ko::Tesu::Sim::" + sub, TestSupport::className(*difference));
    }
}

// An empty operand, or one without a type, gives nothing and no report, in
// every builder of two operands.
TEST(AddSub, EmptyOrUntypedOperandsGiveNothingSilently) {
    const TestSupport::OperatorBuilder builders[] = {&newExprAdd, &newExprSub, &newExprMul, &newExprDiv, &newExprMod};
    // An array leaf made with an empty type reference is an operand that exists but has no type.
    // The assertion below makes sure of that, as the later cases would otherwise test something
    // else.
    RefT<Expr> untyped(new TestSupport::ArrayLeaf(RefT<TypeArray>(), Array()));
    ASSERT_FALSE(untyped->getType());
    SimSink sink;
    for (const auto& build : builders)
        for (unsigned id : {0u, 5u, 10u, 11u, 14u, 20u, 31u}) {
            RefT<Expr> typed = makeOperand(id);
            EXPECT_FALSE(build(at(1), RefT<Expr>(), typed, sink.errors));
            EXPECT_FALSE(build(at(1), typed, RefT<Expr>(), sink.errors));
            EXPECT_FALSE(build(at(1), untyped, typed, sink.errors));
            EXPECT_FALSE(build(at(1), typed, untyped, sink.errors));
        }
    // One sink serves all 5 * 7 * 4 = 140 builds, so a single report from any of them fails here.
    EXPECT_TRUE(sink.reported.empty());
}

// Every pair of scalar types, over the edge values of both and random ones.
TEST(AddSub, ScalarValuesAgreeWithTheReference) {
    for (unsigned a = 0; a <= TypeIdDouble; ++a)
        for (unsigned b = 0; b <= TypeIdDouble; ++b) {
            TestSupport::checkScalarOperator(RefOp::Add, &newExprAdd, a, b, 200);
            TestSupport::checkScalarOperator(RefOp::Sub, &newExprSub, a, b, 200);
        }
}

// The values that the Parts single out, with literal results.
TEST(AddSub, FixedPoints) {
    // Long double is needed for two64 - 1, which takes 64 significant bits; a double has 53 and
    // would round it up to two64.
    const long double two31 = std::ldexp(1.0L, 31), two32 = std::ldexp(1.0L, 32), two64 = std::ldexp(1.0L, 64);
    // The rows sit where a result wraps, widens or rounds. Int8 0 minus UInt8 1 is computed in
    // UInt32 and wraps to 2^32 - 1, while Int8 127 plus Int16 1 widens to Int32 and gives 128.
    // Int64 1 plus Float 16777216 stays 16777216, because a float cannot hold 16777217 and the tie
    // goes to the even neighbour.
    struct Case {
        bool add;
        unsigned left;
        long double a;
        unsigned right;
        long double b;
        // Type the node computes in, which may differ from both operands; want is converted to it
        // before the comparison.
        unsigned node;
        long double want;
    } cases[] = {
        {true, TypeIdInt32, two31 - 1, TypeIdInt32, 1, TypeIdInt32, -two31},
        {true, TypeIdUInt64, two64 - 1, TypeIdUInt64, 1, TypeIdUInt64, 0},
        {true, TypeIdInt32, -1, TypeIdUInt32, 1, TypeIdUInt32, 0},
        {true, TypeIdInt8, -1, TypeIdUInt8, 1, TypeIdUInt32, 0},
        {true, TypeIdInt8, 127, TypeIdInt16, 1, TypeIdInt32, 128},
        {true, TypeIdBool, 1, TypeIdBool, 1, TypeIdInt32, 2},
        {true, TypeIdInt64, 1, TypeIdFloat, 16777216, TypeIdFloat, 16777216},
        {false, TypeIdInt32, two31 - 1, TypeIdInt32, -1, TypeIdInt32, -two31},
        {false, TypeIdUInt32, 0, TypeIdUInt32, 1, TypeIdUInt32, two32 - 1},
        {false, TypeIdInt64, -std::ldexp(1.0L, 63), TypeIdInt64, 1, TypeIdInt64, std::ldexp(1.0L, 63) - 1},
        {false, TypeIdUInt64, 0, TypeIdUInt64, 1, TypeIdUInt64, two64 - 1},
        {false, TypeIdInt8, 0, TypeIdUInt8, 1, TypeIdUInt32, two32 - 1},
        {false, TypeIdBool, 0, TypeIdBool, 1, TypeIdInt32, -1},
        {false, TypeIdDouble, 0.0L, TypeIdDouble, 0.0L, TypeIdDouble, 0.0L},
        {false, TypeIdFloat, 0.0L, TypeIdFloat, 0.0L, TypeIdFloat, 0.0L},
        {false, TypeIdDouble, -0.0L, TypeIdDouble, 0.0L, TypeIdDouble, -0.0L},
    };
    for (const Case& c : cases) {
        const Scalar a = makeScalar(c.left, c.a), b = makeScalar(c.right, c.b), want = makeScalar(c.node, c.want);
        SimSink sink;
        RefT<Expr> node = (c.add ? newExprAdd : newExprSub)(at(1), TestSupport::makeScalarLeaf(a),
                                                            TestSupport::makeScalarLeaf(b), sink.errors);
        ASSERT_TRUE(node);
        const Scalar got = TestSupport::solveScalar(*node);
        EXPECT_TRUE(TestSupport::sameScalar(want, got))
            << toText(a) << (c.add ? " + " : " - ") << toText(b) << ": " << toText(got);
    }
}

// Vectors and quaternions of one shape, in both precisions, component by
// component; a quaternion sum composes no rotation.
TEST(AddSub, VectorsAndQuaternionsComponentByComponent) {
    for (unsigned a = TypeIdVec2F; a <= TypeIdQuat; ++a)
        for (unsigned b = a & ~1u; b <= (a | 1u); ++b) {
            TestSupport::checkComponentwise(RefOp::Add, &newExprAdd, a, b, 300);
            TestSupport::checkComponentwise(RefOp::Sub, &newExprSub, a, b, 300);
        }
}

// The frame that the nodes of the two-operand families share.

using Int32 = TypePrimT<TypeIdInt32>;
using Leaf = TestSupport::LeafT<TypeIdInt32>;

using OrderLeaf = TestSupport::OrderLeafT<TypeIdInt32>;

// One operator to run through the shared frame tests. The builder hides the node class, so a new
// operator joins all of those tests with one more table row.
struct Family {
    const char* name;
    TestSupport::OperatorBuilder build;
    std::int32_t value; //!< of 12 and 4
};
// Results of 12 and 4 in Int32: 12 / 4 is 3 and 12 % 4 is 0; 1100 & 0100 in binary is 0100, so 4;
// 12 << 4 is 12 * 16, so 192.
const Family families[] = {{"add", &newExprAdd, 16}, {"sub", &newExprSub, 8}, {"mul", &newExprMul, 48},
                           {"div", &newExprDiv, 3},  {"mod", &newExprMod, 0}, {"bitand", &newExprBitAnd, 4},
                           {"shl", &newExprShL, 192}};

TEST(OperatorFrame, CleanNodeAnswersFromItsCache) {
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        RefT<Leaf> a(new Leaf(12)), b(new Leaf(4));
        SimSink sink;
        RefT<ExprT<Int32>> node(f.build(at(1), RefT<Expr>(a), RefT<Expr>(b), sink.errors));
        ASSERT_TRUE(node);
        // A new node starts out marked, since it has no value yet; the first solve computes one
        // and clears the mark.
        EXPECT_TRUE(node->isModified());
        EXPECT_EQ(f.value, node->solve(Step()));
        EXPECT_FALSE(node->isModified());
        // Both flavours share the cache, and a clean node solves nothing.
        Expr::Context context;
        EXPECT_EQ(f.value, node->solve(context));
        EXPECT_EQ(f.value, node->solve(Step()));
        // Three solves of the node have reached each operand once: the first filled the cache and
        // the other two read it.
        EXPECT_EQ(1u, a->numSolves);
        EXPECT_EQ(1u, b->numSolves);
        // One marked operand: both are solved again, through the context.
        a->set(20);
        EXPECT_TRUE(node->isModified());
        node->solve(context);
        EXPECT_EQ(2u, a->numSolves);
        EXPECT_EQ(2u, b->numSolves);
        // The table has results for 12 and 4 alone, so with 20 the two flavours are compared with
        // each other; for add both give 24. Both calls find the node clean, which is why the
        // operand's count stays at 2 below.
        EXPECT_EQ(node->solve(context), node->solve(Step()));
        EXPECT_EQ(2u, a->numSolves);
    }
}

TEST(OperatorFrame, RightOperandFirstAndItsErrorWins) {
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        std::vector<std::uint32_t> log;
        // Each leaf logs the line of its own source reference when solved, so the expected log of
        // 2, 1 means right before left.
        RefT<OrderLeaf> a(new OrderLeaf(log, at(1), 12)), b(new OrderLeaf(log, at(2), 4));
        SimSink sink;
        RefT<ExprT<Int32>> node(f.build(at(9), RefT<Expr>(a), RefT<Expr>(b), sink.errors));
        ASSERT_TRUE(node);
        EXPECT_EQ(f.value, node->solve(Step()));
        EXPECT_EQ((std::vector<std::uint32_t>{2, 1}), log);
        // Both throw: the right one's error arrives; the node stays marked
        // with its previous value.
        a->fail = b->fail = true;
        // Setting fail does not mark anything. Without this mark the node would be clean and
        // answer from its cache, and no leaf would get the chance to throw.
        a->mark();
        try {
            node->solve(Step());
            ADD_FAILURE() << "no error";
        } catch (const Sim::Error& e) {
            EXPECT_EQ("leaf 2", e.text);
        }
        // The left one alone.
        b->fail = false;
        Expr::Context context;
        try {
            node->solve(context);
            ADD_FAILURE() << "no error";
        } catch (const Sim::Error& e) {
            EXPECT_EQ("leaf 1", e.text);
        }
        EXPECT_TRUE(node->isModified());
        // The value from before the failures is still in the cache, because an operand's error
        // ends the solve before a new result is stored. The mark keeps that old value from being
        // taken for a current one.
        EXPECT_EQ(f.value, node->getCachedValue());
        a->fail = false;
        EXPECT_EQ(f.value, node->solve(Step()));
        EXPECT_FALSE(node->isModified());
    }
}

TEST(OperatorFrame, CopyOverConstantsSharesThem) {
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        RefT<Leaf> a(new Leaf(12, TestSupport::LeafKind::Const)), b(new Leaf(4, TestSupport::LeafKind::Const));
        SimSink sink;
        RefT<Expr> node = f.build(at(5), RefT<Expr>(a), RefT<Expr>(b), sink.errors);
        ASSERT_TRUE(node);
        // The map is empty, so nothing is replaced. The copy is a node of its own with the same
        // class and source line, yet it refers to the very same constant leaves.
        RefT<Expr> copy = node->newInstance(Expr::Map());
        ASSERT_TRUE(copy);
        EXPECT_NE(node.get(), copy.get());
        EXPECT_EQ(TestSupport::className(*node), TestSupport::className(*copy));
        EXPECT_EQ(5u, copy->getSrcRef().line);
        EXPECT_EQ(a.get(), copy->getArg(0).get());
        EXPECT_EQ(b.get(), copy->getArg(1).get());
        EXPECT_EQ(2u, copy->getNumArgs());
        // An index past the last operand gives an empty reference, both just past the end and far
        // beyond it.
        EXPECT_FALSE(copy->getArg(2));
        EXPECT_FALSE(node->getArg(7));
        EXPECT_TRUE(copy->isModified());
        EXPECT_EQ(f.value, RefT<ExprT<Int32>>(copy)->solve(Step()));
        // A copy has to register with the operands it shares, or their changes would not reach it.
        // The entries follow the order of registration: the node from its build, then the copy.
        for (const Leaf* leaf : {a.get(), b.get()}) {
            ASSERT_EQ(2u, leaf->getDependents().size());
            EXPECT_EQ(node.get(), leaf->getDependents()[0].get());
            EXPECT_EQ(copy.get(), leaf->getDependents()[1].get());
        }
    }
}

// A copy copies the left operand, then the right one: debug nodes number
// their copies in that order.
TEST(OperatorFrame, CopyCopiesLeftBeforeRight) {
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        // Serials are counted by label, so each family needs one of its own for its numbers to
        // start afresh. The operands take the first two numbers and their copies get 2 and 3;
        // copying the right one first would swap these.
        const std::string label = std::string("operator frame ") + f.name;
        SimSink sink;
        RefT<Expr> a = newExprDebug(at(1), label, RefT<Expr>(new Leaf(12)), sink.errors);
        RefT<Expr> b = newExprDebug(at(1), label, RefT<Expr>(new Leaf(4)), sink.errors);
        RefT<Expr> node = f.build(at(1), a, b, sink.errors);
        ASSERT_TRUE(node);
        RefT<Expr> copy = node->newInstance(Expr::Map());
        using Debug = ExprDebugT<Int32>;
        const auto* left = dynamic_cast<const Debug*>(copy->getArg(0).get());
        const auto* right = dynamic_cast<const Debug*>(copy->getArg(1).get());
        ASSERT_TRUE(left && right);
        EXPECT_EQ(2, left->getSerial());
        EXPECT_EQ(3, right->getSerial());
    }
}

TEST(OperatorFrame, ReleasingTheNodeLeavesTheOperandsLists) {
    RefT<Leaf> a(new Leaf(1)), b(new Leaf(2));
    SimSink sink;
    RefT<Expr> node = newExprAdd(at(1), RefT<Expr>(a), RefT<Expr>(b), sink.errors);
    // Read while the node is still alive, so the count includes the node's own reference to the
    // operand; releasing the node must lower it by exactly one.
    const std::uint32_t refsA = a->getNumRefs();
    node.reset();
    EXPECT_EQ(refsA - 1, a->getNumRefs());
    // The dead reader's entry goes on the operand's next change.
    ASSERT_EQ(1u, a->getDependents().size());
    // The list does not keep its readers alive. The entry remains after the node is gone but
    // points to nothing, so code that walks the list must expect empty entries.
    EXPECT_FALSE(a->getDependents()[0].get());
    a->set(3);
    EXPECT_EQ(0u, a->getDependents().size());
}

} // namespace
} // namespace Ko::Tesu::Sim
