// Remainder and negation: their type rules over every operand type, their
// values against the reference, the remainder by zero, and negation as a
// flip of the sign.
#include <koTesuSim/operators/ExprMod.h>
#include <koTesuSim/operators/ExprNeg.h>
#include <koUtil/ErrorManager.h>

#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

// The rows of unary "-" over every id 0 to 34: Bool and the integers up to
// 32 bits as Int32, the 64-bit ones as Int64, Float, Double, the vectors
// and quaternions in their own type, the rest refused.
std::vector<TypeRuleRow> negRows() {
    std::vector<TypeRuleRow> rows;
    // The chain rests on the numeric order of the ids: Bool and the integers up to 32 bits lie at
    // or below TypeIdUInt32, and the vectors and quaternions lie without a gap from TypeIdVec2F to
    // TypeIdQuat. An id added inside one of these ranges would change the expected rows without
    // any compile error.
    for (unsigned id = 0; id < 35; ++id) {
        if (id <= TypeIdUInt32)
            rows.push_back(acceptedRow({id}, TypeIdInt32, {TypeIdInt32}));
        else if (id == TypeIdInt64 || id == TypeIdUInt64)
            rows.push_back(acceptedRow({id}, TypeIdInt64, {TypeIdInt64}));
        else if (id == TypeIdFloat || id == TypeIdDouble || (id >= TypeIdVec2F && id <= TypeIdQuat))
            rows.push_back(acceptedRow({id}, id, {id}));
        else
            rows.push_back(refusedRow({id}, operandTypeText(id)));
    }
    return rows;
}

TEST(ModNeg, TypeRules) {
    // The lambdas give both builders the same shape, a list of operands, so that one table runner
    // can drive a binary and a unary operator. at() throws if a row lists too few operands instead
    // of reading past the end.
    TestSupport::runTypeRules(
        "newExprMod",
        [](const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
            return newExprMod(s, e.at(0), e.at(1), m);
        },
        TestSupport::integerOperatorRows());
    TestSupport::runTypeRules(
        "newExprNeg",
        [](const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) { return newExprNeg(s, e.at(0), m); },
        negRows());
    // An absent operand and an operand without a type are no type mismatch: the builder gives null
    // and reports nothing, unlike the refused rows above, which carry a text. The array leaf over
    // a null type is an operand that exists while its type does not.
    SimSink sink;
    RefT<Expr> untyped(new TestSupport::ArrayLeaf(RefT<TypeArray>(), Array()));
    EXPECT_FALSE(newExprNeg(at(1), RefT<Expr>(), sink.errors));
    EXPECT_FALSE(newExprNeg(at(1), untyped, sink.errors));
    EXPECT_TRUE(sink.reported.empty());
}

TEST(ModNeg, Classes) {
    // The numbers in the class names are type ids, result first and then the operands. Int32 %
    // UInt32 meets in UInt32 (6), and the negation of a UInt64 is built in Int64 (7).
    const std::string t = "Ko::Tesu::Sim::TypePrimT<";
    SimSink sink;
    RefT<Expr> mod = newExprMod(at(1), makeOperand(TypeIdInt32), makeOperand(TypeIdUInt32), sink.errors);
    ASSERT_TRUE(mod);
    EXPECT_EQ("Ko::Tesu::Sim::ExprModT<" + t + "6u>, " + t + "6u>, " + t + "6u> >", TestSupport::className(*mod));
    RefT<Expr> neg = newExprNeg(at(1), makeOperand(TypeIdUInt64), sink.errors);
    ASSERT_TRUE(neg);
    EXPECT_EQ("Ko::Tesu::Sim::ExprNegT<" + t + "7u>, " + t + "7u> >", TestSupport::className(*neg));
}

TEST(ModNeg, RemainderValuesAgreeWithTheReference) {
    // Both orders of each pair are run, 9 * 9 = 81 in all, because the remainder is not
    // commutative and either operand may be the one that needs the cast.
    for (unsigned a = 0; a <= TypeIdUInt64; ++a)
        for (unsigned b = 0; b <= TypeIdUInt64; ++b)
            TestSupport::checkScalarOperator(RefOp::Mod, &newExprMod, a, b, 400);
}

