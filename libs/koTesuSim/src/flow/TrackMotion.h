// The motion of a track joint along its track that the conveyor and the
// track-joint drive share.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/core/Step.h>

namespace Ko::Tesu::Sim {

class JointTrack;
class Track;

namespace detail {

/// Moves `joint` on `track` from its value by `remaining` × `s`, the
/// fraction of the step's distance `s` still to go. Past an end of an open
/// track the joint stops at that end, enters the track's set of that end
/// and keeps in `remaining` the fraction not covered; on a `loop` it wraps
/// around. Inside the track it leaves both end sets. True when the joint
/// newly entered an end set. `s` is not 0; a loop's length is above 0 and
/// finite.
bool moveOnTrack(Track& track, JointTrack& joint, double& remaining, double s, bool loop, const Step& step);

/// Takes `joint` out of both end sets of `track`.
void leaveEnds(Track& track, const JointTrack& joint);

/// The tilt of a joint whose direction of motion turns from `w1` to `w2`
/// (unit vectors): the rotation by minus the angle between them about
/// w1 × w2, or about `fallback` where that is shorter than 1e-10; the
/// identity for an angle below `minAngle` degrees. The angle comes from the
/// sine where it is small (|w1 × w2|² < 0.5), which is exact there; with
/// `backwards`, directions more than a right angle apart take 180° minus
/// it.
Matrix4x4T<double> tiltRotation(const Vector3T<double>& w1, const Vector3T<double>& w2, double minAngle, bool backwards,
                                const Vector3T<double>& fallback);

} // namespace detail
} // namespace Ko::Tesu::Sim
