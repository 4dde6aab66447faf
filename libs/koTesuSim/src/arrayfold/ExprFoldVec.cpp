// Fold nodes of the vector, quaternion and matrix result types.
#include "arrayfold/ExprFoldImpl.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(N)          \
    template class ExprFoldT<TypePrimT<N>>; \
    template RefT<TypePrimT<N>> getFoldResultType<TypePrimT<N>>(const RefT<ExprT<TypeFunc>>&);
KO_TESU_SIM_INSTANTIATE(12)
KO_TESU_SIM_INSTANTIATE(13)
KO_TESU_SIM_INSTANTIATE(14)
KO_TESU_SIM_INSTANTIATE(15)
KO_TESU_SIM_INSTANTIATE(16)
KO_TESU_SIM_INSTANTIATE(17)
KO_TESU_SIM_INSTANTIATE(18)
KO_TESU_SIM_INSTANTIATE(19)
KO_TESU_SIM_INSTANTIATE(20)
KO_TESU_SIM_INSTANTIATE(21)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
