#include <koTesuSim/flow/Sensor.h>

namespace Ko::Tesu::Sim {

Sensor::Sensor(const SrcRef& srcRef) : Node(srcRef) {}

Sensor::~Sensor() = default;

} // namespace Ko::Tesu::Sim
