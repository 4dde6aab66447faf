// Bit operators and shifts: their type rules over every operand type, their
// values against the reference, and the counts of a shift reduced modulo
// the width.
#include <koTesuSim/operators/ExprBit.h>
#include <koTesuSim/operators/ExprShift.h>
#include <koUtil/ErrorManager.h>

#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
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

// One entry carries all that a looping test needs for a binary operator: the text for failure
// messages, the builder under test, and the reference operation its values are compared with.
struct Operator {
    const char* name;
    TestSupport::OperatorBuilder build;
    RefOp op;
};
// The complement is missing here because it takes one operand and so does not fit the builder
// signature. Each test that should cover it calls newExprBitNot on its own.
const Operator operators[] = {{"newExprBitAnd", &newExprBitAnd, RefOp::BitAnd},
                              {"newExprBitOr", &newExprBitOr, RefOp::BitOr},
                              {"newExprBitXor", &newExprBitXor, RefOp::BitXor},
                              {"newExprShL", &newExprShL, RefOp::ShL},
                              {"newExprShR", &newExprShR, RefOp::ShR}};

// The rows of "~" over every id 0 to 34: Bool and the integers, at least 32
// bits wide; the rest refused.
std::vector<TypeRuleRow> complementRows() {
    std::vector<TypeRuleRow> rows;
    for (unsigned id = 0; id < 35; ++id) {
        // This single comparison selects Bool and the integers, so it needs their ids to run
        // without a gap from 0 up to TypeIdUInt64.
        if (id <= TypeIdUInt64) {
            // The same id serves as result type and as the type the operand is cast to, so an
            // Int16 operand gives a node that works in Int32 and returns Int32.
            const unsigned node = TestSupport::refNodeType(id);
            rows.push_back(acceptedRow({id}, node, {node}));
        } else {
            rows.push_back(refusedRow({id}, operandTypeText(id)));
        }
    }
    return rows;
}

TEST(BitShift, TypeRules) {
    // The five operators share one set of rows, so a shift has to accept, widen and refuse just
    // what the bitwise operators do.
    const std::vector<TypeRuleRow> rows = TestSupport::integerOperatorRows();
    for (const Operator& o : operators)
        TestSupport::runTypeRules(
            o.name,
            [&o](const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
                return o.build(s, e.at(0), e.at(1), m);
            },
            rows);
    TestSupport::runTypeRules(
        "newExprBitNot",
        [](const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) { return newExprBitNot(s, e.at(0), m); },
        complementRows());
    SimSink sink;
    // This operand exists but has an empty type reference, a different case from the empty operand
    // beside it. Builders have to test for both before they look at a type id.
    RefT<Expr> untyped(new TestSupport::ArrayLeaf(RefT<TypeArray>(), Array()));
    EXPECT_FALSE(newExprBitNot(at(1), RefT<Expr>(), sink.errors));
    EXPECT_FALSE(newExprBitNot(at(1), untyped, sink.errors));
    // One call has the empty operand on the left and the other the untyped one on the right, with
    // a valid Int32 opposite, so a builder that checks just one side fails.
    for (const Operator& o : operators) {
        EXPECT_FALSE(o.build(at(1), RefT<Expr>(), makeOperand(TypeIdInt32), sink.errors));
        EXPECT_FALSE(o.build(at(1), makeOperand(TypeIdInt32), untyped, sink.errors));
    }
    // The sink is shared by the calls above, so one message from one of them is enough to fail
    // here. Such operands must be turned down without a report.
    EXPECT_TRUE(sink.reported.empty());
}

TEST(BitShift, Classes) {
    const std::string t = "Ko::Tesu::Sim::TypePrimT<";
    SimSink sink;
    // Int8 with UInt8 takes the later of the two types, UInt8, and widens it to UInt32, which is
    // id 6 in the expected class name.
    RefT<Expr> a = newExprBitXor(at(1), makeOperand(TypeIdInt8), makeOperand(TypeIdUInt8), sink.errors);
    ASSERT_TRUE(a);
    EXPECT_EQ("Ko::Tesu::Sim::ExprBitXorT<" + t + "6u>, " + t + "6u>, " + t + "6u> >", TestSupport::className(*a));
    RefT<Expr> b = newExprShR(at(1), makeOperand(TypeIdInt32), makeOperand(TypeIdInt64), sink.errors);
    ASSERT_TRUE(b);
    EXPECT_EQ("Ko::Tesu::Sim::ExprShRT<" + t + "7u>, " + t + "7u>, " + t + "7u> >", TestSupport::className(*b));
    RefT<Expr> c = newExprBitNot(at(1), makeOperand(TypeIdInt16), sink.errors);
    ASSERT_TRUE(c);
    EXPECT_EQ("Ko::Tesu::Sim::ExprBitNotT<" + t + "5u>, " + t + "5u> >", TestSupport::className(*c));
    EXPECT_EQ(1u, c->getNumArgs());
}

