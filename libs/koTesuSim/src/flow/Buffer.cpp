#include <koTesuSim/flow/Buffer.h>

namespace Ko::Tesu::Sim {

Buffer::Buffer(const SrcRef& srcRef) : Node(srcRef) {}

Buffer::~Buffer() = default;

} // namespace Ko::Tesu::Sim
