// Simulation port drivers: the exchange of values with the outside.
#pragma once

#include <koTesuSim/core/Node.h>

namespace Ko::Tesu::Sim {

/// A port-driver node; values of type "portdrv" (28) point to it.
class PortDrv : public Node {
public:
    ~PortDrv() override;

protected:
    explicit PortDrv(const SrcRef& srcRef = SrcRef());
};

} // namespace Ko::Tesu::Sim
