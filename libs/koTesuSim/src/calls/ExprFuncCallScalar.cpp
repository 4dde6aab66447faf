// Call nodes of the scalar and text result types.
#include "calls/ExprFuncCallImpl.h"

namespace Ko::Tesu::Sim {

// clang-format off
template class ExprFuncCallT<TypePrimT<TypeIdBool>>;   template class ExprFuncCallT<TypePrimT<TypeIdInt8>>;
template class ExprFuncCallT<TypePrimT<TypeIdUInt8>>;  template class ExprFuncCallT<TypePrimT<TypeIdInt16>>;
template class ExprFuncCallT<TypePrimT<TypeIdUInt16>>; template class ExprFuncCallT<TypePrimT<TypeIdInt32>>;
template class ExprFuncCallT<TypePrimT<TypeIdUInt32>>; template class ExprFuncCallT<TypePrimT<TypeIdInt64>>;
template class ExprFuncCallT<TypePrimT<TypeIdUInt64>>; template class ExprFuncCallT<TypePrimT<TypeIdFloat>>;
template class ExprFuncCallT<TypePrimT<TypeIdDouble>>; template class ExprFuncCallT<TypePrimT<TypeIdString>>;
// clang-format on

} // namespace Ko::Tesu::Sim
