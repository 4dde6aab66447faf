/*
 * Tests the expression nodes that convert a value from one type to another: scalars, vectors,
 * quaternions, matrices, and node references to Bool or to a plain node. castTo builds the node
 * under test over a leaf operand; the tests then set the leaf, solve the cast and compare the
 * result with refCast or with literals. Setting the leaf marks the casts above it, and a marked
 * cast solves its operand again, whereas an unmarked one answers from its cache. The ExprCastNode
 * fixture checks that protocol on a single Int32 to Double cast, together with copying, failure
 * and lifetime.
 */
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/cast/ExprCast.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/kinematics/Body.h>
#include <koUtil/ErrorManager.h>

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

using TestSupport::at;
using TestSupport::edgeValues;
using TestSupport::LeafT;
using TestSupport::makeScalar;
using TestSupport::refCast;
using TestSupport::Scalar;
using TestSupport::SimSink;

// Reads the type off a throwaway operand, so the numeric id need not be a compile-time constant as
// TypePrimT would demand.
RefT<Type> primType(unsigned id) { return TestSupport::makeOperand(id)->getType(); }

// The cast node of the builders from the operand to type `to`.
RefT<Expr> castTo(unsigned to, const RefT<Expr>& operand) {
    SimSink sink;
    RefT<Expr> node = Ko::cast(at(1), primType(to), operand, sink.errors);
    EXPECT_TRUE(sink.reported.empty());
    return node;
}

// Powers of two are exact in a long double, but two64 - 1 and two63 + 1025 need 64 significant
// bits; with a 53-bit long double they would round before a test even starts.
const long double two31 = std::ldexp(1.0L, 31), two32 = std::ldexp(1.0L, 32), two63 = std::ldexp(1.0L, 63),
                  two64 = std::ldexp(1.0L, 64);
// NaN is unequal to itself, so results are compared with sameScalar and not with ==.
const long double nan = std::numeric_limits<long double>::quiet_NaN();
const long double inf = std::numeric_limits<long double>::infinity();

// Every conversion between two scalar types, over the edge values of the
// source type and seeded random ones, gives the reference conversion; the
// random values are solved through a context, the edge values with a step.
TEST(ExprCast, ScalarConversionsAgreeWithTheReference) {
    // The fixed seed makes a failing random value come back on the next run.
    TestSupport::ScalarRandom random(0x5eed);
    Expr::Context context;
    // The loops rely on the scalar type ids running without a gap from 0 to TypeIdDouble.
    for (unsigned from = 0; from <= TypeIdDouble; ++from) {
        RefT<Expr> leaf = TestSupport::makeOperand(from);
        // Indexed by target type id; the slot of the source type itself stays empty and is skipped
        // again when solving.
        std::vector<RefT<Expr>> casts(TypeIdDouble + 1);
        for (unsigned to = 0; to <= TypeIdDouble; ++to)
            if (to != from) casts[to] = castTo(to, leaf);
        std::vector<Scalar> values = edgeValues(from);
        // Taken before the random values are appended, so that an index below numEdges means an
        // edge value.
        const std::size_t numEdges = values.size();
        for (int i = 0; i < 3000; ++i) values.push_back(random.next(from));
        for (std::size_t i = 0; i < values.size(); ++i) {
            // One leaf feeds all the casts of this source type. Setting it must mark each of them,
            // or a cast would answer with the result of the previous value.
            TestSupport::setLeaf(*leaf, values[i]);
            for (unsigned to = 0; to <= TypeIdDouble; ++to) {
                if (to == from) continue;
                const Scalar got = TestSupport::solveScalar(*casts[to], i < numEdges ? nullptr : &context);
                const Scalar want = refCast(values[i], to);
                // A mismatch ends the test at once, since one wrong rule could otherwise fail for
                // thousands of random values.
                ASSERT_TRUE(TestSupport::sameScalar(want, got))
                    << toText(values[i]) << " to " << Ko::getText(TypeId(to)) << ": " << toText(got) << ", not "
                    << toText(want);
            }
        }
    }
}

