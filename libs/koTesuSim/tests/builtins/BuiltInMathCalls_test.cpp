// Calls by name of the mathematical built-ins, the constructors, the
// flip-flop and the poses: what a script sees through the registered
// functions, and the argument conversions of the calls.
#include <koUtil/Numeric.h>

#include "builtins/BuiltInFixture.h"
#include "support/TestNodes.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace Ko::Tesu::Sim::BuiltInTest {
namespace {

using V3 = Vector3T<double>;
using M4 = Matrix4x4T<double>;
using TestSupport::LeafT;
constexpr double pi = std::numbers::pi;

RefT<Expr> vec(double x, double y, double z) { return lit<TypeIdVec3>(V3(x, y, z)); }
RefT<Expr> mat(const M4& m) { return lit<TypeIdMat4x4>(m); }

/// The text of what `f` throws; empty when it throws nothing.
template <class F>
std::string thrown(F&& f) {
    // Other exception types pass through and fail the calling test. An empty result stands for no
    // throw, so callers compare with the full expected text.
    try {
        f();
    } catch (const Ko::Error& e) {
        return e.text;
    }
    return std::string();
}

using ScalarCalls = BuiltInFixture;

TEST_F(ScalarCalls, Values) {
    struct Row {
        std::string name;
        std::vector<RefT<Expr>> args;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The remainder takes the sign
    // of the dividend: -7 is -2 * 3 - 1, and 7 is -2 * -3 + 1. The last two rows pass an integer
    // and a Bool where a double is expected; true becomes 1, so exp gives e.
    const std::vector<Row> rows = {
        {"round", {dbl(2.5)}, 3},
        {"round", {dbl(-2.5)}, -3},
        {"trunc", {dbl(-2.7)}, -2},
        {"floor", {dbl(-2.5)}, -3},
        {"ceil", {dbl(-2.5)}, -2},
        {"fmod", {dbl(-7), dbl(3)}, -1},
        {"fmod", {dbl(7), dbl(-3)}, 1},
        {"fmod", {dbl(1), dbl(0)}, nan},
        // The first argument is y.
        {"atan2", {dbl(1), dbl(0)}, pi / 2},
        {"atan2", {dbl(0), dbl(-1)}, pi},
        {"pow", {dbl(2), dbl(10)}, 1024},
        {"pow", {dbl(4), dbl(0.5)}, 2},
        {"sqrt", {dbl(-1)}, nan},
        {"log", {dbl(0)}, -inf},
        {"acos", {dbl(2)}, nan},
        {"sqrt", {i32(9)}, 3},
        {"exp", {lit<TypeIdBool>(Bool(true))}, std::exp(1.0)},
    };
    for (const Row& r : rows) {
        const RefT<Expr> c = call(r.name, r.args);
        ASSERT_TRUE(c) << r.name;
        const double v = solve<TypeIdDouble>(c);
        // NaN is unequal to itself, so EXPECT_EQ could not pass for those rows. The other rows
        // must match exactly, without a tolerance.
        if (std::isnan(r.expected))
            EXPECT_TRUE(std::isnan(v)) << r.name;
        else
            EXPECT_EQ(r.expected, v) << r.name;
    }
    EXPECT_EQ(0u, sink.errors.getNum());
}

TEST_F(ScalarCalls, AbsOnInt32) {
    // The smallest Int32 has no positive counterpart: 2147483648 is one above the maximum, and the
    // result stays the minimum.
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(),
              solve<TypeIdInt32>(call("abs", {i32(std::numeric_limits<std::int32_t>::min())})));
    // A double argument is truncated toward zero first.
    EXPECT_EQ(2, solve<TypeIdInt32>(call("abs", {dbl(-2.7)})));
    EXPECT_EQ(0u, sink.errors.getNum());
}

TEST_F(ScalarCalls, FAbsClearsTheSignBit) {
    // -0.0 == 0.0 holds, so a comparison of values would not notice a sign left behind; the bit
    // itself is tested.
    EXPECT_FALSE(std::signbit(solve<TypeIdDouble>(call("fabs", {dbl(-0.0)}))));
    EXPECT_FALSE(std::signbit(solve<TypeIdFloat>(call("fabsf", {flt(-0.0f)}))));
}

TEST_F(ScalarCalls, FloatFormsComputeInFloat) {
    // The double argument is converted to float before the root is taken. 2.0000001 lies closer to
    // 2.0f than to the next float and becomes 2.0f, and 1e-40 becomes a subnormal float.
    for (double x : {2.0000001, 0.1, 1e-40, 3.0}) {
        const float v = solve<TypeIdFloat>(call("sqrtf", {dbl(x)}));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(::sqrtf(float(x))), std::bit_cast<std::uint32_t>(v)) << x;
    }
    EXPECT_EQ(::powf(1.1f, 3.3f), solve<TypeIdFloat>(call("powf", {dbl(1.1), dbl(3.3)})));
}

