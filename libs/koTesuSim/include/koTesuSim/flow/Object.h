// Simulation scene objects: the groups of bodies, sensors and controllers.
#pragma once

#include <koTesuSim/core/Node.h>

namespace Ko::Tesu::Sim {

/// A scene-object node; values of type "object" (25) point to it.
class Object : public Node {
public:
    ~Object() override;

protected:
    explicit Object(const SrcRef& srcRef = SrcRef());
};

} // namespace Ko::Tesu::Sim
