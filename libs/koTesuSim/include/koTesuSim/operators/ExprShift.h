// The shifts of integers, left and right, and their builders.
#pragma once

#include <koTesuSim/operators/ExprOperator.h>

namespace Ko::Tesu::Sim {

/// a << b, R, A and B the one integer type of the node (Int32, UInt32,
/// Int64, UInt64): the count b reduced modulo the width (its low five or six
/// bits, so a negative count or one of the width or more shifts by the
/// remainder); bits shifted out are lost, zeros come in, and the sign bit
/// of a signed value may change.
template <class R, class A, class B>
class ExprShLT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprShLT)
};
/// a >> b, the count reduced as for ExprShLT: arithmetic for Int32 and
/// Int64 (copies of the sign bit come in), logical for UInt32 and UInt64.
template <class R, class A, class B>
class ExprShRT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprShRT)
};

/// The 4 types of the shift nodes, as X(type id).
#define KO_TESU_SIM_FOR_EACH_SHIFT(X) X(TypeIdInt32) X(TypeIdUInt32) X(TypeIdInt64) X(TypeIdUInt64)

#define KO_TESU_SIM_EXTERN(T)                                                 \
    extern template class ExprShLT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>; \
    extern template class ExprShRT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_SHIFT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The value `left` shifted by the count `right` for a "<<" or ">>" at
/// `srcRef`, in the common type of both (not the value's type), with the
/// types and reports of newExprBitAnd (ExprBit.h). Nothing is thrown.
RefT<Expr> newExprShL(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);
RefT<Expr> newExprShR(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