TEST_F(ScalarCalls, CachedUntilAnArgumentChanges) {
    // Kept as a leaf rather than a plain expression, so that the test can change its value and
    // read how often it was solved.
    RefT<LeafT<TypeIdDouble>> x(new LeafT<TypeIdDouble>(4));
    const RefT<Expr> c = call("sqrt", {x});
    EXPECT_EQ(2, solve<TypeIdDouble>(c));
    EXPECT_EQ(1u, x->numSolves);
    EXPECT_FALSE(c->isModified());
    // A second solve without a change returns the stored root; the leaf's count staying at 1
    // proves that the argument was not read again.
    EXPECT_EQ(2, solve<TypeIdDouble>(c));
    EXPECT_EQ(1u, x->numSolves);
    // The change is made at the leaf but must show through the call's isModified, which is what
    // triggers the new evaluation.
    x->set(16);
    EXPECT_TRUE(c->isModified());
    EXPECT_EQ(4, solve<TypeIdDouble>(c));
    EXPECT_EQ(2u, x->numSolves);
}

TEST_F(ScalarCalls, WrongArgumentsAreReportedAtTheCall) {
    // None of these calls is solved: the reports arise while the call is being built. The third
    // argument of each is the line expected back from the sink.
    call("atan2", {dbl(1)}, 5);
    call("sin", {dbl(1), dbl(2)}, 6);
    call("sqrt", {lit<TypeIdString>("4")}, 7);
    EXPECT_EQ((std::vector<std::string>{"Too less arguments!", "Too many arguments!",
                                        "Type mismatch!\n(Cannot convert string to double.)"}),
              sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{5, 6, 7}), sink.lines);
}

using VectorCalls = BuiltInFixture;

TEST_F(VectorCalls, Cross) {
    const V3 c = solve<TypeIdVec3>(call("cross", {vec(1, 0, 0), vec(0, 1, 0)}));
    EXPECT_EQ(V3(0, 0, 1), c);
    // Swapping the arguments flips the sign of the cross product, which pins down their order.
    EXPECT_EQ(V3(0, 0, -1), solve<TypeIdVec3>(call("cross", {vec(0, 1, 0), vec(1, 0, 0)})));
    EXPECT_EQ(Vector3T<float>(0, 0, 1), solve<TypeIdVec3F>(call("crossf", {vec(1, 0, 0), vec(0, 1, 0)})));
    EXPECT_EQ(3.0, solve<TypeIdDouble>(call("dot", {vec(1, 1, 1), vec(1, 1, 1)})));
}

