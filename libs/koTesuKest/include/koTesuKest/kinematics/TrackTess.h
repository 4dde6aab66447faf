// Sampling a track densely enough to follow its curves and the twist of its
// up vector, and resetting its stored up vectors so they do not twist.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

#include <cstdint>
#include <functional>

namespace Ko::Tesu::Kest {

class Track;

/// Calls `sample` with (segment index, parameter) for the start of the track
/// and then, segment by segment, for m - 1 inner points at equal parameter
/// steps and the segment's end: m is one per 5 degrees of arc or of up-vector
/// twist (16 for Bézier curves, 1 for lines), whichever is more. A track
/// without segments gives no sample; an empty entry gives none of its own.
void tesselateTrack(Track& track, const std::function<void(std::uint64_t, double)>& sample);

/// Recomputes the up vectors of the track so that they are carried along
/// the path without twisting about the tangent: the start up vector is made
/// orthogonal to the start tangent, and each segment's end up vector is the
/// previous one turned by the rotation from the previous end tangent to
/// this segment's end tangent.
void resetTrackNormals(Track& track);

/// A rotation that turns direction a onto b (the identity when either is
/// shorter than eps; about an axis across a for opposite directions).
Matrix4x4T<double> rotationBetween(const Vector3T<double>& a, const Vector3T<double>& b, double eps);

} // namespace Ko::Tesu::Kest
