// Division: quotients of numbers, of a vector or quaternion by a number and
// of a number by a vector or quaternion, and the builder that chooses the
// quotient by the operand types.
#pragma once

#include <koTesuSim/operators/ExprMul.h>

namespace Ko::Tesu::Sim {

extern const char* const _ErrorDivByZero; //!< "Division by zero!"

/// a / b, R the result, A the left (dividend) and B the right (divisor)
/// operand's type:
/// - numbers of one type: Int32 and Int64 truncate toward zero, UInt32 and
///   UInt64 divide unsigned; Float and Double by one IEEE 754 division in
///   their precision (a zero divisor gives an infinity or NaN, no error);
/// - a vector or quaternion by a Float or Double of its precision: each
///   component divided by the number (x / s, never x · (1 / s));
/// - a Float or Double by a vector or quaternion: the number divided by each
///   component, four independent components for a quaternion (not the
///   number times the inverse quaternion).
/// An integer node whose divisor is 0 throws Sim::Error "Division by zero!"
/// (_ErrorDivByZero) at its source reference and stays marked with its
/// previous value; the most negative Int32 or Int64 divided by -1 gives
/// itself, the two's-complement wrap.
template <class R, class A, class B>
class ExprDivT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprDivT)
};

/// The 22 division nodes, as X(result, left, right type id).
// clang-format off
#define KO_TESU_SIM_FOR_EACH_DIV(X) \
    X(TypeIdInt32, TypeIdInt32, TypeIdInt32) X(TypeIdUInt32, TypeIdUInt32, TypeIdUInt32) \
    X(TypeIdInt64, TypeIdInt64, TypeIdInt64) X(TypeIdUInt64, TypeIdUInt64, TypeIdUInt64) \
    X(TypeIdFloat, TypeIdFloat, TypeIdFloat) X(TypeIdDouble, TypeIdDouble, TypeIdDouble) \
    X(TypeIdVec2F, TypeIdVec2F, TypeIdFloat) X(TypeIdVec2, TypeIdVec2, TypeIdDouble) \
    X(TypeIdVec3F, TypeIdVec3F, TypeIdFloat) X(TypeIdVec3, TypeIdVec3, TypeIdDouble) \
    X(TypeIdVec4F, TypeIdVec4F, TypeIdFloat) X(TypeIdVec4, TypeIdVec4, TypeIdDouble) \
    X(TypeIdQuatF, TypeIdQuatF, TypeIdFloat) X(TypeIdQuat, TypeIdQuat, TypeIdDouble) \
    X(TypeIdVec2F, TypeIdFloat, TypeIdVec2F) X(TypeIdVec2, TypeIdDouble, TypeIdVec2) \
    X(TypeIdVec3F, TypeIdFloat, TypeIdVec3F) X(TypeIdVec3, TypeIdDouble, TypeIdVec3) \
    X(TypeIdVec4F, TypeIdFloat, TypeIdVec4F) X(TypeIdVec4, TypeIdDouble, TypeIdVec4) \
    X(TypeIdQuatF, TypeIdFloat, TypeIdQuatF) X(TypeIdQuat, TypeIdDouble, TypeIdQuat)
// clang-format on

#define KO_TESU_SIM_EXTERN(R, A, B) extern template class ExprDivT<TypePrimT<R>, TypePrimT<A>, TypePrimT<B>>;
KO_TESU_SIM_FOR_EACH_DIV(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The quotient of `left` by `right` for a "/" at `srcRef`:
/// - empty, reporting nothing, when an operand or its type is empty;
/// - with neither operand a vector, quaternion or matrix: a left type
///   beyond Double is reported as "Type <left type> not accepted.", a
///   right one by the scalar type rule ("Type <right type> not accepted.");
///   else the node of the common type of both, with the types of newExprAdd
///   (ExprAdd.h);
/// - with a vector, quaternion or matrix on either side: a vector or
///   quaternion and a number on either side, in double precision when
///   either is double precision or the number is an Int64, UInt64 or
///   Double, else in single precision (operands converted as by
///   newExprMul); every other pair is reported as "Type <right operand's
///   type id> not accepted." ("vec3f", "double"), also where the left
///   operand is the one refused.
/// Operands are converted at `srcRef`, the right one first. At most one
/// error is added; nothing is thrown.
RefT<Expr> newExprDiv(const SrcRef& srcRef, const RefT<Expr>& left, const RefT<Expr>& right, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
