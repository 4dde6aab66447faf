/*
 * Bakes the geometry of several bodies into one new prototype, expressed in a given frame. For
 * each body its matrix is combined with the inverse of the frame, and its primitives are copied
 * through a GeoManager, sorted by primitive size, vertex type and state as in the source. Source
 * prototypes are only read. The commit has to follow the last body, since all of them feed the
 * same manager.
 */
#include <koTesuKest/edit/Stonify.h>

#include <koTesuKest/geometry/GeoBuilder.h>
#include <koTesuKest/geometry/TransformVtxPos.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FieldConv.h>

#include <algorithm>

namespace Ko::Tesu::Kest {

namespace {

// The normal (floats 3 to 5) through the upper-left 3x3 part of `m`, not
// renormalised.
void transformVtxNormal(const float* m, float* v) {
    const float x = v[3], y = v[4], z = v[5];
    v[3] = (m[0] * x + m[1] * y) + m[2] * z;
    v[4] = (m[4] * x + m[5] * y) + m[6] * z;
    v[5] = (m[8] * x + m[9] * y) + m[10] * z;
}

// Adds the primitives of one prototype, carried by `t`, to `geo`.
void addBodyProto(GeoManager& geo, const BodyProto& src, const float* t) {
    // Room for one vertex, so no vertex type may have more than 12 floats.
    float v[12];
    for (unsigned k = 0; k < 3; ++k) {
        // Buffers 0, 1 and 2 hold primitives of one, two and three indices.
        const std::size_t run = k + 1;
        for (const auto& [type, byState] : src.getIndexBuffers(k)) {
            const std::size_t s = Vertex::getSize(type);
            const BufferT<float>& vb = src.getVtxBuffer(type);
            const float* vtcs = vb ? vb.get().data() : nullptr;
            const std::size_t numVtcs = vb ? vb.get().size() / s : 0;
            for (const auto& [state, buffer] : byState) {
                if (!buffer) continue;
                const std::vector<unsigned>& idx = buffer.get();
                std::vector<unsigned>* dst = nullptr;
                for (std::size_t p = 0; p < idx.size(); p += run) {
                    const std::size_t e = std::min(idx.size(), p + run);
                    // One index out of range drops the whole primitive. Without a vertex buffer
                    // numVtcs is 0, so every primitive is dropped and the null pointer is not
                    // read.
                    if (std::any_of(idx.begin() + std::ptrdiff_t(p), idx.begin() + std::ptrdiff_t(e),
                                    [numVtcs](unsigned i) { return i >= numVtcs; }))
                        continue;
                    // Created on the first valid primitive, so skipped ones leave no empty list
                    // behind.
                    if (!dst) dst = &geo.getIndices(k)[type][state];
                    for (std::size_t q = p; q < e; ++q) {
                        std::copy_n(vtcs + std::size_t(idx[q]) * s, s, v);
                        transformVtxPos(t, v);
                        if (type & Vertex::TypeNormal) transformVtxNormal(t, v);
                        dst->push_back(geo.addVertex(type, v));
                    }
                }
            }
        }
    }
}

} // namespace

RefT<BodyProto> stonify(const Matrix4x4T<double>& frame, const std::vector<RefT<Body>>& bodies) {
    // One body with a project is enough; the others are then baked too.
    if (std::none_of(bodies.begin(), bodies.end(), [](const RefT<Body>& b) { return b && b->project.get(); }))
        return RefT<BodyProto>();
    const Matrix4x4T<double> toFrame = frame.invert(1e-10);

    RefT<BodyProto> proto(new BodyProto());
    GeoManager geo(*proto, false, "");
    for (const RefT<Body>& body : bodies) {
        if (!body) continue;
        const RefT<BodyProto> src(body->bodyProto.get());
        if (!src) continue;
        // Multiplied in double and rounded to float only afterwards.
        const Matrix4x4T<double> td = toFrame * getMat(body->mat);
        float t[16];
        for (int i = 0; i < 16; ++i) t[i] = float(td.m[i]);
        addBodyProto(geo, *src, t);
    }
    geo.commit();
    return proto;
}

} // namespace Ko::Tesu::Kest
