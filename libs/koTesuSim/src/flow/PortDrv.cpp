#include <koTesuSim/flow/PortDrv.h>

namespace Ko::Tesu::Sim {

PortDrv::PortDrv(const SrcRef& srcRef) : Node(srcRef) {}

PortDrv::~PortDrv() = default;

} // namespace Ko::Tesu::Sim
