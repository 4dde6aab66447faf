// koTesuKestGL benchmark of the project drawer, beside its baselines in the
// same run (bench/Ratio.h), over the generated scene of BenchScene.h with
// 10 000 bodies in a project:
// - the scene drawn solid only through the project's drawer beside the same
//   frame through the prototype drawers as the scene (goal: at most 1.1×);
// - with the bodies' coordinate systems (draw mode 0x011): frames per second;
// - a pick ray through the middle of the scene with the project's isect
//   (draw mode 0x001) beside a plain loop of the same algorithm over the
//   same bodies (precomputed world spheres, the rigid inverse ray, the same
//   triangle test; goal: at most 3×), and beside a loop over all 120 000
//   world triangles.
#include "../Ratio.h"
#include "BenchScene.h"

#include <koMath3d/Frustum.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuKestGL/Project.h>
#include <koTesuKestGL/Render.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace koBenchKestGL;
using V = Ko::Vector3T<double>;
using F = Ko::Vector3T<float>;

constexpr int NumBodies = 10000;

/// The generated scene in a project.
struct Cell {
    Project scene{NumBodies};
    RefT<Kest::Project> project{new Kest::Project()};

    Cell() {
        std::vector<RefT<Ko::Kest::Object>> protos(scene.protos.begin(), scene.protos.end());
        project->bodyProtos.replace(0, 0, protos);
        std::vector<RefT<Ko::Kest::Object>> bodies(scene.bodies.begin(), scene.bodies.end());
        project->bodies.replace(0, 0, bodies);
    }
};

struct View {
    M camera, viewProj;
    Ko::GL::DirectionalLight light{{0.3f, 0.2f, -1}};

    explicit View(int side) {
        const double s = side, n = 1, f = 129;
        const M proj(2 / s, 0, 0, -1, 0, 2 / s, 0, -1, 0, 0, -2 / (f - n), -(f + n) / (f - n), 0, 0, 0, 1);
        camera = M::makeTranslation({0, 0, 10});
        viewProj = proj * camera.invertTR();
    }
};

void drawFrame(KoTest::GLContext& gl, KGL::Context& ctx, const View& view,
               const std::vector<RefT<KGL::DataClass>>& scene, unsigned drawMode) {
    Ko::glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    KGL::render(ctx, scene, {}, gl.getFBO(), 256, 256, drawMode, 0, 0, view.camera, view.viewProj, view.light, false, 0,
                0.3, 0.3, 2, {1, 0, 0, 1}, {0, 1, 0, 1}, M(), M());
    glFinish();
}

void BM_ProjectRender_vs_Protos(benchmark::State& state) {
    KoTest::GLContext& gl = context();
    Cell cell;
    const View view(cell.scene.side);
    KGL::ClassMap map;
    KGL::Context ctx;
    ctx.init(&gl, &gl);
    const std::vector<RefT<KGL::DataClass>> project = {map.get(RefT<Kest::DataClass>(cell.project))};
    std::vector<RefT<KGL::DataClass>> protos;
    for (const auto& p : cell.scene.protos) protos.push_back(map.get(RefT<Kest::DataClass>(p)));
    project[0]->incGLRef();
    for (const auto& p : protos) p->incGLRef();
    const unsigned drawMode = unsigned(state.range(0));
    drawFrame(gl, ctx, view, project, drawMode);
    drawFrame(gl, ctx, view, protos, drawMode);
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{};
    int frames = 0;
    koBench::ratio(
        state,
        [&] {
            const auto t = Clock::now();
            drawFrame(gl, ctx, view, project, drawMode);
            oursTime += Clock::now() - t;
            ++frames;
        },
        [&] { drawFrame(gl, ctx, view, protos, drawMode); });
    state.counters["fps"] = frames / std::chrono::duration<double>(oursTime).count();
    gl.expectNoGLError();
    project[0]->decGLRef();
    for (const auto& p : protos) p->decGLRef();
    ctx.release();
    map.release();
}
// 0x001: solid only (the prototypes draw everything, the glyph pass runs
// for nothing); 0x011: with the bodies' coordinate systems, which only the
// project draws.
BENCHMARK(BM_ProjectRender_vs_Protos)->Arg(0x001)->Arg(0x011)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The plain pick: world spheres and placements computed once, each body
/// whose sphere the segment passes tested in its prototype's coordinates.
struct PlainPick {
    struct Body {
        V centre;
        double radius;
        M mat, inv;
        const std::vector<F>* tris;
    };
    std::vector<std::vector<F>> protoTris;
    std::vector<Body> bodies;
    std::vector<F> worldTris;