// The values that the conversion rules single out, with literal results;
// the reference must give them too.
TEST(ExprCast, FixedPoints) {
    // Results for narrow targets wrap after truncation: 300.7 becomes 300, and 300 - 256 = 44;
    // 70000 - 65536 = 4464. Signed narrow targets act as if they went through Int32, where an
    // out-of-range value or NaN gives -2^31, whose low bits are 0: 2^31 + 5 to Int8 is 0. Unsigned
    // ones keep the low bits of a wider integer, so the same value to UInt8 is 5.
    struct Case {
        unsigned from;
        long double value;
        unsigned to;
        // Held as long double and turned into the target type by makeScalar. For 64-bit targets,
        // NaN and out-of-range input end at the value with just the top bit set: -2^63 for Int64
        // and 2^63 for UInt64, while -1 to UInt64 wraps to 2^64 - 1.
        long double want;
    } cases[] = {
        {TypeIdDouble, 300.7L, TypeIdInt8, 44},
        {TypeIdDouble, -1.9L, TypeIdInt8, -1},
        {TypeIdFloat, -1.5L, TypeIdUInt8, 255},
        {TypeIdDouble, 40000, TypeIdInt16, -25536},
        {TypeIdDouble, 70000, TypeIdUInt16, 4464},
        {TypeIdDouble, 3e9L, TypeIdInt32, -two31},
        {TypeIdDouble, 3e9L, TypeIdUInt32, 3e9L},
        {TypeIdDouble, 5e9L, TypeIdUInt32, 5e9L - two32},
        {TypeIdDouble, -1, TypeIdUInt32, two32 - 1},
        {TypeIdDouble, -2147483648.9L, TypeIdInt32, -two31},
        {TypeIdDouble, two31 + 5, TypeIdInt8, 0},
        {TypeIdDouble, two31 + 5, TypeIdUInt8, 5},
        {TypeIdDouble, two32 - 1, TypeIdInt16, 0},
        {TypeIdDouble, two32 - 1, TypeIdUInt16, 65535},
        {TypeIdDouble, nan, TypeIdInt8, 0},
        {TypeIdDouble, nan, TypeIdUInt8, 0},
        {TypeIdDouble, nan, TypeIdInt16, 0},
        {TypeIdDouble, nan, TypeIdUInt16, 0},
        {TypeIdDouble, nan, TypeIdUInt32, 0},
        {TypeIdDouble, nan, TypeIdInt32, -two31},
        {TypeIdDouble, 1e19L, TypeIdUInt32, 0},
        {TypeIdDouble, 1e19L, TypeIdInt32, -two31},
        {TypeIdDouble, 3.9L, TypeIdInt64, 3},
        {TypeIdDouble, -3.9L, TypeIdInt64, -3},
        {TypeIdFloat, -0.5L, TypeIdUInt64, 0},
        {TypeIdDouble, nan, TypeIdInt64, -two63},
        {TypeIdDouble, two63, TypeIdInt64, -two63},
        {TypeIdDouble, nan, TypeIdUInt64, two63},
        {TypeIdDouble, 1e19L, TypeIdUInt64, 1e19L},
        {TypeIdDouble, two64, TypeIdUInt64, two63},
        {TypeIdDouble, inf, TypeIdUInt64, two63},
        {TypeIdDouble, -1, TypeIdUInt64, two64 - 1},
        {TypeIdInt8, -1, TypeIdUInt64, two64 - 1},
        {TypeIdUInt8, 255, TypeIdInt64, 255},
        {TypeIdUInt64, two64 - 1, TypeIdInt64, -1},
        {TypeIdInt32, 16777217, TypeIdFloat, 16777216},
        {TypeIdUInt32, two32 - 1, TypeIdFloat, two32},
        {TypeIdUInt64, two63 + 1025, TypeIdDouble, two63},
        {TypeIdUInt64, two63 + std::ldexp(1.0L, 39) + 1, TypeIdFloat, two63},
        {TypeIdUInt64, two64 - 1, TypeIdDouble, two64},
        {TypeIdUInt64, two64 - 1, TypeIdFloat, two64},
        {TypeIdDouble, 1e39L, TypeIdFloat, inf},
        {TypeIdFloat, nan, TypeIdDouble, nan},
        {TypeIdBool, 1, TypeIdDouble, 1},
        {TypeIdBool, 0, TypeIdInt64, 0},
        {TypeIdBool, 1, TypeIdInt32, 1},
        {TypeIdBool, 0, TypeIdUInt8, 0},
        {TypeIdInt64, two32, TypeIdBool, 1},
        {TypeIdFloat, -0.0L, TypeIdBool, 0},
        {TypeIdDouble, nan, TypeIdBool, 1},
        {TypeIdDouble, 1e-300L, TypeIdBool, 1},
        {TypeIdUInt8, 200, TypeIdInt8, -56},
        {TypeIdInt32, -1, TypeIdUInt8, 255},
        {TypeIdInt32, 256, TypeIdUInt8, 0},
        {TypeIdInt8, -1, TypeIdUInt16, 65535},
        {TypeIdUInt16, 65535, TypeIdInt32, 65535},
        {TypeIdUInt32, two32 - 1, TypeIdInt32, -1},
        {TypeIdInt64, -1, TypeIdUInt32, two32 - 1},
    };
    // Rounding cases sit at midpoints. 16777217 is 2^24 + 1, halfway between two floats, and goes
    // to the even one, 16777216. Doubles near 2^63 are 2048 apart, so 2^63 + 1025 is just above a
    // midpoint, yet 2^63 is wanted: this is what halving first gives, as the lowest bit is
    // dropped, 2^62 + 512 is an exact tie, and the tie goes to 2^62, doubled again afterwards.
    for (const Case& c : cases) {
        const Scalar value = makeScalar(c.from, c.value), want = makeScalar(c.to, c.want);
        // A new leaf and cast for each row, so no cached value can carry over from the row before.
        RefT<Expr> node = castTo(c.to, TestSupport::makeScalarLeaf(value));
        const Scalar got = TestSupport::solveScalar(*node);
        EXPECT_TRUE(TestSupport::sameScalar(want, got)) << toText(value) << ": " << toText(got);
        // The random tests are worth no more than refCast, so it is held to the same literals; an
        // error shared by node and reference would not show when the two are compared with each
        // other.
        EXPECT_TRUE(TestSupport::sameScalar(want, refCast(value, c.to))) << "reference, " << toText(value);
    }
}