// The Part's examples, and the most negative values by -1.
TEST(ModNeg, RemainderFixedPoints) {
    // The powers are long double so that the 64-bit cases are exact. two63 + 5 needs 64
    // significant bits; rounded to a 53-bit double it would become two63, whose remainder by 2 is
    // 0 and not the wanted 1.
    const long double two31 = std::ldexp(1.0L, 31), two63 = std::ldexp(1.0L, 63);
    struct Case {
        unsigned type;
        long double a, b, want;
    } cases[] = {
        {TypeIdInt32, 7, 3, 1},       {TypeIdInt32, -7, 3, -1},        {TypeIdInt32, 7, -3, 1},
        {TypeIdInt32, -7, -3, -1},    {TypeIdInt32, 6, 3, 0},          {TypeIdInt32, 2, 5, 2},
        {TypeIdInt32, -two31, -1, 0}, {TypeIdInt64, -two63, -1, 0},    {TypeIdInt64, -two63, 3, -2},
        {TypeIdUInt32, 7, 3, 1},      {TypeIdUInt64, two63 + 5, 2, 1},
    };
    // The sign follows the dividend, as the quotient is cut towards zero: -7 / 3 is -2, which
    // leaves -1, while 7 / -3 is -2 too and leaves 1. For the most negative value by -1 the
    // quotient does not fit the type, and C++ leaves a plain % undefined there; the node has to
    // give 0.
    for (const Case& c : cases) {
        const Scalar a = makeScalar(c.type, c.a), b = makeScalar(c.type, c.b), want = makeScalar(c.type, c.want);
        SimSink sink;
        RefT<Expr> node =
            newExprMod(at(1), TestSupport::makeScalarLeaf(a), TestSupport::makeScalarLeaf(b), sink.errors);
        ASSERT_TRUE(node);
        const Scalar got = TestSupport::solveScalar(*node);
        EXPECT_TRUE(TestSupport::sameScalar(want, got)) << toText(a) << " % " << toText(b) << ": " << toText(got);
    }
}

TEST(ModNeg, RemainderByZero) {
    for (unsigned type : {TypeIdInt32, TypeIdUInt32, TypeIdInt64, TypeIdUInt64}) {
        SCOPED_TRACE(Ko::getText(TypeId(type)));
        // The first solve caches 42 % 5 = 2, so that the failing solve below has a previous value
        // to preserve.
        RefT<Expr> a = TestSupport::makeScalarLeaf(makeScalar(type, 42)),
                   b = TestSupport::makeScalarLeaf(makeScalar(type, 5));
        SimSink sink;
        RefT<Expr> node = newExprMod(at(4), a, b, sink.errors);
        ASSERT_TRUE(node);
        EXPECT_TRUE(TestSupport::sameScalar(makeScalar(type, 2), TestSupport::solveScalar(*node)));
        // Changing the leaf marks the node as modified; without the mark the next solve would
        // answer 2 from the cache and never meet the zero.
        TestSupport::setLeaf(*b, makeScalar(type, 0));
        try {
            TestSupport::solveScalar(*node);
            ADD_FAILURE() << "no error";
        } catch (const Sim::Error& e) {
            EXPECT_EQ("Division by zero!", e.text);
            EXPECT_EQ(4u, e.srcRef.line);
        }
        // The throw leaves the mark set and the cached value alone, so a later solve computes
        // again instead of passing off the old remainder as current.
        EXPECT_TRUE(node->isModified());
        EXPECT_TRUE(TestSupport::sameScalar(makeScalar(type, 2), TestSupport::cachedScalar(*node)));
        // 42 % 4 is 2, the same as the kept 42 % 5, so the value cannot show that the node was
        // solved anew; the cleared mark checked afterwards does.
        TestSupport::setLeaf(*b, makeScalar(type, 4));
        EXPECT_TRUE(TestSupport::sameScalar(makeScalar(type, 2), TestSupport::solveScalar(*node)));
        EXPECT_FALSE(node->isModified());
    }
}

