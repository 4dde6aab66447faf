// The sensor drawers.
#include <koTesuSimGL/Sensor.h>

#include <koGL/GL.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuKestGL/Sensor.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSimGL/Project.h>
#include <koUtil/Error.h>

#include "HLBlend.h"

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Sim::GL {

namespace KGL = Ko::Tesu::Kest::GL;

namespace {

// The bit must agree with the sensor bits in Project's passes and picking, which decide whether
// the sensor list is walked at all.
constexpr unsigned SensorBit = 0x40;
// Tested against the bits that setHighlight() stores through KGL::getHLBit().
constexpr std::uint32_t SensorHoverBit = 0x2;

/// The track parameter of range value `v` on a track of length `length`.
double sensorTrackParam(double v, double length) {
    double a = v;
    // A negative value counts back from the end: on a track of length 10, -3 becomes 7. Testing
    // the sign bit instead of v < 0 lets -0.0 mean the end (10) while 0.0 means the start.
    if (std::signbit(v)) a += length;
    // Values beyond the track stop at its ends: -12 on length 10 becomes -2, then 0. For a length
    // of zero or less the bounds swap, since std::clamp needs the lower one first.
    return length > 0 ? std::clamp(a, 0.0, length) : std::clamp(a, length, 0.0);
}

/// Raises the context's highlight flag when `own`, gives it back at the end
/// and tells whether it is raised.
template <class C>
class SensorHighlight : public KGL::ScopedHighlight<C> {
public:
    SensorHighlight(C& ctx, bool own) : KGL::ScopedHighlight<C>(ctx, own), ctx_(ctx) {}
    // Asks the context rather than `own`, because the project may have raised the flag for all its
    // drawers.
    bool on() const { return ctx_.isHighlight(); }

private:
    C& ctx_;
};

} // namespace

// The drawer puts itself into the project's list, so whoever makes one must not add it a second
// time.
Sensor::Sensor(Project& project, Ko::Tesu::Sim::Sensor& sensor) : Node(project, sensor) {
    project.sensorList_.add(RefT<Sensor>(this));
}

Sensor::~Sensor() {
    // The project pointer can be null by now, as a drawer held elsewhere may outlive the project.
    if (Project* project = glProject_.get()) project->sensorList_.removeFailed(*this);
}

// Keeps one bit per mode, so selection and hover can be on together. The recursive flag is ignored
// because a sensor has no drawers below it.
void Sensor::setHighlight(KGL::HLMode mode, bool on, bool) {
    if (on)
        hlBits_ |= KGL::getHLBit(mode);
    else
        hlBits_ &= ~KGL::getHLBit(mode);
}

void Sensor::release() {}

// SensorTrack

SensorTrack::SensorTrack(Project& project, Ko::Tesu::Sim::SensorTrack& sensor) : Sensor(project, sensor) {}

SensorTrack::~SensorTrack() = default;

// Gives null when no track is set or the value is of another type; the callers then draw, measure
// or pick nothing.
const Ko::Tesu::Sim::Track* SensorTrack::getTrack() const {
    auto& sensor = static_cast<Ko::Tesu::Sim::SensorTrack&>(*simNode_);
    return dynamic_cast<const Ko::Tesu::Sim::Track*>(sensor.getStateTrack().getValue().get());
}

// Grip 1 uses the first range value, any other number the second. The point is found in the
// track's own coordinates and then moved by the track's matrix. Callers catch Ko::Error around
// this.
Vector3T<double> SensorTrack::getGrip(const Ko::Tesu::Sim::Track& track, int grip) const {
    auto& sensor = static_cast<Ko::Tesu::Sim::SensorTrack&>(*simNode_);
    const double v = grip == 1 ? sensor.getStateValue1().getValue() : sensor.getStateValue2().getValue();
    const double a = sensorTrackParam(v, track.getStateLength().getValue());
    return track.getStateMat().getValue().transformAffPos(track.getPos(a));
}

void SensorTrack::renderHUD(KGL::Context& ctx) {
    const std::uint32_t bits = getHLBits();
    // A hovered sensor is left to the hover pass, so any bit that remains below means another
    // highlight, such as selection.
    if ((bits & SensorHoverBit) || !(ctx.getDrawMode() & SensorBit)) return;
    const bool h = bits != 0;
    const Vector4T<float>& hl = ctx.getHLColor();
    const float t = h ? gripHLWeight : 0.0f;
    const Vector4T<float>& border = h ? hl : KGL::SensorTrack::colorGripB;
    try {
        const Ko::Tesu::Sim::Track* track = getTrack();
        if (!track) return;
        ::glLineWidth(1.0f);
        ctx.renderGrip(getGrip(*track, 1), blendHL(KGL::SensorTrack::colorGripF1, hl, t), border);
        ctx.renderGrip(getGrip(*track, 2), blendHL(KGL::SensorTrack::colorGripF2, hl, t), border);
    } catch (const Ko::Error&) {
        // A track that cannot place a grip shows none.
    }
}

void SensorTrack::renderHUDHL(KGL::Context& ctx) { renderHUDHLImpl(ctx, GripPass::HL); }

void SensorTrack::renderHUDHLMask(KGL::Context& ctx) { renderHUDHLImpl(ctx, GripPass::HLMask); }

void SensorTrack::renderHUDHLImpl(KGL::Context& ctx, GripPass pass) {
    const std::uint32_t bits = getHLBits();
    if (!(ctx.getDrawMode() & SensorBit)) return;
    // A sensor both selected and hovered is skipped in the selection pass and appears in the hover
    // colour.
    if (ctx.getHLMode() == KGL::HLModeSel && (bits & SensorHoverBit)) return;
    SensorHighlight<KGL::Context> scope(ctx, bits != 0);
    if (!scope.on()) return;
    const Vector4T<float>& hl = ctx.getHLColor();
    const Vector4T<float> white(1, 1, 1, 1);
    try {
        const Ko::Tesu::Sim::Track* track = getTrack();
        if (!track) return;
        ::glLineWidth(1.0f);
        // The mask draws the same grips at the same places, with fill and border both white, so it
        // covers the whole glyph.
        if (pass == GripPass::HLMask) {
            ctx.renderGrip(getGrip(*track, 1), white, white);
            ctx.renderGrip(getGrip(*track, 2), white, white);
        } else {
            ctx.renderGrip(getGrip(*track, 1), blendHL(KGL::SensorTrack::colorGripF1, hl, gripHLWeight), hl);
            ctx.renderGrip(getGrip(*track, 2), blendHL(KGL::SensorTrack::colorGripF2, hl, gripHLWeight), hl);
        }
    } catch (const Ko::Error&) {
        // As in the plain pass.
    }
}

BSphereT<double> SensorTrack::getBSphere(KGL::Context&, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    const std::uint32_t bits = getHLBits();
    BSphereT<double> result;
    // Counts when the plain mode shows sensors, or a highlight mode does and the sensor has that
    // highlight. With 0x40 in drawModeHL0 alone, a selected sensor adds its grips and an
    // unselected one returns an empty sphere.
    if (!(drawMode & SensorBit) && !((drawModeHL0 & SensorBit) && (bits & 0x1)) &&
        !((drawModeHL1 & SensorBit) && (bits & SensorHoverBit)))
        return result;
    try {
        const Ko::Tesu::Sim::Track* track = getTrack();
        if (!track) return result;
        result.add(getGrip(*track, 1));
        result.add(getGrip(*track, 2));
    } catch (const Ko::Error&) {
        // No sphere from a track that cannot place the grips.
    }
    return result;
}

void SensorTrack::isect(Segment3T<double>& seg, FrustumT<double>& frustum, KGL::Isect::Context& ctx, Isect::Hit& hit) {
    const KGL::HLMode mode = ctx.getHLMode();
    const bool pickAll = mode == KGL::HLModeNone;
    // With HLModeNone all sensors can be picked; in another mode just those highlighted in it, by
    // themselves or through the flag the project raised.
    SensorHighlight<KGL::Isect::Context> scope(ctx, !pickAll && (getHLBits() & KGL::getHLBit(mode)) != 0);
    if (!pickAll && !scope.on()) return;
    if (!(ctx.getDrawMode() & SensorBit)) return;
    try {
        const Ko::Tesu::Sim::Track* track = getTrack();
        if (!track) return;
        // Both grips are placed before either is tested, so an error in one leaves the hit,
        // segment and frustum untouched.
        const Vector3T<double> w1 = getGrip(*track, 1);
        const Vector3T<double> w2 = getGrip(*track, 2);
        for (const Vector3T<double>& p : {w1, w2}) {
            // Each hit narrows the frustum: grip 2 wins only when it is not
            // farther.
            if (!frustum.isInside(p)) continue;
            recordPointHit(seg, frustum, hit, p, mode);
        }
    } catch (const Ko::Error&) {
        // Nothing more is picked on a track that cannot place the grips.
    }
}

// Must accept the same types as newSensor(): one missing here is filtered out before a drawer is
// made, and one missing there yields an empty reference, which updateList() skips.
bool isMapped(const Ko::Tesu::Sim::Sensor& sensor) {
    return dynamic_cast<const Ko::Tesu::Sim::SensorTrack*>(&sensor) != nullptr;
}

RefT<Sensor> newSensor(Project& project, Ko::Tesu::Sim::Sensor& sensor) {
    if (auto* track = dynamic_cast<Ko::Tesu::Sim::SensorTrack*>(&sensor))
        return RefT<Sensor>(new SensorTrack(project, *track));
    return RefT<Sensor>();
}

} // namespace Ko::Tesu::Sim::GL
