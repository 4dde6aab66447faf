// Call nodes of the vector, quaternion, matrix and node result types.
#include "calls/ExprFuncCallImpl.h"

namespace Ko::Tesu::Sim {

// clang-format off
template class ExprFuncCallT<TypePrimT<TypeIdVec2F>>;    template class ExprFuncCallT<TypePrimT<TypeIdVec2>>;
// Each explicit instantiation makes the compiler emit the members of the template that are defined
// at this point, so a source that sees no more than the class declaration can link against them.
template class ExprFuncCallT<TypePrimT<TypeIdVec3F>>;    template class ExprFuncCallT<TypePrimT<TypeIdVec3>>;
template class ExprFuncCallT<TypePrimT<TypeIdVec4F>>;    template class ExprFuncCallT<TypePrimT<TypeIdVec4>>;
template class ExprFuncCallT<TypePrimT<TypeIdQuatF>>;    template class ExprFuncCallT<TypePrimT<TypeIdQuat>>;
template class ExprFuncCallT<TypePrimT<TypeIdMat4x4F>>;  template class ExprFuncCallT<TypePrimT<TypeIdMat4x4>>;
// A new result type needs its own entry, and in one source file alone: a second explicit
// instantiation definition of the same class in the program breaks the one-definition rule.
template class ExprFuncCallT<TypePrimT<TypeIdNode>>;     template class ExprFuncCallT<TypePrimT<TypeIdBody>>;
template class ExprFuncCallT<TypePrimT<TypeIdJoint>>;    template class ExprFuncCallT<TypePrimT<TypeIdObject>>;
template class ExprFuncCallT<TypePrimT<TypeIdBuffer>>;   template class ExprFuncCallT<TypePrimT<TypeIdOperation>>;
template class ExprFuncCallT<TypePrimT<TypeIdPortDrv>>;  template class ExprFuncCallT<TypePrimT<TypeIdSensor>>;
template class ExprFuncCallT<TypePrimT<TypeIdCtrl>>;
// clang-format on

} // namespace Ko::Tesu::Sim
