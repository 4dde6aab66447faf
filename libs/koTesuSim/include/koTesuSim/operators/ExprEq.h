// Equality and inequality: whether two values of one type are the same, for
// every value type of the language.
#pragma once

#include <koTesuSim/operators/ExprOperator.h>

namespace Ko::Tesu::Sim {

/// a == b, R Bool and A = B the one operand type of the node:
/// - Int32, UInt32, Int64, UInt64: the same integer;
/// - Float, Double: IEEE 754 equality (a NaN equals nothing, itself
///   included; +0 equals −0);
/// - String: the same length and the same bytes (case counts, a zero byte
///   is an ordinary byte);
/// - vectors, quaternions and matrices: every component equal to the one at
///   its place, each by IEEE 754 (a quaternion differs from its negation
///   unless it is zero);
/// - node kinds and Func: both pointers lead to the same object, or both are
///   empty (never set, or their object is gone);
/// - Array, Tuple, Struct: Array::operator== and Tuple::operator==, element
///   by element.
/// Float and Double solve the left operand first, every other type the
/// right one first. newInstance copies the right operand, then the left
/// one. A node whose operand is empty (only made after a reported cast
/// failure) throws Sim::Error "Operand is missing!" at its source reference
/// when solved and stays marked.
template <class R, class A, class B>
class ExprEqT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprEqT)
};

/// a != b: the negation of ExprEqT's equality (a NaN differs from itself,
/// and so does a vector with a NaN component). Both solves take the right
/// operand first; newInstance copies the left operand, then the right one.
template <class R, class A, class B>
class ExprNEqT final : public Expr2T<R, A, B> {
    KO_TESU_SIM_OPERATOR2_MEMBERS(ExprNEqT)
};

/// The 30 operand types of the equality and inequality nodes, as X(type id,
/// type class).
// clang-format off
#define KO_TESU_SIM_FOR_EACH_EQ(X) \
    X(TypeIdInt32, TypePrimT<TypeIdInt32>) X(TypeIdUInt32, TypePrimT<TypeIdUInt32>) \
    X(TypeIdInt64, TypePrimT<TypeIdInt64>) X(TypeIdUInt64, TypePrimT<TypeIdUInt64>) \
    X(TypeIdFloat, TypePrimT<TypeIdFloat>) X(TypeIdDouble, TypePrimT<TypeIdDouble>) \
    X(TypeIdString, TypePrimT<TypeIdString>) X(TypeIdVec2F, TypePrimT<TypeIdVec2F>) \
    X(TypeIdVec2, TypePrimT<TypeIdVec2>) X(TypeIdVec3F, TypePrimT<TypeIdVec3F>) \
    X(TypeIdVec3, TypePrimT<TypeIdVec3>) X(TypeIdVec4F, TypePrimT<TypeIdVec4F>) \
    X(TypeIdVec4, TypePrimT<TypeIdVec4>) X(TypeIdQuatF, TypePrimT<TypeIdQuatF>) \
    X(TypeIdQuat, TypePrimT<TypeIdQuat>) X(TypeIdMat4x4F, TypePrimT<TypeIdMat4x4F>) \
    X(TypeIdMat4x4, TypePrimT<TypeIdMat4x4>) X(TypeIdNode, TypePrimT<TypeIdNode>) \
    X(TypeIdBody, TypePrimT<TypeIdBody>) X(TypeIdJoint, TypePrimT<TypeIdJoint>) \
    X(TypeIdObject, TypePrimT<TypeIdObject>) X(TypeIdBuffer, TypePrimT<TypeIdBuffer>) \
    X(TypeIdOperation, TypePrimT<TypeIdOperation>) X(TypeIdPortDrv, TypePrimT<TypeIdPortDrv>) \
    X(TypeIdSensor, TypePrimT<TypeIdSensor>) X(TypeIdCtrl, TypePrimT<TypeIdCtrl>) \
    X(TypeIdArray, TypeArray) X(TypeIdTuple, TypeTuple) X(TypeIdStruct, TypeStruct) X(TypeIdFunc, TypeFunc)
// clang-format on

// The holder shape of every node with a Bool result over two operands of
// one type, shared by equality, inequality and the ordering comparisons and
// instantiated beside the equality nodes.
#define KO_TESU_SIM_EXTERN(N, T)                                \
    extern template class Expr2T<TypePrimT<TypeIdBool>, T, T>;  \
    extern template class ExprEqT<TypePrimT<TypeIdBool>, T, T>; \
    extern template class ExprNEqT<TypePrimT<TypeIdBool>, T, T>;
KO_TESU_SIM_FOR_EACH_EQ(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
