// The pose built-ins of every axis order and precision against a reference
// computed in long double from the sines and cosines, not through the math
// library.
#include <koTesuSim/statequery/ExprFuncXYZR1R2R3.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::at;
using TestSupport::LeafT;
using TestSupport::SimSink;
using Args = std::vector<RefT<Expr>>;

using L = long double;
using RefMat = std::array<L, 16>;

// Sixteen elements row by row: element (r, c) lies at 4 * r + c, so the translation sits at 3, 7
// and 11. The tests index the m of Matrix4x4T the same way.
RefMat identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The sum is gathered in r with +=, which is why r must start zeroed. The operands are left alone,
// so calls can be nested as in reference.
RefMat mul(const RefMat& a, const RefMat& b) {
    RefMat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return r;
}

// A right-handed turn about one axis (0 x, 1 y, 2 z), made by overwriting four elements of the
// identity. The axis's own row and column and the last row and column stay as they are.
RefMat rot(int axis, L degrees) {
    const L a = degrees * std::numbers::pi_v<L> / 180;
    const L s = std::sin(a), c = std::cos(a);
    RefMat r = identity();
    // The two other axes in cyclic order, which gets the sign of the sine right for every axis.
    // For axis 1 (y), i is 2 and j is 0, so s lands in r[2] and -s in r[8]; a plain ascending pair
    // would turn y backwards.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r[4 * i + i] = c;
    r[4 * i + j] = -s;
    r[4 * j + i] = s;
    r[4 * j + j] = c;
    return r;
}

// T(x, y, z)·R(first)·R(second)·R(third).
RefMat reference(int order, const std::array<L, 6>& v) {
    RefMat t = identity();
    t[3] = v[0];
    t[7] = v[1];
    t[11] = v[2];
    // The order is a number in base three with the first axis as its lowest digit: 21 gives 21 % 3
    // = 0, 21 / 3 % 3 = 1 and 21 / 9 = 2, thus x, y, z. The last digit needs no remainder as long
    // as the order is below 27.
    return mul(mul(mul(t, rot(order % 3, v[3])), rot(order / 3 % 3, v[4])), rot(order / 9, v[5]));
}

/// A pose node of one order and precision over six counting leaves.
template <class F>
struct PoseCase {
    static constexpr unsigned ScalarId = std::is_same_v<F, float> ? TypeIdFloat : TypeIdDouble;
    static constexpr unsigned ResultId = std::is_same_v<F, float> ? TypeIdMat4x4F : TypeIdMat4x4;
    using Leaf = LeafT<ScalarId>;
    using Node = ExprT<TypePrimT<ResultId>>;

    // The same objects that the node has as operands, kept here with their own type so that set
    // can change the inputs between solves.
    std::array<RefT<Leaf>, 6> leaves;
    RefT<Node> node;
    std::string name;
    int order = 0;

    const Matrix4x4T<F>& solve() { return node->solve(Step()); }
    void set(const std::array<F, 6>& v) {
        for (int i = 0; i < 6; ++i) leaves[i]->set(v[i]);
    }
};

// Builds the pose for order O. Each leaf is shared between the case and the argument list, so a
// later set reaches the operands the node solves.
template <class F, std::int32_t O>
PoseCase<F> makeCase(ErrorManager& errors) {
    using C = PoseCase<F>;
    using P = ExprFuncXYZR1R2R3T<TypePrimT<C::ResultId>, O, TypePrimT<C::ScalarId>>;
    C c;
    Args args;
    for (auto& leaf : c.leaves) {
        leaf = RefT<typename C::Leaf>(new typename C::Leaf());
        args.push_back(RefT<Expr>(leaf));
    }
    c.node = RefT<typename C::Node>(new P(TestSupport::testManager(), at(4), args, errors));
    c.name = ExprFuncXYZR1R2R3Traits<TypePrimT<C::ResultId>, O>::className;
    c.order = O;
    return c;
}

