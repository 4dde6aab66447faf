// How the USD export grows with the number of tracks: a trace of many short
// tracks (8 bodies of 2 prototypes moving over 10 frames each, announced
// anew in every track, so that the main layer grows by 8 prims per track)
// exported through the context as the player drives it (start, record,
// swapBuffers, write and stop per track, and a last stop), into a scratch
// folder. Rows at two sizes taking turns, the small one first in every
// second round, with the exponent of the growth (time ~ n^exponent) between
// the best run of each size beside goal 1.1: a trace may hold thousands of
// tracks, and every track may not cost a save of all the tracks before it.
// Real time: the export is file I/O with syncs. The exports' folders stay
// until the program ends: ext4 without a journal passes over the inodes
// deleted in the last seconds when it makes a file, so that removing a
// large export before the next run would slow that run by the removal's
// size.
#include "../RatioReporter.h"
#include "../koTesuSim/ScratchFolder.h"
#include "../koTesuSim/growth/TwoSizes.h"

#include "support/SimCell.h"

#include <koTesuSimTraceUSD/Exporter.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace UsdTest;
using Ko::Tesu::Sim::Trace::USD::Exporter;

constexpr double GoalExponent = 1.1;
constexpr int bodiesPerTrack = 8;
constexpr int framesPerTrack = 10;

struct TrackCell : SimCell {
    std::vector<RefT<Sim::Body>> bodies;

    TrackCell() {
        const RefT<Kest::BodyProto> protos[] = {addProto("Arm"), addProto("Box")};
        for (int b = 0; b < bodiesPerTrack; ++b)
            bodies.push_back(body("Part" + std::to_string(b), protos[b % 2], Sim::RoleProduct));
    }

    /// Seconds of one export of `tracks` tracks into a fresh folder.
    double exportTracks(std::size_t tracks) {
        const std::filesystem::path dir = scratch.dir / std::to_string(++runs);
        std::filesystem::create_directories(dir);
        const auto t0 = std::chrono::steady_clock::now();
        {
            RefT<Exporter> exporter(new Exporter());
            const auto context = exporter->open(*project);
            context->filePath.set((dir / "cell.usda").string());
            for (std::size_t t = 0; t < tracks; ++t) {
                context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
                for (int f = 0; f < framesPerTrack; ++f) {
                    for (int b = 0; b < bodiesPerTrack; ++b) move(*bodies[std::size_t(b)], 0.1 * f + b);
                    context->record(Ko::Time(Ko::Time::InitMS, 10 * f), Ko::Time(Ko::Time::InitMS, 10), Ko::Time(),
                                    sim);
                }
                if (context->swapBuffers()) context->write();
                context->stop();
            }
            context->stop();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    /// The folder of the exports, removed when the program ends.
    koBench::ScratchFolder scratch{"koUsdTracks"};
    int runs = 0;
};

TrackCell& cell() {
    static TrackCell c;
    return c;
}

struct Row {
    const char* name;
    const char* what;
    std::size_t small, large;
};
constexpr Row Rows[] = {
    {"BM_ExportManyTracks_Growth", "USD export of short tracks, 200 / 2 000 tracks", 200, 2000},
};

void registerRows() {
    koBench::registerGrowthRows(Rows, 5, [](const Row&, std::size_t n) { return cell().exportTracks(n); });
}

void printGoals(const koBench::RatioReporter& reporter) { koBench::printGrowthGoals(reporter, Rows, GoalExponent); }

} // namespace

int main(int argc, char** argv) {
    registerRows();
    return koBench::runWithRatios(argc, argv, printGoals);
}
