// Multiplication and division: their type rules over every pair of operand
// types, their values against the reference, integer division by zero,
// scaling, and the quaternion and matrix products bit for bit.
#include <koTesuSim/operators/ExprDiv.h>
#include <koTesuSim/operators/ExprMul.h>
#include <koUtil/ErrorManager.h>

#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// Serves both as a label in failure messages and as the expected refusal text in compositeRows.
std::string idText(unsigned id) { return Ko::getText(TypeId(id)); }

// The number kinds of the composite rows: the small scalars are computed
// with a single-precision vector in single precision, the large ones
// (int64, uint64, double) always in double.
const std::vector<unsigned> small = {0, 1, 2, 3, 4, 5, 6, 9}, large = {7, 8, 10},
                            scalar = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// One row stands for each pair of an id in `left` with an id in `right`. The operands are cast to
// a and b, and the node gives r. With {{14}, large, 15, 15, 10}, a Vec3F and an int64 are cast to
// Vec3 and Double and give a Vec3.
struct CompositeRow {
    std::vector<unsigned> left, right;
    unsigned r, a, b; //!< the node's types
};

// A number and a vector or quaternion on either side: the rows that the
// tables of multiplication and division both list.
const std::vector<CompositeRow> scaleRows = {
    {small, {12}, 12, 9, 12},      {small, {13}, 13, 10, 13},     {small, {14}, 14, 9, 14},
    {small, {15}, 15, 10, 15},     {small, {16}, 16, 9, 16},      {small, {17}, 17, 10, 17},
    {small, {18}, 18, 9, 18},      {small, {19}, 19, 10, 19},     {large, {12, 13}, 13, 10, 13},
    {large, {14, 15}, 15, 10, 15}, {large, {16, 17}, 17, 10, 17}, {large, {18, 19}, 19, 10, 19},
    {{12}, small, 12, 12, 9},      {{12}, large, 13, 13, 10},     {{13}, scalar, 13, 13, 10},
    {{14}, small, 14, 14, 9},      {{14}, large, 15, 15, 10},     {{15}, scalar, 15, 15, 10},
    {{16}, small, 16, 16, 9},      {{16}, large, 17, 17, 10},     {{17}, scalar, 17, 17, 10},
    {{18}, small, 18, 18, 9},      {{18}, large, 19, 19, 10},     {{19}, scalar, 19, 19, 10},
};

// The rows of multiplication alone: quaternions, matrices and 4-vectors.
const std::vector<CompositeRow> productRows = {
    {{18}, {18}, 18, 18, 18}, {{18}, {19}, 19, 19, 19}, {{19}, {18}, 19, 19, 19}, {{19}, {19}, 19, 19, 19},
    {{20}, {16}, 16, 20, 16}, {{20}, {17}, 17, 21, 17}, {{20}, {20}, 20, 20, 20}, {{20}, {21}, 21, 21, 21},
    {{21}, {16}, 17, 21, 17}, {{21}, {17}, 17, 21, 17}, {{21}, {20}, 21, 21, 21}, {{21}, {21}, 21, 21, 21},
};

bool contains(const std::vector<unsigned>& set, unsigned id) {
    for (unsigned x : set)
        if (x == id) return true;
    return false;
}

// Gives the first row that covers the pair, or null for a pair that the operator refuses. No pair
// is covered twice: scaleRows always has a number on one side and productRows never does, so the
// order of the tables does not matter. The result points into the table, which must outlive its
// use; the tables here are constants of the namespace.
const CompositeRow* findRow(const std::vector<const std::vector<CompositeRow>*>& tables, unsigned l, unsigned r) {
    for (const auto* table : tables)
        for (const CompositeRow& row : *table)
            if (contains(row.left, l) && contains(row.right, r)) return &row;
    return nullptr;
}

// Relies on the ids of the vectors, quaternions and matrices being contiguous, 12 to 21.
bool isShape(unsigned id) { return id >= TypeIdVec2F && id <= TypeIdMat4x4; }

// The common type of two numbers, refused naming the left type beyond
// Double, else the right one.
TypeRuleRow numberRow(unsigned l, unsigned r) {
    // The left operand is tested first, so when neither is a number the text names the left one.
    if (l > TypeIdDouble) return refusedRow({l, r}, operandTypeText(l));
    if (r > TypeIdDouble) return refusedRow({l, r}, operandTypeText(r));
    // The larger id decides the type, and both operands are cast to it. Int8 with UInt8 gives
    // UInt32 (6). UInt64 with Float gives Float (9), unlike the scaling rows, where a 64-bit
    // integer forces double precision.
    const unsigned node = TestSupport::refNodeType(std::max(l, r));
    return acceptedRow({l, r}, node, {node, node});
}

