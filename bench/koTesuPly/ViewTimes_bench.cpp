// The player's view times at scale: the current track holds 10 000 of them.
//
// - Marker refill: the application rebuilds the time slider's markers of the
//   track (with their name, time and comment connections) and the sorted
//   list of view times, and the slider paints once; beside it a vector of
//   the same times filled from a copy and the same slider painted once, as
//   a widget that only kept the times would show them. Goal: at most 5x.
//   The refill without either paint is printed beside it.
// - Follow during playback: the camera's search of the view times passed
//   for 1 000 successive intervals over the track (about ten view times
//   each, none with a view position, so that the camera never moves and
//   the search is what is measured), against one std::upper_bound per
//   interval on a vector of the same times. Goal: at most 2x.
// - Adding view times one at a time, as the New View Time command, the
//   time slider's New and a paste do: 10 000 and 100 000 view times at
//   random times, alternately, into the current track and another one, then
//   the camera's search once; the exponent of the growth (time ~ n^exponent)
//   beside goal 1.1. The view times are made before the timed part, and a
//   round of each size runs untimed first.
// - Adding view positions to the project one at a time, each with its entry
//   in the Zoom to View Position menu: 10 000 and 100 000, alternately; the
//   exponent beside goal 1.1.
// - The menu taking the entries of 10 000 and 100 000 view positions added
//   one at a time, as it does when next shown: the exponent, without goal
//   (Qt's insertAction scans the menu's action list for each entry).
// - Renaming each of 10 000 and 100 000 view positions shown in the menu,
//   one at a time, and the tree's Delete of every other one of 1 000 and
//   10 000 of them: the exponents, without goals (Qt's removal of a menu
//   entry scans the menu's action list). The view positions and the
//   selection are made before the timed part.
// - The tree's Delete of half of the current track's 1 000 and 10 000 view
//   times, alternately: the first half (one run of adjacent rows) and every
//   other one (scattered rows), then the camera's search once; the
//   exponent of each beside goal 1.1. Beside them the same removals by the
//   model alone from a track not shown: the list's own cost (each removal
//   moves the values between it and the one before). The view times and
//   the tree's selection are made before the timed part.
// - The tree's Delete of the track not shown while the project holds 1 000
//   and 10 000 view times in its span, which go with it, alternately; the
//   exponent beside goal 1.1. The shown track holds no view times meanwhile
//   and the deleted one is put back after each run.
//
// Offscreen; the application context plays a small recorded trace of two
// tracks.
#include "../Ratio.h"
#include "../RatioReporter.h"
#include "../koTesuSim/ScratchFolder.h"

#include <koKest/Path.h>
#include <koTesuKest/model/Project.h>
#include <koTesuPly/AppContext.h>
#include <koTesuRecord/Recorder.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Config.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Ko::RefT;
namespace TK = Ko::Tesu::Trace::Kest;

constexpr int NumViewTimes = 10000;
constexpr int NumIntervals = 1000;

/// The context with a trace of one 2-second track open, its annotation
/// holding the view times in ascending order over the track's span.
struct Player {
    koBench::ScratchFolder scratch{"ko_ply_viewtimes_bench_"};
    Ko::Log log;
    Ko::Config config;
    std::unique_ptr<Ko::Tesu::AppContext> ctx;
    RefT<TK::Track> track;
    std::vector<double> times;
    double begin = 0, end = 0;

    Player(int argc, char** argv) {
        const std::string path = scratch.path("bench.tesu.trace");
        {
            Ko::ErrorManager errors(log);
            Ko::Progress progress;
            Ko::Tesu::Record::Settings settings;
            settings.trackSeconds = {2.0, 2.0};
            Ko::Tesu::Record::record(*Ko::Tesu::Record::makeTurningCell(2), path, settings, errors, progress);
        }
        // The icons beside the program, as the player has them.
        const std::string programDir = std::filesystem::path(argv[0]).parent_path().string();
        ctx =
            std::make_unique<Ko::Tesu::AppContext>(argc, argv, "bench", log, config, programDir, std::string(), false);
        ctx->runCmd([&] { ctx->loadFile(path); });
        if (!ctx->simManager.get() || !ctx->project.get()) {
            std::fprintf(stderr, "the trace did not load\n");
            std::exit(1);
        }
        track = ctx->findTrack(0);
        begin = ctx->simManager.get()->timeBegin.get();
        end = ctx->simManager.get()->timeEnd.get();
        std::vector<RefT<Ko::Kest::Object>> viewTimes;
        for (int i = 0; i < NumViewTimes; ++i) {
            const double time = begin + (end - begin) * (i + 0.5) / NumViewTimes;
            times.push_back(time);
            viewTimes.push_back(RefT<Ko::Kest::Object>(new TK::ViewTime("", time)));
        }
        track->viewTimes.set(viewTimes);
        ctx->timeSlider.resize(1000, ctx->timeSlider.height());
        if (ctx->timeSlider.getNumMarkers() != std::size_t(NumViewTimes) ||
            ctx->viewTimes.size() != std::size_t(NumViewTimes)) {
            std::fprintf(stderr, "the markers or the sorted list missed view times\n");
            std::exit(1);
        }
    }
};

