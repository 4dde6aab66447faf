/*
 * Samples a track as pairs of segment index and parameter, dense enough for its bends and twists,
 * and rebuilds the normals along a track so that they follow its tangents without added twist.
 * Both walk the segments in order and skip empty entries. The normal rebuild relies on
 * rotationBetween, which finds the rotation that carries one direction onto another.
 */
#include <koTesuKest/kinematics/TrackTess.h>

#include "TrackMath.h"

#include <koMath3d/Angle.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackSegment.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Ko::Tesu::Kest {

namespace {

constexpr double RadToDeg = 180.0 / std::numbers::pi;

/// Degrees of arc or twist per sample.
constexpr double DegreesPerSample = 5.0;
/// The largest turning angle that is sampled in full: a hundred turns. A
/// larger (or no-number) angle from a hand-edited file would otherwise ask
/// for any number of samples.
constexpr double MaxSampledAngle = 36000.0;

// Always at least 1, also for zero, negative or not-a-number angles, as the negated test catches
// those too. 12 degrees give 2 + 1 = 3 samples, 90 degrees give 19.
std::uint64_t samplesOf(double degrees) {
    if (!(degrees > 0)) return 1;
    return std::uint64_t(std::min(degrees, MaxSampledAngle) / DegreesPerSample) + 1;
}

Vector3T<double> zAxis(const Matrix4x4T<double>& m) { return Vector3T<double>(m.m[2], m.m[6], m.m[10]); }

} // namespace

// The start of the track is reported once; after that each segment reports its parameters above 0
// up to 1, since its start is the end of the one before.
void tesselateTrack(Track& track, const std::function<void(std::uint64_t, double)>& sample) {
    const std::uint64_t n = track.segments.getNum();
    if (!n) return;
    sample(0, 0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        const RefT<TrackSegment> seg = track.segments.get(i);
        if (!seg) continue;
        std::uint64_t k = 0;
        switch (seg->getClassId()) {
            case ClassId::TrackArc: k = samplesOf(std::abs(static_cast<TrackArc&>(*seg).angle.get())); break;
            case ClassId::TrackBezier2:
            case ClassId::TrackBezier3: k = 16; break;
            case ClassId::TrackLine: k = 1; break;
            default: continue;
        }
        // The twist between the normals at both ends can ask for more samples than the shape does:
        // a line twisted by 12 degrees is sampled at 1/3, 2/3 and 1.
        const double twist = getAngle(track.getUp(i, 0.0), track.getUp(i, 1.0), 1e-10) * RadToDeg;
        const std::uint64_t m = std::max(k, samplesOf(twist));
        for (std::uint64_t j = 1; j <= m; ++j) sample(i, double(j) / double(m));
    }
}

// Works front to back, because each segment's new normal is derived from the direction reached at
// the end of the previous one. Without segments or length, the track gets the normal (0, 0, 1).
void resetTrackNormals(Track& track) {
    const double length = track.getLength();
    const auto usable = [&] { return track.segments.getNum() && length > 0; };
    Vector3T<double> up = usable() ? zAxis(track.getTransform(std::uint64_t(0), 0.0)) : Vector3T<double>(0, 0, 1);
    track.normal.set(detail::toValues(up));
    Vector3T<double> tan = usable() ? track.getTan(std::uint64_t(0), 0.0) : Vector3T<double>(1, 0, 0);
    const std::uint64_t n = track.segments.getNum();
    const double eps = std::pow(10.0, -10.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        const RefT<TrackSegment> seg = track.segments.get(i);
        if (!seg) continue;
        const Vector3T<double> t1 = track.getTan(i, 1.0);
        const Matrix4x4T<double> r = rotationBetween(tan, t1, eps);
        seg->normal.set(detail::toValues(r.transformAffDir(up)));
        tan = t1;
        // Read back after the normal is set, so the next step starts from the up direction that
        // the track really yields there.
        up = zAxis(track.getTransform(i, 1.0));
    }
}

// Vectors shorter than eps have no usable direction and give the default matrix.
Matrix4x4T<double> rotationBetween(const Vector3T<double>& a, const Vector3T<double>& b, double eps) {
    if (a.getSqrLength() < eps * eps || b.getSqrLength() < eps * eps) return Matrix4x4T<double>();
    const Vector3T<double> na = a / a.getLength(), nb = b / b.getLength();
    Vector3T<double> axis = na % nb;
    double angle = std::asin(std::clamp(axis.getLength(), 0.0, 1.0)) * RadToDeg;
    if (axis.getSqrLength() < eps * eps) {
        // Parallel or opposite: turn about an axis across a, taken with the
        // coordinate axis along which a is shortest.
        const double x = std::abs(na.x), y = std::abs(na.y), z = std::abs(na.z);
        Vector3T<double> e;
        if (y > x)
            e = z <= x ? Vector3T<double>(0, 0, 1) : Vector3T<double>(1, 0, 0);
        else
            e = z <= y ? Vector3T<double>(0, 0, 1) : Vector3T<double>(0, 1, 0);
        axis = na % e;
        if (axis.getSqrLength() < eps * eps) return Matrix4x4T<double>();
    }
    // asin yields at most 90 degrees, so a negative dot product selects the obtuse angle: a sine
    // of 0.866 gives 60, then 120.
    if (na * nb < 0) angle = 180 - angle;
    // asin is imprecise near 90 degrees and acos near 0 and 180, so the middle range is taken from
    // the dot product.
    if (angle > 45 && angle < 135) angle = std::acos(std::clamp(na * nb, -1.0, 1.0)) * RadToDeg;
    axis.normalize(1e-10);
    return Matrix4x4T<double>::makeRotation(axis, DegreeT<double>(angle));
}

} // namespace Ko::Tesu::Kest
