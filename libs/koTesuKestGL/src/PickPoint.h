// Picking a single point (an origin, a grip): the step that the glyph
// drawers share.
#pragma once

#include <koMath3d/Frustum.h>
#include <koMath3d/Segment.h>
#include <koTesuKestGL/Isect.h>

#include <cmath>

namespace Ko::Tesu::Kest::GL::detail {

/// When `p` lies inside the frustum, the hit becomes (p, zero normal,
/// `drawer`, the pick's mode) and frustum and segment are pulled in to p's
/// depth; true then. A point with a NaN or infinite coordinate is never
/// inside.
inline bool pickPoint(Segment3T<double>& seg, FrustumT<double>& frustum, const Vector3T<double>& p, Isect::Context& ctx,
                      Isect::Hit& hit, DataClass& drawer) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !frustum.isInside(p)) return false;
    hit.pos = p;
    hit.normal = Vector3T<double>();
    hit.dataClass = RefT<DataClass>(&drawer);
    hit.hlMode = ctx.getHLMode();
    Ko::clip(seg, frustum, p);
    return true;
}

} // namespace Ko::Tesu::Kest::GL::detail
