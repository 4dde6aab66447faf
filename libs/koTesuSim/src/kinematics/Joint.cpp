#include <koTesuSim/kinematics/Joint.h>

namespace Ko::Tesu::Sim {

Joint::Joint(const SrcRef& srcRef) : Node(srcRef) {}

Joint::~Joint() = default;

} // namespace Ko::Tesu::Sim
