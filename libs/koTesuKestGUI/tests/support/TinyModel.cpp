// The tiny model of the editor tests.
#include "support/TinyModel.h"

#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Vertex.h>

#include <string>
#include <utility>
#include <vector>

namespace KoTesuKestGUITest {

namespace Kest = Ko::Tesu::Kest;

// Supplies the smallest geometry the tests need: makeSquareProto fills a prototype's vertex and
// index buffers through a geometry manager and then commits them, and makeBody places a body on
// such a prototype.
Ko::RefT<Kest::BodyProto> makeSquareProto() {
    Ko::RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    Kest::BodyProto::GeoManager m(*proto, "square");
    const auto layout = Ko::Tesu::Vertex::TypePos;
    std::vector<float> v{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Both triangles share the diagonal from corner 0 at (0, 0) to corner 2 at (1, 1).
    std::vector<unsigned> idcs{0, 1, 2, 0, 2, 3};
    m.getVtxBuffer(layout) = Ko::Tesu::BufferT<float>(std::move(v));
    // The indices are filed under an empty state reference.
    m.getTriIndexBuffers()[layout][Ko::RefT<Kest::GState>()] = Ko::Tesu::BufferT<unsigned>(std::move(idcs));
    m.commit();
    return proto;
}

Ko::RefT<Kest::Body> makeBody(Kest::BodyProto& proto, const Ko::Matrix4x4T<double>& mat) {
    Ko::RefT<Kest::Body> body(new Kest::Body());
    body->mat.set(std::vector<double>(mat.m, mat.m + 16));
    body->bodyProto.set(Ko::PtrT<Ko::Kest::Object>(&proto));
    return body;
}

} // namespace KoTesuKestGUITest
