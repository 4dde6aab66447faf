// The cast nodes to the integers of 8 to 32 bits.
#include <koTesuSim/cast/ExprCast.h>

#include "cast/ExprCastImpl.h"

namespace Ko::Tesu::Sim {

KO_TESU_SIM_FOR_EACH_CAST_INT(KO_TESU_SIM_INSTANTIATE_CAST)

} // namespace Ko::Tesu::Sim