template <class F>
std::vector<PoseCase<F>> allCases(ErrorManager& errors) {
    std::vector<PoseCase<F>> cases;
// Expands to one makeCase call per entry of the order table, because O must be a compile-time
// constant. F, errors and cases are taken from the enclosing function.
#define KO_TESU_SIM_CASE(O, NAME) cases.push_back(makeCase<F, O>(errors));
    KO_TESU_SIM_FOR_EACH_POSE_ORDER(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
    return cases;
}

// The name spells the order: "xyzR" a "R" b "R" c.
int orderOfName(const std::string& name) { return (name[4] - 'x') + 3 * (name[6] - 'x') + 9 * (name[8] - 'x'); }

template <class F>
void checkAgainstReference(double tolerance) {
    SimSink sink;
    std::vector<PoseCase<F>> cases = allCases<F>(sink.errors);
    // Twelve is 3 * 2 * 2, the number of axis orders in which no axis directly follows itself.
    ASSERT_EQ(12u, cases.size());
    EXPECT_EQ(0u, sink.errors.getNum());
    std::mt19937 rng(11);
    std::uniform_real_distribution<F> angle(-180, 180), coord(-10, 10);
    for (PoseCase<F>& c : cases) {
        // Ties the number to the name: "xyzRxRyRz" has x, y and z at positions 4, 6 and 8, giving
        // 0 + 3 + 18 = 21.
        EXPECT_EQ(c.order, orderOfName(c.name)) << c.name;
        for (int n = 0; n < 40; ++n) {
            const std::array<F, 6> v{coord(rng), coord(rng), coord(rng), angle(rng), angle(rng), angle(rng)};
            c.set(v);
            const Matrix4x4T<F>& m = c.solve();
            // The inputs are drawn in F and only then widened, which is exact, so the reference
            // starts from the very values the node got.
            const RefMat r = reference(c.order, {v[0], v[1], v[2], v[3], v[4], v[5]});
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(double(r[k]), double(m.m[k]), tolerance) << c.name << " element " << k;
        }
    }
}

// The bounds are absolute and follow the precision: some 18 times the epsilon of double here, and
// some 34 times that of float below.
TEST(ExprFuncXYZR1R2R3, AllOrdersDouble) { checkAgainstReference<double>(4e-15); }
TEST(ExprFuncXYZR1R2R3, AllOrdersFloat) { checkAgainstReference<float>(4e-6); }

// Cases whose elements come out exactly.
TEST(ExprFuncXYZR1R2R3, ExactElements) {
    SimSink sink;
    std::vector<PoseCase<double>> cases = allCases<double>(sink.errors);
    std::vector<PoseCase<float>> floats = allCases<float>(sink.errors);
    // The position follows the order table, so the name is asserted before the case is used.
    PoseCase<double>& xyz = cases[1];
    ASSERT_EQ("xyzRxRyRz", xyz.name);
    xyz.set({1, 2, 3, 90, 0, 0});
    // The radians of 90 degrees are rounded, so this cosine is about 6e-17 and not 0. The expected
    // matrix takes it as computed, while the sine rounds to exactly 1.
    const double c = std::cos(90 * Ko::DegToRad);
    const double want[16] = {1, 0, 0, 1, 0, c, -1, 2, 0, 1, c, 3, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(want[k], xyz.solve().m[k]) << k;
    PoseCase<float>& xyzF = floats[1];
    xyzF.set({1, 2, 3, 90, 0, 0});
    EXPECT_EQ(-1.0f, xyzF.solve().m[6]);
    EXPECT_EQ(1.0f, xyzF.solve().m[9]);
    EXPECT_NEAR(-4.37e-8, xyzF.solve().m[5], 1e-9);
    // The first angle on the first letter.
    PoseCase<double>& yxz = cases[5];
    ASSERT_EQ("xyzRyRxRz", yxz.name);
    xyz.set({0, 0, 0, 90, 90, 0});
    yxz.set({0, 0, 0, 90, 90, 0});
    // Rx(90)·Ry(90) and Ry(90)·Rx(90), worked out by hand. They differ, so a pose that swapped its
    // first two factors would fail.
    const double rxyz[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0}, ryxz[9] = {0, 1, 0, 0, 0, -1, -1, 0, 0};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(rxyz[3 * r + k], xyz.solve().m[4 * r + k], 1e-15);
            EXPECT_NEAR(ryxz[3 * r + k], yxz.solve().m[4 * r + k], 1e-15);
        }
    // Zero angles: the pure translation, exactly; 360°: not reduced.
    for (PoseCase<double>& p : cases) {
        p.set({1.5, -2.25, 3, 0, 0, 0});
        const double t[16] = {1, 0, 0, 1.5, 0, 1, 0, -2.25, 0, 0, 1, 3, 0, 0, 0, 1};
        for (int k = 0; k < 16; ++k) EXPECT_EQ(t[k], p.solve().m[k]) << p.name << " " << k;
        p.set({0, 0, 0, 360, 0, 0});
        bool exact = true;
        // Every fifth element is on the diagonal. The sine of the rounded full turn is a tiny
        // nonzero number, so at least one element must miss the identity.
        for (int k = 0; k < 16; ++k) exact = exact && p.solve().m[k] == (k % 5 == 0 ? 1.0 : 0.0);
        EXPECT_FALSE(exact) << p.name;
    }
    // x = +∞: the full product meets the zeros of the rotation's last row
    // in row 0 only.
    const double inf = std::numeric_limits<double>::infinity();
    xyz.set({inf, 2, 3, 0, 0, 0});
    // NAN only marks the elements to be tested with isnan, since a NaN compares unequal even to
    // itself.
    const double rows[16] = {NAN, NAN, NAN, inf, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k)
        if (std::isnan(rows[k]))
            EXPECT_TRUE(std::isnan(xyz.solve().m[k])) << k;
        else
            EXPECT_EQ(rows[k], xyz.solve().m[k]) << k;
    // A NaN angle: NaN in the rotation and the bottom row's first three,
    // the translation and the last 1 kept.
    xyz.set({1, 2, 3, 10, std::nan(""), 30});
    const Matrix4x4T<double>& n = xyz.solve();
    for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) EXPECT_TRUE(std::isnan(n.m[k])) << k;
    const double fixed[4] = {1, 2, 3, 1};
    const int kept[4] = {3, 7, 11, 15};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fixed[k], n.m[kept[k]]) << kept[k];
}

