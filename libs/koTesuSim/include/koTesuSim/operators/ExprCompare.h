// Ordering comparisons: "<", "<=", ">" and ">=" of numbers and strings.
#pragma once

#include <koTesuSim/operators/ExprEq.h>

namespace Ko::Tesu::Sim {

/// The ordering comparisons, R Bool and A = B the one operand type of the
/// node: Int32 and Int64 in signed order, UInt32 and UInt64 in unsigned
/// order, Float and Double by IEEE 754's ordered comparison (false whenever
/// a NaN takes part; −0 equals +0), String by its bytes taken as unsigned
/// 8-bit values, the first differing byte deciding and a prefix below the
/// longer string (no locale, no case folding). Each compares its left
/// operand with its right one; both solves take the right operand first,
/// and newInstance copies the left operand, then the right one.
/// left >= right.
template <class R, class A, class B>
class ExprGET final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprGET)
};
/// left > right.
template <class R, class A, class B>
class ExprGTT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprGTT)
};
/// left <= right.
template <class R, class A, class B>
class ExprLET final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprLET)
};
/// left < right.
template <class R, class A, class B>
class ExprLTT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprLTT)
};

/// The 7 operand types of the ordering comparisons, as X(type id).
// clang-format off
#define KO_TESU_SIM_FOR_EACH_ORDER(X) \
    X(TypeIdInt32) X(TypeIdUInt32) X(TypeIdInt64) X(TypeIdUInt64) X(TypeIdFloat) X(TypeIdDouble) X(TypeIdString)
// clang-format on

#define KO_TESU_SIM_EXTERN(T)                                                         \
    extern template class ExprGET<TypePrimT<TypeIdBool>, TypePrimT<T>, TypePrimT<T>>; \
    extern template class ExprGTT<TypePrimT<TypeIdBool>, TypePrimT<T>, TypePrimT<T>>; \
    extern template class ExprLET<TypePrimT<TypeIdBool>, TypePrimT<T>, TypePrimT<T>>; \
    extern template class ExprLTT<TypePrimT<TypeIdBool>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_ORDER(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