// The rows of "*" and "/" over every pair of ids 0 to 34: with a vector,
// quaternion or matrix on either side the composite rows, every other pair
// naming the right operand's type id; else the rows of two numbers.
std::vector<TypeRuleRow> compositeRows(const std::vector<const std::vector<CompositeRow>*>& tables) {
    std::vector<TypeRuleRow> rows;
    for (unsigned l = 0; l < 35; ++l)
        for (unsigned r = 0; r < 35; ++r) {
            // Pairs without a shape go to numberRow, which also refuses the ids that are neither
            // number nor shape.
            if (!isShape(l) && !isShape(r)) {
                rows.push_back(numberRow(l, r));
            } else if (const CompositeRow* row = findRow(tables, l, r)) {
                rows.push_back(acceptedRow({l, r}, row->r, {row->a, row->b}));
            } else {
                // The text names the right type even where the left one is at fault. A matrix
                // times a number ends up here too, since no table lists it.
                rows.push_back(refusedRow({l, r}, idText(r)));
            }
        }
    return rows;
}

TEST(MulDiv, TypeRules) {
    TestSupport::runTypeRules(
        "newExprMul",
        [](const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
            return newExprMul(s, e.at(0), e.at(1), m);
        },
        compositeRows({&scaleRows, &productRows}));
    // Division gets scaleRows alone, so quaternion by quaternion and whatever has a matrix in it
    // are expected to be refused, although multiplication accepts some of those pairs.
    TestSupport::runTypeRules(
        "newExprDiv",
        [](const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
            return newExprDiv(s, e.at(0), e.at(1), m);
        },
        compositeRows({&scaleRows}));
}

// The rows that the Parts name, with the exact classes, and the texts of
// their refusals.
TEST(MulDiv, Classes) {
    // Spells a class name as className gives it, with the ids in the order result, left, right and
    // a space between the closing brackets. A change in either the order or the spacing fails all
    // cases at once.
    const auto name = [](const char* op, unsigned r, unsigned a, unsigned b) {
        const std::string t = "Ko::Tesu::Sim::TypePrimT<";
        return std::string("Ko::Tesu::Sim::") + op + "<" + t + std::to_string(r) + "u>, " + t + std::to_string(a) +
               "u>, " + t + std::to_string(b) + "u> >";
    };
    struct Case {
        bool mul;
        unsigned left, right;
        std::string want;
    } cases[] = {
        {false, TypeIdInt32, TypeIdVec2F, name("ExprDivT", 12, 9, 12)},
        {false, TypeIdDouble, TypeIdVec2F, name("ExprDivT", 13, 10, 13)},
        {false, TypeIdInt64, TypeIdQuatF, name("ExprDivT", 19, 10, 19)},
        {false, TypeIdVec3F, TypeIdInt32, name("ExprDivT", 14, 14, 9)},
        {false, TypeIdVec3F, TypeIdDouble, name("ExprDivT", 15, 15, 10)},
        {false, TypeIdVec3, TypeIdFloat, name("ExprDivT", 15, 15, 10)},
        {false, TypeIdInt8, TypeIdUInt8, name("ExprDivT", 6, 6, 6)},
        {true, TypeIdMat4x4F, TypeIdVec4, name("ExprMulT", 17, 21, 17)},
        {true, TypeIdMat4x4, TypeIdVec4, name("ExprMulT", 17, 21, 17)},
        {true, TypeIdMat4x4F, TypeIdVec4F, name("ExprMulT", 16, 20, 16)},
        {true, TypeIdInt32, TypeIdVec3F, name("ExprMulT", 14, 9, 14)},
        {true, TypeIdDouble, TypeIdVec3F, name("ExprMulT", 15, 10, 15)},
        {true, TypeIdVec3F, TypeIdInt64, name("ExprMulT", 15, 15, 10)},
        {true, TypeIdQuatF, TypeIdQuat, name("ExprMulT", 19, 19, 19)},
        {true, TypeIdMat4x4F, TypeIdMat4x4F, name("ExprMulT", 20, 20, 20)},
        {true, TypeIdUInt64, TypeIdFloat, name("ExprMulT", 9, 9, 9)},
    };
    // The cases show where precision is chosen. Int32 / Vec2F stays single (12, 9, 12), while
    // Double / Vec2F and Int64 / QuatF widen the shape as well as the number. Vec3 / Float widens
    // only the number (15, 15, 10).
    for (const Case& c : cases) {
        SimSink sink;
        RefT<Expr> a = makeOperand(c.left), b = makeOperand(c.right);
        // Picking the builder by a conditional works because both functions have the same
        // signature; a differing parameter list or an overload would no longer compile here.
        RefT<Expr> node = (c.mul ? newExprMul : newExprDiv)(at(1), a, b, sink.errors);
        ASSERT_TRUE(node) << c.want;
        EXPECT_EQ(c.want, TestSupport::className(*node));
    }
}

