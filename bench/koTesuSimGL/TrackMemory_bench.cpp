// The memory that the drawer of one track takes to show it, for a track of
// arcs that each turn 1e300° (what a crafted trace may send: every arc asks
// for 7 201 points) beside a track of as many straight lines, alternating.
// Each side runs in a process of its own, which makes its GL context, its
// cell and the track, and reports how far the drawer's update and the first
// frame raised its peak resident size.
//
// Goal: the arcs cost at most twice what the lines cost (ratio <= 2), at
// 2 000 and at 20 000 segments (a frame of about 1.1 MB sends 20 000 such
// arcs).
#include <koGL/GL.h>
#include <koTest/GLContext.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSimGL/Project.h>
#include <koTesuSimGL/Render.h>

#include "../RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace KGL = Ko::Tesu::Kest::GL;
namespace Sim = Ko::Tesu::Sim;
namespace SGL = Ko::Tesu::Sim::GL;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

constexpr int Size = 256;

double peakBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

/// In this process: the growth of the peak resident size while a drawer
/// shows a track of `n` segments, arcs of 1e300° or lines.
double drawerPeak(std::size_t n, bool arcs) {
    KoTest::GLContext gl(Size, Size);
    KGL::ClassMap map;
    KGL::Context ctx;
    ctx.init(nullptr, nullptr);
    Sim::Manager manager(0);
    Sim::Project& project = manager.getProject();
    std::vector<Sim::Track::SegType> segs(n, arcs ? Sim::Track::Arc : Sim::Track::Line);
    std::vector<Sim::Track::Vtx> vtcs(n + 1);
    std::vector<Sim::Track::Helix> helices;
    for (std::size_t i = 0; i < n; ++i) {
        const V start(1.0 + double(i % 7), 0, 0);
        vtcs[i].pos = start;
        if (arcs) {
            helices.emplace_back(start, V(0, 0, 0), V(0, 1, 0), Ko::DegreeT<double>(1e300), 0.0);
            vtcs[i + 1].helix = i;
        }
    }
    RefT<Sim::Track> track(new Sim::Track(project, Sim::SrcRef(), "t", "t", segs, vtcs, helices, Sim::RoleResource, M(),
                                          V(0, 0, 0), false, false, Ko::Vector3T<float>(1, 0, 0), 1.0f, 1.0f, 1e-3,
                                          RefT<Ko::Tesu::Kest::BodyProto>(), -1, true, true));
    SGL::Project mirror(map);
    const double before = peakBytes();
    mirror.set(RefT<Sim::Project>(&project));
    mirror.update();
    const M pose = M::makeTranslation({0, 0, 20});
    const M proj(0.1, 0, 0, 0, 0, 0.1, 0, 0, 0, 0, -2.0 / 128, -130.0 / 128, 0, 0, 0, 1);
    SGL::render(ctx, mirror, {}, gl.getFBO(), Size, Size, 0x2, 0x2, 0x2, pose, proj * pose.invertTR(),
                Ko::GL::DirectionalLight({0.3f, 0.2f, -1.0f}), false, 0, 0.2, 0.2, 2, {0, 0, 1, 1}, {0, 1, 0, 1}, M(),
                M());
    ::glFinish();
    const double grown = peakBytes() - before;
    mirror.set(RefT<Sim::Project>());
    mirror.update();
    return grown;
}

/// drawerPeak in a child process, so that each side starts from nothing.
double drawerPeakApart(std::size_t n, bool arcs) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const double bytes = drawerPeak(n, arcs);
        const ssize_t written = ::write(fds[1], &bytes, sizeof bytes);
        ::_exit(written == sizeof bytes ? 0 : 1);
    }
    ::close(fds[1]);
    double bytes = -1;
    if (pid < 0 || ::read(fds[0], &bytes, sizeof bytes) != sizeof bytes) bytes = -1;
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return bytes;
}

void arcTrackPeakVsLineTrack(benchmark::State& state, std::size_t n) {
    double arcs = 0, lines = 0;
    int runs = 0;
    bool arcsFirst = true;
    for (auto _ : state) {
        double a = 0, l = 0;
        if (arcsFirst) {
            a = drawerPeakApart(n, true);
            l = drawerPeakApart(n, false);
        } else {
            l = drawerPeakApart(n, false);
            a = drawerPeakApart(n, true);
        }
        if (a < 0 || l < 0) {
            state.SkipWithError("a measuring process failed");
            return;
        }
        arcs += a;
        lines += l;
        ++runs;
        arcsFirst = !arcsFirst;
    }
    state.counters["MB_arcs"] = arcs / runs / 1e6;
    state.counters["MB_lines"] = lines / runs / 1e6;
    // A floor of 1 MB: the lines of a small track may not move the peak.
    state.counters["ratio"] = arcs / std::max(lines, 1e6 * runs);
}

constexpr std::size_t Segments[] = {2000, 20000};

std::string benchmarkName(std::size_t n) { return "BM_ArcTrackPeak" + std::to_string(n) + "_vs_LineTrack"; }

} // namespace

int main(int argc, char** argv) {
    for (std::size_t n : Segments)
        benchmark::RegisterBenchmark(benchmarkName(n).c_str(), arcTrackPeakVsLineTrack, n)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    koBench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (std::size_t n : Segments)
        if (const double* ratio = reporter.findRatio(benchmarkName(n)))
            std::printf("peak of a track of %5zu arcs of 1e300 deg / of as many lines: %8.2fx (goal <= 2x) %s\n", n,
                        *ratio, *ratio <= 2 ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
