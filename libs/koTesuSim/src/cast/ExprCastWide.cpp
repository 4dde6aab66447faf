// The cast nodes to the 64-bit integers and floating point.
#include <koTesuSim/cast/ExprCast.h>

#include "cast/ExprCastImpl.h"

namespace Ko::Tesu::Sim {

KO_TESU_SIM_FOR_EACH_CAST_WIDE(KO_TESU_SIM_INSTANTIATE_CAST)

} // namespace Ko::Tesu::Sim