TEST(BitShift, ValuesAgreeWithTheReference) {
    for (unsigned a = 0; a <= TypeIdUInt64; ++a)
        for (unsigned b = 0; b <= TypeIdUInt64; ++b)
            for (const Operator& o : operators) TestSupport::checkScalarOperator(o.op, o.build, a, b, 200);
}

TEST(BitShift, ComplementAgreesWithTheReference) {
    TestSupport::ScalarRandom random(0xb17);
    for (unsigned id = 0; id <= TypeIdUInt64; ++id) {
        // Leaf and node are built once per type and the values are then written into the same
        // leaf. The node must therefore notice each change; a stale cached result would show up as
        // a mismatch.
        RefT<Expr> leaf = makeOperand(id);
        SimSink sink;
        RefT<Expr> node = newExprBitNot(at(1), leaf, sink.errors);
        ASSERT_TRUE(node);
        const unsigned type = node->getType()->getId();
        std::vector<Scalar> values = TestSupport::edgeValues(id);
        for (int i = 0; i < 500; ++i) values.push_back(random.next(id));
        for (const Scalar& v : values) {
            TestSupport::setLeaf(*leaf, v);
            // The cast has to come before the complement. A UInt8 of 5 is first widened to UInt32
            // and gives 4294967290, whereas complementing it in 8 bits would give 250.
            const Scalar want = TestSupport::refBitNot(TestSupport::refCast(v, type));
            const Scalar got = TestSupport::solveScalar(*node);
            ASSERT_TRUE(TestSupport::sameScalar(want, got)) << toText(v) << ": " << toText(got);
        }
    }
}

// The literal values of the examples: complements, and shifts by counts
// beyond the width, negative ones and the most negative one.
TEST(BitShift, FixedPoints) {
    // Powers of two, and 2^32 - 1, are exact in long double, so the expected values below carry no
    // rounding. Plain integer literals could not express 2^63 as a signed value.
    const long double two31 = std::ldexp(1.0L, 31), two32 = std::ldexp(1.0L, 32), two63 = std::ldexp(1.0L, 63);
    struct Not {
        unsigned type;
        // The wanted value is read in the widened type, not in the operand's. Bool 1 becomes Int32
        // 1, whose complement is -2, and UInt32 0 gives 4294967295.
        long double v, want;
    } nots[] = {{TypeIdInt32, 0, -1}, {TypeIdUInt32, 0, two32 - 1}, {TypeIdInt64, 5, -6}, {TypeIdBool, 1, -2}};
    for (const Not& c : nots) {
        SimSink sink;
        RefT<Expr> node = newExprBitNot(at(1), TestSupport::makeScalarLeaf(makeScalar(c.type, c.v)), sink.errors);
        ASSERT_TRUE(node);
        EXPECT_TRUE(TestSupport::sameScalar(makeScalar(TestSupport::refNodeType(c.type), c.want),
                                            TestSupport::solveScalar(*node)))
            << c.v;
    }
    struct Shift {
        bool left;
        unsigned type;
        long double v;
        unsigned countType;
        // The count works modulo the node's width, which amounts to keeping its low 5 or 6 bits.
        // For 32 bits, 33 acts as 1, 40 as 8 (3 << 8 is 768) and -1 as 31, while -2^31 has zero
        // low bits and shifts by 0.
        long double count;
        // The count's type takes part in choosing the node type, unlike in C++. Int32 -1 shifted
        // left by a UInt32 1 is computed as 4294967295 << 1 in UInt32 and gives 2^32 - 2.
        unsigned node;
        // A right shift copies the sign bit for signed nodes and brings in zeros for unsigned
        // ones: -2^63 >> 63 is -1 in Int64, while 2^63 >> 63 is 1 in UInt64.
        long double want;
    } shifts[] = {
        {true, TypeIdInt32, 1, TypeIdInt32, 31, TypeIdInt32, -two31},
        {true, TypeIdInt32, 1, TypeIdInt32, 32, TypeIdInt32, 1},
        {true, TypeIdInt32, 1, TypeIdInt32, 33, TypeIdInt32, 2},
        {true, TypeIdInt32, 1, TypeIdInt32, -1, TypeIdInt32, -two31},
        {true, TypeIdInt32, 1, TypeIdInt32, -two31, TypeIdInt32, 1},
        {true, TypeIdInt64, 1, TypeIdInt64, 63, TypeIdInt64, -two63},
        {true, TypeIdInt64, 1, TypeIdInt64, 64, TypeIdInt64, 1},
        {true, TypeIdInt64, 1, TypeIdInt64, -two63, TypeIdInt64, 1},
        {true, TypeIdUInt64, 3, TypeIdUInt64, 63, TypeIdUInt64, two63},
        {true, TypeIdUInt32, 3, TypeIdUInt32, 40, TypeIdUInt32, 768},
        {false, TypeIdInt32, -8, TypeIdInt32, 1, TypeIdInt32, -4},
        {false, TypeIdUInt32, two31, TypeIdUInt32, 31, TypeIdUInt32, 1},
        {false, TypeIdInt32, -1, TypeIdInt32, 40, TypeIdInt32, -1},
        {false, TypeIdInt32, -two31, TypeIdInt32, 0, TypeIdInt32, -two31},
        {false, TypeIdInt64, -two63, TypeIdInt64, 63, TypeIdInt64, -1},
        {false, TypeIdUInt64, two63, TypeIdUInt64, 63, TypeIdUInt64, 1},
        {false, TypeIdUInt64, two63, TypeIdInt64, -1, TypeIdUInt64, 1},
        {false, TypeIdInt32, -two31, TypeIdInt32, -1, TypeIdInt32, -1},
        {true, TypeIdBool, 1, TypeIdBool, 1, TypeIdInt32, 2},
        {true, TypeIdInt8, 64, TypeIdInt8, 1, TypeIdInt32, 128},
        {true, TypeIdInt32, -1, TypeIdUInt32, 1, TypeIdUInt32, two32 - 2},
    };
    for (const Shift& c : shifts) {
        const Scalar v = makeScalar(c.type, c.v), n = makeScalar(c.countType, c.count);
        SimSink sink;
        RefT<Expr> node = (c.left ? newExprShL : newExprShR)(at(1), TestSupport::makeScalarLeaf(v),
                                                             TestSupport::makeScalarLeaf(n), sink.errors);
        ASSERT_TRUE(node);
        const Scalar got = TestSupport::solveScalar(*node);
        EXPECT_TRUE(TestSupport::sameScalar(makeScalar(c.node, c.want), got))
            << toText(v) << (c.left ? " << " : " >> ") << toText(n) << ": " << toText(got);
    }
}

