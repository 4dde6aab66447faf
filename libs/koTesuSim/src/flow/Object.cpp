#include <koTesuSim/flow/Object.h>

namespace Ko::Tesu::Sim {

Object::Object(const SrcRef& srcRef) : Node(srcRef) {}

Object::~Object() = default;

} // namespace Ko::Tesu::Sim
