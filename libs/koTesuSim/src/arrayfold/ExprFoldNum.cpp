// Fold nodes of the bool, number and string result types.
#include "arrayfold/ExprFoldImpl.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(N)          \
    template class ExprFoldT<TypePrimT<N>>; \
    template RefT<TypePrimT<N>> getFoldResultType<TypePrimT<N>>(const RefT<ExprT<TypeFunc>>&);
KO_TESU_SIM_INSTANTIATE(0)
KO_TESU_SIM_INSTANTIATE(1)
KO_TESU_SIM_INSTANTIATE(2)
KO_TESU_SIM_INSTANTIATE(3)
KO_TESU_SIM_INSTANTIATE(4)
KO_TESU_SIM_INSTANTIATE(5)
KO_TESU_SIM_INSTANTIATE(6)
KO_TESU_SIM_INSTANTIATE(7)
KO_TESU_SIM_INSTANTIATE(8)
KO_TESU_SIM_INSTANTIATE(9)
KO_TESU_SIM_INSTANTIATE(10)
KO_TESU_SIM_INSTANTIATE(11)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
