// Integer remainder: the "%" and "mod" of two integers, and its builder.
#pragma once

#include <koTesuSim/operators/ExprDiv.h>

namespace Ko::Tesu::Sim {

/// a % b, with R, A and B the one integer type of the node (Int32, UInt32,
/// Int64, UInt64): a − b·q with q the quotient truncated toward zero, so a
/// signed remainder has the sign of the dividend (or is 0). A divisor of 0
/// throws Sim::Error "Division by zero!" (_ErrorDivByZero, ExprDiv.h) at
/// the node's source reference and leaves it marked with its previous
/// value; the remainder of any value by -1 is 0, the most negative one's
/// too.
template <class R, class A, class B>
class ExprModT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprModT)
};

/// The 4 types of the remainder nodes, as X(type id).
#define KO_TESU_SIM_FOR_EACH_MOD(X) X(TypeIdInt32) X(TypeIdUInt32) X(TypeIdInt64) X(TypeIdUInt64)

#define KO_TESU_SIM_EXTERN(T) extern template class ExprModT<TypePrimT<T>, TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_MOD(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The remainder of `left` by `right` for a "%" at `srcRef`:
/// - empty, reporting nothing, when an operand or its type is empty;
/// - for two scalars whose common type (as newExprAdd, ExprAdd.h) is an
///   integer, the node of that type, at least 32 bits wide, over the
///   operands converted at `srcRef`, the right one first;
/// - otherwise empty, after one ErrorTypeMismatch "Type <type> not
///   accepted." at `srcRef`: the left operand's type when it is beyond
///   Double, else the right operand's when that is; with a Float or Double
///   common type the left operand's type, also where it is the integer one.
/// Nothing is thrown.
RefT<Expr> newExprMod(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
