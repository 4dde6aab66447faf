// The tessellated line of a track as the track tools draw and pick it: one
// vertex per tessellation sample, in track coordinates, and per segment the
// index of its first vertex (one more entry holds the last vertex).
#pragma once

#include <koMath3d/Frustum.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest {
class Track;
}

namespace Ko::Tesu::Kest::GUI {

/// Empty lists for no track.
void buildTrackLine(Track* track, std::vector<Vector3T<float>>& vertices, std::vector<std::size_t>& segRanges);

/// The nearest piece of segments [first, last) under the frustum (given in
/// world coordinates, `trackMat` places the line): (segment, midpoint of
/// the clipped piece in track coordinates), or (`none`, −) without a hit.
/// Each hit pulls the frustum's far plane in, so a later piece must lie
/// nearer to win.
std::pair<std::size_t, Vector3T<double>> pickTrackLine(FrustumT<double> frust, const Matrix4x4T<double>& trackMat,
                                                       const std::vector<Vector3T<float>>& vertices,
                                                       const std::vector<std::size_t>& segRanges, std::size_t first,
                                                       std::size_t last, std::size_t none);

} // namespace Ko::Tesu::Kest::GUI
