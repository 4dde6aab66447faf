// The vector and matrix built-ins in both precisions: construction from
// components, products, angles, lengths, unit vectors, inversions and
// affine transforms, with their edge cases.
#include <koMath3d/Error.h>
#include <koTesuSim/calls/ExprFuncVec.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::LeafT;
using TestSupport::SimSink;
using TestSupport::testManager;

/// The classes and type ids of one precision.
template <class T>
struct Prec;
// The primary template is declared but not defined, so a test body used with a type other than
// double or float does not compile. Both specialisations must offer the same names, because the
// bodies are written once against Prec<T>.
template <>
struct Prec<double> {
    // These are compile-time constants because they serve as template arguments, as in
    // LeafT<Prec<T>::Vec3>.
    static constexpr unsigned Scalar = TypeIdDouble, Vec3 = TypeIdVec3, Mat = TypeIdMat4x4;
    using ConstVec3 = ExprFuncConstVec3;
    using ConstMat = ExprFuncConstMat4x4;
    using Cross = ExprFuncCross;
    using Dot = ExprFuncDot;
    using Angle = ExprFuncGetAngleVec3;
    using PlaneAngle = ExprFuncGetPlaneAngleVec3;
    using Len = ExprFuncLenVec3;
    using Normalize = ExprFuncNormalizeVec3;
    using Invert = ExprFuncInvert;
    using InvertAff = ExprFuncInvertAff;
    using InvertTR = ExprFuncInvertTR;
    using Dir = ExprFuncTransformAffDir3;
    using Pos = ExprFuncTransformAffPos3;
};
template <>
struct Prec<float> {
    static constexpr unsigned Scalar = TypeIdFloat, Vec3 = TypeIdVec3F, Mat = TypeIdMat4x4F;
    using ConstVec3 = ExprFuncConstVec3F;
    using ConstMat = ExprFuncConstMat4x4F;
    using Cross = ExprFuncCrossF;
    using Dot = ExprFuncDotF;
    using Angle = ExprFuncGetAngleVec3F;
    using PlaneAngle = ExprFuncGetPlaneAngleVec3F;
    using Len = ExprFuncLenVec3F;
    using Normalize = ExprFuncNormalizeVec3F;
    using Invert = ExprFuncInvertF;
    using InvertAff = ExprFuncInvertAffF;
    using InvertTR = ExprFuncInvertTRF;
    using Dir = ExprFuncTransformAffDir3F;
    using Pos = ExprFuncTransformAffPos3F;
};

// An alias template is transparent to deduction, so leaf() and the matrix comparison can find T
// from the vector or matrix they are given.
template <class T>
using V3 = Vector3T<T>;
template <class T>
using M4 = Matrix4x4T<T>;

// The two overloads let value() turn a mixed list of vectors and matrices into leaves, choosing
// the type id by argument.
template <class T>
RefT<Expr> leaf(const V3<T>& v) {
    return RefT<Expr>(new LeafT<Prec<T>::Vec3>(v));
}
template <class T>
RefT<Expr> leaf(const M4<T>& m) {
    return RefT<Expr>(new LeafT<Prec<T>::Mat>(m));
}

/// A new node of class C over `args`, nothing reported.
template <class C>
RefT<C> build(const std::vector<RefT<Expr>>& args) {
    // Any message during construction fails the calling test, so the helper suits only arguments
    // that the class accepts.
    SimSink sink;
    RefT<C> node(new C(testManager(), SrcRef(), args, sink.errors));
    EXPECT_EQ(0u, sink.errors.getNum());
    return node;
}
// The plain auto return type makes a copy of the result. This is needed because a node can return
// a reference to a matrix it holds, and the node built here dies when the return statement ends.
template <class C, class... A>
auto value(const A&... args) {
    return build<C>({leaf(args)...})->solve(Step());
}