// Every pair of scalar types, over the edge values of both and random ones.
TEST(MulDiv, ScalarValuesAgreeWithTheReference) {
    // All 11 * 11 ordered pairs are run, since division is not commutative and the cast may fall
    // on either side.
    for (unsigned a = 0; a <= TypeIdDouble; ++a)
        for (unsigned b = 0; b <= TypeIdDouble; ++b) {
            TestSupport::checkScalarOperator(RefOp::Mul, &newExprMul, a, b, 200);
            TestSupport::checkScalarOperator(RefOp::Div, &newExprDiv, a, b, 200);
        }
}

// The values that the Parts single out, with literal results.
TEST(MulDiv, FixedPoints) {
    // long double keeps the limits exact up to two63 - 1, which a 53-bit double would round to
    // two63.
    const long double two31 = std::ldexp(1.0L, 31), two32 = std::ldexp(1.0L, 32), two63 = std::ldexp(1.0L, 63);
    const long double inf = std::numeric_limits<long double>::infinity();
    struct Case {
        bool mul;
        unsigned type;
        long double a, b, want;
    } cases[] = {
        {true, TypeIdInt32, two31 - 1, 2, -2},
        {true, TypeIdUInt32, two32 - 1, 2, two32 - 2},
        {true, TypeIdInt64, two63 - 1, 2, -2},
        {true, TypeIdInt32, -two31, -1, -two31},
        {false, TypeIdInt32, 7, 2, 3},
        {false, TypeIdInt32, -7, 2, -3},
        {false, TypeIdInt32, 7, -2, -3},
        {false, TypeIdInt32, -7, -2, 3},
        {false, TypeIdInt32, -two31, -1, -two31},
        {false, TypeIdInt64, -two63, -1, -two63},
        {false, TypeIdUInt32, two32 - 1, 2, two31 - 1},
        {false, TypeIdFloat, 1, 0, inf},
        {false, TypeIdFloat, -1, 0, -inf},
        {false, TypeIdFloat, 1, -0.0L, -inf},
        {false, TypeIdDouble, 1, 0, inf},
    };
    // Integer products wrap: (two31 - 1) * 2 is two32 - 2, which reads as -2 in Int32. Quotients
    // are cut towards zero, so -7 / 2 is -3 and not -4. -two31 / -1 must wrap to -two31, although
    // C++ leaves the plain division undefined. (two32 - 1) / 2 proves unsigned arithmetic, as a
    // signed -1 / 2 would be 0. Division by a float zero gives an infinity whose sign also counts
    // the sign of the zero.
    for (const Case& c : cases) {
        const Scalar a = makeScalar(c.type, c.a), b = makeScalar(c.type, c.b), want = makeScalar(c.type, c.want);
        SimSink sink;
        RefT<Expr> node = (c.mul ? newExprMul : newExprDiv)(at(1), TestSupport::makeScalarLeaf(a),
                                                            TestSupport::makeScalarLeaf(b), sink.errors);
        ASSERT_TRUE(node);
        const Scalar got = TestSupport::solveScalar(*node);
        EXPECT_TRUE(TestSupport::sameScalar(want, got))
            << toText(a) << (c.mul ? " * " : " / ") << toText(b) << ": " << toText(got);
    }
    // 0 / 0 is NaN, without a report.
    SimSink sink;
    RefT<Expr> nan = newExprDiv(at(1), TestSupport::makeScalarLeaf(makeScalar(TypeIdFloat, 0)),
                                TestSupport::makeScalarLeaf(makeScalar(TypeIdFloat, 0)), sink.errors);
    // NaN equals nothing, itself included, so this result is checked with isnan apart from the
    // table.
    EXPECT_TRUE(std::isnan(std::get<float>(TestSupport::solveScalar(*nan).value)));
    EXPECT_TRUE(sink.reported.empty());
}

