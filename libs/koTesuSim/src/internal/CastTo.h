// The cast builders of the primitive types by type id, for code that is
// generic over the type: state factories and state assignments.
#pragma once

#include <koTesuSim/cast/Cast.h>

namespace Ko::Tesu::Sim::detail {

// The cast builders of the primitive types, by type id.
template <unsigned N>
RefT<ExprT<TypePrimT<N>>> castTo(const SrcRef& srcRef, const RefT<Expr>& expression, ErrorManager& errors);

// Each use defines the full specialization of castTo for one type id and passes the three
// arguments on unchanged: castTo<TypeIdBool>(s, x, e) returns castBool(s, x, e), so reports and
// results are the builder's own. A full specialization is an ordinary function, not a template, so
// without inline two sources including this header would each define it and clash at link time.
// The builder's result must convert to RefT<ExprT<TypePrimT<N>>>, or the line does not compile.
#define KO_TESU_SIM_CAST_TO(NAME, N)                                                                                  \
    template <>                                                                                                       \
    inline RefT<ExprT<TypePrimT<N>>> castTo<N>(const SrcRef& srcRef, const RefT<Expr>& expression, ErrorManager& e) { \
        return NAME(srcRef, expression, e);                                                                           \
    }
// The primary template above is only declared. An id without a line here therefore still compiles
// where castTo is called and fails only at link time, while a second line for the same id is a
// redefinition error.
KO_TESU_SIM_CAST_TO(castBool, TypeIdBool)
KO_TESU_SIM_CAST_TO(castInt8, TypeIdInt8)
KO_TESU_SIM_CAST_TO(castUInt8, TypeIdUInt8)
KO_TESU_SIM_CAST_TO(castInt16, TypeIdInt16)
KO_TESU_SIM_CAST_TO(castUInt16, TypeIdUInt16)
KO_TESU_SIM_CAST_TO(castInt32, TypeIdInt32)
KO_TESU_SIM_CAST_TO(castUInt32, TypeIdUInt32)
KO_TESU_SIM_CAST_TO(castInt64, TypeIdInt64)
KO_TESU_SIM_CAST_TO(castUInt64, TypeIdUInt64)
KO_TESU_SIM_CAST_TO(castFloat, TypeIdFloat)
KO_TESU_SIM_CAST_TO(castDouble, TypeIdDouble)
KO_TESU_SIM_CAST_TO(castString, TypeIdString)
KO_TESU_SIM_CAST_TO(castVec2F, TypeIdVec2F)
KO_TESU_SIM_CAST_TO(castVec2, TypeIdVec2)
KO_TESU_SIM_CAST_TO(castVec3F, TypeIdVec3F)
KO_TESU_SIM_CAST_TO(castVec3, TypeIdVec3)
KO_TESU_SIM_CAST_TO(castVec4F, TypeIdVec4F)
KO_TESU_SIM_CAST_TO(castVec4, TypeIdVec4)
KO_TESU_SIM_CAST_TO(castQuatF, TypeIdQuatF)
KO_TESU_SIM_CAST_TO(castQuat, TypeIdQuat)
KO_TESU_SIM_CAST_TO(castMat4x4F, TypeIdMat4x4F)
KO_TESU_SIM_CAST_TO(castMat4x4, TypeIdMat4x4)
KO_TESU_SIM_CAST_TO(castNode, TypeIdNode)
KO_TESU_SIM_CAST_TO(castBody, TypeIdBody)
KO_TESU_SIM_CAST_TO(castJoint, TypeIdJoint)
KO_TESU_SIM_CAST_TO(castObject, TypeIdObject)
KO_TESU_SIM_CAST_TO(castBuffer, TypeIdBuffer)
KO_TESU_SIM_CAST_TO(castOperation, TypeIdOperation)
KO_TESU_SIM_CAST_TO(castPortDrv, TypeIdPortDrv)
KO_TESU_SIM_CAST_TO(castSensor, TypeIdSensor)
KO_TESU_SIM_CAST_TO(castCtrl, TypeIdCtrl)
#undef KO_TESU_SIM_CAST_TO

} // namespace Ko::Tesu::Sim::detail
