// The vector and matrix built-ins.
#include <koMath3d/Angle.h>
#include <koTesuSim/calls/ExprFuncVec.h>

#include "internal/ExprFuncImpl.h"

namespace Ko::Tesu::Sim {

// Builds a call with two operands of different types, which ExprFuncArgsT with its single operand
// type cannot hold. F is the function to apply, fixed at compile time.
template <class M, class V, class Fn, Fn F>
ExprFuncMatVecT<M, V, Fn, F>::ExprFuncMatVecT(Manager&, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                                              ErrorManager& errors)
    : ExprFuncT<V>(srcRef) {
    this->checkMinArgs(args, 2, errors);
    this->checkMaxArgs(args, 2, errors);
    // The generic cast returns an untyped expression, which asExprOf turns back into a typed
    // operand. If the cast fails it reports to errors and returns an empty reference; the node is
    // built all the same.
    if (args.size() > 0) matrix_ = detail::asExprOf<M>(Ko::cast(srcRef, RefT<Type>(M::get()), args[0], errors));
    if (args.size() > 1) vector_ = detail::asExprOf<V>(Ko::cast(srcRef, RefT<Type>(V::get()), args[1], errors));
    init();
}

template <class M, class V, class Fn, Fn F>
ExprFuncMatVecT<M, V, Fn, F>::ExprFuncMatVecT(const SrcRef& srcRef, const Matrix& matrix, const Vector& vector)
    : ExprFuncT<V>(srcRef), matrix_(matrix), vector_(vector) {
    init();
}

template <class M, class V, class Fn, Fn F>
void ExprFuncMatVecT<M, V, Fn, F>::init() {
    // Both constructors come through here, so a copied node is connected to its operands just like
    // a parsed one and starts out modified.
    this->connectOperand(matrix_);
    this->connectOperand(vector_);
    this->setModified(*this);
}

template <class M, class V, class Fn, Fn F>
ExprFuncMatVecT<M, V, Fn, F>::~ExprFuncMatVecT() {
    detail::releaseOperand(vector_);
    detail::releaseOperand(matrix_);
}

template <class M, class V, class Fn, Fn F>
RefT<Expr> ExprFuncMatVecT<M, V, Fn, F>::newInstance(const Expr::Map& map) const {
    // Both copies are held by references before the node is created, so if the second copy throws,
    // the first is released. The cached value_ is not passed on; the copy computes its own.
    const Matrix matrix = detail::copyOperandOf(matrix_, map);
    const Vector vector = detail::copyOperandOf(vector_, map);
    return RefT<Expr>(new ExprFuncMatVecT(this->getSrcRef(), matrix, vector));
}

// S is either a Step or a Context, so both solve overloads share the caching and the order of
// evaluation: matrix first, then vector.
template <class M, class V, class Fn, Fn F>
template <class S>
typename ExprFuncMatVecT<M, V, Fn, F>::Result ExprFuncMatVecT<M, V, Fn, F>::compute(S& s) {
    if (!this->isModified()) return this->value_;
    // The const references work for either kind of return: they avoid copying a matrix returned by
    // reference, and they keep a returned temporary alive until F has run.
    const typename ExprT<M>::Value& m = this->operand(matrix_).solve(s);
    const typename ExprT<V>::Value& v = this->operand(vector_).solve(s);
    return this->cacheValue(F(m, v));
}

template <class M, class V, class Fn, Fn F>
typename ExprFuncMatVecT<M, V, Fn, F>::Result ExprFuncMatVecT<M, V, Fn, F>::solve(const Step& step) {
    return compute(step);
}

template <class M, class V, class Fn, Fn F>
typename ExprFuncMatVecT<M, V, Fn, F>::Result ExprFuncMatVecT<M, V, Fn, F>::solve(Expr::Context& context) {
    return compute(context);
}

template <class M, class V, class Fn, Fn F>
unsigned ExprFuncMatVecT<M, V, Fn, F>::getNumArgs() const {
    return 2;
}

template <class M, class V, class Fn, Fn F>
RefT<Expr> ExprFuncMatVecT<M, V, Fn, F>::getArg(unsigned index) const {
    // Index 0 is the matrix and 1 the vector, matching the order of the constructor arguments; an
    // index past them gives an empty reference.
    switch (index) {
        case 0: return RefT<Expr>(matrix_);
        case 1: return RefT<Expr>(vector_);
        default: return RefT<Expr>();
    }
}

namespace detail {

namespace {
// Fills the matrix storage in list order, so the first element lands in m.m[0]. The copy is
// bounded by the list and not by the matrix: a longer list would write past the end. Both callers
// pass exactly 16 elements.
template <class T>
Matrix4x4T<T> makeMat(std::initializer_list<T> elements) {
    Matrix4x4T<T> m;
    std::copy(elements.begin(), elements.end(), m.m);
    return m;
}
} // namespace

// The functions from here on carry a D or F suffix in place of overloads, because the
// instantiations at the end take the address of each one, and decltype(&F) needs a name that
// stands for a single function.
Vector2T<double> makeVec2D(double x, double y) { return {x, y}; }
Vector2T<float> makeVec2F(float x, float y) { return {x, y}; }
Vector3T<double> makeVec3D(double x, double y, double z) { return {x, y, z}; }
Vector3T<float> makeVec3F(float x, float y, float z) { return {x, y, z}; }
Vector4T<double> makeVec4D(double x, double y, double z, double w) { return {x, y, z, w}; }
Vector4T<float> makeVec4F(float x, float y, float z, float w) { return {x, y, z, w}; }
Matrix4x4T<double> makeMatD(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                            double a8, double a9, double a10, double a11, double a12, double a13, double a14,
                            double a15) {
    return makeMat<double>({a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15});
}
Matrix4x4T<float> makeMatF(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8,
                           float a9, float a10, float a11, float a12, float a13, float a14, float a15) {
    return makeMat<float>({a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15});
}

// Between two vectors % yields a vector and * a scalar, so neither is a component-wise product
// here.
Vector3T<double> crossD(const Vector3T<double>& a, const Vector3T<double>& b) { return a % b; }
Vector3T<float> crossF(const Vector3T<float>& a, const Vector3T<float>& b) { return a % b; }
double dotD(const Vector3T<double>& a, const Vector3T<double>& b) { return a * b; }
float dotF(const Vector3T<float>& a, const Vector3T<float>& b) { return a * b; }
double angleD(const Vector3T<double>& a, const Vector3T<double>& b) { return getAngle(a, b, FuncThreshold); }
// The threshold is narrowed to float so that it has the same scalar type as the vectors.
float angleF(const Vector3T<float>& a, const Vector3T<float>& b) { return getAngle(a, b, float(FuncThreshold)); }
double planeAngleD(const Vector3T<double>& n, const Vector3T<double>& a, const Vector3T<double>& b) {
    return getPlaneAngle(n, a, b, FuncThreshold);
}
float planeAngleF(const Vector3T<float>& n, const Vector3T<float>& a, const Vector3T<float>& b) {
    return getPlaneAngle(n, a, b, float(FuncThreshold));
}
double lenD(const Vector3T<double>& a) { return a.getLength(); }
float lenF(const Vector3T<float>& a) { return a.getLength(); }
Vector3T<double> normalizeD(const Vector3T<double>& a) {
    // The argument refers to a value that belongs to the operand node. Normalizing a local copy
    // keeps that value unchanged for later solves that return it from the cache.
    Vector3T<double> v = a;
    return v.normalize(FuncThreshold);
}
Vector3T<float> normalizeF(const Vector3T<float>& a) {
    Vector3T<float> v = a;
    return v.normalize(float(FuncThreshold));
}

Matrix4x4T<double> invertD(const Matrix4x4T<double>& m) { return m.invert(FuncThreshold); }
Matrix4x4T<float> invertF(const Matrix4x4T<float>& m) { return m.invert(float(FuncThreshold)); }
Matrix4x4T<double> invertAffD(const Matrix4x4T<double>& m) { return m.invertAff(FuncThreshold); }
Matrix4x4T<float> invertAffF(const Matrix4x4T<float>& m) { return m.invertAff(float(FuncThreshold)); }
// Unlike the general and the affine inversion above, this one takes no threshold.
Matrix4x4T<double> invertTRD(const Matrix4x4T<double>& m) { return m.invertTR(); }
Matrix4x4T<float> invertTRF(const Matrix4x4T<float>& m) { return m.invertTR(); }
// These functions take a matrix and a vector, so their nodes come from ExprFuncMatVecT and not
// from the list of ExprFuncArgsT below.
Vector3T<double> transformAffDirD(const Matrix4x4T<double>& m, const Vector3T<double>& v) {
    return m.transformAffDir(v);
}
Vector3T<float> transformAffDirF(const Matrix4x4T<float>& m, const Vector3T<float>& v) { return m.transformAffDir(v); }
Vector3T<double> transformAffPosD(const Matrix4x4T<double>& m, const Vector3T<double>& v) {
    return m.transformAffPos(v);
}
Vector3T<float> transformAffPosF(const Matrix4x4T<float>& m, const Vector3T<float>& v) { return m.transformAffPos(v); }

} // namespace detail

// The parameters are result type, operand type and operand count. There is one entry per
// combination, not per function: crossD fits <TypeVec3D, TypeVec3D, 2>, planeAngleD fits <TypeD,
// TypeVec3D, 3>, and the three double inversions share <TypeMatD, TypeMatD, 1>. A function with a
// new combination needs an entry, but a combination must not be instantiated twice in the program.
template class ExprFuncArgsT<detail::TypeVec2D, detail::TypeD, 2>;
template class ExprFuncArgsT<detail::TypeVec2F, detail::TypeF, 2>;
template class ExprFuncArgsT<detail::TypeVec3D, detail::TypeD, 3>;
template class ExprFuncArgsT<detail::TypeVec3F, detail::TypeF, 3>;
template class ExprFuncArgsT<detail::TypeVec4D, detail::TypeD, 4>;
template class ExprFuncArgsT<detail::TypeVec4F, detail::TypeF, 4>;
template class ExprFuncArgsT<detail::TypeMatD, detail::TypeD, 16>;
template class ExprFuncArgsT<detail::TypeMatF, detail::TypeF, 16>;
template class ExprFuncArgsT<detail::TypeVec3D, detail::TypeVec3D, 2>;
template class ExprFuncArgsT<detail::TypeVec3F, detail::TypeVec3F, 2>;
template class ExprFuncArgsT<detail::TypeD, detail::TypeVec3D, 1>;
template class ExprFuncArgsT<detail::TypeF, detail::TypeVec3F, 1>;
template class ExprFuncArgsT<detail::TypeD, detail::TypeVec3D, 2>;
template class ExprFuncArgsT<detail::TypeF, detail::TypeVec3F, 2>;
template class ExprFuncArgsT<detail::TypeD, detail::TypeVec3D, 3>;
template class ExprFuncArgsT<detail::TypeF, detail::TypeVec3F, 3>;
template class ExprFuncArgsT<detail::TypeVec3D, detail::TypeVec3D, 1>;
template class ExprFuncArgsT<detail::TypeVec3F, detail::TypeVec3F, 1>;
template class ExprFuncArgsT<detail::TypeMatD, detail::TypeMatD, 1>;
template class ExprFuncArgsT<detail::TypeMatF, detail::TypeMatF, 1>;

#define KO_TESU_SIM_FUNC(Name, R, P, F) template class ExprFuncPureT<R, P, decltype(&F), &F>;
// The members of ExprFuncMatVecT are defined in this source file and not in a header, so its
// instantiations have to stand here, after those definitions. decltype(&F) supplies the function
// pointer type, which saves spelling out the signature in the list.
#define KO_TESU_SIM_FUNC_MAT_VEC(Name, M, V, F) template class ExprFuncMatVecT<M, V, decltype(&F), &F>;
KO_TESU_SIM_FOR_EACH_FUNC_VEC(KO_TESU_SIM_FUNC)
KO_TESU_SIM_FOR_EACH_FUNC_MAT_VEC(KO_TESU_SIM_FUNC_MAT_VEC)
#undef KO_TESU_SIM_FUNC
#undef KO_TESU_SIM_FUNC_MAT_VEC

} // namespace Ko::Tesu::Sim
