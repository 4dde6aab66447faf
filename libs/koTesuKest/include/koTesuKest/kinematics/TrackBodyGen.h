// Generation of a track's body prototype from its extrude and repeat
// descriptions.
#pragma once

#include <koUtil/Ptr.h>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {

class BodyProto;
class Track;

/// A new body prototype named like the track. Errors of the generation go
/// to `errors`; what was produced before an error is kept.
///
/// The sweep and placement of the descriptions are not built yet: the
/// prototype comes back without geometry.
RefT<BodyProto> buildTrackBodyProto(Track& track, ErrorManager& errors, Progress& progress);

} // namespace Ko::Tesu::Kest