// A floating common type names the value operand's type, integer or not.
TEST(BitShift, FloatingCommonTypeNamesTheLeftType) {
    struct Case {
        unsigned left, right;
        // Int32 with Float names int32, though that type is fine by itself, because the common
        // type is what fails. With a String on the right the message names the right operand
        // instead.
        const char* text;
    } cases[] = {{TypeIdInt32, TypeIdFloat, "int32"},
                 {TypeIdFloat, TypeIdInt32, "float"},
                 {TypeIdDouble, TypeIdFloat, "double"},
                 {TypeIdVec3, TypeIdInt32, "vec3"},
                 {TypeIdInt32, TypeIdString, "string"}};
    for (const Operator& o : operators)
        for (const Case& c : cases) {
            SimSink sink;
            EXPECT_FALSE(o.build(at(2), makeOperand(c.left), makeOperand(c.right), sink.errors));
            // Comparing the whole list also checks that there is exactly one message, with no
            // second report for the other operand.
            EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Type " + std::string(c.text) + " not accepted.)"},
                      sink.texts())
                << o.name;
        }
}

// The complement answers from its cache while its operand is unchanged.
TEST(BitShift, ComplementCachesItsValue) {
    using Leaf = TestSupport::LeafT<TypeIdInt32>;
    RefT<Leaf> a(new Leaf(5));
    SimSink sink;
    RefT<ExprT<TypePrimT<TypeIdInt32>>> node(newExprBitNot(at(1), RefT<Expr>(a), sink.errors));
    ASSERT_TRUE(node);
    EXPECT_EQ(-6, node->solve(Step()));
    Expr::Context context;
    // The first solve went through a Step and this one through a Context, yet the leaf's counter
    // stays at 1, so both ways of solving use the same cached value.
    EXPECT_EQ(-6, node->solve(context));
    EXPECT_EQ(1u, a->numSolves);
    // Setting the leaf must invalidate the node above it. The complement of -1 is 0, and the
    // counter going to 2 shows that the operand was solved just once more.
    a->set(-1);
    EXPECT_EQ(0, node->solve(context));
    EXPECT_EQ(2u, a->numSolves);
    RefT<Expr> copy = node->newInstance(Expr::Map());
    ASSERT_TRUE(copy);
    EXPECT_EQ(TestSupport::className(*node), TestSupport::className(*copy));
    // The copy must hold an operand of its own. If it shared the leaf, a change made through the
    // original tree would reach the copy too.
    EXPECT_NE(a.get(), copy->getArg(0).get());
}

} // namespace
} // namespace Ko::Tesu::Sim