// Each vector, quaternion and matrix type converts to its other precision
// component by component, in storage order, over edge and random values.
TEST(ExprCast, PrecisionCastsConvertEachComponent) {
    TestSupport::ScalarRandom random(0xc0de);
    for (unsigned from = TypeIdVec2F; from <= TypeIdMat4x4; ++from) {
        // The two precisions of a type must have neighbouring ids, the lower one even. Otherwise
        // this step to the neighbour would pair different shapes or leave the range.
        const unsigned to = from % 2 == 0 ? from + 1 : from - 1;
        const unsigned componentId = TestSupport::componentId(from);
        const std::vector<Scalar> edges = edgeValues(componentId);
        RefT<Expr> leaf = TestSupport::makeOperand(from);
        RefT<Expr> node = castTo(to, leaf);
        // The class is checked by name as well, because a wrong cast class could still yield the
        // right numbers.
        EXPECT_EQ(TestSupport::castClassName(from, to), TestSupport::className(*node));
        const unsigned n = TestSupport::numComponents(from);
        // Every edge value passes through every component position; then
        // random components.
        for (std::size_t round = 0; round < edges.size() + 1000; ++round) {
            // In the edge rounds, position i starts 7 * i places further along the list and wraps
            // round. With 20 edge values, round 15 gives component 0 the value 15 and component 1
            // the value (15 + 7) % 20 = 2. As round runs through the whole list, so does each
            // position, while neighbours usually hold different values.
            std::vector<Scalar> components;
            for (unsigned i = 0; i < n; ++i)
                components.push_back(round < edges.size() ? edges[(round + i * 7) % edges.size()]
                                                          : random.next(componentId));
            TestSupport::setLeaf(*leaf, components);
            const std::vector<Scalar> got = TestSupport::solveComponents(*node);
            // Must hold before got is indexed up to n.
            ASSERT_EQ(n, got.size());
            for (unsigned i = 0; i < n; ++i)
                ASSERT_TRUE(TestSupport::sameScalar(refCast(components[i], TestSupport::componentId(to)), got[i]))
                    << Ko::getText(TypeId(from)) << " component " << i << ": " << toText(components[i]);
        }
    }
}

// Builds component lists in double precision, as a double-precision leaf takes them.
std::vector<Scalar> doubles(const std::vector<long double>& values) {
    std::vector<Scalar> out;
    for (long double v : values) out.push_back(makeScalar(TypeIdDouble, v));
    return out;
}