// Takes the elements row by row, so indexes 3, 7 and 11 hold the translation. Pass exactly 16 of
// them: std::copy doesn't check the room in the target.
template <class T>
M4<T> matrix(std::initializer_list<T> elements) {
    M4<T> m;
    std::copy(elements.begin(), elements.end(), m.m);
    return m;
}
// A uniform scale r with translation t. The determinant of its linear part is r³, which the tests
// of the singularity limits use.
template <class T>
M4<T> affine(T r, const V3<T>& t) {
    return matrix<T>({r, 0, 0, t.x, 0, r, 0, t.y, 0, 0, r, t.z, 0, 0, 0, 1});
}
// Turns by 90 degrees about z and then moves by t: the x axis goes to the y axis.
template <class T>
M4<T> rotZ90(const V3<T>& t) {
    return matrix<T>({0, -1, 0, t.x, 1, 0, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1});
}

// Compares exactly, so it suits results that need no rounding allowance. A NaN component would
// fail.
template <class T>
void expectVec(const V3<T>& expected, const V3<T>& v) {
    EXPECT_EQ(expected.x, v.x);
    EXPECT_EQ(expected.y, v.y);
    EXPECT_EQ(expected.z, v.z);
}
// With the default tolerance 0 this asks for equal elements. A tolerance that is passed takes part
// in the deduction of T, so callers must cast it to T.
template <class T>
void expectMat(const M4<T>& expected, const M4<T>& m, T tolerance = 0) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(expected.m[k], m.m[k], tolerance) << k;
}

TEST(ExprFuncVec, VectorsFromComponents) {
    SimSink sink;
    // int32 literals through conversions to double; double literals rounded
    // to float by theirs.
    const RefT<ExprFuncConstVec3> v(
        new ExprFuncConstVec3(testManager(), SrcRef(),
                              {RefT<Expr>(new LeafT<TypeIdInt32>(1)), RefT<Expr>(new LeafT<TypeIdInt32>(2)),
                               RefT<Expr>(new LeafT<TypeIdInt32>(3))},
                              sink.errors));
    expectVec<double>({1, 2, 3}, v->solve(Step()));
    const RefT<ExprFuncConstVec3F> vf(
        new ExprFuncConstVec3F(testManager(), SrcRef(),
                               {RefT<Expr>(new LeafT<TypeIdDouble>(0.1)), RefT<Expr>(new LeafT<TypeIdDouble>(0.2)),
                                RefT<Expr>(new LeafT<TypeIdDouble>(0.3))},
                               sink.errors));
    expectVec<float>({0.1f, 0.2f, 0.3f}, vf->solve(Step()));
    const Vector2T<double> v2 =
        build<ExprFuncConstVec2>({RefT<Expr>(new LeafT<TypeIdDouble>(4)), RefT<Expr>(new LeafT<TypeIdDouble>(5))})
            ->solve(Step());
    EXPECT_EQ(4.0, v2.x);
    EXPECT_EQ(5.0, v2.y);
    std::vector<RefT<Expr>> four;
    // Four different values, so that two swapped components would show.
    for (float c : {1.f, 2.f, 3.f, 4.f}) four.push_back(RefT<Expr>(new LeafT<TypeIdFloat>(c)));
    const Vector4T<float> v4 = build<ExprFuncConstVec4F>(four)->solve(Step());
    EXPECT_EQ(std::vector<float>({1, 2, 3, 4}), std::vector<float>({v4.x, v4.y, v4.z, v4.w}));
    EXPECT_EQ(0u, sink.errors.getNum());
}