    explicit PlainPick(Cell& cell) {
        for (const auto& p : cell.scene.protos) {
            const std::vector<float>& v = p->getVtxBuffer(Ko::Tesu::Vertex::TypeNormal).get();
            std::vector<F> tris;
            for (const auto& [gstate, idcs] : p->getTriIndexBuffers().at(Ko::Tesu::Vertex::TypeNormal))
                for (const unsigned i : idcs.get()) tris.emplace_back(v[6 * i], v[6 * i + 1], v[6 * i + 2]);
            protoTris.push_back(std::move(tris));
        }
        for (std::size_t i = 0; i < cell.scene.bodies.size(); ++i) {
            Kest::Body& b = *cell.scene.bodies[i];
            const Ko::BSphereT<float>& s = b.getBSphere();
            const M mat = placeOf(int(i), cell.scene.side);
            bodies.push_back({V(s.centre), s.radius, mat, mat.invertTR(), &protoTris[i % NumProtos]});
            for (const F& p : protoTris[i % NumProtos]) worldTris.push_back(F(mat.transformAffPos(V(p))));
        }
    }

    static KGL::Isect::Seg localSeg(const Ko::Segment3T<double>& seg, const M& inv) {
        KGL::Isect::Seg s;
        s.start = inv.transformAffPos(seg.p0);
        const V e = inv.transformAffPos(seg.p1) - s.start;
        s.length = e.getLength();
        s.dir = s.length >= 1e-10 ? e / s.length : e;
        return s;
    }

    bool pick(Ko::Segment3T<double> seg, KGL::Isect::Hit& hit) const {
        bool any = false;
        for (const Body& b : bodies) {
            if (!seg.isectSphere(b.centre, b.radius)) continue;
            KGL::Isect::Seg s = localSeg(seg, b.inv);
            bool found = false;
            for (std::size_t k = 0; k + 2 < b.tris->size(); k += 3)
                if (KGL::BodyProto::isectTri(s, (*b.tris)[k], (*b.tris)[k + 1], (*b.tris)[k + 2], hit)) found = true;
            if (!found) continue;
            hit.pos = b.mat.transformAffPos(hit.pos);
            hit.normal = b.mat.transformAffDir(hit.normal);
            seg.p1 = hit.pos;
            any = true;
        }
        return any;
    }

    bool pickAll(const Ko::Segment3T<double>& seg, KGL::Isect::Hit& hit) const {
        KGL::Isect::Seg s = localSeg(seg, M());
        bool any = false;
        for (std::size_t k = 0; k + 2 < worldTris.size(); k += 3)
            if (KGL::BodyProto::isectTri(s, worldTris[k], worldTris[k + 1], worldTris[k + 2], hit)) any = true;
        return any;
    }
};

void BM_ProjectPick_vs_PlainLoop(benchmark::State& state) {
    Cell cell;
    KGL::ClassMap map;
    const RefT<KGL::DataClass> project = map.get(RefT<Kest::DataClass>(cell.project));
    const PlainPick plain(cell);
    // Straight down through the middle of a box in the middle of the grid.
    const double c = cell.scene.side / 2 + 0.5;
    const Ko::Segment3T<double> seg(V(c, c, 9), V(c, c, -90));
    const Ko::FrustumT<double> frustum(-0.001, 0.001, -0.001, 0.001, 1, 100, M::makeTranslation({c, c, 10}));
    const auto ours = [&] {
        Ko::Segment3T<double> s = seg;
        Ko::FrustumT<double> f = frustum;
        KGL::Isect::Context ictx(KGL::HLModeNone, 0x001);
        KGL::Isect::Hit hit;
        if (!project->isect(s, f, ictx, hit) || std::abs(hit.pos.z - 0.4) > 1e-6) throw std::runtime_error("no hit");
        benchmark::DoNotOptimize(hit);
    };
    const auto baseline = [&] {
        KGL::Isect::Hit hit;
        if (!plain.pick(seg, hit) || std::abs(hit.pos.z - 0.4) > 1e-6) throw std::runtime_error("no plain hit");
        benchmark::DoNotOptimize(hit);
    };
    const auto all = [&] {
        KGL::Isect::Hit hit;
        if (!plain.pickAll(seg, hit) || std::abs(hit.pos.z - 0.4) > 1e-6) throw std::runtime_error("no triangle hit");
        benchmark::DoNotOptimize(hit);
    };
    if (state.range(0) == 0)
        koBench::ratio(state, ours, baseline);
    else
        koBench::ratio(state, ours, all);
}
// 0: beside the plain loop over the bodies; 1: beside the loop over all
// world triangles.
BENCHMARK(BM_ProjectPick_vs_PlainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