Player* g_player = nullptr;

/// Both sides paint the slider at the end when `paint` is set; without it
/// ours leaves the repaints its markers asked for pending, and the baseline
/// asks for one.
void markerRefill(benchmark::State& state, bool paint) {
    Player& p = *g_player;
    std::vector<double> filled;
    koBench::ratio(
        state,
        [&] {
            p.ctx->onCurrentTrackSigSet();
            p.ctx->viewTimes.sort();
            if (paint) p.ctx->timeSlider.repaint();
        },
        [&] {
            filled.assign(p.times.begin(), p.times.end());
            benchmark::DoNotOptimize(filled.data());
            paint ? p.ctx->timeSlider.repaint() : p.ctx->timeSlider.update();
        });
    if (p.ctx->timeSlider.getNumMarkers() != std::size_t(NumViewTimes)) state.SkipWithError("markers missing");
}

void BM_MarkerRefill_vs_VectorAndUpdate(benchmark::State& state) { markerRefill(state, true); }
BENCHMARK(BM_MarkerRefill_vs_VectorAndUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MarkerRefillAlone_vs_Vector(benchmark::State& state) { markerRefill(state, false); }
BENCHMARK(BM_MarkerRefillAlone_vs_Vector)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Follow_vs_UpperBound(benchmark::State& state) {
    Player& p = *g_player;
    std::vector<double> bounds;
    for (int k = 0; k <= NumIntervals; ++k) bounds.push_back(p.begin + (p.end - p.begin) * k / NumIntervals);
    koBench::ratio(
        state,
        [&] {
            for (int k = 0; k < NumIntervals; ++k) p.ctx->followViewTimes(bounds[k], bounds[k + 1]);
        },
        [&] {
            for (int k = 0; k < NumIntervals; ++k)
                benchmark::DoNotOptimize(std::upper_bound(p.times.begin(), p.times.end(), bounds[k + 1]));
        });
}
BENCHMARK(BM_Follow_vs_UpperBound)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// Seconds to add `n` view times one at a time, alternately to the current
/// track and to the other, and to follow them once.
double addOneAtATime(Player& p, std::size_t n) {
    const RefT<TK::Track> other = p.ctx->findTrack(1);
    p.track->viewTimes.clear();
    other->viewTimes.clear();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> at(p.begin, p.end);
    std::vector<RefT<Ko::Kest::Object>> made;
    for (std::size_t i = 0; i < n; ++i) made.emplace_back(new TK::ViewTime("", at(rng)));
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < n; ++i) (i % 2 ? *other : *p.track).viewTimes.add(made[i]);
    p.ctx->followViewTimes(p.begin, p.end);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (p.ctx->viewTimes.size() != n) std::fprintf(stderr, "the sorted list missed view times\n");
    return seconds;
}

