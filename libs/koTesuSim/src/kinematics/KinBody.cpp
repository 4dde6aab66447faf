// Kinematic bodies.
#include <koTesuSim/kinematics/KinBody.h>

namespace Ko::Tesu::Sim::Kin {

Body::Body(const Matrix4x4T<double>& mat) : mat_(mat) {}

Body::~Body() = default;

} // namespace Ko::Tesu::Sim::Kin
