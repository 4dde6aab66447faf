// The cast nodes between the precisions of vectors, quaternions and
// matrices, and from the node kinds to Node. The node kinds are complete
// here: their pointers convert to Node pointers without a class test.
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

KO_TESU_SIM_FOR_EACH_CAST_SHAPE(KO_TESU_SIM_INSTANTIATE_CAST)

} // namespace Ko::Tesu::Sim
