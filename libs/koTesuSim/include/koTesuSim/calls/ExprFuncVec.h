// The vector and matrix built-ins: vectors and matrices built from their
// components, products, angles, lengths and unit vectors of 3-vectors,
// inversions of 4x4 matrices and affine transforms of directions and
// positions, each in double and in float.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuSim/calls/ExprFunc.h>

namespace Ko::Tesu::Sim {

/// A built-in over a matrix operand and a vector operand (M and V, in this
/// order): F of their values.
template <class M, class V, class Fn, Fn F>
class ExprFuncMatVecT final : public ExprFuncT<V> {
public:
    using Matrix = RefT<ExprT<M>>;
    using Vector = RefT<ExprT<V>>;
    using Result = typename ExprT<V>::Result;

    /// The library's form: a matrix and a vector argument, converted.
    ExprFuncMatVecT(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, ErrorManager& errors);
    ~ExprFuncMatVecT() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;
    /// 2.
    unsigned getNumArgs() const override;
    /// 0 the matrix, 1 the vector; empty beyond.
    RefT<Expr> getArg(unsigned index) const override;

protected:
    ExprFuncMatVecT(const SrcRef& srcRef, const Matrix& matrix, const Vector& vector);

private:
    void init();
    template <class S>
    Result compute(S& s);

