// Fold nodes of the bool, number and string result types.
#include "arrayfold/ExprFoldImpl.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(N)          \
    template class ExprFoldT<TypePrimT<N>>; \
    template RefT<TypePrimT<N>> getFoldResultType<TypePrimT<N>>(const RefT<ExprT<TypeFunc>>&);
KO_TESU_SIM_FOR_EACH_SCALAR_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
