// Ko::Tesu::Sim::GL::Sensor and SensorTrack: the drawers of sensors. Only
// track sensors are drawn (isMapped); they take their place in the mirror
// and draw, bound and pick nothing yet.
#pragma once
#include <koTesuSimGL/Node.h>

#include <cstdint>

namespace Ko::Tesu::Sim {
class Sensor;
class SensorTrack;
template <class X, class R>
class NodeListT;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::GL {

class Sensor : public Node {
public:
    const RefT<Sensor>& getNext() const noexcept { return next_; }
    bool isHighlighted() const noexcept { return hlBits_ != 0; }
    /// Bit (mode modulo 32).
    bool isHighlighted(Ko::Tesu::Kest::GL::HLMode mode) const noexcept {
        return (hlBits_ & Ko::Tesu::Kest::GL::getHLBit(mode)) != 0;
    }

    void isect(Segment3T<double>& seg, FrustumT<double>& frustum, Ko::Tesu::Kest::GL::Isect::Context& ctx,
               Isect::Hit& hit) override;
    /// Bit (mode modulo 32).
    void setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool recursive) override;
    void release() override;

protected:
    /// Appends the drawer to `project`'s sensor list.
    Sensor(Project& project, Ko::Tesu::Sim::Sensor& sensor);
    ~Sensor() override;

private:
    template <class, class>
    friend class Ko::Tesu::Sim::NodeListT;

    RefT<Sensor> next_;
    PtrT<Sensor> prev_;
    std::uint32_t hlBits_ = 0;
};

class SensorTrack : public Sensor {
public:
    SensorTrack(Project& project, Ko::Tesu::Sim::SensorTrack& sensor);
    ~SensorTrack() override;

    ClassId getClassId() const override { return ClassId::SensorTrack; }
};

/// Whether `sensor` gets a drawer: a track sensor does.
bool isMapped(const Ko::Tesu::Sim::Sensor& sensor);
/// The drawer of a sensor for which isMapped is true, appended to
/// `project`'s sensor list.
RefT<Sensor> newSensor(Project& project, Ko::Tesu::Sim::Sensor& sensor);

} // namespace Ko::Tesu::Sim::GL
