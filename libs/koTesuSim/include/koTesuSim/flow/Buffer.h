// Simulation buffers: the places where products wait.
#pragma once

#include <koTesuSim/core/Node.h>

namespace Ko::Tesu::Sim {

/// A buffer node; values of type "buffer" (26) point to it.
class Buffer : public Node {
public:
    ~Buffer() override;

protected:
    explicit Buffer(const SrcRef& srcRef = SrcRef());
};

} // namespace Ko::Tesu::Sim