template <class T>
void matricesFromComponents() {
    // Row by row: a pure translation.
    std::vector<RefT<LeafT<Prec<T>::Scalar>>> leaves;
    std::vector<RefT<Expr>> args;
    // The integers convert to T, so the same list serves both precisions. The leaves are also kept
    // by their own type, because one of them is changed below.
    for (T e : {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1}) {
        leaves.emplace_back(new LeafT<Prec<T>::Scalar>(e));
        args.push_back(RefT<Expr>(leaves.back()));
    }
    const auto node = build<typename Prec<T>::ConstMat>(args);
    // Held by reference on purpose, as the end of the test checks that this same object receives
    // the new matrix.
    const M4<T>& m = node->solve(Step());
    EXPECT_EQ(T(10), m.m[3]);
    expectMat(affine<T>(1, {10, 20, 30}), m);
    // The default vector is the origin, so transforming it as a position gives the translation
    // alone.
    expectVec<T>({10, 20, 30}, value<typename Prec<T>::Pos>(m, V3<T>()));
    EXPECT_EQ(args[15].getClass(), node->getArg(15).getClass());
    // One changed argument marks the node once; the same reference shows
    // the new matrix.
    leaves[12]->set(7);
    EXPECT_TRUE(node->isModified());
    // The second solve returns the same address. The reference from the first solve therefore
    // stays usable, but what it shows changes with each solve.
    EXPECT_EQ(&m, &node->solve(Step()));
    EXPECT_EQ(T(7), m.m[12]);
}

TEST(ExprFuncVec, MatricesFromComponents) {
    matricesFromComponents<double>();
    matricesFromComponents<float>();
}

template <class T>
void vectorBuiltIns() {
    using P = Prec<T>;
    // π is rounded to the precision under test, so the exact comparisons below are made against
    // the nearest T.
    const T pi = static_cast<T>(std::numbers::pi), inf = std::numeric_limits<T>::infinity();
    // x × y is z and y × x is -z, which fixes both the handedness and the order of the operands.
    expectVec<T>({0, 0, 1}, value<typename P::Cross>(V3<T>{1, 0, 0}, V3<T>{0, 1, 0}));
    expectVec<T>({0, 0, -1}, value<typename P::Cross>(V3<T>{0, 1, 0}, V3<T>{1, 0, 0}));
    EXPECT_EQ(T(32), (value<typename P::Dot>(V3<T>{1, 2, 3}, V3<T>{4, 5, 6})));
    EXPECT_EQ(T(5), value<typename P::Len>(V3<T>{3, 4, 0}));
    EXPECT_EQ(T(0), value<typename P::Len>(V3<T>{}));
    // NaN and infinity pass through the length without an error.
    EXPECT_TRUE(std::isnan(value<typename P::Len>(V3<T>{std::numeric_limits<T>::quiet_NaN(), 0, 0})));
    EXPECT_EQ(inf, value<typename P::Len>(V3<T>{inf, 0, 0}));
    expectVec<T>({0, 0, 1}, value<typename P::Normalize>(V3<T>{0, 0, 2}));
    // A length of 1e-10 is still normalized, while the 1e-11 in the loop below throws just as the
    // null vector does. The limit lies between the two.
    expectVec<T>({1, 0, 0}, value<typename P::Normalize>(V3<T>{T(1e-10), 0, 0}));
    for (const V3<T>& null : {V3<T>{}, V3<T>{T(1e-11), 0, 0}})
        EXPECT_THROW(value<typename P::Normalize>(null), ErrorBadNullVector);

    struct AngleRow {
        V3<T> a, b;
        T expected;
    };
    // A null vector gives the angle 0 instead of an error. The last row shows that 1e-10 already
    // counts as null here, although the normalization above accepts it: the vectors are
    // perpendicular, yet 0 is expected.
    for (const AngleRow& r : std::vector<AngleRow>{{{1, 0, 0}, {0, 1, 0}, pi / 2},
                                                   {{1, 0, 0}, {2, 0, 0}, 0},
                                                   {{1, 0, 0}, {-1, 0, 0}, pi},
                                                   {{1, 0, 0}, {0, 0, 0}, 0},
                                                   {{T(1e-10), 0, 0}, {0, 1, 0}, 0}})
        EXPECT_EQ(r.expected, value<typename P::Angle>(r.a, r.b)) << r.b.x;
    // A tiny angle must survive. The cosine of 1e-9 rounds to 1 in both precisions, so a result
    // taken from the arc cosine of the dot product would be 0. The tolerance is one millionth of
    // the angle, which leaves room for the rounding of 1e-9 to float.
    EXPECT_NEAR(1e-9, double(value<typename P::Angle>(V3<T>{1, 0, 0}, V3<T>{1, T(1e-9), 0})), 1e-9 * 1e-6);

    struct PlaneRow {
        V3<T> n, a, b;
        T expected;
    };
    // The sign follows the turn from a to b about n: x to y is +π/2 about +z and -π/2 about -z.
    // Parts along n don't count, so z values of 5 and -3 leave π/2 as it is. Opposite vectors give
    // -π, and equal ones give a negative zero.
    for (const PlaneRow& r : std::vector<PlaneRow>{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, pi / 2},
                                                   {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, -pi / 2},
                                                   {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, -pi / 2},
                                                   {{0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, -pi},
                                                   {{0, 0, 1}, {1, 0, 0}, {1, 0, 0}, -T(0)},
                                                   {{0, 0, 1}, {1, 0, 5}, {0, 1, -3}, pi / 2},
                                                   {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, -T(0)},
                                                   {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, pi / 2}}) {
        const T angle = value<typename P::PlaneAngle>(r.n, r.a, r.b);
        EXPECT_NEAR(r.expected, angle, 4 * std::numeric_limits<T>::epsilon()) << r.b.x << " " << r.b.y;
        // Zero and negative zero compare as equal, so the sign bit is checked separately.
        EXPECT_EQ(std::signbit(r.expected), std::signbit(angle));
    }
}

