// Negation: the unary minus of numbers, vectors and quaternions, and its
// builder.
#pragma once

#include <koTesuSim/operators/ExprOperator.h>

namespace Ko::Tesu::Sim {

/// -a, with R and A the one type of the node: Int32 and Int64 in two's
/// complement (the most negative value gives itself); Float and Double by
/// IEEE 754 negation, the sign flipped (0 gives -0, a NaN keeps its payload
/// with the other sign), not a subtraction from zero; vectors and
/// quaternions with the sign of every component flipped (no conjugation).
template <class R, class A>
class ExprNegT final : public Expr1T<R, A> {
    KO_TESU_SIM_OPERATOR1_MEMBERS(ExprNegT)
};

/// The 12 types of the negation nodes, as X(type id).
// clang-format off
#define KO_TESU_SIM_FOR_EACH_NEG(X) \
    X(TypeIdInt32) X(TypeIdInt64) X(TypeIdFloat) X(TypeIdDouble) X(TypeIdVec2F) X(TypeIdVec2) X(TypeIdVec3F) \
    X(TypeIdVec3) X(TypeIdVec4F) X(TypeIdVec4) X(TypeIdQuatF) X(TypeIdQuat)
// clang-format on

#define KO_TESU_SIM_EXTERN(T) extern template class ExprNegT<TypePrimT<T>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_NEG(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The negation of `operand` for a unary "-" at `srcRef`:
/// - empty, reporting nothing, when the operand or its type is empty;
/// - Bool and the integers up to 32 bits, unsigned ones too, negate as
///   Int32 and the 64-bit integers as Int64, the operand converted by
///   castInt32 or castInt64; Float, Double, the vectors and quaternions
///   negate in their own type, over the operand itself;
/// - otherwise empty, after one ErrorTypeMismatch "Type <type> not
///   accepted." naming the operand's type at `srcRef`.
/// Nothing is thrown.
RefT<Expr> newExprNeg(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
