// The cast nodes to Bool, from the other scalars and the node kinds. The
// node kinds are complete here: the live test checks a node's class.
#include <koTesuSim/cast/ExprCast.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>

#include "cast/ExprCastImpl.h"

namespace Ko::Tesu::Sim {

KO_TESU_SIM_FOR_EACH_CAST_BOOL(KO_TESU_SIM_INSTANTIATE_CAST)

} // namespace Ko::Tesu::Sim
