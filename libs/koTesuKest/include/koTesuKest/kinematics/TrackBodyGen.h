// Generation of a track's body prototype from its extrude and repeat
// descriptions.
//
// An extrude cuts each triangle of its profile prototype at the plane x = 0
// (after the description's "mat"): the part on the negative side becomes
// the start cap, the part on the positive side the end cap, and the cut
// edge is swept along the track through frames at the tessellation samples
// of the stretch. A repeat places copies of its prototype along the stretch.
// Every generated primitive keeps the vertex type and graphics state of the
// primitive it comes from.
#pragma once

#include <koUtil/Ptr.h>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {

class BodyProto;
class Track;

extern const char* const _InfoTrackGeoBuilderDone_1_Prims; //!< "Done. %1 primitives created."
extern const char* const _InfoTrackExtrude_1;              //!< "Extrude body proto '%1'..."
extern const char* const _InfoTrackRepeat_1;               //!< "Repeat body proto '%1'..."
extern const char* const _ErrorTrackTooShort;              //!< "Track too short!"
/// "Generation of body proto resulted in more than %1 primitives!"
extern const char* const _ErrorMaxPrims_1_Exceeded;

/// A new body prototype named like the track, filled from the track's
/// extrudes (first) and repeats, in list order. Errors of the generation go
/// to `errors` and end it; what was produced before the error is kept in
/// the returned prototype. Notes go to the log of `errors`.
///
/// Cap triangles and repeated primitives count against the absolute value
/// of the track's "maxPrims"; band triangles do not.
RefT<BodyProto> buildTrackBodyProto(Track& track, ErrorManager& errors, Progress& progress);

} // namespace Ko::Tesu::Kest