TEST_F(VectorCalls, Angles) {
    struct Row {
        V3 a, b;
        double expected;
    };
    // A zero vector gives the angle 0 instead of an error, and a length of 1e-10 is still handled.
    // Unequal lengths such as 1 and -2 show that only the directions matter.
    for (const Row& r : std::vector<Row>{{{0, 0, 0}, {1, 2, 3}, 0},
                                         {{1e-10, 0, 0}, {1, 0, 0}, 0},
                                         {{1, 0, 0}, {2, 0, 0}, 0},
                                         {{1, 0, 0}, {-2, 0, 0}, pi},
                                         {{0, 3, 0}, {1, 0, 0}, pi / 2}}) {
        EXPECT_EQ(r.expected, solve<TypeIdDouble>(call("getAngleVec3", {lit<TypeIdVec3>(r.a), lit<TypeIdVec3>(r.b)})))
            << r.a.x << " " << r.b.x;
    }
    const auto plane = [&](V3 n, V3 a, V3 b) {
        return solve<TypeIdDouble>(
            call("getPlaneAngleVec3", {lit<TypeIdVec3>(n), lit<TypeIdVec3>(a), lit<TypeIdVec3>(b)}));
    };
    // The angle runs from a to b and is positive when their cross product points along the normal:
    // x to y about +z gives +90 degrees. Exchanging the vectors or reversing the normal negates
    // it.
    EXPECT_DOUBLE_EQ(pi / 2, plane({0, 0, 1}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_DOUBLE_EQ(-pi / 2, plane({0, 0, 1}, {0, 1, 0}, {1, 0, 0}));
    EXPECT_DOUBLE_EQ(-pi / 2, plane({0, 0, -1}, {1, 0, 0}, {0, 1, 0}));
    // A zero normal: the angle without a sign.
    EXPECT_DOUBLE_EQ(pi / 2, plane({0, 0, 0}, {0, 1, 0}, {1, 0, 0}));
    const double same = plane({0, 0, 1}, {1, 2, 0}, {1, 2, 0});
    EXPECT_EQ(0, same);
    // Equal vectors give negative zero. The comparison above accepts both zeros, so the sign needs
    // its own check.
    EXPECT_TRUE(std::signbit(same));
    // Only the parts perpendicular to the normal count.
    EXPECT_DOUBLE_EQ(pi / 2, plane({0, 0, 1}, {1, 0, 5}, {0, 2, -3}));
}

TEST_F(VectorCalls, Inverses) {
    // With ones elsewhere on the diagonal the determinant equals d, so d directly sets how close
    // to singular the matrix is.
    const auto diag = [](double d) { return M4(d, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); };
    // The limit for invert lies between these two calls: a determinant of 1e-11 is refused, 1e-10
    // is accepted and gives 1 / 1e-10 = 1e10.
    EXPECT_EQ("Singular matrix!", thrown([&] { solve<TypeIdMat4x4>(call("invert", {mat(diag(1e-11))})); }));
    EXPECT_EQ(1e10, solve<TypeIdMat4x4>(call("invert", {mat(diag(1e-10))})).m[0]);
    M4 aff = diag(1e-30);
    // The bottom row gets values that no affine matrix has. The result must still end in 0, 0, 0,
    // 1, so invertAff does not carry them over.
    aff.m[12] = 5, aff.m[13] = 6, aff.m[14] = 7, aff.m[15] = 8;
    EXPECT_EQ("Singular matrix!", thrown([&] { solve<TypeIdMat4x4>(call("invertAff", {mat(aff)})); }));
    // invertAff accepts far smaller determinants than invert: 1e-30 was refused above, 2e-30
    // passes. The inverse scale is 1 / 2e-30 = 0.5e30, and the translation 1 becomes -1 * 0.5e30.
    aff.m[0] = 2e-30;
    aff.m[3] = 1;
    const M4 inv = solve<TypeIdMat4x4>(call("invertAff", {mat(aff)}));
    EXPECT_DOUBLE_EQ(0.5e30, inv.m[0]);
    EXPECT_DOUBLE_EQ(-0.5e30, inv.m[3]);
    EXPECT_EQ(0, inv.m[12]);
    EXPECT_EQ(0, inv.m[13]);
    EXPECT_EQ(0, inv.m[14]);
    EXPECT_EQ(1, inv.m[15]);
    // The transpose formula, not the inverse, for a scaled matrix.
    const M4 tr = solve<TypeIdMat4x4>(call("invertTR", {mat(M4(2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, 0, 9, 9, 9, 9))}));
    // The upper 3x3 part is only transposed, so the 2 stays, and the translation is -(2 * 1) = -2.
    // A true inverse would have 0.5 and -0.5. The row of nines is replaced by 0, 0, 0, 1.
    EXPECT_EQ(M4(2, 0, 0, -2, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1), tr);
}

TEST_F(VectorCalls, NormalizeAndTransforms) {
    // Only the exact zero vector is shown to throw; the next check normalizes a length of 1e-10 to
    // a full unit vector.
    EXPECT_EQ("Bad null vector!", thrown([&] { solve<TypeIdVec3>(call("normalizeVec3", {vec(0, 0, 0)})); }));
    EXPECT_EQ(V3(1, 0, 0), solve<TypeIdVec3>(call("normalizeVec3", {vec(1e-10, 0, 0)})));
    EXPECT_EQ(5.0, solve<TypeIdDouble>(call("lenVec3", {vec(3, 4, 0)})));
    // A translation by (5, 6, 7) with a bottom row that is not 0, 0, 0, 1. Dividing by w = 4 would
    // turn the 5 into 1.25, so the results below show that this row is ignored, and that
    // directions skip the translation.
    const M4 t(1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 1, 2, 3, 4);
    EXPECT_EQ(V3(5, 6, 7), solve<TypeIdVec3>(call("transformAffPos3", {mat(t), vec(0, 0, 0)})));
    EXPECT_EQ(V3(1, 0, 0), solve<TypeIdVec3>(call("transformAffDir3", {mat(t), vec(1, 0, 0)})));
}

using ConstructorCalls = BuiltInFixture;

TEST_F(ConstructorCalls, VectorsAndMatrices) {
    EXPECT_EQ(V3(1, 2, 3), solve<TypeIdVec3>(call("Vec3", {i32(1), i32(2), i32(3)})));
    EXPECT_EQ(Vector2T<double>(-4, 7), solve<TypeIdVec2>(call("Vec2", {i32(-4), i32(7)})));
    EXPECT_EQ(4.0f, solve<TypeIdVec4F>(call("Vec4F", {dbl(1), dbl(2), dbl(3), dbl(4)})).w);
    std::vector<RefT<Expr>> args;
    // The sixteen values go in row by row, with the translation at indices 3, 7 and 11.
    for (double v : {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}) args.push_back(dbl(v));
    EXPECT_EQ(M4::makeTranslation(V3(5, 6, 7)), solve<TypeIdMat4x4>(call("Mat4x4", args)));
    // Checked before the faulty call below, so that the one report expected afterwards belongs to
    // that call.
    EXPECT_EQ(0u, sink.errors.getNum());
    args.pop_back();
    call("Mat4x4", args, 9);
    EXPECT_EQ(std::vector<std::string>{"Too less arguments!"}, sink.texts());
    EXPECT_EQ(std::vector<std::uint32_t>{9}, sink.lines);
}

TEST_F(ConstructorCalls, FlipFlopPerCallSite) {
    using BoolLeaf = LeafT<TypeIdBool>;
    // Both calls read the same three leaves, so a difference between them can come only from the
    // state each call keeps.
    RefT<BoolLeaf> set(new BoolLeaf(false)), reset(new BoolLeaf(false)), tie(new BoolLeaf(true));
    const RefT<Expr> ff = call("flipFlop", {set, reset, tie});
    const RefT<Expr> other = call("flipFlop", {set, reset, tie});
    struct Row {
        bool set, reset, tie, expected;
    };
    // The rows form one sequence and cannot be reordered: the third expects true only because the
    // second set the state. When set and reset are both true, tie decides the outcome.
    const std::vector<Row> rows = {{false, false, true, false}, {true, false, false, true}, {false, false, false, true},
                                   {false, true, true, false},  {true, true, true, true},   {true, true, false, false}};
    EXPECT_FALSE(solve<TypeIdBool>(other));
    for (const Row& r : rows) {
        set->set(r.set);
        reset->set(r.reset);
        tie->set(r.tie);
        EXPECT_EQ(r.expected, bool(solve<TypeIdBool>(ff))) << r.set << r.reset << r.tie;
    }
    // The other call site saw only its first evaluation.
    set->set(false);
    // With set and reset both false the call returns its stored state, which for this call is
    // still the false of its first evaluation.
    reset->set(false);
    EXPECT_FALSE(solve<TypeIdBool>(other));
}

using PoseCalls = BuiltInFixture;

/// The pose of `name` over (x, y, z, a, b, c).
M4 pose(BuiltInFixture& f, const std::string& name, std::array<double, 6> v) {
    std::vector<RefT<Expr>> args;
    // Three position values come first, then three angles in degrees, each belonging to the axis
    // at the same place in the name.
    for (double d : v) args.push_back(dbl(d));
    return BuiltInFixture::solve<TypeIdMat4x4>(f.call(name, args));
}

void expectNear(const M4& expected, const M4& actual, double eps) {
    // An eps of 0 demands equal elements, though 0 and -0 still match.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], actual.m[i], eps) << "element " << i;
}

TEST_F(PoseCalls, ClosedForms) {
    std::mt19937 random(48);
    // The angles cover a full turn in both directions, so negative and large inputs are included.
    std::uniform_real_distribution<double> angle(-360, 360), pos(-10, 10);
    for (int n = 0; n < 20; ++n) {
        const double x = pos(random), y = pos(random), z = pos(random);
        const double a = angle(random), b = angle(random), c = angle(random);
        const double ca = std::cos(a * DegToRad), sa = std::sin(a * DegToRad), cb = std::cos(b * DegToRad),
                     sb = std::sin(b * DegToRad), cc = std::cos(c * DegToRad), sc = std::sin(c * DegToRad);
        // The product Rz(a) * Ry(b) * Rx(c), stored by rows with the position in the last column.
        // The tolerance allows for roundings in a different order of multiplication.
        expectNear(M4(ca * cb, ca * sb * sc - sa * cc, ca * sb * cc + sa * sc, x, //
                      sa * cb, sa * sb * sc + ca * cc, sa * sb * cc - ca * sc, y, //
                      -sb, cb * sc, cb * cc, z,                                   //
                      0, 0, 0, 1),
                   pose(*this, "xyzRzRyRx", {x, y, z, a, b, c}), 1e-15);
        // The product Rz(a) * Rx(b) * Rz(c), with the z axis used twice. At b = 0 the two z turns
        // add up: element 0 becomes cos(a + c).
        expectNear(M4(ca * cc - sa * cb * sc, -ca * sc - sa * cb * cc, sa * sb, x,  //
                      sa * cc + ca * cb * sc, -sa * sc + ca * cb * cc, -ca * sb, y, //
                      sb * sc, sb * cc, cb, z,                                      //
                      0, 0, 0, 1),
                   pose(*this, "xyzRzRxRz", {x, y, z, a, b, c}), 1e-15);
    }
}

TEST_F(PoseCalls, Cases) {
    // The cosine of 90 degrees is about 6e-17 in double, not 0. Computing it the same way here
    // allows exact comparisons with the pose's elements.
    const double e = std::cos(90 * DegToRad);
    const M4 m = pose(*this, "xyzRzRyRx", {1, 2, 3, 90, 0, 0});
    EXPECT_EQ(e, m.m[0]);
    EXPECT_EQ(e, m.m[5]);
    expectNear(M4(e, -1, 0, 1, 1, e, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1), m, 0);
    // The order matters.
    expectNear(M4(0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1), pose(*this, "xyzRxRyRz", {0, 0, 0, 90, 90, 0}),
               1e-16);
    // Quarter turns about y and x again, but multiplied in the other order than in the check
    // above, and the matrix differs. Element 8 is -sin(90°) = -1.
    expectNear(M4(0, 1, 0, 0, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 1), pose(*this, "xyzRzRyRx", {0, 0, 0, 0, 90, 90}),
               1e-16);
    expectNear(M4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), pose(*this, "xyzRzRyRx", {0, 0, 0, -90, 0, 0}),
               1e-16);
    // 360° is not wrapped.
    const M4 full = pose(*this, "xyzRzRyRx", {0, 0, 0, 360, 0, 0});
    // The sine of 360 degrees in radians is a tiny nonzero number, because pi is rounded. Reducing
    // the angle to 0 first would give exactly 0 and fail the last check.
    EXPECT_EQ(-std::sin(360 * DegToRad), full.m[1]);
    EXPECT_EQ(std::sin(360 * DegToRad), full.m[4]);
    EXPECT_NE(0, full.m[4]);
}

TEST_F(PoseCalls, ArgumentsBecomeDoubles) {
    const M4 d = pose(*this, "xyzRxRyRx", {1, 2, 3, 30, 45, 60});
    // Int32, float and double arguments are mixed. The values are small whole numbers that a float
    // holds exactly, so the conversions lose nothing and the matrices must be equal.
    const M4 mixed = solve<TypeIdMat4x4>(call("xyzRxRyRx", {i32(1), flt(2), i32(3), flt(30), i32(45), dbl(60)}));
    EXPECT_EQ(d, mixed);
    EXPECT_EQ(0u, sink.errors.getNum());
}

} // namespace
} // namespace Ko::Tesu::Sim::BuiltInTest
