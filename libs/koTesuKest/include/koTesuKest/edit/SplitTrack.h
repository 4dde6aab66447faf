// Cutting tracks apart.
#pragma once

#include <koTesuKest/kinematics/Track.h>

#include <cstdint>

namespace Ko::Tesu::Kest {

namespace SplitTrack {

/// How splitTrack joins the two tracks.
enum JoinMode : std::int32_t {
    None = 0,   //!< no joint; the new track is fixed like the old one
    Fix = 1,    //!< a JointFix from the old track to the new one
    Attach = 2, //!< a JointAttach from the old track to the new one
};

} // namespace SplitTrack

/// Cuts `track` behind segment `index`: the segments after it go to a new
/// track whose origin lies at that segment's end, placed so that they keep
/// their place in space. Frames at the track's end go with them (the old
/// track gets copies), frames at its start are copied to the new track,
/// track joints beyond the cut ride on the new track, the populate
/// descriptions are copied, and with a project the two tracks are joined
/// as `mode` says. The new track stands behind the old one in the project's
/// and the scene object's bodies. Empty, and nothing changed, when `index`
/// is past the last segment or the segment there is empty.
RefT<Track> splitTrack(Track& track, std::uint64_t index, SplitTrack::JoinMode mode);

/// Replaces segment `index` by two segments of its kind that meet at
/// parameter `t` and follow the old shape. False, and nothing changed, for
/// an index past the last segment, a parameter outside (0, 1), an empty
/// segment or a kind that cannot be cut.
bool splitTrackSegment(Track& track, std::uint64_t index, double t);

} // namespace Ko::Tesu::Kest