// Every scalar type negated, over its edge values and random ones, against
// the reference negation of the operand converted to the node's type.
TEST(ModNeg, NegationAgreesWithTheReference) {
    // The fixed seed makes a failing value come back on the next run.
    TestSupport::ScalarRandom random(0x4e6);
    for (unsigned id = 0; id <= TypeIdDouble; ++id) {
        RefT<Expr> leaf = makeOperand(id);
        SimSink sink;
        RefT<Expr> node = newExprNeg(at(1), leaf, sink.errors);
        ASSERT_TRUE(node);
        const unsigned type = node->getType()->getId();
        std::vector<Scalar> values = TestSupport::edgeValues(id);
        for (int i = 0; i < 1000; ++i) values.push_back(random.next(id));
        // One leaf and one node serve all values of a type, so each round also depends on setLeaf
        // marking the node for a new solve.
        for (const Scalar& v : values) {
            TestSupport::setLeaf(*leaf, v);
            // The cast comes before the negation, as in the node. A UInt8 of 255 becomes the Int32
            // 255 and then -255, a value that UInt8 itself could not hold.
            const Scalar want = TestSupport::refNeg(TestSupport::refCast(v, type));
            const Scalar got = TestSupport::solveScalar(*node);
            ASSERT_TRUE(TestSupport::sameScalar(want, got)) << toText(v) << ": " << toText(got);
        }
    }
}

