// Ko::Tesu::Sim::GL::Sensor and SensorTrack: the drawers of sensors. Only
// track sensors are drawn (isMapped): in the HUD passes (draw-mode bit 0x40)
// as two grips on the watched track, red at the start of the watched range
// ("value1") and green at its end ("value2"). The grips are computed from
// the states at every call: no geometry is kept and no GL object owned.
#pragma once
#include <koTesuSimGL/Node.h>

#include <cstdint>

namespace Ko::Tesu::Sim {
class Sensor;
class SensorTrack;
class Track;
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

    /// Bit (mode modulo 32).
    void setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool recursive) override;
    void release() override;

protected:
    /// Appends the drawer to `project`'s sensor list.
    Sensor(Project& project, Ko::Tesu::Sim::Sensor& sensor);
    ~Sensor() override;

    std::uint32_t getHLBits() const noexcept { return hlBits_; }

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
    /// A hovered sensor is left to the hover passes; a selected one is
    /// tinted halfway to the highlight colour.
    void renderHUD(Ko::Tesu::Kest::GL::Context& ctx) override;
    /// Any highlight bit counts, except that hovered sensors stay out of the
    /// selection passes.
    void renderHUDHL(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUDHLMask(Ko::Tesu::Kest::GL::Context& ctx) override;
    /// The sphere on the two grips as diameter.
    BSphereT<double> getBSphere(Ko::Tesu::Kest::GL::Context& ctx, unsigned drawMode, unsigned drawModeHL1,
                                unsigned drawModeHL0) override;
    /// Hits the nearer grip in the frustum; at equal depth grip 2.
    void isect(Segment3T<double>& seg, FrustumT<double>& frustum, Ko::Tesu::Kest::GL::Isect::Context& ctx,
               Isect::Hit& hit) override;

private:
    enum class GripPass { HL, HLMask };
    /// The track watched; null while "track" holds no track.
    const Ko::Tesu::Sim::Track* getTrack() const;
    /// The world point of grip 1 or 2. A range value with its sign bit set
    /// (−0 too) counts back from the track's end; each is clamped into the
    /// track.
    Vector3T<double> getGrip(const Ko::Tesu::Sim::Track& track, int grip) const;
    void renderHUDHLImpl(Ko::Tesu::Kest::GL::Context& ctx, GripPass pass);
};

/// Whether `sensor` gets a drawer: a track sensor does.
bool isMapped(const Ko::Tesu::Sim::Sensor& sensor);
/// The drawer of a sensor for which isMapped is true, appended to
/// `project`'s sensor list.
RefT<Sensor> newSensor(Project& project, Ko::Tesu::Sim::Sensor& sensor);

} // namespace Ko::Tesu::Sim::GL
