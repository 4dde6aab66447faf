// The sensor drawers.
#include <koTesuKestGL/Sensor.h>

#include <koGL/GL.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>
#include <koUtil/Error.h>

#include "PickPoint.h"

#include <cmath>

namespace Ko::Tesu::Kest::GL {

namespace {

/// A sensor value as a length along a track of length `length`: a value
/// with its sign bit set (−0 too) counts back from the end; the result lies
/// on the track.
double placeOnTrack(double value, double length) {
    // signbit is used because −0 < 0 is false. On a track of length 10, −2 becomes 8, −0 becomes
    // 10, and −12 becomes −2, which the limits below raise to 0.
    if (std::signbit(value)) value += length;
    // A negative length turns the range round, to [length, 0], so that lo stays at or below hi.
    const double lo = length > 0 ? 0 : length, hi = length > 0 ? length : 0;
    return value < lo ? lo : value > hi ? hi : value;
}

/// Whether two values differ; a NaN on either side does.
bool sensorValueDiffers(double a, double b) { return !(a == b); }

} // namespace

// Sensor

Sensor::Sensor(ClassMap& map, Kest::Sensor& model) : Class(map, model) {}

Sensor::~Sensor() = default;

PtrT<Kest::Sensor> Sensor::get() const { return PtrT<Kest::Sensor>(DataClass::get()); }

// The recursive argument is ignored: the sensor has no drawers below it to pass the flag on to.
void Sensor::setHighlight(HLMode mode, bool on, bool) {
    hlFlags_ = on ? hlFlags_ | getHLBit01(mode) : hlFlags_ & ~getHLBit01(mode);
}

void Sensor::release() {}

// SensorTrack

const Vector4T<float> SensorTrack::colorGripF1(1, 0, 0, 1);
// Green fill marks the grip of value2, red that of value1.
const Vector4T<float> SensorTrack::colorGripF2(0, 1, 0, 1);
// The outline in the plain pass; a highlighted sensor takes the highlight colour in its place.
const Vector4T<float> SensorTrack::colorGripB(0, 0, 0, 1);

SensorTrack::SensorTrack(ClassMap& map, Kest::SensorTrack& model) : Sensor(map, model) {
    // Passing null as the previous track makes an existing track count as new, so its matrix gets
    // followed; without a track the call does nothing.
    onTrackSet(nullptr);
    trackSetConn_ = model.track.sigSet.connect([this](const auto& data) { onTrackSet(data.oldValue.get()); });
    trackLostConn_ = model.track.sigLost.connect([this](const SigVoidData&) {
        // The matrix connection belongs to the track that is gone, so it is dropped before the
        // redraw is asked for.
        trackMatConn_.disconnect();
        emitUpdate();
    });
    value1Conn_ = model.value1.sigSet.connect([this](const auto& data) {
        // The signal carries the old value and the model already has the new one. Setting the same
        // number again asks for no redraw.
        const RefT<Kest::SensorTrack> sensor = get();
        if (sensor && sensorValueDiffers(data.oldValue, sensor->value1.get())) emitUpdate();
    });
    value2Conn_ = model.value2.sigSet.connect([this](const auto& data) {
        const RefT<Kest::SensorTrack> sensor = get();
        if (sensor && sensorValueDiffers(data.oldValue, sensor->value2.get())) emitUpdate();
    });
}

SensorTrack::~SensorTrack() = default;

PtrT<Kest::SensorTrack> SensorTrack::get() const { return PtrT<Kest::SensorTrack>(DataClass::get()); }

// The previous track is compared by address and not dereferenced, so it need not exist any more.
// Setting the same track again keeps the connection as it is.
void SensorTrack::onTrackSet(const void* previous) {
    const RefT<Kest::SensorTrack> sensor = get();
    const RefT<Kest::Track> track = sensor ? RefT<Kest::Track>(sensor->track.get()) : RefT<Kest::Track>();
    if (previous == static_cast<const void*>(track.get())) return;
    trackMatConn_.disconnect();
    if (track) trackMatConn_ = track->mat.sigReplace.connect([this](const auto&) { emitUpdate(); });
    emitUpdate();
}

// Value 1 is chosen by n == 1, value 2 by any other n. The place is found along the track in its
// own coordinates, then moved by the track's matrix. pos is written only when true is returned; a
// Ko::Error from the model passes through to the callers, which catch it.
bool SensorTrack::getGripPos(int n, Vector3T<double>& pos) const {
    const RefT<Kest::SensorTrack> sensor = get();
    if (!sensor) return false;
    const RefT<Kest::Track> track(sensor->track.get());
    if (!track) return false;
    const double value = n == 1 ? sensor->value1.get() : sensor->value2.get();
    pos = Kest::getMat(track->mat).transformAffPos(track->getPos(placeOnTrack(value, track->getLength())));
    return true;
}

void SensorTrack::renderGrips(Context& ctx, const Vector4T<float>& fill1, const Vector4T<float>& fill2,
                              const Vector4T<float>& outline) {
    try {
        Vector3T<double> pos;
        // False here means that sensor or track is missing, which would stop the second grip as
        // well.
        if (!getGripPos(1, pos)) return;
        ::glLineWidth(1.0f);
        ctx.renderGrip(pos, fill1, outline);
        if (getGripPos(2, pos)) ctx.renderGrip(pos, fill2, outline);
    } catch (const Ko::Error&) {
        // The model could not place a grip: nothing more of this sensor.
    }
}

void SensorTrack::renderHUD(Context& ctx) {
    // Flag 2 is the hover flag: the hover pass draws such a sensor itself, later in the frame.
    if (hlFlags_ & 2) return;
    ScopedHighlight<Context> scope(ctx, isHighlighted());
    if (!(ctx.getDrawMode() & 0x40)) return;
    // With flag 2 ruled out above, any flag left means selected, and the fills go halfway to the
    // highlight colour: red (1, 0, 0, 1) with yellow (1, 1, 0, 1) gives (1, 0.5, 0, 1).
    const float o = hlFlags_ ? 0.5f : 0.0f;
    const Vector4T<float>& hl = ctx.getHLColor();
    renderGrips(ctx, colorGripF1 * (1 - o) + hl * o, colorGripF2 * (1 - o) + hl * o, hlFlags_ ? hl : colorGripB);
}

void SensorTrack::renderHUDHL(Context& ctx) { renderHUDHLGrips(ctx, false); }

void SensorTrack::renderHUDHLMask(Context& ctx) { renderHUDHLGrips(ctx, true); }

void SensorTrack::renderHUDHLGrips(Context& ctx, bool mask) {
    if (!(ctx.getDrawMode() & 0x40)) return;
    // The scope must open before the question below, so that the sensor's own flag counts as well
    // as a highlight set by its parent.
    ScopedHighlight<Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (!ctx.isHighlight()) return;
    const Vector4T<float> white(1, 1, 1, 1);
    // The mask records coverage, not colour, so fills and outline are alike.
    if (mask) return renderGrips(ctx, white, white, white);
    const Vector4T<float>& hl = ctx.getHLColor();
    renderGrips(ctx, colorGripF1 * 0.5f + hl * 0.5f, colorGripF2 * 0.5f + hl * 0.5f, hl);
}

bool SensorTrack::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    ScopedHighlight<Isect::Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    // A pick in a highlight mode is meant for highlighted drawers alone; with HLModeNone the
    // highlight doesn't matter.
    if (ctx.getHLMode() != HLModeNone && !ctx.isHighlight()) return false;
    if (!(ctx.getDrawMode() & 0x40) || !ctx.check(*this)) return false;
    bool result = false;
    try {
        Vector3T<double> pos;
        // Both grips are tried. A hit on the first pulls the frustum in to its depth, so the
        // second takes over only if it is not farther away.
        for (int n = 1; n <= 2; ++n)
            if (getGripPos(n, pos) && detail::pickPoint(seg, frustum, pos, ctx, hit, *this)) result = true;
    } catch (const Ko::Error&) {
        // The hits found so far stand.
    }
    return result;
}

BSphereT<double> SensorTrack::getBSphere(Context&, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    BSphereT<double> result;
    // The plain mode counts for any sensor, a highlight mode only with the matching flag:
    // drawModeHL0 of 0x40 with hlFlags_ 2 alone gives an empty sphere.
    if (!((drawMode & 0x40) || ((drawModeHL0 & 0x40) && (hlFlags_ & 1)) || ((drawModeHL1 & 0x40) && (hlFlags_ & 2))))
        return result;
    try {
        Vector3T<double> pos;
        // The grip centres are added as points; the drawn size of the grips is not included.
        for (int n = 1; n <= 2; ++n)
            if (getGripPos(n, pos)) result.add(pos);
    } catch (const Ko::Error&) {
        // What was placed stands.
    }
    return result;
}

} // namespace Ko::Tesu::Kest::GL
