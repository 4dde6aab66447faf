// Fitting an annotation project to the tracks of an opened trace: surplus
// tracks go, missing annotations are made, and view times that the project
// lists move into the tracks whose time range holds them.
#pragma once

#include <koUtil/Ptr.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Ko::Tesu::Trace::Kest {
class Project;
} // namespace Ko::Tesu::Trace::Kest

namespace Ko::Tesu {

/// Start and end (seconds) of every track of a trace, by track index.
using TrackRanges = std::vector<std::pair<double, double>>;

/// The tracks of a trace as the fit reads them: their number, and the start
/// and end (seconds) of track i, asked for only while view times of the
/// project are left to place.
struct TraceTracks {
    std::uint32_t num = 0;
    std::function<std::pair<double, double>(std::uint32_t)> range;
};

/// Fits `project` to the trace whose track table is `trackRanges` (null
/// when no trace could be opened: nothing happens then). An empty
/// `project` is filled with a new project first. Tracks whose index is no
/// track of the trace are removed; a project without tracks gets one per
/// trace track, named "Track 1", "Track 2" … Then the project's view times,
/// in the order of their times, go into the tracks: a view time at a
/// track's start (within 0.5 ms) gives its view position to a track that
/// has none, the others within the track's range (0.5 ms either side) are
/// appended to the track's view times with their time clamped into the
/// range, and the rest are dropped; the project lists none afterwards.
/// Returns whether the annotations were changed.
bool fitProjectToTrace(RefT<Trace::Kest::Project>& project, const TrackRanges* trackRanges);
/// The same for an opened trace.
bool fitProjectToTrace(RefT<Trace::Kest::Project>& project, const TraceTracks& tracks);

/// Whether the first track of `project` (may be empty) has a view position.
bool hasFirstTrackViewPos(const RefT<Trace::Kest::Project>& project);

} // namespace Ko::Tesu
