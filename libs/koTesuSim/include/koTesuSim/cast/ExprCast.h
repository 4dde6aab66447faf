// Cast nodes: an expression of one value type made to stand where another
// is expected. The node converts its operand's value each time the operand
// has changed and answers from its cache otherwise.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

namespace Ko::Tesu::Sim {

/// The value of an operand of type class From (a TypePrimT) converted to
/// To. Made by the cast builders (cast/Cast.h) for the pairs of the
/// KO_TESU_SIM_FOR_EACH_CAST lists only, over an operand that is not empty.
///
/// Scalars: integers convert modulo the target's width (sign-extended from
/// a signed source). Floating values truncate toward zero: the signed
/// targets up to 32 bits through an Int32, the others through an Int64,
/// whose value for NaN and out of range is the most negative one; UInt64
/// reads that Int64 as unsigned below 2^63, truncates exactly up to 2^64 and
/// gives 2^63 from there. Integers round to Float and Double to nearest; a
/// UInt64 of 2^63 or more as the Int64 of its bits plus 2^64, rounded twice.
/// Bool is true for every value but zero (NaN included) and for a node that
/// still exists. Vectors, quaternions and matrices convert component by
/// component between their two precisions; a node kind becomes a Node
/// pointer to the same node.
template <class From, class To>
class ExprCastT final : public Expr1T<To, From> {
public:
    using Arg = RefT<ExprT<From>>;
    using Result = typename ExprT<To>::Result;

    /// A new node over `a`, marked, so that its first solve converts.
    ExprCastT(const SrcRef& srcRef, const Arg& a);
    ExprCastT(const SrcRef& srcRef, Arg&& a);
    ~ExprCastT() override;

    /// A new cast node with this node's source reference over the copy of
    /// the operand.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

private:
    ExprCastT(const ExprCastT& src, const Expr::Map& map);

