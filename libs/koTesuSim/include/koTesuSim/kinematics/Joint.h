// Simulation joints: the links between two bodies.
#pragma once

#include <koTesuSim/core/Node.h>

namespace Ko::Tesu::Sim {

/// A joint node; values of type "joint" (24) point to it.
class Joint : public Node {
public:
    ~Joint() override;

protected:
    explicit Joint(const SrcRef& srcRef = SrcRef());
};

} // namespace Ko::Tesu::Sim
