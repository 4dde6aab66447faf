#include <koTesuSim/flow/Operation.h>

namespace Ko::Tesu::Sim {

Operation::Operation(const SrcRef& srcRef) : Node(srcRef) {}

Operation::~Operation() = default;

} // namespace Ko::Tesu::Sim
