// Simulation nodes: the bodies, joints, objects, buffers, operations, port
// drivers, sensors and controllers of a compiled project, and values of the
// node types point to them.
#pragma once

#include <koTesuSim/core/Class.h>
#include <koUtil/Flags.h>

namespace Ko::Tesu::Sim {

/// Base of every simulation node. Values of the node types (22 to 30) hold
/// weak pointers to nodes and never keep them alive.
class Node : public Class, public Flags {
public:
    ~Node() override;

protected:
    explicit Node(const SrcRef& srcRef = SrcRef());
};

} // namespace Ko::Tesu::Sim
