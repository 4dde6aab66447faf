#include <koMath3d/Mesh.h>

#include <koUtil/Error.h>
#include <koUtil/Numeric.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Ko {

namespace {

using Vec = Vector3T<float>;
using Mesh = MeshT<Vertex3N3T2, std::uint32_t>;

constexpr unsigned NumLevels = 4;

struct Tri {
    Vec a, b, c;
};

Vec mid(const Vec& a, const Vec& b) {
    Vec v = a + b;
    v.normalize(1e-10f);
    return v;
}

void subdivide(std::vector<Tri>& tris) {
    std::vector<Tri> out;
    out.reserve(tris.size() * 4);
    for (const Tri& t : tris) {
        const Vec ab = mid(t.a, t.b), bc = mid(t.b, t.c), ca = mid(t.c, t.a);
        out.push_back({t.a, ab, ca});
        out.push_back({t.b, bc, ab});
        out.push_back({t.c, ca, bc});
        out.push_back({ab, bc, ca});
    }
    tris = std::move(out);
}

Vertex3N3T2 makeVertex(const Vec& v, bool mirrorU) {
    const float r = std::sqrt(v.x * v.x + v.z * v.z);
    // At the poles the longitude is undefined; x itself (0) gives u = 1/4.
    const float c = r < 1e-10f ? v.x : v.x / r;
    const float u0 = std::acos(std::clamp(c, -1.0f, 1.0f)) / (2.0f * Pif);
    return {v, v, {mirrorU ? 1.0f - u0 : u0, v.y / 2.0f + 0.5f}};
}

bool sameVertex(const Vertex3N3T2& a, const Vertex3N3T2& b) {
    const float fa[8] = {a.pos.x, a.pos.y, a.pos.z, a.normal.x, a.normal.y, a.normal.z, a.tex.x, a.tex.y};
    const float fb[8] = {b.pos.x, b.pos.y, b.pos.z, b.normal.x, b.normal.y, b.normal.z, b.tex.x, b.tex.y};
    for (int i = 0; i < 8; ++i)
        if (!(std::fabs(fa[i] - fb[i]) <= 1e-6f)) return false;
    return true;
}

Mesh buildSphere(unsigned level) {
    static const Vec px(1, 0, 0), nx(-1, 0, 0), py(0, 1, 0), ny(0, -1, 0), pz(0, 0, 1), nz(0, 0, -1);
    const Tri faces[8] = {{px, nz, py}, {nz, nx, py}, {nx, pz, py}, {pz, px, py},
                          {nz, px, ny}, {nx, nz, ny}, {pz, nx, ny}, {px, pz, ny}};
    Mesh mesh;
    for (int f = 0; f < 8; ++f) {
        std::vector<Tri> tris{faces[f]};
        for (unsigned l = 0; l < level; ++l) subdivide(tris);
        // The seam at u = 0/1 runs between the third and fourth upper faces
        // and the others; those two faces take the mirrored longitude.
        const bool mirrorU = f == 2 || f == 3;
        for (const Tri& t : tris) {
            for (const Vec* v : {&t.a, &t.b, &t.c}) {
                const Vertex3N3T2 vx = makeVertex(*v, mirrorU);
                std::uint32_t index = 0;
                while (index < mesh.vertices.size() && !sameVertex(mesh.vertices[index], vx)) ++index;
                if (index == mesh.vertices.size()) mesh.vertices.push_back(vx);
                mesh.indices.push_back(index);
            }
        }
    }
    mesh.vertices.shrink_to_fit();
    return mesh;
}

} // namespace

const Mesh& getSphereMesh(unsigned level) {
    if (level >= NumLevels) throw ErrorOutOfRange(level, 0u, NumLevels - 1);
    // All levels are built together in the initialiser of a function-local
    // static, so the first calls may come from several threads at once.
    static const std::array<Mesh, NumLevels> cache = [] {
        std::array<Mesh, NumLevels> meshes;
        for (unsigned l = 0; l < NumLevels; ++l) meshes[l] = buildSphere(l);
        return meshes;
    }();
    return cache[level];
}

} // namespace Ko
