#include <koTesuSim/kinematics/Body.h>

namespace Ko::Tesu::Sim {

Body::Body(const SrcRef& srcRef) : Node(srcRef) {}

Body::~Body() = default;

} // namespace Ko::Tesu::Sim