template <class F, class Bits>
Bits bitsOf(F v) {
    // Copying the bytes is the defined way to read a float's representation. Bits has to be as
    // large as F, since sizeof b bytes are read from v. Bits cannot be deduced, so callers spell
    // out both template arguments.
    Bits b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The Part's examples; NaN payloads and zeros bit for bit.
TEST(ModNeg, NegationFlipsTheSign) {
    const long double two31 = std::ldexp(1.0L, 31), two63 = std::ldexp(1.0L, 63);
    struct Case {
        unsigned type;
        long double v;
        unsigned node;
        long double want;
    } cases[] = {
        {TypeIdInt32, -two31, TypeIdInt32, -two31}, {TypeIdInt64, -two63, TypeIdInt64, -two63},
        {TypeIdUInt32, 1, TypeIdInt32, -1},         {TypeIdUInt64, 1, TypeIdInt64, -1},
        {TypeIdBool, 1, TypeIdInt32, -1},           {TypeIdBool, 0, TypeIdInt32, 0},
        {TypeIdUInt8, 255, TypeIdInt32, -255},      {TypeIdFloat, 0.0L, TypeIdFloat, -0.0L},
        {TypeIdDouble, -0.0L, TypeIdDouble, 0.0L},
    };
    // Two rules meet in these cases. Integers wrap: the negation of -two31 would be two31, which
    // Int32 lacks, so -two31 stays. Floats flip the sign bit: computing 0 - x would turn 0.0 into
    // 0.0, where -0.0 is wanted.
    for (const Case& c : cases) {
        const Scalar v = makeScalar(c.type, c.v), want = makeScalar(c.node, c.want);
        SimSink sink;
        RefT<Expr> node = newExprNeg(at(1), TestSupport::makeScalarLeaf(v), sink.errors);
        ASSERT_TRUE(node);
        EXPECT_EQ(c.node, unsigned(node->getType()->getId()));
        const Scalar got = TestSupport::solveScalar(*node);
        EXPECT_TRUE(TestSupport::sameScalar(want, got)) << toText(v) << ": " << toText(got);
    }
    // A NaN keeps its payload and takes the other sign.
    const std::uint64_t payload = 0x7ff8000000000123u;
    double nan;
    std::memcpy(&nan, &payload, sizeof nan);
    RefT<Expr> leaf = TestSupport::makeScalarLeaf(Scalar(nan));
    SimSink sink;
    RefT<Expr> node = newExprNeg(at(1), leaf, sink.errors);
    const double got = std::get<double>(TestSupport::solveScalar(*node).value);
    // A NaN is unequal to itself, so the bits are compared: the sign bit is added and the low bits
    // 0x123 must survive.
    EXPECT_EQ(payload | (std::uint64_t(1) << 63), (bitsOf<double, std::uint64_t>(got)));
    // The other direction, in single precision: this NaN starts with its sign set, and 0xffc00042
    // has to become 0x7fc00042.
    const std::uint32_t floatPayload = 0xffc00042u;
    float floatNan;
    std::memcpy(&floatNan, &floatPayload, sizeof floatNan);
    RefT<Expr> floatNode = newExprNeg(at(1), TestSupport::makeScalarLeaf(Scalar(floatNan)), sink.errors);
    const float floatGot = std::get<float>(TestSupport::solveScalar(*floatNode).value);
    EXPECT_EQ(floatPayload & 0x7fffffffu, (bitsOf<float, std::uint32_t>(floatGot)));
}

// Vectors and quaternions: every component, the real part of a quaternion
// too (no conjugation), as IEEE negations.
TEST(ModNeg, NegationOfVectorsAndQuaternions) {
    TestSupport::ScalarRandom random(0x4e7);
    for (unsigned id = TypeIdVec2F; id <= TypeIdQuat; ++id) {
        RefT<Expr> leaf = makeOperand(id);
        SimSink sink;
        RefT<Expr> node = newExprNeg(at(1), leaf, sink.errors);
        ASSERT_TRUE(node);
        // The operand already has the node's type, so the leaf itself is the argument, with no
        // cast in between.
        EXPECT_EQ(leaf.get(), node->getArg(0).get());
        const unsigned c = TestSupport::componentId(id);
        const std::vector<Scalar> edges = TestSupport::edgeValues(c);
        // The first edges.size() rounds use edge values, the last 300 random ones. Component i
        // takes the edge at round + 3 * i, wrapped around, so each component meets each edge value
        // while its neighbours usually hold different ones; a swapped component would then show.
        for (std::size_t round = 0; round < edges.size() + 300; ++round) {
            std::vector<Scalar> v;
            for (unsigned i = 0; i < TestSupport::numComponents(id); ++i)
                v.push_back(round < edges.size() ? edges[(round + i * 3) % edges.size()] : random.next(c));
            TestSupport::setLeaf(*leaf, v);
            const std::vector<Scalar> got = TestSupport::solveComponents(*node);
            for (std::size_t i = 0; i < v.size(); ++i)
                ASSERT_TRUE(TestSupport::sameScalar(TestSupport::refNeg(v[i]), got[i]))
                    << Ko::getText(TypeId(id)) << " component " << i << ": " << toText(v[i]);
        }
    }
}

TEST(ModNeg, NegationAnswersFromItsCache) {
    // The concrete leaf type is kept here because its numSolves tells whether the node asked its
    // operand or answered from its cache.
    RefT<TestSupport::LeafT<TypeIdInt32>> leaf(new TestSupport::LeafT<TypeIdInt32>(5));
    SimSink sink;
    RefT<ExprT<TypePrimT<TypeIdInt32>>> node(newExprNeg(at(2), RefT<Expr>(leaf), sink.errors));
    ASSERT_TRUE(node);
    EXPECT_EQ(-5, node->solve(Step()));
    Expr::Context context;
    // Both solve overloads share one cache: the value computed through Step answers the call with
    // a context, and the count stays at 1.
    EXPECT_EQ(-5, node->solve(context));
    EXPECT_EQ(1u, leaf->numSolves);
    // set() marks the node, so the next solve goes to the leaf once more and the count becomes 2.
    leaf->set(-7);
    EXPECT_EQ(7, node->solve(context));
    EXPECT_EQ(2u, leaf->numSolves);
    // A copy is a new node of the class over a copy of the operand.
    RefT<Expr> copy = node->newInstance(Expr::Map());
    EXPECT_EQ(TestSupport::className(*node), TestSupport::className(*copy));
    EXPECT_EQ(2u, copy->getSrcRef().line);
    EXPECT_EQ(1u, copy->getNumArgs());
    EXPECT_FALSE(copy->getArg(1));
    // With an empty map the operand is copied as well, not shared. The copy solves to 7, so the
    // new leaf carries the current -7 and not the initial 5.
    EXPECT_NE(leaf.get(), copy->getArg(0).get());
    EXPECT_EQ(7, RefT<ExprT<TypePrimT<TypeIdInt32>>>(copy)->solve(Step()));
}

} // namespace
} // namespace Ko::Tesu::Sim
