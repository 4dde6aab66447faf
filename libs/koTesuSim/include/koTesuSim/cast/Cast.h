// Type casts of expressions: the one place that decides whether an
// expression of one value type may stand where another is expected.
#pragma once

#include <koTesuSim/expr/ExprT.h>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// The cast builders of the primitive types, one per type id 0 to 30. Each
/// takes the source reference of the construct, the operand and the error
/// manager, and gives:
/// - an empty reference, reporting nothing, for an empty operand or one
///   without a type;
/// - the operand itself when it has the target type already;
/// - a new cast node (cast/ExprCast.h) at the source reference over the
///   operand when the target accepts the operand's type: the scalars 0 to
///   10 convert among each other, Bool also accepts the node kinds, Node the
///   eight concrete node kinds, and each vector, quaternion and matrix type
///   its other precision;
/// - otherwise an empty reference, after adding an ErrorTypeMismatch
///   ("Cannot convert <operand type> to <target type>.") at the source
///   reference to the error manager.
/// Nothing is thrown.
#define KO_TESU_SIM_DECLARE_CAST(NAME, N) \
    RefT<ExprT<TypePrimT<N>>> NAME(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors);
KO_TESU_SIM_DECLARE_CAST(castBool, 0)
KO_TESU_SIM_DECLARE_CAST(castInt8, 1)
KO_TESU_SIM_DECLARE_CAST(castUInt8, 2)
KO_TESU_SIM_DECLARE_CAST(castInt16, 3)
KO_TESU_SIM_DECLARE_CAST(castUInt16, 4)
KO_TESU_SIM_DECLARE_CAST(castInt32, 5)
KO_TESU_SIM_DECLARE_CAST(castUInt32, 6)
KO_TESU_SIM_DECLARE_CAST(castInt64, 7)
KO_TESU_SIM_DECLARE_CAST(castUInt64, 8)
KO_TESU_SIM_DECLARE_CAST(castFloat, 9)
KO_TESU_SIM_DECLARE_CAST(castDouble, 10)
KO_TESU_SIM_DECLARE_CAST(castString, 11)
KO_TESU_SIM_DECLARE_CAST(castVec2F, 12)
KO_TESU_SIM_DECLARE_CAST(castVec2, 13)
KO_TESU_SIM_DECLARE_CAST(castVec3F, 14)
KO_TESU_SIM_DECLARE_CAST(castVec3, 15)
KO_TESU_SIM_DECLARE_CAST(castVec4F, 16)
KO_TESU_SIM_DECLARE_CAST(castVec4, 17)
KO_TESU_SIM_DECLARE_CAST(castQuatF, 18)
KO_TESU_SIM_DECLARE_CAST(castQuat, 19)
KO_TESU_SIM_DECLARE_CAST(castMat4x4F, 20)
KO_TESU_SIM_DECLARE_CAST(castMat4x4, 21)
KO_TESU_SIM_DECLARE_CAST(castNode, 22)
KO_TESU_SIM_DECLARE_CAST(castBody, 23)
KO_TESU_SIM_DECLARE_CAST(castJoint, 24)
KO_TESU_SIM_DECLARE_CAST(castObject, 25)
KO_TESU_SIM_DECLARE_CAST(castBuffer, 26)
KO_TESU_SIM_DECLARE_CAST(castOperation, 27)
KO_TESU_SIM_DECLARE_CAST(castPortDrv, 28)
KO_TESU_SIM_DECLARE_CAST(castSensor, 29)
KO_TESU_SIM_DECLARE_CAST(castCtrl, 30)
#undef KO_TESU_SIM_DECLARE_CAST

/// The composite builders of any type of their kind (array, tuple, struct,
/// function): an empty reference without report for an empty operand or
/// one without a type; the operand itself when it is of the kind, whatever
/// its element, member or parameter types; otherwise an ErrorTypeMismatch
/// ("Type <operand type> not accepted.") and an empty reference. castTuple
/// names the operand's type by the text of its id ("vec3f", "struct"), the
/// others by the type's own text ("vec3F", "{ double x; }").
RefT<ExprT<TypeArray>> castArray(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors);
RefT<ExprT<TypeTuple>> castTuple(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors);
RefT<ExprT<TypeStruct>> castStruct(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors);
RefT<ExprT<TypeFunc>> castFunc(const SrcRef& srcRef, const RefT<Expr>& operand, ErrorManager& errors);

/// The composite builders of one given type: an empty reference without
/// report for an empty target, an empty operand or one without a type; the
/// operand itself when the target equals its type; otherwise an
/// ErrorTypeMismatch ("Cannot convert <operand type> to <target>.") and an
/// empty reference. A composite value is never converted.
RefT<ExprT<TypeArray>> castArray(const SrcRef& srcRef, const RefT<TypeArray>& target, const RefT<Expr>& operand,
                                 ErrorManager& errors);
RefT<ExprT<TypeTuple>> castTuple(const SrcRef& srcRef, const RefT<TypeTuple>& target, const RefT<Expr>& operand,
                                 ErrorManager& errors);
RefT<ExprT<TypeStruct>> castStruct(const SrcRef& srcRef, const RefT<TypeStruct>& target, const RefT<Expr>& operand,
                                   ErrorManager& errors);
RefT<ExprT<TypeFunc>> castFunc(const SrcRef& srcRef, const RefT<TypeFunc>& target, const RefT<Expr>& operand,
                               ErrorManager& errors);

} // namespace Ko::Tesu::Sim

namespace Ko {

/// The operand cast to `target`: empty without report for an empty target
/// (the operand is not looked at); for a primitive target what its builder
/// gives; for an array, tuple, struct or function target what the builder
/// of that one type gives.
RefT<Tesu::Sim::Expr> cast(const Tesu::Sim::SrcRef& srcRef, const RefT<Tesu::Sim::Type>& target,
                           const RefT<Tesu::Sim::Expr>& operand, ErrorManager& errors);

} // namespace Ko