// The single-precision counterpart, used both to fill a float leaf and as expected results.
std::vector<Scalar> floats(const std::vector<long double>& values) {
    std::vector<Scalar> out;
    for (long double v : values) out.push_back(makeScalar(TypeIdFloat, v));
    return out;
}

// Uses literal values that would expose a swapped, normalised or wrongly clamped component.
TEST(ExprCast, PrecisionCastsKeepOrderAndDoNotNormalise) {
    // A quaternion is stored w first and is not renormalised.
    RefT<Expr> quat = TestSupport::makeOperand(TypeIdQuat);
    // The squares add up to 30, so this is far from a unit quaternion and renormalising would
    // change all four numbers.
    TestSupport::setLeaf(*quat, doubles({1, 2, 3, 4}));
    std::vector<Scalar> got = TestSupport::solveComponents(*castTo(TypeIdQuatF, quat));
    for (unsigned i = 0; i < 4; ++i) EXPECT_TRUE(TestSupport::sameScalar(floats({1, 2, 3, 4})[i], got[i])) << i;
    // A component beyond the float range overflows alone.
    RefT<Expr> vec = TestSupport::makeOperand(TypeIdVec3);
    // 1e300 lies beyond the largest float, about 3.4e38, and becomes infinity; its neighbours must
    // still convert as usual.
    TestSupport::setLeaf(*vec, doubles({0.1L, 1e300L, -2.5L}));
    got = TestSupport::solveComponents(*castTo(TypeIdVec3F, vec));
    const std::vector<Scalar> want = {Scalar(0.1f), Scalar(std::numeric_limits<float>::infinity()), Scalar(-2.5f)};
    for (unsigned i = 0; i < 3; ++i) EXPECT_TRUE(TestSupport::sameScalar(want[i], got[i])) << i;
    // Every element of a matrix that is no rotation keeps its row and column.
    std::vector<long double> elems;
    // Gives 16 different values from -3 to 15.75, multiples of a quarter that a float holds
    // exactly. Any swap of elements shows, and the comparison with == below is sound.
    for (int i = 0; i < 16; ++i) elems.push_back(i * 1.25L - 3);
    RefT<Expr> mat = TestSupport::makeOperand(TypeIdMat4x4F);
    TestSupport::setLeaf(*mat, floats(elems));
    RefT<Expr> matD = castTo(TypeIdMat4x4, mat);
    // Reads the matrix's own array instead of using solveComponents, so the storage order is
    // checked without that helper.
    const Matrix4x4T<double>& m = static_cast<ExprT<TypePrimT<TypeIdMat4x4>>&>(*matD).solve(Step());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(double(elems[i]), m.m[i]) << i;
}

// Bool of a node kind tells whether its node lives; Node of a concrete kind
// points at the same node.
TEST(ExprCast, NodeKinds) {
    // Covers the ids from TypeIdNode to TypeIdCtrl, which must be contiguous.
    for (unsigned kind = TypeIdNode; kind <= TypeIdCtrl; ++kind) {
        SCOPED_TRACE(Ko::getText(TypeId(kind)));
        // Held here for the whole round, so the node outlives the leaf's use of it.
        RefT<Node> node = TestSupport::makeNodeOfKind(kind);
        RefT<Expr> leaf = TestSupport::makeOperand(kind);
        RefT<Expr> alive = castTo(TypeIdBool, leaf);
        // A leaf of kind Node already has the target type, so it is read directly without a cast.
        RefT<Expr> asNode = kind == TypeIdNode ? leaf : castTo(TypeIdNode, leaf);
        // A fresh operand refers to no node, which reads as false and as null.
        EXPECT_FALSE(std::get<Bool>(TestSupport::solveScalar(*alive).value));
        EXPECT_EQ(nullptr, TestSupport::solveNode(*asNode));
        TestSupport::setNodeLeaf(*leaf, node.get());
        EXPECT_TRUE(std::get<Bool>(TestSupport::solveScalar(*alive).value));
        EXPECT_EQ(static_cast<Ko::Class*>(node.get()), TestSupport::solveNode(*asNode));
        // Going back to null checks that neither cast clings to the live node it found last.
        TestSupport::setNodeLeaf(*leaf, nullptr);
        EXPECT_FALSE(std::get<Bool>(TestSupport::solveScalar(*alive).value));
        EXPECT_EQ(nullptr, TestSupport::solveNode(*asNode));
    }
}

