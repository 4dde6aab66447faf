// Filter nodes of the value element types: numbers, strings, vectors and
// matrices.
#include "arrayfilter/ExprFilterImpl.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(N) template class ExprFilterT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_VALUE_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
