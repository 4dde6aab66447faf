// Simulation operations: the steps of the material flow.
#pragma once

#include <koTesuSim/core/Node.h>

namespace Ko::Tesu::Sim {

/// An operation node; values of type "operation" (27) point to it.
class Operation : public Node {
public:
    ~Operation() override;

protected:
    explicit Operation(const SrcRef& srcRef = SrcRef());
};

} // namespace Ko::Tesu::Sim