// Shows that a cast neither keeps a body alive nor hands out a dangling pointer to it after its
// death.
TEST(ExprCast, DestroyedBodyReadsAsNoNode) {
    RefT<Body> body = TestSupport::makeNode<Body>();
    PtrT<Body> watch(body);
    RefT<LeafT<TypeIdBody>> leaf(new LeafT<TypeIdBody>(PtrT<Body>(body)));
    RefT<Expr> asNode = castTo(TypeIdNode, RefT<Expr>(leaf));
    RefT<Expr> alive = castTo(TypeIdBool, RefT<Expr>(leaf));
    // Both casts are solved while the body lives, so what follows tests their cached state and not
    // a first solve.
    EXPECT_EQ(static_cast<Ko::Class*>(body.get()), TestSupport::solveNode(*asNode));
    EXPECT_TRUE(std::get<Bool>(TestSupport::solveScalar(*alive).value));
    const unsigned solves = leaf->numSolves;
    // The cast holds the body only weakly: it goes with the test's reference.
    TestSupport::destroyNode(body);
    EXPECT_FALSE(watch);
    // The body's death does not mark the cast. The null result must therefore come from the cached
    // reference having gone empty, which the unchanged solve count confirms.
    EXPECT_FALSE(asNode->isModified());
    EXPECT_EQ(nullptr, TestSupport::solveNode(*asNode));
    EXPECT_EQ(solves, leaf->numSolves);
    // The live test, when it is solved again, finds the body gone.
    leaf->mark();
    EXPECT_FALSE(std::get<Bool>(TestSupport::solveScalar(*alive).value));
}

// The frame of every cast class, shown on one: Int32 to Double.
class ExprCastNode : public ::testing::Test {
protected:
    // Must be declared before node, whose initialiser reads it; members are initialised in order
    // of declaration. Each test gets a new fixture, so the solve count starts at 0.
    RefT<LeafT<TypeIdInt32>> leaf{new LeafT<TypeIdInt32>(7)};
    RefT<ExprT<TypePrimT<TypeIdDouble>>> node{castTo(TypeIdDouble, RefT<Expr>(leaf))};
};

TEST_F(ExprCastNode, SolvesItsOperandOnlyAfterAChange) {
    // An empty node here means that the builder's result was not a Double expression.
    ASSERT_TRUE(node);
    EXPECT_EQ(1u, node->getNumArgs());
    EXPECT_EQ(leaf.getClass(), node->getArg(0).getClass());
    EXPECT_TRUE(node->isModified());
    // Solving through a context and with a step share one cache: three solves in both ways cost
    // one solve of the leaf.
    Expr::Context context;
    EXPECT_EQ(7.0, node->solve(context));
    EXPECT_EQ(7.0, node->solve(Step()));
    EXPECT_EQ(7.0, node->solve(context));
    EXPECT_EQ(1u, leaf->numSolves);
    leaf->set(-2);
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(-2.0, node->solve(Step()));
    EXPECT_EQ(2u, leaf->numSolves);
    // A copy is a new node of the same class over the operand's copy, with
    // the source reference of the original.
    RefT<ExprT<TypePrimT<TypeIdDouble>>> copy(node->newInstance(Expr::Map()));
    ASSERT_TRUE(copy);
    EXPECT_NE(node.getClass(), copy.getClass());
    EXPECT_EQ(TestSupport::className(*node), TestSupport::className(*copy));
    EXPECT_EQ(1u, copy->getSrcRef().line);
    auto* leafCopy = dynamic_cast<LeafT<TypeIdInt32>*>(copy->getArg(0).get());
    ASSERT_TRUE(leafCopy);
    EXPECT_NE(static_cast<Expr*>(leaf.get()), static_cast<Expr*>(leafCopy));
    EXPECT_TRUE(copy->isModified());
    EXPECT_EQ(-2.0, copy->solve(Step()));
    EXPECT_EQ(-2.0, copy->solve(Step()));
    // The copied leaf has its own count: the copy's first solve reaches it and the second is
    // answered from the cache.
    EXPECT_EQ(1u, leafCopy->numSolves);
}

