// The array states of the value types and of plain nodes; those of the other
// node classes are instantiated beside their classes.
#include <koTesuSim/core/StateArrayT.h>

#include "internal/StateArrayTImpl.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(N) template class StateArrayT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_VALUE_PRIM(KO_TESU_SIM_INSTANTIATE)
KO_TESU_SIM_INSTANTIATE(TypeIdNode)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
