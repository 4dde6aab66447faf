// Subtraction: the difference of two numbers, vectors or quaternions of one
// type, and the builder that brings the operands of a "-" to their common
// type.
#pragma once

#include <koTesuSim/operators/ExprOperator.h>

namespace Ko::Tesu::Sim {

/// a - b, with R, A and B the one type of the node: Int32, UInt32, Int64 or
/// UInt64 modulo 2^32 or 2^64; Float and Double by one IEEE 754 subtraction
/// in their precision (0 - 0 is +0); vectors and quaternions component by
/// component.
template <class R, class A, class B>
class ExprSubT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprSubT)
};

/// The 14 types of the subtraction nodes, those of addition, as X(type id).
// clang-format off
#define KO_TESU_SIM_FOR_EACH_SUB(X) \
    X(TypeIdInt32) X(TypeIdUInt32) X(TypeIdInt64) X(TypeIdUInt64) X(TypeIdFloat) X(TypeIdDouble) X(TypeIdVec2F) \
    X(TypeIdVec2) X(TypeIdVec3F) X(TypeIdVec3) X(TypeIdVec4F) X(TypeIdVec4) X(TypeIdQuatF) X(TypeIdQuat)
// clang-format on

#define KO_TESU_SIM_EXTERN(T) extern template class ExprSubT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_SUB(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The difference of `left` and `right` for a "-" at `srcRef`, with the
/// types, conversions and reports of newExprAdd (ExprAdd.h): the common
/// type of two scalars, or of two vectors or quaternions of one shape, the
/// right operand converted first; the left operand's type named when no
/// subtraction takes it, else the right one's. Empty without report for an
/// empty operand or type. Nothing is thrown.
RefT<Expr> newExprSub(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
