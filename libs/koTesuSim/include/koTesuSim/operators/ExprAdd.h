// Addition: the sum of two numbers, vectors or quaternions of one type, and
// the builder that brings the operands of a "+" to their common type.
#pragma once

#include <koTesuSim/operators/ExprOperator.h>

namespace Ko::Tesu::Sim {

/// a + b, with R, A and B the one type of the node: Int32, UInt32, Int64 or
/// UInt64 modulo 2^32 or 2^64; Float and Double by one IEEE 754 addition in
/// their precision; vectors and quaternions component by component (no
/// rotation is composed).
template <class R, class A, class B>
class ExprAddT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprAddT)
};

/// The 14 types of the addition nodes, as X(type id).
// clang-format off
#define KO_TESU_SIM_FOR_EACH_ADD(X) \
    X(TypeIdInt32) X(TypeIdUInt32) X(TypeIdInt64) X(TypeIdUInt64) X(TypeIdFloat) X(TypeIdDouble) X(TypeIdVec2F) \
    X(TypeIdVec2) X(TypeIdVec3F) X(TypeIdVec3) X(TypeIdVec4F) X(TypeIdVec4) X(TypeIdQuatF) X(TypeIdQuat)
// clang-format on

#define KO_TESU_SIM_EXTERN(T) extern template class ExprAddT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_ADD(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The sum of `left` and `right` for a "+" at `srcRef`:
/// - empty, reporting nothing, when an operand or its type is empty;
/// - for a scalar left operand (Bool to Double) and a scalar right one, an
///   ExprAddT of their common type (getArithmeticType: the later type in the
///   order Bool, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64,
///   Float, Double), computed as Int32 for Bool, Int8, Int16 and Int32 and
///   as UInt32 for UInt8, UInt16 and UInt32;
/// - for a vector or quaternion left operand and one of the same shape, an
///   ExprAddT in single precision when both are single, else in double;
/// - each operand that does not have the node's type converted by its cast
///   builder at `srcRef`, the right one first;
/// - otherwise empty, after one ErrorTypeMismatch "Type <type> not
///   accepted." at `srcRef`, naming the left operand's type when no
///   addition takes it (String, the matrices, node kinds, arrays, tuples,
///   structs and functions), else the right operand's.
/// Nothing is thrown.
RefT<Expr> newExprAdd(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
