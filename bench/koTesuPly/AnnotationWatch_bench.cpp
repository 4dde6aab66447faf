// The watch table over an annotation project of 10,000 view times in 100
// tracks: building it over the project, one field change reported, and
// tearing it down, against connecting the same number of plain Ko::SignalT
// handlers, emitting one of their signals and disconnecting them. Goal: at
// most 3 times the plain handlers.
//
// Both sides run about as many instructions per slot (callgrind: ours 1.4
// times the baseline's); the time goes to the memory of the fields' signals.
// The teardown walked the records in the table's hash order, meeting the
// signals' states out of the order in which they were made, where the
// baseline disconnects in order: disconnecting oldest first took the ratio
// from 3.2-3.4 to 2.3-2.5.
#include "../Ratio.h"
#include "../RatioReporter.h"

#include <koTesuPly/AnnotationWatch.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Signal.h>

#include <cstdio>
#include <vector>

namespace {

using Ko::RefT;
namespace Anno = Ko::Tesu::Trace::Kest;

constexpr int NumTracks = 100;
constexpr int ViewTimesPerTrack = 100;

RefT<Anno::Project> makeProject() {
    RefT<Anno::Project> project(new Anno::Project());
    for (int t = 0; t < NumTracks; ++t) {
        std::vector<RefT<Anno::ViewTime>> viewTimes;
        for (int v = 0; v < ViewTimesPerTrack; ++v) viewTimes.emplace_back(new Anno::ViewTime(0.01 * v));
        project->tracks.add(RefT<Anno::Track>(new Anno::Track("Track", "", std::uint32_t(t), {}, viewTimes)));
    }
    return project;
}

/// What the table connects: a slot per field and two per object.
std::size_t numConnections(const Anno::Project& project) {
    std::size_t n = project.getNumFields() + 2;
    for (const RefT<Ko::Kest::Object>& track : project.tracks.get()) {
        n += track->getNumFields() + 2;
        for (const RefT<Ko::Kest::Object>& viewTime : RefT<Anno::Track>(track)->viewTimes.get())
            n += viewTime->getNumFields() + 2;
    }
    return n;
}

std::size_t changes = 0;

void BM_BuildAndChange_vs_PlainHandlers(benchmark::State& state) {
    const RefT<Anno::Project> project = makeProject();
    Anno::ViewTime& target = *RefT<Anno::ViewTime>(
        RefT<Anno::Track>(project->tracks.getRef(NumTracks / 2))->viewTimes.getRef(ViewTimesPerTrack / 2));
    const std::size_t n = numConnections(*project);
    std::vector<Ko::SignalT<Ko::SigVoidData>> signals(n);
    std::size_t plainCalls = 0;
    double time = 1;
    koBench::ratio(
        state,
        [&] {
            Ko::Tesu::AnnotationWatch watch([] { ++changes; });
            watch.watchObject(Ko::PtrT<Ko::Kest::Object>(project.get()));
            target.time.set(time += 1);
        },
        [&] {
            std::vector<Ko::Signal::Connection> conns;
            conns.reserve(n);
            for (auto& signal : signals) conns.push_back(signal.connect([&](const Ko::SigVoidData&) { ++plainCalls; }));
            Ko::SigVoidData data;
            signals[n / 2].emit(data);
            for (Ko::Signal::Connection& conn : conns) conn.disconnect();
        });
    if (changes == 0 || plainCalls == 0) state.SkipWithError("no change was reported");
    state.counters["connections"] = double(n);
}
BENCHMARK(BM_BuildAndChange_vs_PlainHandlers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        if (const double* ratio = reporter.findRatio("BM_BuildAndChange_vs_PlainHandlers"))
            std::printf(
                "Watch table over %d view times in %d tracks, built and one change, against plain "
                "handlers: %5.2fx (goal <= 3x)%s\n",
                NumTracks * ViewTimesPerTrack, NumTracks, *ratio, *ratio <= 3 ? "" : "  MISSED");
    });
}
