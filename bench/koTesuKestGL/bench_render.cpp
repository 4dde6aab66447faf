// koTesuKestGL benchmark, beside its baselines in the same run
// (bench/Ratio.h): a generated project of bodies over 10 prototypes of a
// 12-triangle box (layout 1, one lit material each) on a grid filling a
// 256 × 256 view, drawn by render with the prototype drawers as scene,
// - beside the same triangles transformed into one vertex and one index
//   buffer and drawn by one glDrawElements with koGL's lighting technique;
// - beside a hand-written loop of the same GL calls per body (matrices,
//   material, flags, one draw) without drawers.
// The frame rates of both sides are printed; variants: shadows, 1 and 4
// transparency layers, 1 000 bodies.
#include "../Ratio.h"
#include "BenchScene.h"

#include <koGL/LightingTechnique.h>
#include <koTest/GLContext.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Render.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace koBenchKestGL;

// Times koTesuKestGL's render against a baseline drawn with koGL's lighting technique into the
// same framebuffer. The benchmarks at the end only choose parameters for run, which builds the
// scene, prepares both sides, warms them up and hands them to koBench::ratio. Both sides share one
// GL context, so the baseline sets its state afresh in each frame. Each frame ends in glFinish, so
// the timings cover finished drawing and not just queued commands.
Ko::GL::Material toGL(const Kest::Material& m) {
    Ko::GL::Material r;
    r.colorMode = 0;
    r.colorAmbient = {0.2f, 0.2f, 0.2f};
    r.colorDiffuse = {float(m.diffuseColor.get(0)), float(m.diffuseColor.get(1)), float(m.diffuseColor.get(2))};
    r.colorSpecular = {0, 0, 0};
    r.colorEmission = {0, 0, 0};
    r.shininess = 0;
    r.alpha = 1;
    return r;
}

