// Save as through the application context, as the File menu starts it, of a
// trace of 50 short tracks (20 frames each), beside the Save as of a trace
// of one track of the same 1000 frames: the same cell, the same frames to
// decode, encode and write. The context's own 50 ms timer and the event
// loop drive both exports to their end (the save dialog hidden). Goal: at
// most 2x; what each track adds (its start and close in the new trace) is
// small beside its 20 frames, a tick of the timer per track is not.
//
// Offscreen. Real time: threads and files do the work.
#include "../Ratio.h"
#include "../RatioReporter.h"
#include "../koTesuSim/ScratchFolder.h"

#include <koTesuPly/AppContext.h>
#include <koTesuPly/PlySaveManager.h>
#include <koTesuRecord/Recorder.h>
#include <koTesuSim/trace/Exporter.h>
#include <koUtil/Config.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int NumTracks = 50;
constexpr int FramesPerTrack = 20;

struct SaveTraces {
    koBench::ScratchFolder scratch{"ko_ply_savetracks_bench_"};
    std::string many = scratch.path("many.tesu.trace");
    std::string one = scratch.path("one.tesu.trace");
    std::string out = scratch.path("copy.tesu.trace");

    SaveTraces() {
        Ko::Log log;
        Ko::ErrorManager errors(log);
        Ko::Progress progress;
        Ko::Tesu::Record::Settings settings;
        const double step = settings.dtStep.get();
        settings.trackSeconds.assign(NumTracks, FramesPerTrack * step);
        Ko::Tesu::Record::record(*Ko::Tesu::Record::makeTurningCell(20), many, settings, errors, progress);
        settings.trackSeconds = {NumTracks * FramesPerTrack * step};
        Ko::Tesu::Record::record(*Ko::Tesu::Record::makeTurningCell(20), one, settings, errors, progress);
    }
};

struct Player {
    Ko::Log log;
    Ko::Config config;
    std::unique_ptr<Ko::Tesu::AppContext> ctx;
    std::string outPath;

    Player(int argc, char** argv, const std::string& out) : outPath(out) {
        const std::string programDir = std::filesystem::path(argv[0]).parent_path().string();
        ctx =
            std::make_unique<Ko::Tesu::AppContext>(argc, argv, "bench", log, config, programDir, std::string(), false);
        // The file dialog of Save as answers with the output, the built-in
        // exporter's entry selected.
        const std::string filter = Ko::Tesu::Sim::Trace::Exporter::getPlugIns().front()->getTitle() + " (*.tesu.trace)";
        Ko::Tesu::AppContext::saveFileChooser = [this, filter](QWidget*, const QString&, const QString&, const QString&,
                                                               QString& selected) {
            selected = QString::fromStdString(filter);
            return outPath;
        };
    }
    ~Player() { Ko::Tesu::AppContext::saveFileChooser = nullptr; }

    void load(const std::string& path) {
        ctx->runCmd([&] { ctx->onCmdCloseFile(); });
        ctx->runCmd([&] { ctx->loadFile(path); });
        if (!ctx->simManager.get() || !ctx->project.get()) {
            std::fprintf(stderr, "%s did not load\n", path.c_str());
            std::exit(1);
        }
        ctx->isProjectModified.set(false);
    }
    /// Save as of the open trace, the event loop run until the context let
    /// the export go; false when it did not end as stopped.
    bool saveAs() {
        ctx->actSaveFileAs.trigger();
        // Held here: the context lets it go at its end.
        const Ko::RefT<Ko::Tesu::PlySaveManager> manager = ctx->saveJob.manager;
        if (!manager) return false;
        while (ctx->saveJob.manager || ctx->saveDialog.isVisible())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return manager->saveState.get() == Ko::Tesu::PlyReadManager::State::Stopped &&
               ctx->saveJob.errorManager.getNum() == 0;
    }
};

SaveTraces* g_traces = nullptr;
Player* g_player = nullptr;
bool g_failed = false;

void BM_SaveAsManyTracks_vs_OneTrack(benchmark::State& state) {
    koBench::ratioPrepared(
        state, [] { g_player->load(g_traces->many); }, [] { g_failed = !g_player->saveAs() || g_failed; },
        [] { g_player->load(g_traces->one); }, [] { g_failed = !g_player->saveAs() || g_failed; });
    if (g_failed) state.SkipWithError("an export did not end as stopped");
}
BENCHMARK(BM_SaveAsManyTracks_vs_OneTrack)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SaveTraces traces;
    Player player(argc, argv, traces.out);
    g_traces = &traces;
    g_player = &player;
    const int result = koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        koBench::printGoal(reporter, "Save as of 50 tracks of 20 frames, beside one of 1000",
                           "BM_SaveAsManyTracks_vs_OneTrack", 2);
    });
    g_player = nullptr;
    g_traces = nullptr;
    return result;
}
