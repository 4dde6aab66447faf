// The track tools' tessellated track line.
#include "TrackLineGeo.h"

#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackTess.h>

#include <algorithm>

namespace Ko::Tesu::Kest::GUI {

// Turns a track into a polyline and finds the piece of that line under a pick frustum.
// buildTrackLine fills the vertices and segRanges lists which pickTrackLine then reads, so both
// lists must come from the same build. At p == 1.0 the next segment's entry is noted before the
// vertex is added, so it points at this end vertex.
void buildTrackLine(Track* track, std::vector<Vector3T<float>>& vertices, std::vector<std::size_t>& segRanges) {
    vertices.clear();
    segRanges.clear();
    if (!track) return;
    tesselateTrack(*track, [&](std::uint64_t i, double p) {
        // Segments without samples of their own still get their entry.
        while (segRanges.size() <= i) segRanges.push_back(vertices.size());
        if (p == 1.0 && segRanges.size() == i + 1) segRanges.push_back(vertices.size());
        vertices.push_back(Vector3T<float>(track->getTransform(i, p).getTranslation()));
    });
}

std::pair<std::size_t, Vector3T<double>> pickTrackLine(FrustumT<double> frust, const Matrix4x4T<double>& trackMat,
                                                       const std::vector<Vector3T<float>>& vertices,
                                                       const std::vector<std::size_t>& segRanges, std::size_t first,
                                                       std::size_t last, std::size_t none) {
    std::pair<std::size_t, Vector3T<double>> hit(none, Vector3T<double>());
    if (vertices.empty()) return hit;
    // Moving the frustum once into track coordinates spares a transform for each vertex.
    frust.transform(trackMat.invertTR());
    for (std::size_t i = first; i < last && i + 1 < segRanges.size(); ++i) {
        const std::size_t end = std::min(segRanges[i + 1], vertices.size() - 1);
        // A piece joins vertices k - 1 and k: entries 0, 3, 5 give segment 0 the pieces 0-1, 1-2
        // and 2-3.
        for (std::size_t k = segRanges[i] + 1; k <= end; ++k) {
            Segment3T<double> piece{Vector3T<double>(vertices[k - 1]), Vector3T<double>(vertices[k])};
            if (frust.clip(piece) == FrustumT<double>::Outside) continue;
            const Vector3T<double> mid = (piece.p0 + piece.p1) * 0.5;
            hit = {i, mid};
            clip(frust, mid);
        }
    }
    return hit;
}

} // namespace Ko::Tesu::Kest::GUI
