// Whether a prototype already in the target can stand for one being
// copied: the same pooled buffers under graphics states, materials and
// textures that are equal within a tolerance.
#pragma once

namespace Ko::Tesu::Kest {
class BodyProto;
}

namespace Ko::Tesu::Kest::detail {

/// Whether `existing` can stand for `src`: the same pooled buffers, and index
/// buffers under equal graphics states.
bool protosEqual(const BodyProto& existing, const BodyProto& src);

} // namespace Ko::Tesu::Kest::detail
