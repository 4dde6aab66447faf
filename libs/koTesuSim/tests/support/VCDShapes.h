// Small body prototypes for the collision tests, fuzz target and benchmark:
// triangles with their tree from the model's builder, segments, collision
// spheres, and the float poses of the narrow-phase tests.
#pragma once

#include <koMath3d/Matrix3x3.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/VCDBody.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

using ProtoRef = RefT<Ko::Tesu::Kest::BodyProto>;

/// A prototype of positions only: the triangles of `tris` (nine floats
/// each) and the segments of `lines` (six floats each, from the first point
/// to the second), with the collision tree built.
inline ProtoRef makeProto(const std::vector<float>& tris, const std::vector<float>& lines = {}) {
    ProtoRef p(new Ko::Tesu::Kest::BodyProto());
    {
        Ko::Tesu::Kest::BodyProto::GeoManager m(*p, "vcd");
        std::vector<float> vtx(tris);
        vtx.insert(vtx.end(), lines.begin(), lines.end());
        std::vector<unsigned> triIdx(tris.size() / 3), lineIdx(lines.size() / 3);
        for (unsigned i = 0; i < triIdx.size(); ++i) triIdx[i] = i;
        for (unsigned i = 0; i < lineIdx.size(); ++i) lineIdx[i] = unsigned(triIdx.size()) + i;
        m.getVtxBuffer(0) = BufferT<float>(std::move(vtx));
        if (!triIdx.empty())
            m.getTriIndexBuffers()[Vertex::TypePos][RefT<Ko::Tesu::Kest::GState>()] =
                BufferT<unsigned>(std::move(triIdx));
        if (!lineIdx.empty())
            m.getLineIndexBuffers()[Vertex::TypePos][RefT<Ko::Tesu::Kest::GState>()] =
                BufferT<unsigned>(std::move(lineIdx));
        m.commit();
    }
    p->makeAABBBuffer();
    return p;
}

/// The twelve triangles of the cube [lo, hi]³, outward facing.
inline std::vector<float> cubeTriangles(float lo = -0.5f, float hi = 0.5f) {
    const float v[8][3] = {{lo, lo, lo}, {hi, lo, lo}, {hi, hi, lo}, {lo, hi, lo},
                           {lo, lo, hi}, {hi, lo, hi}, {hi, hi, hi}, {lo, hi, hi}};
    const unsigned f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                               {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    std::vector<float> out;
    for (const auto& t : f)
        for (unsigned k : t) out.insert(out.end(), v[k], v[k] + 3);
    return out;
}

/// The unit cube [-0.5, 0.5]³.
inline ProtoRef makeCube() { return makeProto(cubeTriangles()); }

/// A prototype whose geometry is replaced by collision spheres, each given
/// by its centre and radius.
inline ProtoRef makeSpheres(std::initializer_list<std::array<double, 4>> spheres, const std::vector<float>& tris = {}) {
    ProtoRef p = tris.empty() ? ProtoRef(new Ko::Tesu::Kest::BodyProto()) : makeProto(tris);
    for (const auto& s : spheres) {
        RefT<Ko::Tesu::Kest::VCDBodySphere> sphere(new Ko::Tesu::Kest::VCDBodySphere());
        std::vector<double> m = sphere->matL.get();
        m[3] = s[0];
        m[7] = s[1];
        m[11] = s[2];
        sphere->matL.set(m);
        sphere->r.set(s[3]);
        p->vcdBodies.add(PtrT<Ko::Kest::Object>(sphere));
    }
    return p;
}

/// The pose of the narrow-phase tests made from a world matrix.
struct Pose {
    Matrix3x3T<float> rot;
    Vector3T<float> trans;

    Pose() = default;
    explicit Pose(const Matrix4x4T<double>& m) : rot(m), trans(float(m.m[3]), float(m.m[7]), float(m.m[11])) {}
    static Pose at(float x, float y, float z) {
        Pose p;
        p.trans = Vector3T<float>(x, y, z);
        return p;
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