    template <class S>
    Result compute(S& s);
};

/// The conversions that have a cast node, as X(from id, to id), by target:
/// Bool; Int8 to UInt32; Int64 to Double; the vectors, quaternions,
/// matrices and Node. Every pair that is not listed, but for a type to
/// itself, is refused by the builders.
// clang-format off
#define KO_TESU_SIM_FOR_EACH_CAST_BOOL(X) \
    X(TypeIdInt8, TypeIdBool) X(TypeIdUInt8, TypeIdBool) X(TypeIdInt16, TypeIdBool) X(TypeIdUInt16, TypeIdBool) \
    X(TypeIdInt32, TypeIdBool) X(TypeIdUInt32, TypeIdBool) X(TypeIdInt64, TypeIdBool) X(TypeIdUInt64, TypeIdBool) \
    X(TypeIdFloat, TypeIdBool) X(TypeIdDouble, TypeIdBool) X(TypeIdNode, TypeIdBool) X(TypeIdBody, TypeIdBool) \
    X(TypeIdJoint, TypeIdBool) X(TypeIdObject, TypeIdBool) X(TypeIdBuffer, TypeIdBool) \
    X(TypeIdOperation, TypeIdBool) X(TypeIdPortDrv, TypeIdBool) X(TypeIdSensor, TypeIdBool) \
    X(TypeIdCtrl, TypeIdBool)
#define KO_TESU_SIM_FOR_EACH_CAST_INT(X) \
    X(TypeIdBool, TypeIdInt8) X(TypeIdUInt8, TypeIdInt8) X(TypeIdInt16, TypeIdInt8) X(TypeIdUInt16, TypeIdInt8) \
    X(TypeIdInt32, TypeIdInt8) X(TypeIdUInt32, TypeIdInt8) X(TypeIdInt64, TypeIdInt8) X(TypeIdUInt64, TypeIdInt8) \
    X(TypeIdFloat, TypeIdInt8) X(TypeIdDouble, TypeIdInt8) X(TypeIdBool, TypeIdUInt8) X(TypeIdInt8, TypeIdUInt8) \
    X(TypeIdInt16, TypeIdUInt8) X(TypeIdUInt16, TypeIdUInt8) X(TypeIdInt32, TypeIdUInt8) \
    X(TypeIdUInt32, TypeIdUInt8) X(TypeIdInt64, TypeIdUInt8) X(TypeIdUInt64, TypeIdUInt8) \
    X(TypeIdFloat, TypeIdUInt8) X(TypeIdDouble, TypeIdUInt8) X(TypeIdBool, TypeIdInt16) X(TypeIdInt8, TypeIdInt16) \
    X(TypeIdUInt8, TypeIdInt16) X(TypeIdUInt16, TypeIdInt16) X(TypeIdInt32, TypeIdInt16) \
    X(TypeIdUInt32, TypeIdInt16) X(TypeIdInt64, TypeIdInt16) X(TypeIdUInt64, TypeIdInt16) \
    X(TypeIdFloat, TypeIdInt16) X(TypeIdDouble, TypeIdInt16) X(TypeIdBool, TypeIdUInt16) X(TypeIdInt8, TypeIdUInt16) \
    X(TypeIdUInt8, TypeIdUInt16) X(TypeIdInt16, TypeIdUInt16) X(TypeIdInt32, TypeIdUInt16) \
    X(TypeIdUInt32, TypeIdUInt16) X(TypeIdInt64, TypeIdUInt16) X(TypeIdUInt64, TypeIdUInt16) \
    X(TypeIdFloat, TypeIdUInt16) X(TypeIdDouble, TypeIdUInt16) X(TypeIdBool, TypeIdInt32) X(TypeIdInt8, TypeIdInt32) \
    X(TypeIdUInt8, TypeIdInt32) X(TypeIdInt16, TypeIdInt32) X(TypeIdUInt16, TypeIdInt32) \
    X(TypeIdUInt32, TypeIdInt32) X(TypeIdInt64, TypeIdInt32) X(TypeIdUInt64, TypeIdInt32) \
    X(TypeIdFloat, TypeIdInt32) X(TypeIdDouble, TypeIdInt32) X(TypeIdBool, TypeIdUInt32) X(TypeIdInt8, TypeIdUInt32) \
    X(TypeIdUInt8, TypeIdUInt32) X(TypeIdInt16, TypeIdUInt32) X(TypeIdUInt16, TypeIdUInt32) \
    X(TypeIdInt32, TypeIdUInt32) X(TypeIdInt64, TypeIdUInt32) X(TypeIdUInt64, TypeIdUInt32) \
    X(TypeIdFloat, TypeIdUInt32) X(TypeIdDouble, TypeIdUInt32)
#define KO_TESU_SIM_FOR_EACH_CAST_WIDE(X) \
    X(TypeIdBool, TypeIdInt64) X(TypeIdInt8, TypeIdInt64) X(TypeIdUInt8, TypeIdInt64) X(TypeIdInt16, TypeIdInt64) \
    X(TypeIdUInt16, TypeIdInt64) X(TypeIdInt32, TypeIdInt64) X(TypeIdUInt32, TypeIdInt64) \
    X(TypeIdUInt64, TypeIdInt64) X(TypeIdFloat, TypeIdInt64) X(TypeIdDouble, TypeIdInt64) \
    X(TypeIdBool, TypeIdUInt64) X(TypeIdInt8, TypeIdUInt64) X(TypeIdUInt8, TypeIdUInt64) \
    X(TypeIdInt16, TypeIdUInt64) X(TypeIdUInt16, TypeIdUInt64) X(TypeIdInt32, TypeIdUInt64) \
    X(TypeIdUInt32, TypeIdUInt64) X(TypeIdInt64, TypeIdUInt64) X(TypeIdFloat, TypeIdUInt64) \
    X(TypeIdDouble, TypeIdUInt64) X(TypeIdBool, TypeIdFloat) X(TypeIdInt8, TypeIdFloat) X(TypeIdUInt8, TypeIdFloat) \
    X(TypeIdInt16, TypeIdFloat) X(TypeIdUInt16, TypeIdFloat) X(TypeIdInt32, TypeIdFloat) \
    X(TypeIdUInt32, TypeIdFloat) X(TypeIdInt64, TypeIdFloat) X(TypeIdUInt64, TypeIdFloat) \
    X(TypeIdDouble, TypeIdFloat) X(TypeIdBool, TypeIdDouble) X(TypeIdInt8, TypeIdDouble) \
    X(TypeIdUInt8, TypeIdDouble) X(TypeIdInt16, TypeIdDouble) X(TypeIdUInt16, TypeIdDouble) \
    X(TypeIdInt32, TypeIdDouble) X(TypeIdUInt32, TypeIdDouble) X(TypeIdInt64, TypeIdDouble) \
    X(TypeIdUInt64, TypeIdDouble) X(TypeIdFloat, TypeIdDouble)
#define KO_TESU_SIM_FOR_EACH_CAST_SHAPE(X) \
    X(TypeIdVec2, TypeIdVec2F) X(TypeIdVec2F, TypeIdVec2) X(TypeIdVec3, TypeIdVec3F) X(TypeIdVec3F, TypeIdVec3) \
    X(TypeIdVec4, TypeIdVec4F) X(TypeIdVec4F, TypeIdVec4) X(TypeIdQuat, TypeIdQuatF) X(TypeIdQuatF, TypeIdQuat) \
    X(TypeIdMat4x4, TypeIdMat4x4F) X(TypeIdMat4x4F, TypeIdMat4x4) X(TypeIdBody, TypeIdNode) \
    X(TypeIdJoint, TypeIdNode) X(TypeIdObject, TypeIdNode) X(TypeIdBuffer, TypeIdNode) \
    X(TypeIdOperation, TypeIdNode) X(TypeIdPortDrv, TypeIdNode) X(TypeIdSensor, TypeIdNode) \
    X(TypeIdCtrl, TypeIdNode)

// clang-format on

/// All 137 of them.
#define KO_TESU_SIM_FOR_EACH_CAST(X)  \
    KO_TESU_SIM_FOR_EACH_CAST_BOOL(X) \
    KO_TESU_SIM_FOR_EACH_CAST_INT(X)  \
    KO_TESU_SIM_FOR_EACH_CAST_WIDE(X) \
    KO_TESU_SIM_FOR_EACH_CAST_SHAPE(X)

#define KO_TESU_SIM_EXTERN_CAST(F, T)                         \
    extern template class Expr1T<TypePrimT<T>, TypePrimT<F>>; \
    extern template class ExprCastT<TypePrimT<F>, TypePrimT<T>>;
KO_TESU_SIM_FOR_EACH_CAST(KO_TESU_SIM_EXTERN_CAST)
#undef KO_TESU_SIM_EXTERN_CAST

} // namespace Ko::Tesu::Sim
