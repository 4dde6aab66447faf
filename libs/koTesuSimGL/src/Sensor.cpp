// The sensor drawers, in the form that takes part in the mirror.
#include <koTesuSimGL/Sensor.h>

#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSimGL/Project.h>

namespace Ko::Tesu::Sim::GL {

Sensor::Sensor(Project& project, Ko::Tesu::Sim::Sensor& sensor) : Node(project, sensor) {
    project.sensorList_.add(RefT<Sensor>(this));
}

Sensor::~Sensor() {
    if (Project* project = glProject_.get()) project->sensorList_.removeFailed(*this);
}

void Sensor::isect(Segment3T<double>&, FrustumT<double>&, Ko::Tesu::Kest::GL::Isect::Context&, Isect::Hit&) {}

void Sensor::setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool) {
    if (on)
        hlBits_ |= Ko::Tesu::Kest::GL::getHLBit(mode);
    else
        hlBits_ &= ~Ko::Tesu::Kest::GL::getHLBit(mode);
}

void Sensor::release() {}

SensorTrack::SensorTrack(Project& project, Ko::Tesu::Sim::SensorTrack& sensor) : Sensor(project, sensor) {}

SensorTrack::~SensorTrack() = default;

bool isMapped(const Ko::Tesu::Sim::Sensor& sensor) {
    return dynamic_cast<const Ko::Tesu::Sim::SensorTrack*>(&sensor) != nullptr;
}

RefT<Sensor> newSensor(Project& project, Ko::Tesu::Sim::Sensor& sensor) {
    if (auto* track = dynamic_cast<Ko::Tesu::Sim::SensorTrack*>(&sensor))
        return RefT<Sensor>(new SensorTrack(project, *track));
    return RefT<Sensor>();
}

} // namespace Ko::Tesu::Sim::GL
