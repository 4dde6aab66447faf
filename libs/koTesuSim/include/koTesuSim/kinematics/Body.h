// Simulation bodies: the rigid parts that joints connect and move.
#pragma once

#include <koTesuSim/core/Node.h>

namespace Ko::Tesu::Sim {

/// A body node; values of type "body" (23) point to it.
class Body : public Node {
public:
    ~Body() override;

protected:
    explicit Body(const SrcRef& srcRef = SrcRef());
};

} // namespace Ko::Tesu::Sim
