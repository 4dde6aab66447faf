// Simulation controllers.
#pragma once

#include <koTesuSim/core/Node.h>

namespace Ko::Tesu::Sim {

/// A controller node; values of type "ctrl" (30) point to it.
class Ctrl : public Node {
public:
    ~Ctrl() override;

protected:
    explicit Ctrl(const SrcRef& srcRef = SrcRef());
};

} // namespace Ko::Tesu::Sim