    Matrix matrix_;
    Vector vector_;
};

namespace detail {
/// The length threshold of the vector built-ins and the tolerance of the
/// inversions.
inline constexpr double FuncThreshold = 1e-10;

using TypeVec2D = TypePrimT<TypeIdVec2>;
using TypeVec2F = TypePrimT<TypeIdVec2F>;
using TypeVec3D = TypePrimT<TypeIdVec3>;
using TypeVec3F = TypePrimT<TypeIdVec3F>;
using TypeVec4D = TypePrimT<TypeIdVec4>;
using TypeVec4F = TypePrimT<TypeIdVec4F>;
using TypeMatD = TypePrimT<TypeIdMat4x4>;
using TypeMatF = TypePrimT<TypeIdMat4x4F>;

// The computations, one function per built-in and precision.
Vector2T<double> makeVec2D(double x, double y);
Vector2T<float> makeVec2F(float x, float y);
Vector3T<double> makeVec3D(double x, double y, double z);
Vector3T<float> makeVec3F(float x, float y, float z);
Vector4T<double> makeVec4D(double x, double y, double z, double w);
Vector4T<float> makeVec4F(float x, float y, float z, float w);
/// The arguments row by row.
Matrix4x4T<double> makeMatD(double, double, double, double, double, double, double, double, double, double, double,
                            double, double, double, double, double);
Matrix4x4T<float> makeMatF(float, float, float, float, float, float, float, float, float, float, float, float, float,
                           float, float, float);

Vector3T<double> crossD(const Vector3T<double>& a, const Vector3T<double>& b);
Vector3T<float> crossF(const Vector3T<float>& a, const Vector3T<float>& b);
double dotD(const Vector3T<double>& a, const Vector3T<double>& b);
float dotF(const Vector3T<float>& a, const Vector3T<float>& b);
double angleD(const Vector3T<double>& a, const Vector3T<double>& b);
float angleF(const Vector3T<float>& a, const Vector3T<float>& b);
double planeAngleD(const Vector3T<double>& n, const Vector3T<double>& a, const Vector3T<double>& b);
float planeAngleF(const Vector3T<float>& n, const Vector3T<float>& a, const Vector3T<float>& b);
double lenD(const Vector3T<double>& a);
float lenF(const Vector3T<float>& a);
/// Throws Ko::ErrorBadNullVector for a vector shorter than the threshold.
Vector3T<double> normalizeD(const Vector3T<double>& a);
Vector3T<float> normalizeF(const Vector3T<float>& a);

/// Throw Ko::ErrorSingularMatrix for a determinant within the tolerance
/// (the cube of it for the affine inverse).
Matrix4x4T<double> invertD(const Matrix4x4T<double>& m);
Matrix4x4T<float> invertF(const Matrix4x4T<float>& m);
Matrix4x4T<double> invertAffD(const Matrix4x4T<double>& m);
Matrix4x4T<float> invertAffF(const Matrix4x4T<float>& m);
Matrix4x4T<double> invertTRD(const Matrix4x4T<double>& m);
Matrix4x4T<float> invertTRF(const Matrix4x4T<float>& m);
Vector3T<double> transformAffDirD(const Matrix4x4T<double>& m, const Vector3T<double>& v);
Vector3T<float> transformAffDirF(const Matrix4x4T<float>& m, const Vector3T<float>& v);
Vector3T<double> transformAffPosD(const Matrix4x4T<double>& m, const Vector3T<double>& v);
Vector3T<float> transformAffPosF(const Matrix4x4T<float>& m, const Vector3T<float>& v);
} // namespace detail

// (class, result, parameter type, computation)
// clang-format off
#define KO_TESU_SIM_FOR_EACH_FUNC_VEC(X) \
    X(ExprFuncConstVec2, detail::TypeVec2D, detail::TypeD, detail::makeVec2D) \
    X(ExprFuncConstVec2F, detail::TypeVec2F, detail::TypeF, detail::makeVec2F) \
    X(ExprFuncConstVec3, detail::TypeVec3D, detail::TypeD, detail::makeVec3D) \
    X(ExprFuncConstVec3F, detail::TypeVec3F, detail::TypeF, detail::makeVec3F) \
    X(ExprFuncConstVec4, detail::TypeVec4D, detail::TypeD, detail::makeVec4D) \
    X(ExprFuncConstVec4F, detail::TypeVec4F, detail::TypeF, detail::makeVec4F) \
    X(ExprFuncConstMat4x4, detail::TypeMatD, detail::TypeD, detail::makeMatD) \
    X(ExprFuncConstMat4x4F, detail::TypeMatF, detail::TypeF, detail::makeMatF) \
    X(ExprFuncCross, detail::TypeVec3D, detail::TypeVec3D, detail::crossD) \
    X(ExprFuncCrossF, detail::TypeVec3F, detail::TypeVec3F, detail::crossF) \
    X(ExprFuncDot, detail::TypeD, detail::TypeVec3D, detail::dotD) \
    X(ExprFuncDotF, detail::TypeF, detail::TypeVec3F, detail::dotF) \
    X(ExprFuncGetAngleVec3, detail::TypeD, detail::TypeVec3D, detail::angleD) \
    X(ExprFuncGetAngleVec3F, detail::TypeF, detail::TypeVec3F, detail::angleF) \
    X(ExprFuncGetPlaneAngleVec3, detail::TypeD, detail::TypeVec3D, detail::planeAngleD) \
    X(ExprFuncGetPlaneAngleVec3F, detail::TypeF, detail::TypeVec3F, detail::planeAngleF) \
    X(ExprFuncLenVec3, detail::TypeD, detail::TypeVec3D, detail::lenD) \
    X(ExprFuncLenVec3F, detail::TypeF, detail::TypeVec3F, detail::lenF) \
    X(ExprFuncNormalizeVec3, detail::TypeVec3D, detail::TypeVec3D, detail::normalizeD) \
    X(ExprFuncNormalizeVec3F, detail::TypeVec3F, detail::TypeVec3F, detail::normalizeF) \
    X(ExprFuncInvert, detail::TypeMatD, detail::TypeMatD, detail::invertD) \
    X(ExprFuncInvertF, detail::TypeMatF, detail::TypeMatF, detail::invertF) \
    X(ExprFuncInvertAff, detail::TypeMatD, detail::TypeMatD, detail::invertAffD) \
    X(ExprFuncInvertAffF, detail::TypeMatF, detail::TypeMatF, detail::invertAffF) \
    X(ExprFuncInvertTR, detail::TypeMatD, detail::TypeMatD, detail::invertTRD) \
    X(ExprFuncInvertTRF, detail::TypeMatF, detail::TypeMatF, detail::invertTRF)
#define KO_TESU_SIM_FOR_EACH_FUNC_MAT_VEC(X) \
    X(ExprFuncTransformAffDir3, detail::TypeMatD, detail::TypeVec3D, detail::transformAffDirD) \
    X(ExprFuncTransformAffDir3F, detail::TypeMatF, detail::TypeVec3F, detail::transformAffDirF) \
    X(ExprFuncTransformAffPos3, detail::TypeMatD, detail::TypeVec3D, detail::transformAffPosD) \
    X(ExprFuncTransformAffPos3F, detail::TypeMatF, detail::TypeVec3F, detail::transformAffPosF)
// clang-format on

#define KO_TESU_SIM_FUNC(Name, R, P, F)                 \
    using Name = ExprFuncPureT<R, P, decltype(&F), &F>; \
    extern template class ExprFuncPureT<R, P, decltype(&F), &F>;
#define KO_TESU_SIM_FUNC_MAT_VEC(Name, M, V, F)           \
    using Name = ExprFuncMatVecT<M, V, decltype(&F), &F>; \
    extern template class ExprFuncMatVecT<M, V, decltype(&F), &F>;
KO_TESU_SIM_FOR_EACH_FUNC_VEC(KO_TESU_SIM_FUNC)
KO_TESU_SIM_FOR_EACH_FUNC_MAT_VEC(KO_TESU_SIM_FUNC_MAT_VEC)
#undef KO_TESU_SIM_FUNC
#undef KO_TESU_SIM_FUNC_MAT_VEC

} // namespace Ko::Tesu::Sim