TEST_F(ExprCastNode, PassesAChangeOnOncePerSolve) {
    RefT<TestSupport::Probe> reader(new TestSupport::Probe(node));
    // Clears the marks along the chain; a change is passed on only from an unmarked state.
    reader->solve(Step());
    // The first set marks the cast and its reader. The second finds them still marked and passes
    // nothing on, so the reader counts one mark but later reads the newest value, 2.
    leaf->set(1);
    leaf->set(2);
    EXPECT_EQ(1u, reader->numMarks);
    EXPECT_EQ(2.0, reader->solve(Step()));
    leaf->set(3);
    EXPECT_EQ(2u, reader->numMarks);
}

TEST_F(ExprCastNode, ThrowingOperandLeavesTheNodeMarkedWithItsOldValue) {
    RefT<LeafT<TypeIdDouble>> source(new LeafT<TypeIdDouble>(1.5));
    // The probe sits between source and cast so that it can be told to throw while the source
    // keeps working.
    RefT<TestSupport::Probe> probe(new TestSupport::Probe(RefT<ExprT<TypePrimT<TypeIdDouble>>>(source)));
    RefT<ExprT<TypePrimT<TypeIdInt32>>> toInt(castTo(TypeIdInt32, RefT<Expr>(probe)));
    EXPECT_EQ(1, toInt->solve(Step()));
    probe->fail = true;
    source->set(-8.5);
    EXPECT_THROW(toInt->solve(Step()), Error);
    // The mark may be cleared only after the operand has been solved. Were it cleared earlier, the
    // next solve would return the stale 1 as if it were current.
    EXPECT_TRUE(toInt->isModified());
    EXPECT_EQ(1, toInt->getCachedValue());
    probe->fail = false;
    // Conversion truncates towards zero: -8.5 gives -8, where rounding down would give -9.
    EXPECT_EQ(-8, toInt->solve(Step()));
    EXPECT_FALSE(toInt->isModified());
}

TEST_F(ExprCastNode, DestroyedNodeLeavesItsOperandWorking) {
    EXPECT_EQ(7.0, node->solve(Step()));
    ASSERT_EQ(1u, leaf->getDependents().size());
    node.reset();
    // The operand refers to its dependents weakly: the entry of the dead cast stays in the list,
    // but empty, until the next change sweeps it out.
    EXPECT_EQ(1u, leaf->getDependents().size());
    EXPECT_FALSE(leaf->getDependents()[0]);
    leaf->set(4);
    EXPECT_EQ(0u, leaf->getDependents().size());
    EXPECT_EQ(4, leaf->solve(Step()));
}

TEST_F(ExprCastNode, ReleasingTheLastReferenceDeletesTheOperand) {
    // A weak pointer, so watching does not keep the leaf alive.
    PtrT<Expr> watch(leaf);
    leaf.reset();
    // The cast now owns the last reference to the leaf, and dropping the cast must release both.
    EXPECT_TRUE(watch);
    node.reset();
    EXPECT_FALSE(watch);
}

TEST_F(ExprCastNode, CopyOverASubstituteOfAnotherTypeFailsWhenSolved) {
    SimSink sink;
    RefT<Expr> param = newExprParam(at(2), primType(TypeIdInt32), sink.errors);
    RefT<Expr> cast = castTo(TypeIdDouble, param);
    RefT<ExprT<TypePrimT<TypeIdDouble>>> copy(
        cast->newInstance(Expr::Map{{param, RefT<Expr>(new LeafT<TypeIdDouble>(1.0))}}));
    ASSERT_TRUE(copy);
    // The map replaces the Int32 parameter by a Double leaf, which does not fit the cast's operand
    // type. The copy is still made, but with an empty operand, and the failure is put off until it
    // is solved.
    EXPECT_FALSE(copy->getArg(0));
    try {
        copy->solve(Step());
        FAIL() << "solved without its operand";
    } catch (const Error& e) {
        EXPECT_EQ("Operand is missing!", e.text);
        EXPECT_EQ(1u, e.srcRef.line);
    }
    // A failed solve leaves the mark, so a further solve would not return a value that was never
    // computed.
    EXPECT_TRUE(copy->isModified());
}

} // namespace
} // namespace Ko::Tesu::Sim