// An integer division by zero throws at the node, which keeps its mark and
// its previous value; once the divisor changes, the quotient comes.
TEST(MulDiv, IntegerDivisionByZero) {
    for (unsigned type : {TypeIdInt32, TypeIdUInt32, TypeIdInt64, TypeIdUInt64}) {
        SCOPED_TRACE(idText(type));
        // 42 / 5 = 8 is cached first, so that there is a previous value for the failing solves to
        // keep.
        RefT<Expr> a = TestSupport::makeScalarLeaf(makeScalar(type, 42)),
                   b = TestSupport::makeScalarLeaf(makeScalar(type, 5));
        SimSink sink;
        RefT<Expr> node = newExprDiv(at(6), a, b, sink.errors);
        ASSERT_TRUE(node);
        EXPECT_TRUE(TestSupport::sameScalar(makeScalar(type, 8), TestSupport::solveScalar(*node)));
        TestSupport::setLeaf(*b, makeScalar(type, 0));
        Expr::Context context;
        // Solves once without a context and once with one. The second pass also shows that the
        // first failure stayed marked: the node throws again instead of answering with the old 8.
        // The cast gives the braced list a single element type, which nullptr beside &context
        // would not.
        for (Expr::Context* through : {static_cast<Expr::Context*>(nullptr), &context}) {
            try {
                TestSupport::solveScalar(*node, through);
                ADD_FAILURE() << "no error";
            } catch (const Sim::Error& e) {
                EXPECT_EQ("Division by zero!", e.text);
                EXPECT_EQ(6u, e.srcRef.line);
            }
            EXPECT_TRUE(node->isModified());
            EXPECT_TRUE(TestSupport::sameScalar(makeScalar(type, 8), TestSupport::cachedScalar(*node)));
        }
        // The failure travels as an exception; the error manager given when the node was built
        // hears nothing of it.
        EXPECT_TRUE(sink.reported.empty());
        // Pins the whole constant: a bracketed name followed by the message. The thrown error's
        // text, checked above, holds the message without the bracketed part.
        EXPECT_EQ("[Ko::Tesu::Sim::ErrorDivByZero]Division by zero!", std::string(_ErrorDivByZero));
        // 42 / 4 = 10 differs from the kept 8, so this value can only come from a new division.
        TestSupport::setLeaf(*b, makeScalar(type, 4));
        EXPECT_TRUE(TestSupport::sameScalar(makeScalar(type, 10), TestSupport::solveScalar(*node)));
        EXPECT_FALSE(node->isModified());
    }
}

// A number scaling a vector or quaternion on either side, and dividing or
// divided by one, in every precision that the rows choose.
TEST(MulDiv, ScalingOnBothSides) {
    // The shapes stop at TypeIdQuat because matrices have no scaling rows. Each pair is run in
    // both orders: v / s divides each component by the number, while s / v divides the number by
    // each component.
    for (unsigned s = 0; s <= TypeIdDouble; ++s)
        for (unsigned v = TypeIdVec2F; v <= TypeIdQuat; ++v) {
            TestSupport::checkComponentwise(RefOp::Mul, &newExprMul, s, v, 50);
            TestSupport::checkComponentwise(RefOp::Mul, &newExprMul, v, s, 50);
            TestSupport::checkComponentwise(RefOp::Div, &newExprDiv, s, v, 50);
            TestSupport::checkComponentwise(RefOp::Div, &newExprDiv, v, s, 50);
        }
}

