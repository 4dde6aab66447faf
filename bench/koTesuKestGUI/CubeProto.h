// The prototype of the editor benchmarks' bodies: a unit cube of 12
// triangles (positions only).
#pragma once

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Vertex.h>

#include <utility>
#include <vector>

namespace koBenchKestGUI {

// Builds a prototype holding one cube from (0,0,0) to (1,1,1), filling its buffers through a
// manager and committing them before it is returned.
inline Ko::RefT<Ko::Tesu::Kest::BodyProto> makeCubeProto() {
    namespace Kest = Ko::Tesu::Kest;
    Ko::RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    Kest::BodyProto::GeoManager m(*proto, "cube");
    const auto layout = Ko::Tesu::Vertex::TypePos;
    std::vector<float> v;
    // The bits of i are the coordinates: corner 5 is (1, 0, 1).
    for (int i = 0; i < 8; ++i) v.insert(v.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    // Two triangles per face, wound counterclockwise seen from outside.
    std::vector<unsigned> idcs{0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                               2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    m.getVtxBuffer(layout) = Ko::Tesu::BufferT<float>(std::move(v));
    // The key is a null graphics state.
    m.getTriIndexBuffers()[layout][Ko::RefT<Kest::GState>()] = Ko::Tesu::BufferT<unsigned>(std::move(idcs));
    m.commit();
    return proto;
}

} // namespace koBenchKestGUI
