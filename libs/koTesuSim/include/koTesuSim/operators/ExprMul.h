// Multiplication: products of numbers, numbers and vectors or quaternions,
// quaternions, and matrices with vectors and matrices, and the builder that
// chooses the product by the operand types.
#pragma once

#include <koTesuSim/operators/ExprOperator.h>

namespace Ko::Tesu::Sim {

/// a · b, R the result, A the left and B the right operand's type:
/// - numbers of one type: Int32, UInt32, Int64 and UInt64 modulo 2^32 or
///   2^64, Float and Double by one IEEE 754 multiplication in their
///   precision (a float product is not widened);
/// - a Float or Double and a vector or quaternion of its precision, on
///   either side: every component times the number;
/// - two quaternions: the Hamilton product a ⊗ b, each component summed left
///   to right (r0 = ((a0·b0 − a1·b1) − a2·b2) − a3·b3, and so on);
/// - a 4×4 matrix and a 4-vector: the matrix times the column vector,
///   r[i] = ((M[4i]·v0 + M[4i+1]·v1) + M[4i+2]·v2) + M[4i+3]·v3;
/// - two 4×4 matrices: the product C[4i+j] = ((A[4i]·B[j] + A[4i+1]·B[4+j]) +
///   A[4i+2]·B[8+j]) + A[4i+3]·B[12+j].
/// The last three are koMath3d's products, which compute in exactly this
/// order.
template <class R, class A, class B>
class ExprMulT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprMulT)
};

/// The vectors and quaternions with the number of their precision, as
/// X(vector type id, number type id).
// clang-format off
#define KO_TESU_SIM_FOR_EACH_SCALED(X) \
    X(TypeIdVec2F, TypeIdFloat) X(TypeIdVec2, TypeIdDouble) X(TypeIdVec3F, TypeIdFloat) X(TypeIdVec3, TypeIdDouble) \
    X(TypeIdVec4F, TypeIdFloat) X(TypeIdVec4, TypeIdDouble) X(TypeIdQuatF, TypeIdFloat) X(TypeIdQuat, TypeIdDouble)

/// The 28 multiplication nodes, as X(result, left, right type id).
#define KO_TESU_SIM_FOR_EACH_MUL(X) \
    X(TypeIdInt32, TypeIdInt32, TypeIdInt32) X(TypeIdUInt32, TypeIdUInt32, TypeIdUInt32) \
    X(TypeIdInt64, TypeIdInt64, TypeIdInt64) X(TypeIdUInt64, TypeIdUInt64, TypeIdUInt64) \
    X(TypeIdFloat, TypeIdFloat, TypeIdFloat) X(TypeIdDouble, TypeIdDouble, TypeIdDouble) \
    X(TypeIdVec2F, TypeIdFloat, TypeIdVec2F) X(TypeIdVec2, TypeIdDouble, TypeIdVec2) \
    X(TypeIdVec3F, TypeIdFloat, TypeIdVec3F) X(TypeIdVec3, TypeIdDouble, TypeIdVec3) \
    X(TypeIdVec4F, TypeIdFloat, TypeIdVec4F) X(TypeIdVec4, TypeIdDouble, TypeIdVec4) \
    X(TypeIdQuatF, TypeIdFloat, TypeIdQuatF) X(TypeIdQuat, TypeIdDouble, TypeIdQuat) \
    X(TypeIdVec2F, TypeIdVec2F, TypeIdFloat) X(TypeIdVec2, TypeIdVec2, TypeIdDouble) \
    X(TypeIdVec3F, TypeIdVec3F, TypeIdFloat) X(TypeIdVec3, TypeIdVec3, TypeIdDouble) \
    X(TypeIdVec4F, TypeIdVec4F, TypeIdFloat) X(TypeIdVec4, TypeIdVec4, TypeIdDouble) \
    X(TypeIdQuatF, TypeIdQuatF, TypeIdFloat) X(TypeIdQuat, TypeIdQuat, TypeIdDouble) \
    X(TypeIdQuatF, TypeIdQuatF, TypeIdQuatF) X(TypeIdQuat, TypeIdQuat, TypeIdQuat) \
    X(TypeIdVec4F, TypeIdMat4x4F, TypeIdVec4F) X(TypeIdVec4, TypeIdMat4x4, TypeIdVec4) \
    X(TypeIdMat4x4F, TypeIdMat4x4F, TypeIdMat4x4F) X(TypeIdMat4x4, TypeIdMat4x4, TypeIdMat4x4)
// clang-format on

// The holder shapes of the products and quotients of a number and a vector
// or quaternion, and of a matrix and a vector (the others are the
// expression core's), instantiated beside the multiplication nodes.
#define KO_TESU_SIM_EXTERN(V, S)                                            \
    extern template class Expr2T<TypePrimT<V>, TypePrimT<S>, TypePrimT<V>>; \
    extern template class Expr2T<TypePrimT<V>, TypePrimT<V>, TypePrimT<S>>;
KO_TESU_SIM_FOR_EACH_SCALED(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN
extern template class Expr2T<TypePrimT<TypeIdVec4F>, TypePrimT<TypeIdMat4x4F>, TypePrimT<TypeIdVec4F>>;
extern template class Expr2T<TypePrimT<TypeIdVec4>, TypePrimT<TypeIdMat4x4>, TypePrimT<TypeIdVec4>>;

#define KO_TESU_SIM_EXTERN(R, A, B) extern template class ExprMulT<TypePrimT<R>, TypePrimT<A>, TypePrimT<B>>;
KO_TESU_SIM_FOR_EACH_MUL(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The product of `left` and `right` for a "*" at `srcRef`:
/// - empty, reporting nothing, when an operand or its type is empty;
/// - with a vector, quaternion or matrix on either side, the node of the
///   pair: a number and a vector or quaternion (either order), two
///   quaternions, a matrix times a 4-vector, or two matrices, in double
///   precision when either operand is double precision or the number is an
///   Int64, UInt64 or Double, else in single precision; operands are
///   converted to that precision (numbers by castFloat or castDouble, the
///   others by the double cast of their shape), the right one first. Any
///   other pair (two vectors, a matrix and a number, a vector and a matrix,
///   a String, node kind or composite on the other side) is reported as
///   "Type <right operand's type id> not accepted." ("vec3f"), also where
///   the left operand is the one refused;
/// - else, with a left type beyond Double, "Type <left type> not accepted.";
/// - else the node of the common type of two scalars, with the types and
///   reports of newExprAdd (ExprAdd.h).
/// At most one error is added; nothing is thrown.
RefT<Expr> newExprMul(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