// 5 / 3 and 5 · (1 / 3) differ in both precisions: the nodes divide.
TEST(MulDiv, EachComponentIsDividedNotMultipliedByAReciprocal) {
    for (unsigned v : {TypeIdVec3F, TypeIdVec3, TypeIdQuatF, TypeIdQuat}) {
        const unsigned c = TestSupport::componentId(v);
        RefT<Expr> vec = makeOperand(v);
        // Components and divisor are made in the shape's own component type, so no cast changes
        // the precision and the literal quotients below apply directly.
        TestSupport::setLeaf(*vec, std::vector<Scalar>(TestSupport::numComponents(v), makeScalar(c, 5)));
        SimSink sink;
        RefT<Expr> node = newExprDiv(at(1), vec, TestSupport::makeScalarLeaf(makeScalar(c, 3)), sink.errors);
        ASSERT_TRUE(node);
        const Scalar quotient = c == TypeIdFloat ? Scalar(5.0f / 3.0f) : Scalar(5.0 / 3.0);
        const Scalar scaled = c == TypeIdFloat ? Scalar(5.0f * (1.0f / 3.0f)) : Scalar(5.0 * (1.0 / 3.0));
        // Guards the test itself: if both ways of computing gave the same bits, the loop below
        // could not tell a division from a multiplication by the reciprocal.
        ASSERT_FALSE(TestSupport::sameScalar(quotient, scaled));
        for (const Scalar& got : TestSupport::solveComponents(*node))
            EXPECT_TRUE(TestSupport::sameScalar(quotient, got)) << idText(v) << ": " << toText(got);
    }
}

// 1 / q gives the reciprocal of each component, not the inverse
// quaternion; a quaternion times 0 is 0 in all four components.
TEST(MulDiv, QuaternionsAreFourComponents) {
    RefT<Expr> q = makeOperand(TypeIdQuatF);
    // Powers of two have exact reciprocals, so the results can be written as literals: 1 / -8 is
    // -0.125. An inverse quaternion would instead divide by the squared norm, 84.25, and flip the
    // signs of the last three components.
    TestSupport::setLeaf(*q, {Scalar(2.0f), Scalar(4.0f), Scalar(-8.0f), Scalar(0.5f)});
    SimSink sink;
    RefT<Expr> node = newExprDiv(at(1), TestSupport::makeScalarLeaf(makeScalar(TypeIdInt32, 1)), q, sink.errors);
    ASSERT_TRUE(node);
    const std::vector<Scalar> want = {Scalar(0.5f), Scalar(0.25f), Scalar(-0.125f), Scalar(2.0f)};
    const std::vector<Scalar> got = TestSupport::solveComponents(*node);
    for (unsigned i = 0; i < 4; ++i) EXPECT_TRUE(TestSupport::sameScalar(want[i], got[i])) << i;
    // -8 * 0 is -0, so the values are compared with ==, which holds both zeros equal, and not with
    // sameScalar.
    RefT<Expr> zero = newExprMul(at(1), q, TestSupport::makeScalarLeaf(makeScalar(TypeIdInt32, 0)), sink.errors);
    // Zeros, with the sign of each component's product.
    for (const Scalar& c : TestSupport::solveComponents(*zero)) EXPECT_EQ(0.0f, std::get<float>(c.value));
}

using Product = std::function<std::vector<Scalar>(const std::vector<Scalar>&, const std::vector<Scalar>&)>;

// The node of `left` times `right` against the reference product of the
// operands' components converted to the node's precision, over random
// components of every bit pattern and magnitude.
void checkProduct(unsigned left, unsigned right, const Product& reference) {
    SCOPED_TRACE(idText(left) + " * " + idText(right));
    RefT<Expr> a = makeOperand(left), b = makeOperand(right);
    SimSink sink;
    RefT<Expr> node = newExprMul(at(1), a, b, sink.errors);
    ASSERT_TRUE(node);
    // The precision comes from the node that was built, not from the operands: QuatF * Quat is a
    // Quat, so its reference is computed in double.
    const unsigned c = TestSupport::componentId(node->getType()->getId());
    // Ids stay below 64, so left * 64 + right gives each pair its own seed, and a failure can be
    // repeated.
    TestSupport::ScalarRandom random(0x9a3 + left * 64 + right);
    const auto randomComponents = [&](unsigned type) {
        std::vector<Scalar> components;
        for (unsigned i = 0; i < TestSupport::numComponents(type); ++i)
            components.push_back(random.next(TestSupport::componentId(type)));
        return components;
    };
    // The operands are converted before the reference multiplies, as the node's casts do.
    // Multiplying in single precision and widening afterwards would round differently and fail the
    // comparison by bits.
    const auto converted = [c](const std::vector<Scalar>& components) {
        std::vector<Scalar> out;
        for (const Scalar& x : components) out.push_back(TestSupport::refCast(x, c));
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        // Both operands draw from one random sequence. The declaration fixes that x is drawn
        // before y; as two arguments of one call their order would be unspecified, and the values
        // could differ between compilers.
        const std::vector<Scalar> x = randomComponents(left), y = randomComponents(right);
        TestSupport::setLeaf(*a, x);
        TestSupport::setLeaf(*b, y);
        const std::vector<Scalar> want = reference(converted(x), converted(y));
        const std::vector<Scalar> got = TestSupport::solveComponents(*node);
        // Has to hold before the loop, which indexes got by the size of want.
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_TRUE(TestSupport::sameScalar(want[i], got[i]))
                << "component " << i << ": " << toText(got[i]) << ", not " << toText(want[i]);
    }
}