/// Seconds to remove half of `n` view times of a track: the first half
/// when `adjacent`, else every other one. Through the tree's Delete from the
/// current track, or else (`tree` false) by the model alone from the other
/// track, whose markers no one shows: what the list itself costs.
double deleteHalf(Player& p, std::size_t n, bool adjacent, bool tree) {
    const RefT<TK::Track> from = tree ? p.track : p.ctx->findTrack(1);
    const RefT<TK::Project> project = p.ctx->project.get();
    std::uint64_t at = 0;
    while (project->tracks.getRef(at) != from) ++at;
    std::vector<RefT<Ko::Kest::Object>> viewTimes;
    for (std::size_t i = 0; i < n; ++i)
        viewTimes.emplace_back(new TK::ViewTime("", p.begin + (p.end - p.begin) * double(i) / double(n)));
    from->viewTimes.set(viewTimes);
    std::vector<Ko::Kest::Path> paths;
    for (std::size_t k = 0; k < n / 2; ++k) {
        paths.emplace_back(*project);
        paths.back().pushValue(project->tracks, at);
        paths.back().pushValue(from->viewTimes, adjacent ? k : 2 * k);
    }
    if (tree) p.ctx->treeView.setSel(paths);
    const auto t0 = std::chrono::steady_clock::now();
    if (tree)
        p.ctx->actDelete.trigger();
    else
        Ko::Kest::removeObjs(std::move(paths));
    p.ctx->followViewTimes(p.begin, p.end);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (from->viewTimes.getNum() != n - n / 2 || (tree && p.ctx->timeSlider.getNumMarkers() != n - n / 2))
        std::fprintf(stderr, "the Delete left view times or their markers\n");
    return seconds;
}

/// Seconds for the tree's Delete of the other track, the project holding
/// `n` view times in its span, which go with it. The track is put back at
/// its place afterwards; the view times were the project's only ones.
double deleteTrack(Player& p, std::size_t n) {
    const RefT<TK::Track> track = p.ctx->findTrack(1);
    const RefT<TK::Project> project = p.ctx->project.get();
    std::uint64_t at = 0;
    while (project->tracks.getRef(at) != track) ++at;
    const auto [start, end] = p.ctx->simManager.get()->trackRanges[1];
    // The shown track's own view times, whose markers each change of the
    // tracks refills, would hide the growth under a constant.
    const std::vector<RefT<Ko::Kest::Object>> shown = p.track->viewTimes.get();
    p.track->viewTimes.clear();
    std::vector<RefT<Ko::Kest::Object>> viewTimes;
    for (std::size_t i = 0; i < n; ++i)
        viewTimes.emplace_back(new TK::ViewTime("", start + (end - start) * (double(i) + 0.5) / double(n)));
    project->viewTimes.set(viewTimes);
    std::vector<Ko::Kest::Path> sel(1, Ko::Kest::Path(*project));
    sel.back().pushValue(project->tracks, at);
    p.ctx->treeView.setSel(sel);
    const auto t0 = std::chrono::steady_clock::now();
    p.ctx->actDelete.trigger();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (project->viewTimes.getNum() != 0 || p.ctx->findTrack(1))
        std::fprintf(stderr, "the Delete left the track or view times of its span\n");
    project->tracks.add(RefT<Ko::Kest::Object>(track), at);
    p.track->viewTimes.set(shown);
    return seconds;
}

/// Times `work` (seconds for a size) at `Small` and `Large`, alternately,
/// after an untimed round of each: the first large round takes its pages
/// from the system, which later rounds and a player that ran a while find
/// in the heap. Then gives the tracks the view times they had.
template <std::size_t Small, std::size_t Large, class Work>
void growth(benchmark::State& state, Work work) {
    Player& p = *g_player;
    work(p, Large);
    work(p, Small);
    double small = 0, large = 0;
    bool smallFirst = true;
    for (auto _ : state) {
        const double first = work(p, smallFirst ? Small : Large);
        const double second = work(p, smallFirst ? Large : Small);
        (smallFirst ? small : large) += first;
        (smallFirst ? large : small) += second;
        smallFirst = !smallFirst;
    }
    state.counters["ms_" + std::to_string(Small / 1000) + "k"] = small * 1e3 / double(state.iterations());
    state.counters["ms_" + std::to_string(Large / 1000) + "k"] = large * 1e3 / double(state.iterations());
    state.counters["exponent"] = std::log(large / small) / std::log(double(Large) / double(Small));
    // The other rows' track as they found it.
    p.ctx->findTrack(1)->viewTimes.clear();
    std::vector<RefT<Ko::Kest::Object>> viewTimes;
    for (const double time : p.times) viewTimes.emplace_back(new TK::ViewTime("", time));
    p.track->viewTimes.set(viewTimes);
}

