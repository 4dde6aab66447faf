// The generated scene of the koTesuKestGL benchmarks: bodies over 10
// prototypes of a 12-triangle box (layout 1, one lit material each) on a
// square grid, and the headless context they draw in.
#pragma once

#include <koTest/GLContext.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKestGL/DataClass.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace koBenchKestGL {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;

// Builds box geometry and a grid of bodies, and supplies the shared context that draws them. The
// project constructor commits one origin-centred box to each prototype, then places the bodies and
// hands the prototypes out in turn. makeBox and placeOf also stand alone, so a baseline can
// rebuild the same geometry without the scene objects. Code that pairs a body with its prototype
// or material has to use the same index modulo this count.
constexpr int NumProtos = 10;

/// A box of 12 triangles (layout 1: position and normal), 0.8 wide.
inline void makeBox(std::vector<float>& v, std::vector<unsigned>& idcs, const M& place) {
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-1.0f, 1.0f}) {
            // Six floats make a vertex, so this is the index of the face's first corner. Appending
            // a second box to the same vectors starts at 24, which keeps its indices valid.
            const unsigned first = unsigned(v.size() / 6);
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                double p[3], n[3] = {0, 0, 0};
                p[axis] = 0.4 * side;
                p[u] = 0.4 * c[0];
                // The factor side mirrors the corner order on negative faces, so both faces of an
                // axis wind counterclockwise seen from outside and survive back-face culling.
                p[w] = 0.4 * c[1] * side;
                n[axis] = side;
                const Ko::Vector3T<double> pw = place.transformAffPos({p[0], p[1], p[2]});
                const Ko::Vector3T<double> nw = place.transformAffDir({n[0], n[1], n[2]});
                v.insert(v.end(), {float(pw.x), float(pw.y), float(pw.z), float(nw.x), float(nw.y), float(nw.z)});
            }
            idcs.insert(idcs.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        }
    }
}

// Cells are one unit wide, and i / side is an integer division that gives the row: with side 100,
// body 205 lands at (5.5, 2.5, 0).
inline M placeOf(int i, int side) { return M::makeTranslation({i % side + 0.5, i / side + 0.5, 0}); }

struct Project {
    std::vector<RefT<Kest::Material>> materials;
    std::vector<RefT<Kest::GState>> gstates;
    std::vector<RefT<Kest::BodyProto>> protos;
    std::vector<RefT<Kest::Body>> bodies;
    int side;

    // 10000 bodies give side 100; 1000 give 32, with 8 bodies in the last row.
    explicit Project(int numBodies) : side(int(std::lround(std::sqrt(numBodies)))) {
        for (int p = 0; p < NumProtos; ++p) {
            materials.emplace_back(new Kest::Material(Kest::Material::Off, {0.2, 0.2, 0.2}, {0.1 * p, 0.5, 1 - 0.1 * p},
                                                      {0, 0, 0}, {0, 0, 0}, 0, 1));
            gstates.emplace_back(new Kest::GState());
            gstates.back()->frontMaterial.set(Ko::PtrT<Ko::Kest::Object>(materials.back().get()));
            gstates.back()->lighting.set(true);
            protos.emplace_back(new Kest::BodyProto());
            Kest::BodyProto::GeoManager m(*protos.back(), "box" + std::to_string(p));
            std::vector<float> v;
            std::vector<unsigned> idcs;
            makeBox(v, idcs, M());
            m.getVtxBuffer(1) = Ko::Tesu::BufferT<float>(std::move(v));
            m.getTriIndexBuffers()[Ko::Tesu::Vertex::TypeNormal][gstates.back()] =
                Ko::Tesu::BufferT<unsigned>(std::move(idcs));
            m.commit();
        }
        for (int i = 0; i < numBodies; ++i) {
            bodies.emplace_back(new Kest::Body());
            const M place = placeOf(i, side);
            bodies.back()->mat.set(std::vector<double>(place.m, place.m + 16));
            bodies.back()->bodyProto.set(Ko::PtrT<Ko::Kest::Object>(protos[i % NumProtos].get()));
        }
    }
};

/// A context with Mesa's default number of renderer threads (one per CPU),
/// made once.
inline KoTest::GLContext& context() {
    static std::unique_ptr<KoTest::GLContext> ctx = [] {
        // The final 0 keeps a value already set in the environment. The variable has to be in
        // place before the context is created.
        setenv("LP_NUM_THREADS", std::to_string(std::thread::hardware_concurrency()).c_str(), 0);
        return std::make_unique<KoTest::GLContext>(256, 256);
    }();
    ctx->makeCurrent();
    return *ctx;
}

} // namespace koBenchKestGL
