// Simulation sensors.
#pragma once

#include <koTesuSim/core/Node.h>

namespace Ko::Tesu::Sim {

/// A sensor node; values of type "sensor" (29) point to it.
class Sensor : public Node {
public:
    ~Sensor() override;

protected:
    explicit Sensor(const SrcRef& srcRef = SrcRef());
};

} // namespace Ko::Tesu::Sim