// One angle alone, the others 0: the rotation block is exactly the turn
// about that angle's axis, with 1 on the axis itself, for every whole degree
// of a turn, every order, slot and precision.
template <class F>
void checkSingleTurnsExact() {
    SimSink sink;
    std::vector<PoseCase<F>> cases = allCases<F>(sink.errors);
    // Counts every wrong element, but only the first ten are printed, so that a broken order
    // doesn't flood the output with thousands of lines.
    int wrong = 0;
    for (PoseCase<F>& p : cases) {
        for (int slot = 0; slot < 3; ++slot) {
            const int axis = slot == 0 ? p.order % 3 : slot == 1 ? p.order / 3 % 3 : p.order / 9;
            const int i = (axis + 1) % 3, j = (axis + 2) % 3;
            // Both 0 and 360 are included, as the full turn isn't reduced and has its own rounded
            // sine.
            for (int degrees = 0; degrees <= 360; ++degrees) {
                std::array<F, 6> v{1, 2, 3, 0, 0, 0};
                v[3 + slot] = F(degrees);
                p.set(v);
                // Same conversion, same precision and same std functions as the result is held to,
                // so the comparison can be exact. A long double reference would differ in the last
                // bits.
                const F rad = Ko::DegreeT<F>(F(degrees)).getRad();
                const F c = std::cos(rad), s = std::sin(rad);
                F want[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
                want[3 * axis + axis] = 1;
                want[3 * i + i] = c;
                // At 0 degrees this is -0, which still compares equal to 0.
                want[3 * i + j] = -s;
                want[3 * j + i] = s;
                want[3 * j + j] = c;
                const Matrix4x4T<F>& m = p.solve();
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 3; ++k)
                        if (m.m[4 * r + k] != want[3 * r + k] && ++wrong <= 10)
                            ADD_FAILURE() << p.name << " slot " << slot << " at " << degrees << " degrees, element "
                                          << 4 * r + k << ": " << m.m[4 * r + k] << " != " << want[3 * r + k];
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

TEST(ExprFuncXYZR1R2R3, SingleTurnsExactDouble) { checkSingleTurnsExact<double>(); }
TEST(ExprFuncXYZR1R2R3, SingleTurnsExactFloat) { checkSingleTurnsExact<float>(); }

// Lazy: no operand solved again while unchanged; after a change all six,
// the third angle first.
TEST(ExprFuncXYZR1R2R3, SolvesOnlyAfterAChange) {
    // Filled by the leaves as they are solved, so it's declared first and outlives them.
    std::vector<std::uint32_t> log;
    Args args;
    for (std::uint32_t i = 0; i < 6; ++i)
        args.push_back(RefT<Expr>(new TestSupport::OrderLeafT<TypeIdDouble>(log, at(10 + i), 1.0 + i)));
    SimSink sink;
    using P = ExprFuncXYZR1R2R3T<TypePrimT<TypeIdMat4x4>, 21, TypePrimT<TypeIdDouble>>;
    const RefT<P> pose(new P(TestSupport::testManager(), at(4), args, sink.errors));
    pose->solve(Step());
    // Each leaf logs the line it was given, 10 for x up to 15 for the third angle.
    EXPECT_EQ((std::vector<std::uint32_t>{15, 14, 13, 12, 11, 10}), log);
    log.clear();
    pose->solve(Step());
    EXPECT_TRUE(log.empty());
    // Marking y alone is enough to have all six operands solved again.
    static_cast<TestSupport::OrderLeafT<TypeIdDouble>&>(*args[1]).mark();
    pose->solve(Step());
    EXPECT_EQ((std::vector<std::uint32_t>{15, 14, 13, 12, 11, 10}), log);
    EXPECT_EQ(6u, pose->getNumArgs());
    EXPECT_EQ(args[3].get(), pose->getArg(3).get());
    EXPECT_EQ(args[5].get(), pose->getArg(5).get());
    EXPECT_FALSE(pose->getArg(6));
    // The largest index guards against a bounds check that wraps around.
    EXPECT_FALSE(pose->getArg(std::numeric_limits<unsigned>::max()));
    // A copy over its own operands, marked and answering on its own.
    const RefT<Expr> copy = pose->newInstance(Expr::Map{});
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isModified());
    // The empty map replaces nothing, so the copy still has x = 1.0 from the first leaf.
    EXPECT_EQ(1.0, static_cast<P&>(*copy).solve(Step()).m[3]);
}

TEST(ExprFuncXYZR1R2R3, ArgumentErrors) {
    using P = ExprFuncXYZR1R2R3T<TypePrimT<TypeIdMat4x4F>, 5, TypePrimT<TypeIdFloat>>;
    auto leaves = [](unsigned n, unsigned id) {
        Args args;
        for (unsigned i = 0; i < n; ++i) args.push_back(TestSupport::makeLeaf(id));
        return args;
    };
    struct Row {
        const char* what;
        Args args;
        std::vector<std::string> texts;
        // Whether the pose ends up with all its operands: then argument 5 is present and solve
        // gives a matrix instead of throwing.
        bool solves;
    };
    const std::string mismatch = "Type mismatch!\n(Cannot convert string to float.)";
    // One message per string operand, as a refused argument doesn't stop the check of the others.
    // The double and int32 rows expect no such message, so those types convert to float.
    const std::vector<Row> rows{
        {"five", leaves(5, TypeIdDouble), {"Too less arguments!"}, false},
        {"seven", leaves(7, TypeIdInt32), {"Too many arguments!"}, true},
        {"six strings", leaves(6, TypeIdString), {mismatch, mismatch, mismatch, mismatch, mismatch, mismatch}, false},
    };
    for (const Row& row : rows) {
        SimSink sink;
        const RefT<P> pose(new P(TestSupport::testManager(), at(4), row.args, sink.errors));
        EXPECT_EQ(row.texts, sink.texts()) << row.what;
        EXPECT_EQ(row.solves, bool(pose->getArg(5))) << row.what;
        if (row.solves) {
            EXPECT_EQ(1.0f, pose->solve(Step()).m[0]) << row.what;
            continue;
        }
        try {
            pose->solve(Step());
            ADD_FAILURE() << row.what;
        } catch (const Error& e) {
            EXPECT_EQ("Operand is missing!", e.text) << row.what;
            // The error carries the position of the pose itself, given by at(4), since a missing
            // operand has none.
            EXPECT_EQ(4u, e.srcRef.line);
        }
        // A failed solve leaves the node marked, so it isn't taken for solved afterwards.
        EXPECT_TRUE(pose->isModified());
        // Copying a pose with missing operands must work too, and leaves the gap in place.
        EXPECT_FALSE(pose->newInstance(Expr::Map{})->getArg(5)) << row.what;
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
