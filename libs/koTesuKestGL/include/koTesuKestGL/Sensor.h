// The sensor drawers: Ko::Tesu::Kest::GL::Sensor, the abstract base that
// keeps the highlight bits, and SensorTrack, the drawer of a track sensor.
//
// A track sensor watches the stretch of its track between "value1" and
// "value2" (lengths along the track; a value with its sign bit set, −0
// included, counts back from the track's end; both clamped to the track).
// Its drawer shows the two places as grips in the glyph passes (draw-mode
// bit 0x40), the first filled red and the second green, both outlined in
// black, picks and bounds them. It holds no geometry: every pass reads the
// places from the model, and a model error ends the pass for this sensor
// silently.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>

namespace Ko::Tesu::Kest {
class Sensor;
class SensorTrack;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GL {

class Sensor : public Class {
public:
    ~Sensor() override;

    PtrT<Kest::Sensor> get() const;

    bool isHighlighted() const { return (hlFlags_ & 3) != 0; }
    /// Modes 0 and 1; false for any other.
    bool isHighlighted(HLMode mode) const { return (hlFlags_ & getHLBit01(mode)) != 0; }
    /// Modes 0 and 1; other modes change nothing. Emits nothing.
    void setHighlight(HLMode mode, bool on, bool recursive) override;
    /// Holds no GL object.
    void release() override;

protected:
    Sensor(ClassMap& map, Kest::Sensor& model);

    std::uint32_t hlFlags_ = 0;
};

class SensorTrack : public Sensor {
public:
    /// Fills of the "value1" and "value2" grips (red, green) and their
    /// outline (black).
    static const Vector4T<float> colorGripF1;
    static const Vector4T<float> colorGripF2;
    static const Vector4T<float> colorGripB;

    /// Made by the registry.
    SensorTrack(ClassMap& map, Kest::SensorTrack& model);
    ~SensorTrack() override;

    PtrT<Kest::SensorTrack> get() const;
    /// The world place of grip `n` (1 or 2); false without a track. Raises
    /// what the model raises.
    bool getGripPos(int n, Vector3T<double>& pos) const;

    /// Both grips, halfway to the highlight colour and outlined in it while
    /// highlighted in mode 0; a sensor highlighted in mode 1 is left to the
    /// highlight passes.
    void renderHUD(Context& ctx) override;
    /// Both grips halfway to the highlight colour, outlined in it, when
    /// highlighted in the pass's mode or inside a highlighted drawer.
    void renderHUDHL(Context& ctx) override;
    /// Both grips in white, as renderHUDHL selects them.
    void renderHUDHLMask(Context& ctx) override;
    /// Grip 1, then grip 2 (which wins when not farther).
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// Both grips, as the three draw modes select them.
    BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) override;

private:
    /// `previous`: the object that "track" named before.
    void onTrackSet(const void* previous);
    void renderGrips(Context& ctx, const Vector4T<float>& fill1, const Vector4T<float>& fill2,
                     const Vector4T<float>& outline);
    void renderHUDHLGrips(Context& ctx, bool mask);

    Ko::Kest::ScopedConnection trackSetConn_;
    Ko::Kest::ScopedConnection trackLostConn_;
    Ko::Kest::ScopedConnection value1Conn_;
    Ko::Kest::ScopedConnection value2Conn_;
    Ko::Kest::ScopedConnection trackMatConn_;
};

} // namespace Ko::Tesu::Kest::GL
