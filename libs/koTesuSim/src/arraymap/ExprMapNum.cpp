// Map nodes of the bool, number and string result types.
#include "arraymap/ExprMapImpl.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(N) template class ExprMapT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_SCALAR_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
