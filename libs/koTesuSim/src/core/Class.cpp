// The base of the simulation's counted objects: their source reference.
#include <koTesuSim/core/Class.h>

namespace Ko::Tesu::Sim {

Class::Class(const SrcRef& srcRef) : srcRef_(srcRef) {}

Class::~Class() = default;

} // namespace Ko::Tesu::Sim