TEST(ExprFuncVec, VectorBuiltIns) {
    vectorBuiltIns<double>();
    vectorBuiltIns<float>();
    // The float nearest π for opposite vectors.
    EXPECT_EQ(float(std::numbers::pi), (value<ExprFuncGetAngleVec3F>(V3<float>{1, 0, 0}, V3<float>{-1, 0, 0})));
}

template <class T>
void matrixBuiltIns() {
    using P = Prec<T>;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    expectMat(M4<T>(), value<typename P::Invert>(M4<T>()));
    expectMat(matrix<T>({0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.2, 0, 0, 0, 0, 0.1}),
              value<typename P::Invert>(matrix<T>({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 10})),
              std::numeric_limits<T>::epsilon()); // one division, then products
    // det 1e-12: too small for the general inverse, not for the affine one.
    const M4<T> small = affine<T>(T(1e-4), {1, 2, 3});
    // The determinant is (1e-4)³ = 1e-12.
    EXPECT_THROW(value<typename P::Invert>(small), ErrorSingularMatrix);
    // The scale becomes 1 / 1e-4 = 10000, and the translation -10000 * (1, 2, 3). The tolerance is
    // wide because neighbouring floats near 30000 lie about 0.002 apart.
    expectMat(affine<T>(10000, {-10000, -20000, -30000}), value<typename P::InvertAff>(small), T(0.01));
    // The affine inverse has a limit too: the determinant here is about 1e-33.
    EXPECT_THROW(value<typename P::InvertAff>(affine<T>(T(1e-11), {0, 0, 0})), ErrorSingularMatrix);
    // The affine inverse reads neither the source's last row nor writes one.
    M4<T> lastRow = rotZ90<T>({1, 2, 3});
    // Values that no affine matrix has in its last row. If either inverse read them, the result
    // would differ from `expected`.
    lastRow.m[12] = 1, lastRow.m[13] = 2, lastRow.m[14] = 3, lastRow.m[15] = 4;
    // The rotation is transposed and the translation is minus the transposed rotation times (1, 2,
    // 3), so -(2, -1, 3) = (-2, 1, -3). The last row is the usual 0, 0, 0, 1.
    const M4<T> expected = matrix<T>({0, 1, 0, -2, -1, 0, 0, 1, 0, 0, 1, -3, 0, 0, 0, 1});
    expectMat(expected, value<typename P::InvertAff>(lastRow));
    expectMat(expected, value<typename P::InvertTR>(lastRow));
    expectMat(expected, value<typename P::InvertAff>(rotZ90<T>({1, 2, 3})));
    // NaN rows.
    M4<T> anyNaN = M4<T>();
    anyNaN.m[5] = nan;
    // The general inverse doesn't throw for a NaN but spreads it to all elements, whereas the
    // affine inverse reports the same matrix as singular.
    for (T e : value<typename P::Invert>(anyNaN).m) EXPECT_TRUE(std::isnan(e));
    EXPECT_THROW(value<typename P::InvertAff>(anyNaN), ErrorSingularMatrix);
    M4<T> nanT = M4<T>();
    // A NaN in the translation stays out of the determinant of the linear part, so the affine
    // inverse goes through. The linear part comes out right and the NaN shows up in the
    // translation.
    nanT.m[7] = nan;
    const M4<T> invNanT = value<typename P::InvertAff>(nanT);
    EXPECT_EQ(T(1), invNanT.m[0]);
    EXPECT_TRUE(std::isnan(invNanT.m[7]));
    M4<T> nanLast = rotZ90<T>({1, 2, 3});
    nanLast.m[14] = nan;
    expectMat(expected, value<typename P::InvertAff>(nanLast));
    expectMat(expected, value<typename P::InvertTR>(nanLast));
    // No test in invertTR.
    expectMat(affine<T>(2, {-2, 0, 0}), value<typename P::InvertTR>(affine<T>(2, {1, 0, 0})));
    // Since invertTR only transposes, scale 2 stays 2 above instead of becoming 0.5, and a zero
    // matrix passes without an error. Its last row still comes out as 0, 0, 0, 1.
    expectMat(matrix<T>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
              value<typename P::InvertTR>(matrix<T>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    // Transforms.
    expectVec<T>({1, 2, 3}, value<typename P::Dir>(affine<T>(1, {5, 6, 7}), V3<T>{1, 2, 3}));
    expectVec<T>({6, 8, 10}, value<typename P::Pos>(affine<T>(1, {5, 6, 7}), V3<T>{1, 2, 3}));
    // The rotation takes (1, 0, 0) to (0, 1, 0), and adding (1, 2, 3) gives (1, 3, 3).
    expectVec<T>({1, 3, 3}, value<typename P::Pos>(rotZ90<T>({1, 2, 3}), V3<T>{1, 0, 0}));
    M4<T> w2 = affine<T>(1, {5, 6, 7});
    // The last row takes no part in the transform. A division by this 2 would give (3, 4, 5)
    // instead of (6, 8, 10).
    w2.m[15] = 2;
    expectVec<T>({6, 8, 10}, value<typename P::Pos>(w2, V3<T>{1, 2, 3}));
}

TEST(ExprFuncVec, MatrixBuiltIns) {
    matrixBuiltIns<double>();
    matrixBuiltIns<float>();
}

TEST(ExprFuncVec, SingularOperandThrowsUntilItChanges) {
    const RefT<LeafT<TypeIdMat4x4>> m(new LeafT<TypeIdMat4x4>(affine<double>(2, {0, 0, 0})));
    const auto node = build<ExprFuncInvert>({RefT<Expr>(m)});
    // Refers to the matrix inside the node, so the loop below can look at it after a solve that
    // threw.
    const Matrix4x4T<double>& result = node->solve(Step());
    EXPECT_EQ(0.5, result.m[0]);
    m->set(affine<double>(0, {0, 0, 0}));
    // The second round shows that a failure isn't remembered as a finished solve. The node stays
    // marked and throws again, and the last good result, 0.5, is left untouched.
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_THROW(node->solve(Step()), ErrorSingularMatrix);
        EXPECT_TRUE(node->isModified());
        EXPECT_EQ(0.5, result.m[0]);
    }
    // A new operand is enough to recover: the inverse of scale 4 is 0.25, and the successful solve
    // clears the mark.
    m->set(affine<double>(4, {0, 0, 0}));
    EXPECT_EQ(0.25, node->solve(Step()).m[0]);
    EXPECT_FALSE(node->isModified());
}

} // namespace
} // namespace Ko::Tesu::Sim
