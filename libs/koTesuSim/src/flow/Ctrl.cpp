#include <koTesuSim/flow/Ctrl.h>

namespace Ko::Tesu::Sim {

Ctrl::Ctrl(const SrcRef& srcRef) : Node(srcRef) {}

Ctrl::~Ctrl() = default;

} // namespace Ko::Tesu::Sim
