// The mirror's update and the frame of a simulation view while the cell
// moves, beside the same frame while it stands still: 100 arms of ten
// revolute links on fixed bases (1000 moving bodies of one 12-triangle box),
// ten fixed tracks (a line and an arc) with a track sensor each, shadow on,
// bodies, joints, tracks and sensors with their glyphs, one body selected,
// 512 × 512 pixels. States are read in place, so motion should cost the
// mirror little: while the cell moves each joint rebuilds its lines and
// rewrites its buffer every frame.
#include <koGL/GL.h>
#include <koTest/GLContext.h>
#include <koTest/SimArmCell.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuSimGL/Project.h>
#include <koTesuSimGL/Render.h>

#include "../Ratio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

namespace KGL = Ko::Tesu::Kest::GL;
namespace Sim = Ko::Tesu::Sim;
namespace SGL = Ko::Tesu::Sim::GL;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;

constexpr int NumArms = KoTest::SimArmCell::NumArms, NumLinks = KoTest::SimArmCell::NumLinks, NumTracks = 10,
              Size = 512;
/// Bodies, their glyphs, joints, joint glyphs, tracks and sensors.
constexpr unsigned DrawMode = 0x001 | 0x010 | 0x004 | 0x020 | 0x002 | 0x040;

void BM_MirrorFrameMoving_vs_Still(benchmark::State& state) {
    KoTest::GLContext gl(Size, Size);
    KoTest::SimArmCell cell({.tracks = NumTracks});
    KGL::ClassMap map;
    KGL::Context ctx;
    ctx.init(nullptr, nullptr);
    SGL::Project mirror(map);
    mirror.set(RefT<Sim::Project>(cell.viewer));
    mirror.update();
    if (mirror.getBodyList().getNum() != NumArms * (NumLinks + 1) + NumTracks ||
        mirror.getJointList().getNum() != NumArms * NumLinks || mirror.getSensorList().getNum() != NumTracks) {
        state.SkipWithError("the cell is not mirrored");
        return;
    }
    mirror.getBodyList().getFirst()->getNext()->setHighlight(KGL::HLModeSel, true, false);

    const double s = 6;
    const M proj(1 / s, 0, 0, 0, 0, 1 / s, 0, 0, 0, 0, -2.0 / 128, -130.0 / 128, 0, 0, 0, 1);
    const M pose = M::makeTranslation({0, 0, 10});
    const M viewProj = proj * pose.invertTR();
    const Ko::GL::DirectionalLight light({0.3f, 0.2f, -1.0f});
    using Clock = std::chrono::steady_clock;
    Clock::duration updateTime[2]{}, totalTime[2]{};
    long frames[2]{};
    const auto frame = [&](int side) {
        const auto t0 = Clock::now();
        mirror.update();
        const auto t1 = Clock::now();
        SGL::render(ctx, mirror, {}, gl.getFBO(), Size, Size, DrawMode, DrawMode, DrawMode, pose, viewProj, light, true,
                    0, 0.2, 0.2, 2, {0, 0, 1, 1}, {0, 1, 0, 1}, M(), M());
        ::glFinish();
        updateTime[side] += t1 - t0;
        totalTime[side] += Clock::now() - t0;
        ++frames[side];
    };
    koBench::ratioPrepared(
        state, [&] { cell.step(true); }, [&] { frame(0); }, [&] { cell.step(false); }, [&] { frame(1); });
    const char* names[2] = {"moving", "still"};
    for (int side = 0; side < 2; ++side) {
        if (!frames[side]) continue;
        const double ms = std::chrono::duration<double, std::milli>(totalTime[side]).count() / double(frames[side]);
        const double share = double(updateTime[side].count()) / double(totalTime[side].count());
        state.counters[std::string("fps_") + names[side]] = 1000.0 / ms;
        state.counters[std::string("ms_") + names[side]] = ms;
        state.counters[std::string("update_share_") + names[side]] = share;
    }
    mirror.set(RefT<Sim::Project>());
    mirror.update();
    ctx.release();
    map.release();
}

BENCHMARK(BM_MirrorFrameMoving_vs_Still)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