TEST(MulDiv, ProductsBitForBit) {
    // These loops cover the twelve pairs of productRows: four of quaternions, four of a matrix
    // with a 4-vector and four of two matrices. A failed assertion leaves checkProduct but not
    // this test, so the remaining pairs still run.
    for (unsigned a : {TypeIdQuatF, TypeIdQuat})
        for (unsigned b : {TypeIdQuatF, TypeIdQuat}) checkProduct(a, b, &TestSupport::refHamilton);
    for (unsigned m : {TypeIdMat4x4F, TypeIdMat4x4}) {
        for (unsigned v : {TypeIdVec4F, TypeIdVec4}) checkProduct(m, v, &TestSupport::refMatVec);
        for (unsigned n : {TypeIdMat4x4F, TypeIdMat4x4}) checkProduct(m, n, &TestSupport::refMatMul);
    }
}

// Turns literals into scalars of the shape's component type, so that one list serves both
// precisions. The values used are exact in either.
std::vector<Scalar> components(unsigned type, const std::vector<long double>& values) {
    std::vector<Scalar> out;
    for (long double v : values) out.push_back(makeScalar(TestSupport::componentId(type), v));
    return out;
}

// The sixteen components run row by row, with x, y and z at the ends of the first three rows. The
// example with (0, 0, 0, 1) fixes this order: it wants (1, 2, 3, 1), whereas a reading by columns
// would give (0, 0, 0, 1).
std::vector<long double> translation(long double x, long double y, long double z) {
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

// The Part's examples of the Hamilton product and the matrix products, in
// both precisions.
TEST(MulDiv, ProductExamples) {
    struct Case {
        unsigned left;
        std::vector<long double> a;
        unsigned right;
        std::vector<long double> b, want;
    };
    // The value 0 picks the single-precision ids and 1 the double-precision ones. This needs each
    // double type to follow its single one directly, as QuatF 18 and Quat 19 do.
    for (unsigned single : {0u, 1u}) {
        const unsigned q = TypeIdQuatF + single, m = TypeIdMat4x4F + single, v = TypeIdVec4F + single;
        // The real part comes first, so {1, 0, 0, 0} is the identity and is tried on both sides.
        // The first two rows, i * j = k and j * i = -k, would catch swapped operands.
        const Case cases[] = {
            {q, {0, 1, 0, 0}, q, {0, 0, 1, 0}, {0, 0, 0, 1}},
            {q, {0, 0, 1, 0}, q, {0, 1, 0, 0}, {0, 0, 0, -1}},
            {q, {1, 0, 0, 0}, q, {0.5L, -2, 3, 4}, {0.5L, -2, 3, 4}},
            {q, {0.5L, -2, 3, 4}, q, {1, 0, 0, 0}, {0.5L, -2, 3, 4}},
            {m, translation(1, 2, 3), m, translation(4, 5, 6), translation(5, 7, 9)},
            {m, translation(1, 2, 3), v, {0, 0, 0, 1}, {1, 2, 3, 1}},
        };
        for (const Case& c : cases) {
            RefT<Expr> a = makeOperand(c.left), b = makeOperand(c.right);
            TestSupport::setLeaf(*a, components(c.left, c.a));
            TestSupport::setLeaf(*b, components(c.right, c.b));
            SimSink sink;
            RefT<Expr> node = newExprMul(at(1), a, b, sink.errors);
            ASSERT_TRUE(node);
            const std::vector<Scalar> got = TestSupport::solveComponents(*node);
            // Built after the node because the node's type decides the precision of the wanted
            // components.
            const std::vector<Scalar> want = components(node->getType()->getId(), c.want);
            ASSERT_EQ(want.size(), got.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                EXPECT_TRUE(TestSupport::sameScalar(want[i], got[i]))
                    << idText(c.left) << " * " << idText(c.right) << ", component " << i << ": " << toText(got[i]);
        }
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