void BM_ViewTimeAdds_Growth(benchmark::State& state) { growth<10000, 100000>(state, addOneAtATime); }
BENCHMARK(BM_ViewTimeAdds_Growth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// Seconds to add `n` view positions to the project one at a time, each
/// getting its entry in the Zoom to View Position menu. The project's view
/// positions are dropped afterwards.
double addViewPosOneAtATime(Player& p, std::size_t n) {
    const RefT<TK::Project> project = p.ctx->project.get();
    project->viewPoses.clear();
    std::vector<RefT<Ko::Kest::Object>> made;
    for (std::size_t i = 0; i < n; ++i) made.emplace_back(new TK::ViewPos("view " + std::to_string(i)));
    const auto t0 = std::chrono::steady_clock::now();
    for (const RefT<Ko::Kest::Object>& viewPos : made) project->viewPoses.add(viewPos);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (p.ctx->menuZoomToViewPos.actions().size() != int(n)) std::fprintf(stderr, "the menu missed view positions\n");
    project->viewPoses.clear();
    return seconds;
}

void BM_ViewPosAdds_Growth(benchmark::State& state) { growth<10000, 100000>(state, addViewPosOneAtATime); }
BENCHMARK(BM_ViewPosAdds_Growth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

/// Seconds for the menu to take the entries of `n` view positions added one
/// at a time, as it does when it is next shown: each entry goes through
/// Qt's `insertAction`, which scans the menu's whole action list, so this
/// part keeps growing with the square of the entries however they are
/// added.
double fillMenuAfterAdds(Player& p, std::size_t n) {
    const RefT<TK::Project> project = p.ctx->project.get();
    project->viewPoses.clear();
    for (std::size_t i = 0; i < n; ++i)
        project->viewPoses.add(RefT<Ko::Kest::Object>(new TK::ViewPos("view " + std::to_string(i))));
    const auto t0 = std::chrono::steady_clock::now();
    const int shown = p.ctx->menuZoomToViewPos.actions().size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (shown != int(n)) std::fprintf(stderr, "the menu missed view positions\n");
    project->viewPoses.clear();
    return seconds;
}

void BM_ViewPosMenuFill_Growth(benchmark::State& state) { growth<10000, 100000>(state, fillMenuAfterAdds); }
BENCHMARK(BM_ViewPosMenuFill_Growth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

/// `n` view positions in the project, each with its entry in the Zoom to
/// View Position menu and the entries in the menu's action list, as they
/// are once the menu was shown.
RefT<TK::Project> shownViewPoses(Player& p, std::size_t n) {
    const RefT<TK::Project> project = p.ctx->project.get();
    std::vector<RefT<Ko::Kest::Object>> made;
    for (std::size_t i = 0; i < n; ++i) made.emplace_back(new TK::ViewPos("view " + std::to_string(i)));
    project->viewPoses.set(made);
    if (p.ctx->menuZoomToViewPos.actions().size() != int(n)) std::fprintf(stderr, "the menu missed view positions\n");
    return project;
}

/// Seconds to rename each of `n` view positions shown in the menu, one at
/// a time. The project's view positions are dropped afterwards.
double renameViewPoses(Player& p, std::size_t n) {
    const RefT<TK::Project> project = shownViewPoses(p, n);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back("renamed " + std::to_string(i));
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < n; ++i) project->viewPoses.getRef(i)->name.set(names[i]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (p.ctx->menuZoomToViewPos.actions().value(int(n - 1))->text().toStdString() != names.back())
        std::fprintf(stderr, "the menu missed a rename\n");
    project->viewPoses.clear();
    return seconds;
}

/// Seconds for the tree's Delete of every other one of `n` view positions
/// shown in the menu. The project's view positions are dropped afterwards.
double deleteViewPoses(Player& p, std::size_t n) {
    const RefT<TK::Project> project = shownViewPoses(p, n);
    std::vector<Ko::Kest::Path> paths;
    for (std::size_t k = 0; k < n / 2; ++k) {
        paths.emplace_back(*project);
        paths.back().pushValue(project->viewPoses, 2 * k);
    }
    p.ctx->treeView.setSel(paths);
    const auto t0 = std::chrono::steady_clock::now();
    p.ctx->actDelete.trigger();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (project->viewPoses.getNum() != n - n / 2 || p.ctx->menuZoomToViewPos.actions().size() != int(n - n / 2))
        std::fprintf(stderr, "the Delete left view positions or their entries\n");
    project->viewPoses.clear();
    return seconds;
}

void BM_ViewPosRenames_Growth(benchmark::State& state) { growth<10000, 100000>(state, renameViewPoses); }
BENCHMARK(BM_ViewPosRenames_Growth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ViewPosDeletes_Growth(benchmark::State& state) { growth<1000, 10000>(state, deleteViewPoses); }
BENCHMARK(BM_ViewPosDeletes_Growth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The sizes of the Delete's rows.
constexpr std::size_t DeleteSmall = 1000, DeleteLarge = 10000;

void BM_TrackDelete_Growth(benchmark::State& state) { growth<DeleteSmall, DeleteLarge>(state, deleteTrack); }
BENCHMARK(BM_TrackDelete_Growth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// The Delete's rows, with their goals (0: shown without one): the
/// selection and whether the tree deletes from the current track or the
/// model alone from a track not shown.
struct DeleteRow {
    const char* name;
    const char* what;
    bool adjacent, tree;
    double goal;
};
constexpr DeleteRow DeleteRows[] = {
    {"BM_ViewTimeDeletes_Growth", "the tree's Delete of the first half of 1 000 / 10 000: exponent", true, true, 1.1},
    {"BM_ViewTimeDeletesScattered_Growth", "the tree's Delete of every other one of 1 000 / 10 000: exponent", false,
     true, 1.1},
    {"BM_ViewTimeModelDeletes_Growth", "the list's own removals of the first half: exponent", true, false, 0},
    {"BM_ViewTimeModelDeletesScattered_Growth", "the list's own removals of every other one: exponent", false, false,
     0},
};

void registerDeleteRows() {
    for (const DeleteRow& row : DeleteRows)
        benchmark::RegisterBenchmark(row.name,
                                     [row](benchmark::State& state) {
                                         growth<DeleteSmall, DeleteLarge>(state, [row](Player& p, std::size_t n) {
                                             return deleteHalf(p, n, row.adjacent, row.tree);
                                         });
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
}

/// A figure shown beside the goals without one of its own; nothing when
/// its benchmark did not run.
void printFigure(const char* what, const double* figure) {
    if (figure) std::printf("  %-58s %8.2f  (no goal)\n", what, *figure);
}

void printDeleteGoals(const koBench::RatioReporter& reporter) {
    for (const DeleteRow& row : DeleteRows) {
        const double* exponent = reporter.findCounter(row.name, "exponent");
        if (row.goal > 0)
            koBench::printGoal(row.what, exponent, row.goal);
        else
            printFigure(row.what, exponent);
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Player player(argc, argv);
    g_player = &player;
    registerDeleteRows();
    const int result = koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        printGoal(reporter, "marker refill of 10 000 view times, painted once", "BM_MarkerRefill_vs_VectorAndUpdate",
                  5);
        printGoal(reporter, "marker refill without the paints", "BM_MarkerRefillAlone_vs_Vector", 0);
        printGoal(reporter, "following 10 000 view times over 1 000 intervals", "BM_Follow_vs_UpperBound", 2);
        koBench::printGoal("adding 10 000 / 100 000 view times one at a time: exponent",
                           reporter.findCounter("BM_ViewTimeAdds_Growth", "exponent"), 1.1);
        koBench::printGoal("adding 10 000 / 100 000 view positions one at a time: exponent",
                           reporter.findCounter("BM_ViewPosAdds_Growth", "exponent"), 1.1);
        printFigure("the menu's fill after 10 000 / 100 000 adds (Qt's scans): exponent",
                    reporter.findCounter("BM_ViewPosMenuFill_Growth", "exponent"));
        printFigure("renaming 10 000 / 100 000 shown view positions: exponent",
                    reporter.findCounter("BM_ViewPosRenames_Growth", "exponent"));
        printFigure("the tree's Delete of every other view position of 1 000 / 10 000: exponent",
                    reporter.findCounter("BM_ViewPosDeletes_Growth", "exponent"));
        printDeleteGoals(reporter);
        koBench::printGoal("the tree's Delete of a track with 1 000 / 10 000 view times in its span: exponent",
                           reporter.findCounter("BM_TrackDelete_Growth", "exponent"), 1.1);
    });
    g_player = nullptr;
    return result;
}
