// The bit operators of integers: and, or, exclusive or and the complement,
// and their builders.
#pragma once

#include <koTesuSim/operators/ExprOperator.h>

namespace Ko::Tesu::Sim {

/// a AND b, bit by bit, R, A and B the one integer type of the node (Int32,
/// UInt32, Int64, UInt64).
template <class R, class A, class B>
class ExprBitAndT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprBitAndT)
};
/// a OR b, bit by bit.
template <class R, class A, class B>
class ExprBitOrT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprBitOrT)
};
/// a XOR b, bit by bit.
template <class R, class A, class B>
class ExprBitXorT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprBitXorT)
};
/// Every bit of a inverted (−a − 1 for the signed types), R and A the one
/// integer type of the node.
template <class R, class A>
class ExprBitNotT final : public Expr1T<R, A> {
    KO_TESU_SIM_OPERATOR1_MEMBERS(ExprBitNotT)
};

/// The 4 types of the bit operator nodes, as X(type id).
#define KO_TESU_SIM_FOR_EACH_BIT(X) X(TypeIdInt32) X(TypeIdUInt32) X(TypeIdInt64) X(TypeIdUInt64)

#define KO_TESU_SIM_EXTERN(T)                                                    \
    extern template class ExprBitAndT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>; \
    extern template class ExprBitOrT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;  \
    extern template class ExprBitXorT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>; \
    extern template class ExprBitNotT<TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_BIT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The and, or and exclusive or of `left` and `right` for a "&", "|" or
/// "^" at `srcRef`:
/// - empty, reporting nothing, when an operand or its type is empty;
/// - for two scalars whose common type (as newExprAdd, ExprAdd.h) is Bool
///   or an integer, the node of that type, at least 32 bits wide (Bool,
///   Int8 and Int16 as Int32, UInt8 and UInt16 as UInt32), over the
///   operands converted at `srcRef`, the right one first;
/// - otherwise empty, after one ErrorTypeMismatch "Type <type> not
///   accepted." at `srcRef`: the left operand's type when it is beyond
///   Double, else the right operand's when that is; with a Float or Double
///   common type the left operand's type, also where it is the integer one.
/// Nothing is thrown.
RefT<Expr> newExprBitAnd(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);
RefT<Expr> newExprBitOr(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);
RefT<Expr> newExprBitXor(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

/// The complement of `operand` for a "~" at `srcRef`: empty, reporting
/// nothing, for an empty operand or type; for Bool or an integer type the
/// node of that type, at least 32 bits wide, over the operand converted at
/// `srcRef`; for any other type empty, after one ErrorTypeMismatch naming
/// it. Nothing is thrown.
RefT<Expr> newExprBitNot(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
