// The matching of the track-matching controller (its first call in a step)
// with 50 and 200 track ends, beside a plain loop that computes each end
// frame once and then compares all pairs with the same tests. The ends are
// those of straight tracks in rows, 0.5 apart end to end, so that every
// inner end has a partner and the pairs stay as they are from step to step.
// Goal: ratio at most 1.2.
#include "../Ratio.h"

#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/Numeric.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using V = Ko::Vector3T<double>;
using namespace Ko::Tesu::Sim;

constexpr unsigned TracksPerRow = 10;

struct MatchScene {
    Manager manager{0};
    std::vector<Ko::RefT<Track>> tracks;
    Ko::RefT<CtrlTrackMatch> match;
    CtrlTrackConnect::TrackEnds ends;
    std::vector<std::int64_t> partners;

    explicit MatchScene(unsigned numEnds) {
        Project& project = manager.getProject();
        for (unsigned i = 0; i < numEnds / 2; ++i) {
            const double x = 2.0 * (i % TracksPerRow), y = 5.0 * (i / TracksPerRow);
            std::vector<Track::Vtx> vtcs(2);
            vtcs[0].pos = V(x, y, 0);
            vtcs[1].pos = V(x + 1.5, y, 0);
            const std::string name = std::to_string(i);
            tracks.emplace_back(new Track(project, SrcRef(), name, name, {Track::Line}, vtcs, {}));
            ends.push_back(TrackEnd{Ko::PtrT<Track>(tracks.back()), false});
            ends.push_back(TrackEnd{Ko::PtrT<Track>(tracks.back()), true});
        }
        match = Ko::RefT<CtrlTrackMatch>(new CtrlTrackMatch(
            project, SrcRef(), "m", "m", ends, Ko::Tesu::Kest::CtrlTrackConnect::Revert0, Ko::DegreeT<double>(15),
            false, false, 1.0, Ko::DegreeT<double>(170), Ko::DegreeT<double>(170)));
        partners.resize(ends.size());
    }

    void ours() {
        manager.incStep();
        match->exec();
    }

    /// The same matching as plain code: frames once, then all pairs.
    void baseline() {
        const double r2 = 1.0;
        const double cT = std::cos(10 * Ko::DegToRad), cU = std::cos(10 * Ko::DegToRad);
        std::vector<CtrlTrackMatch::Frame> frames(ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) frames[i] = CtrlTrackMatch::trackEndFrame(ends[i]);
        for (std::size_t i = 0; i < ends.size(); ++i) {
            std::int64_t partner = -1;
            double bestE = r2, bestF = cT, bestG = cU;
            for (std::size_t k = 0; k < ends.size(); ++k) {
                if (k == i) continue;
                const double e = (frames[k].pos - frames[i].pos).getSqrLength();
                const double f = -(frames[i].tan * frames[k].tan);
                const double g = frames[i].up * frames[k].up;
                if (!(e <= r2 && f >= cT && g >= cU)) continue;
                if (e < bestE || (e == bestE && (f > bestF || (f == bestF && g > bestG)))) {
                    partner = std::int64_t(k);
                    bestE = e;
                    bestF = f;
                    bestG = g;
                }
            }
            partners[i] = partner;
        }
        benchmark::DoNotOptimize(partners.data());
    }
};

void BM_TrackMatch_vs_Plain(benchmark::State& state) {
    MatchScene scene(unsigned(state.range(0)));
    koBench::ratio(
        state, [&] { scene.ours(); }, [&] { scene.baseline(); });
    // Once per size: both sides found the same partners.
    static std::set<std::size_t> printed;
    if (!printed.insert(scene.ends.size()).second) return;
    std::size_t same = 0;
    for (std::size_t i = 0; i < scene.partners.size(); ++i)
        same += scene.partners[i] == scene.match->getMatches()[i].partner ? 1 : 0;
    std::printf("\n%zu track ends: %zu partners agree (goal: ratio <= 1.2)\n", scene.ends.size(), same);
}
BENCHMARK(BM_TrackMatch_vs_Plain)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
