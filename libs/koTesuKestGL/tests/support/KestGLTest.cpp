// Shared pieces of the koTesuKestGL tests.
#include "support/KestGLTest.h"

#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/FieldConv.h>

namespace KoKestGLTest {

// Builds small models, picks and cameras with coordinates that are easy to check by hand. Geometry
// grows from addVertex through addQuad into plain vectors, which makeSquareProto moves into a
// prototype by way of setGeometry; makeBody then places that prototype in the world. The edit
// callback runs between the creation of the manager and its commit, so it must fill the buffers
// before it returns.
void setGeometry(Kest::BodyProto& proto, const std::function<void(Kest::BodyProto::GeoManager&)>& edit) {
    Kest::BodyProto::GeoManager m(proto, "test-" + std::to_string(reinterpret_cast<std::uintptr_t>(&edit)));
    edit(m);
    m.commit();
}

void addVertex(std::vector<float>& v, Vertex::Type layout, float x, float y, float z,
               const std::array<float, 4>& color) {
    // The order of these appends is the interleaved layout; with every optional part present a
    // vertex takes 3 + 3 + 4 + 2 = 12 floats.
    v.insert(v.end(), {x, y, z});
    if (layout & Vertex::TypeNormal) v.insert(v.end(), {0, 0, 1});
    if (layout & Vertex::TypeColor) v.insert(v.end(), color.begin(), color.end());
    if (layout & Vertex::TypeTexCoord) v.insert(v.end(), {0, 0});
}

void addQuad(std::vector<float>& v, std::vector<unsigned>& idcs, Vertex::Type layout, float x0, float y0, float x1,
             float y1, float z, unsigned first, const std::array<float, 4>& color) {
    addVertex(v, layout, x0, y0, z, color);
    addVertex(v, layout, x1, y0, z, color);
    addVertex(v, layout, x1, y1, z, color);
    addVertex(v, layout, x0, y1, z, color);
    // The triangles share the diagonal from the first corner to the third; first = 4 gives 4, 5, 6
    // and 4, 6, 7. It counts vertices, not floats.
    idcs.insert(idcs.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
}

RefT<Kest::BodyProto> makeSquareProto(Vertex::Type layout, const RefT<Kest::GState>& gstate) {
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    setGeometry(*proto, [&](Kest::BodyProto::GeoManager& m) {
        std::vector<float> v;
        std::vector<unsigned> idcs;
        addQuad(v, idcs, layout, 0, 0, 1, 1, 0, 0);
        m.getVtxBuffer(layout) = Ko::Tesu::BufferT<float>(std::move(v));
        // Filed under the same layout as the vertices, since the indices count in that vertex
        // buffer.
        m.getTriIndexBuffers()[layout][gstate] = Ko::Tesu::BufferT<unsigned>(std::move(idcs));
    });
    return proto;
}

RefT<Kest::Body> makeBody(Kest::BodyProto& proto, const M& mat) {
    RefT<Kest::Body> body(new Kest::Body());
    setMat(*body, mat);
    body->bodyProto.set(PtrT<Ko::Kest::Object>(&proto));
    return body;
}

void setMat(Kest::Body& body, const M& mat) { setMat(body.mat, mat); }

void setMat(Ko::Kest::MFieldReals& field, const M& mat) { field.set(std::vector<double>(mat.m, mat.m + 16)); }

RefT<Kest::Frame> addFrame(Kest::Body& body, const M& matL) {
    RefT<Kest::Frame> frame(new Kest::Frame());
    setMat(frame->matL, matL);
    body.frames.add(ptr(frame));
    return frame;
}

RefT<Kest::Track> lineTrack(std::initializer_list<V> ends) {
    RefT<Kest::Track> track(new Kest::Track());
    for (const V& end : ends) track->segments.add(ptr(RefT<Kest::TrackLine>(new Kest::TrackLine(end))));
    return track;
}

Appearance makeGState(int colorMode, double alpha, bool lighting, const Ko::Vector3T<double>& emission,
                      const Ko::Vector3T<double>& diffuse) {
    RefT<Kest::Material> mtl(
        new Kest::Material(Kest::Material::ColorMode(colorMode), {0, 0, 0}, diffuse, {0, 0, 0}, emission, 0.0, alpha));
    RefT<Kest::GState> gs(new Kest::GState());
    gs->frontMaterial.set(PtrT<Ko::Kest::Object>(mtl.get()));
    gs->lighting.set(lighting);
    return {gs, mtl};
}

// With the defaults the segment runs from z = 9 to z = −90, matching the frustum's near 1 and far
// 100 from height 10.
Pick::Pick(double x, double y, double far, double height)
    : seg(V(x, y, height - 1), V(x, y, height - far)),
      frustum(-0.01, 0.01, -0.01, 0.01, 1, far, M::makeTranslation({x, y, height})) {}

Pick Pick::fromBelow(double x, double y, double far, double height) {
    // Only a starting value, as Pick has no default constructor; both members are replaced below.
    Pick p(x, y, far, height);
    // Turned half about x: the frame looks along +z.
    const M place = M::makeTranslation({x, y, -height}) * M::makeRotation({1, 0, 0}, Ko::DegreeT<double>(180));
    // The rotation applies before the translation, so the frame turns about its own origin and
    // then moves to −height. By default the segment below runs from z = −9 to z = 90.
    p.frustum = Ko::FrustumT<double>(-0.01, 0.01, -0.01, 0.01, 1, far, place);
    p.seg = Ko::Segment3T<double>(V(x, y, -height + 1), V(x, y, -height + far));
    return p;
}

Camera orthoCamera(double x0, double x1, double y0, double y1) {
    // Depths (distance − 1) / 128: exact in every depth format at whole
    // heights.
    const double n = 1, f = 129;
    // Over x0 = 0, x1 = 2 the x scale is 1 and the offset −1, so 0 … 2 maps to −1 … 1. The plane z
    // = 0 is at distance 10 and gets depth 9 / 128.
    const M proj(2 / (x1 - x0), 0, 0, -(x1 + x0) / (x1 - x0), 0, 2 / (y1 - y0), 0, -(y1 + y0) / (y1 - y0), 0, 0,
                 -2 / (f - n), -(f + n) / (f - n), 0, 0, 0, 1);
    const M pose = M::makeTranslation({0, 0, 10});
    // The pose maps camera to world, so the view matrix is its inverse; invertTR suffices because
    // the pose is a pure translation.
    return {pose, proj * pose.invertTR()};
}

// The slot captures this, hence no copying and the disconnect in the destructor. n_ is declared
// before conn_, so it is 0 before a signal can arrive.
UpdateCounter::UpdateCounter(KGL::DataClass& drawer)
    : conn_(drawer.sigUpdate.connect([this](const Ko::SigVoidData&) { ++n_; })) {}

} // namespace KoKestGLTest
