// The motion of a track joint along its track that the conveyor and the
// track-joint drive share.
#pragma once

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

} // namespace detail
} // namespace Ko::Tesu::Sim
