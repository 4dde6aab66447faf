// Lookups by track value on a simulation track of 1000 segments (lines,
// quadratic and cubic curves) against the same lookups by length on the
// model's track built from the same vertices: the position and the frame at
// 256 random values each. The simulation track looks up two binary searches
// and one interpolation on plain vectors (goal: ratio at most 1). Prints how
// far the two answers lie apart (the shared Bézier tables give 0 up to
// rounding) and the time to build the tables of all 1000 segments.
#include "../Ratio.h"

#include <koKest/Object.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using V = Ko::Vector3T<double>;
using SimTrack = Ko::Tesu::Sim::Track;
using ModelTrack = Ko::Tesu::Kest::Track;

constexpr unsigned NumSegments = 1000;
constexpr unsigned NumQueries = 256;
constexpr double EpsLen = 1e-3;

struct Rnd {
    std::uint32_t state;
    double operator()() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }
};

struct TrackScene {
    Ko::Tesu::Sim::Manager manager{0};
    std::vector<SimTrack::SegType> segments;
    std::vector<SimTrack::Vtx> vertices;
    Ko::RefT<SimTrack> sim;
    Ko::RefT<ModelTrack> model{new ModelTrack()};
    std::vector<double> values;

    TrackScene() {
        Rnd rnd{4711};
        vertices.emplace_back();
        model->epsLen.set(EpsLen);
        for (unsigned i = 0; i < NumSegments; ++i) {
            const V at = vertices.back().pos;
            const V end = at + V(1 + 0.5 * rnd(), 2 * rnd() - 1, rnd() - 0.5);
            const V c0 = at + V(rnd(), 2 * rnd() - 1, rnd() - 0.5);
            const V c1 = end - V(rnd(), 2 * rnd() - 1, rnd() - 0.5);
            SimTrack::Vtx next;
            next.pos = end;
            Ko::RefT<Ko::Tesu::Kest::TrackSegment> seg;
            switch (i % 3) {
                case 0:
                    segments.push_back(SimTrack::Line);
                    seg = Ko::RefT<Ko::Tesu::Kest::TrackSegment>(new Ko::Tesu::Kest::TrackLine(end));
                    break;
                case 1:
                    segments.push_back(SimTrack::Bezier2);
                    vertices.back().ctrlOut = c0;
                    seg = Ko::RefT<Ko::Tesu::Kest::TrackSegment>(new Ko::Tesu::Kest::TrackBezier2(end, V(0, 0, 1), c0));
                    break;
                default:
                    segments.push_back(SimTrack::Bezier3);
                    vertices.back().ctrlOut = c0;
                    next.ctrlIn = c1;
                    seg = Ko::RefT<Ko::Tesu::Kest::TrackSegment>(
                        new Ko::Tesu::Kest::TrackBezier3(end, V(0, 0, 1), c0, c1));
                    break;
            }
            model->segments.add(Ko::PtrT<Ko::Kest::Object>(seg));
            vertices.push_back(next);
        }
        sim = build();
        const double total = model->getLength();
        for (unsigned q = 0; q < NumQueries; ++q) values.push_back(rnd() * total);
    }

    /// A decoder's track of the vertices: its tables, and no group.
    Ko::RefT<SimTrack> build() {
        return Ko::RefT<SimTrack>(new SimTrack(manager.getProject(), Ko::Tesu::Sim::SrcRef(), segments, vertices, {},
                                               EpsLen, Ko::RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
    }
};

TrackScene& trackScene() {
    static TrackScene scene;
    return scene;
}

void BM_TrackPos_vs_Model(benchmark::State& state) {
    TrackScene& s = trackScene();
    koBench::ratio(
        state,
        [&] {
            for (double x : s.values) benchmark::DoNotOptimize(s.sim->getPos(x));
        },
        [&] {
            for (double x : s.values) benchmark::DoNotOptimize(s.model->getPos(x));
        });
}
BENCHMARK(BM_TrackPos_vs_Model)->Unit(benchmark::kMicrosecond);

void BM_TrackTransform_vs_Model(benchmark::State& state) {
    TrackScene& s = trackScene();
    koBench::ratio(
        state,
        [&] {
            for (double x : s.values) benchmark::DoNotOptimize(s.sim->getTransform(x));
        },
        [&] {
            for (double x : s.values) benchmark::DoNotOptimize(s.model->getTransform(x));
        });
}
BENCHMARK(BM_TrackTransform_vs_Model)->Unit(benchmark::kMicrosecond);

/// Builds the tables of all segments; prints once how the two tracks agree.
void BM_TrackBuildTables(benchmark::State& state) {
    TrackScene& s = trackScene();
    Ko::Tesu::Sim::Project& project = s.manager.getProject();
    for (auto _ : state) project.removeBody(s.build());
    static bool printed = false;
    if (printed) return;
    printed = true;
    double pos = 0, frame = 0, length = std::fabs(s.sim->getLength() - s.model->getLength());
    for (double x : s.values) {
        pos = std::max(pos, (s.sim->getPos(x) - s.model->getPos(x)).getLength());
        const Ko::Matrix4x4T<double> a = s.sim->getTransform(x), b = s.model->getTransform(x);
        for (unsigned i = 0; i < 16; ++i) frame = std::max(frame, std::fabs(a[i] - b[i]));
    }
    const auto t0 = std::chrono::steady_clock::now();
    project.removeBody(s.build());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("\nTrack of %u segments, epsLen %g (goal: ratio <= 1)\n", NumSegments, EpsLen);
    std::printf("  largest distance of positions: %.3g, of frame elements: %.3g, of the whole length: %.3g\n", pos,
                frame, length);
    std::printf("  tables of %u segments built in %.3f ms\n", NumSegments, ms);
}
BENCHMARK(BM_TrackBuildTables)->Unit(benchmark::kMillisecond);

} // namespace
