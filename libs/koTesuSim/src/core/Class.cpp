#include <koTesuSim/core/Class.h>

namespace Ko::Tesu::Sim {

Class::Class(const SrcRef& srcRef) : srcRef_(srcRef) {}

Class::~Class() = default;

} // namespace Ko::Tesu::Sim