// numBodies sets the grid, shadows and layers reach only our side, and handLoop picks the
// baseline: one draw per body if true, one draw for everything if false.
void run(benchmark::State& state, int numBodies, bool shadows, unsigned layers, bool handLoop) {
    KoTest::GLContext& gl = context();
    Project project(numBodies);
    const double s = project.side;
    const double n = 1, f = 129;
    // An orthographic projection that maps x and y from 0..s to -1..1, so the grid fills the view:
    // with s = 100, x = 0.5 becomes -0.99. With the camera at z = 10, near 1 and far 129 cover
    // world z from 9 down to -119.
    const M proj(2 / s, 0, 0, -1, 0, 2 / s, 0, -1, 0, 0, -2 / (f - n), -(f + n) / (f - n), 0, 0, 0, 1);
    const M camera = M::makeTranslation({0, 0, 10});
    const M viewProj = proj * camera.invertTR();
    const Ko::GL::DirectionalLight light({0.3f, 0.2f, -1});

    KGL::ClassMap map;
    KGL::Context ctx;
    ctx.init(&gl, &gl);
    std::vector<RefT<KGL::DataClass>> scene, bodyDrawers;
    for (const auto& p : project.protos) {
        scene.push_back(map.get(RefT<Kest::DataClass>(p)));
        // Each GL reference taken here is given back by decGLRef at the end of run, while the
        // context still exists.
        scene.back()->incGLRef();
    }
    // The bodies' drawers are held for the whole run but are not part of the scene passed to
    // render, which lists prototype drawers only.
    for (const auto& b : project.bodies) bodyDrawers.push_back(map.get(RefT<Kest::DataClass>(b)));

    const auto ours = [&] {
        Ko::glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        KGL::render(ctx, scene, {}, gl.getFBO(), 256, 256, 0x001, 0, 0, camera, viewProj, light, shadows, layers, 1, 1,
                    2, {1, 0, 0, 1}, {0, 1, 0, 1}, M(), M());
        glFinish();
    };

    // Baselines through koGL's lighting technique alone.
    Ko::GL::LightingTechnique lighting;
    if (!lighting.init()) throw std::runtime_error("lighting technique");
    std::vector<float> all;
    std::vector<unsigned> allIdcs;
    // Placement is baked into the vertices here: 10000 bodies make 240000 vertices and 360000
    // indices.
    for (int i = 0; i < numBodies; ++i) makeBox(all, allIdcs, placeOf(i, project.side));
    // Slot 0 holds the whole scene in world coordinates, slot 1 a single box at the origin.
    GLuint vao[2], vbo[2], ibo[2];
    glGenVertexArrays(2, vao);
    glGenBuffers(2, vbo);
    glGenBuffers(2, ibo);
    std::vector<float> one;
    std::vector<unsigned> oneIdcs;
    makeBox(one, oneIdcs, M());
    for (int k = 0; k < 2; ++k) {
        const auto& v = k ? one : all;
        const auto& x = k ? oneIdcs : allIdcs;
        glBindVertexArray(vao[k]);
        glBindBuffer(GL_ARRAY_BUFFER, vbo[k]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * 4), v.data(), GL_STATIC_DRAW);
        // The vertex array records this binding, so it must be made while vao[k] is bound; the
        // draws later bind only the vertex array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo[k]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(x.size() * 4), x.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        // A vertex is 24 bytes: three position floats, then three normal floats starting at byte
        // 12.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
    }
    // Unbinding keeps later index buffer bindings from changing the last vertex array.
    glBindVertexArray(0);
    std::vector<Ko::GL::Material> materials;
    for (const auto& m : project.materials) materials.push_back(toGL(*m));
    std::vector<M> places;
    for (int i = 0; i < numBodies; ++i) places.push_back(placeOf(i, project.side));
    const int flags = Ko::GL::LightingTechnique::FlagFront | Ko::GL::LightingTechnique::FlagLighting;
    // Sets all the state a baseline frame relies on, so nothing depends on what render left
    // behind. Eye, light and view size match our side. Shadows stay off even when our side draws
    // them.
    const auto setUp = [&] {
        Ko::glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
        glViewport(0, 0, 256, 256);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        lighting.use();
        lighting.setViewSize(256, 256);
        lighting.setEyePos({0, 0, 10});
        lighting.setLight(light);
        lighting.disableShadow();
    };
    const auto oneDraw = [&] {
        setUp();
        // The vertices are already in world coordinates, so the world matrix is the identity. A
        // single draw can carry only one material, hence the first one for all the boxes.
        lighting.setMVPMatrices(viewProj, M());
        lighting.setFrontMaterial(materials[0]);
        lighting.setFlags(flags);
        glBindVertexArray(vao[0]);
        glDrawElements(GL_TRIANGLES, GLsizei(allIdcs.size()), GL_UNSIGNED_INT, nullptr);
        glFinish();
    };
    const auto loop = [&] {
        setUp();
        // Every prototype has the same box geometry, so one vertex array serves all the bodies and
        // only matrices and material change.
        glBindVertexArray(vao[1]);
        for (int i = 0; i < numBodies; ++i) {
            lighting.setMVPMatrices(viewProj * places[i], places[i]);
            // The same modulo as in the scene's constructor, so each body gets its prototype's
            // colour.
            lighting.setFrontMaterial(materials[i % NumProtos]);
            lighting.setFlags(flags);
            glDrawElements(GL_TRIANGLES, GLsizei(oneIdcs.size()), GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    };

    // The first frames compile the driver's shader variants.
    ours();
    // Only the baseline that will be timed is warmed up.
    handLoop ? loop() : oneDraw();
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, baseTime{};
    // Counted on our side only, yet both frame rates divide by it, so koBench::ratio has to call
    // the two sides equally often.
    int frames = 0;
    koBench::ratio(
        state,
        [&] {
            const auto t = Clock::now();
            ours();
            oursTime += Clock::now() - t;
            ++frames;
        },
        [&] {
            const auto t = Clock::now();
            handLoop ? loop() : oneDraw();
            baseTime += Clock::now() - t;
        });
    // For example, 300 frames in 2 seconds give 150.
    const auto fps = [&](Clock::duration d) { return frames / std::chrono::duration<double>(d).count(); };
    state.counters["fps"] = fps(oursTime);
    state.counters["fps_baseline"] = fps(baseTime);
    gl.expectNoGLError();

    // The context must still be current for these deletions. Drawers return their GL references
    // and are dropped before the context and the class map are released.
    glDeleteVertexArrays(2, vao);
    glDeleteBuffers(2, vbo);
    glDeleteBuffers(2, ibo);
    lighting.release();
    for (auto& d : scene) d->decGLRef();
    scene.clear();
    bodyDrawers.clear();
    ctx.release();
    map.release();
}

void BM_Render_vs_OneDraw(benchmark::State& state) { run(state, int(state.range(0)), false, 0, false); }
// Wall-clock time is used because the software renderer works in threads of its own, which the CPU
// time of the calling thread would miss.
BENCHMARK(BM_Render_vs_OneDraw)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Render_vs_HandLoop(benchmark::State& state) { run(state, int(state.range(0)), false, 0, true); }
BENCHMARK(BM_Render_vs_HandLoop)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline has no shadows, so the ratio includes their full cost.
void BM_RenderShadows_vs_OneDraw(benchmark::State& state) { run(state, 10000, true, 0, false); }
BENCHMARK(BM_RenderShadows_vs_OneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The argument is the number of layers here, not of bodies; the baseline stays a plain opaque
// draw.
void BM_RenderLayers_vs_OneDraw(benchmark::State& state) { run(state, 10000, false, unsigned(state.range(0)), false); }
BENCHMARK(BM_RenderLayers_vs_OneDraw)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
