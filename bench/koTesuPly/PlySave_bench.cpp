// Save as of the long trace (100 turning bodies, 30,000 frames) through the
// built-in trace file exporter: the save manager opens the trace, its reader,
// encoder and writer threads export the one track, and update is called as
// the player's tick calls it, but every millisecond, so that the tick's 50 ms
// do not count. Beside it, reading the same frames alone: the trace opened
// and a read manager without frame skipping running the track, each frame
// given back at once. Goal: at most 2.5 times the read; the export's
// throughput is printed beside it, in MB/s of the trace read and of the file
// written. Real time: threads and files do the work.
#include "../Ratio.h"
#include "../RatioReporter.h"
#include "LongTrace.h"

#include <koTesuPly/PlySaveManager.h>
#include <koTesuSim/trace/Exporter.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ko::RefT;
using Ko::Tesu::PlyReadManager;
using Ko::Tesu::PlySaveManager;
namespace Trace = Ko::Tesu::Sim::Trace;

/// The built-in exporter (the registry holds it once plug-ins were looked
/// for, here in a folder without any).
Trace::Exporter& builtInExporter() {
    static Trace::Exporter& exporter = []() -> Trace::Exporter& {
        Trace::Exporter::initPlugIns(koBench::longTrace().scratch.dir.string());
        return *Trace::Exporter::getPlugIns().front();
    }();
    return exporter;
}

/// Exports the long trace's track into `outPath`; false when the export
/// did not end as Stopped.
bool exportLongTrace(const std::string& outPath) {
    koBench::PlyIo io;
    Ko::Tesu::Trace::Kest::Project annotations;
    annotations.tracks.add(RefT<Ko::Tesu::Trace::Kest::Track>(new Ko::Tesu::Trace::Kest::Track("Track 1", "", 0)));
    RefT<PlySaveManager> manager(
        new PlySaveManager(koBench::longTrace().path, annotations, outPath, builtInExporter(), io.errors, io.progress));
    while (manager->saveState.get() < PlyReadManager::State::Stopped) {
        manager->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return manager->saveState.get() == PlyReadManager::State::Stopped && io.errors.getNum() == 0;
}

/// Opens the long trace and reads its track through a read manager that
/// skips no frame; the number of frames taken.
int readLongTrace() {
    koBench::PlyIo io;
    Trace::FileReader reader(koBench::longTrace().path, io.errors, io.progress);
    PlyReadManager manager(reader, false);
    std::vector<PlyReadManager::Buffer*> held;
    manager.track.store(0);
    manager.command.store(PlyReadManager::Command::Run);
    int frames = 0;
    for (bool isEnd = false; !isEnd;) {
        std::erase_if(held, [&](PlyReadManager::Buffer* b) { return manager.give(b); });
        PlyReadManager::Buffer* buffer = manager.take();
        if (!buffer) break;
        ++frames;
        {
            std::lock_guard lock(buffer->mutex);
            isEnd = buffer->isEnd;
        }
        if (!manager.give(buffer)) held.push_back(buffer);
    }
    return frames;
}

struct Throughput {
    double seconds = 0;
    std::int64_t runs = 0;
    double inMB = 0, outMB = 0;
} throughput;

void BM_SaveAs_vs_ReadAlone(benchmark::State& state) {
    const std::string out = koBench::longTrace().scratch.path("copy.tesu.trace");
    bool exported = true;
    int frames = 0;
    std::chrono::steady_clock::duration ours{};
    std::int64_t runs = 0;
    koBench::ratio(
        state,
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            exported = exportLongTrace(out) && exported;
            ours += std::chrono::steady_clock::now() - t0;
            ++runs;
        },
        [&] { frames = readLongTrace(); });
    if (!exported) state.SkipWithError("the export did not end as stopped");
    if (frames != koBench::LongTraceFrames) state.SkipWithError("the read did not take every frame");
    // The last run of the benchmark (of its last repetition) is printed.
    throughput.runs = runs;
    throughput.seconds = std::chrono::duration<double>(ours).count();
    throughput.inMB = double(std::filesystem::file_size(koBench::longTrace().path)) / 1e6;
    throughput.outMB = double(std::filesystem::file_size(out)) / 1e6;
}
BENCHMARK(BM_SaveAs_vs_ReadAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        const double* ratio = reporter.findRatio("BM_SaveAs_vs_ReadAlone");
        if (!ratio || throughput.runs == 0) return;
        const double perRun = throughput.seconds / double(throughput.runs);
        std::printf("Save as of %d frames against reading them alone: %5.2fx (goal <= 2.5x)%s\n",
                    koBench::LongTraceFrames, *ratio, *ratio <= 2.5 ? "" : "  MISSED");
        std::printf("  %.1f ms per export, %.1f MB/s of the trace read (%.1f MB), %.1f MB/s written (%.1f MB)\n",
                    perRun * 1e3, throughput.inMB / perRun, throughput.inMB, throughput.outMB / perRun,
                    throughput.outMB);
    });
}
