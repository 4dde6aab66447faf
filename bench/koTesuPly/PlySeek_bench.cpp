// Seeking in a long trace (100 turning bodies, 30,000 frames, made by the
// recorder) through the playback manager: from writing the seek to the frame
// at its target taken by update. Beside each seek, alternating, the same seek
// of a manager without checkpoints, which decodes from the track's start as
// every seek did before them. Once the background pass has taken its
// checkpoints: forward from the track's start and back from its end to the
// middle, and a sweep of seeks to targets all over the track, forward and
// back, each just before a checkpoint is due or anywhere. Before the pass:
// the first seek to the middle of a trace just opened, its pass just begun,
// which decodes from the start (the median ratio of many pairs and the
// middle half of them, beside a control, the seek from the track's start
// against itself: its spread is the noise); and, the pass off, the seek
// back to the middle from the end, where the reads took checkpoints on the
// way (the reads of the seek to the end take them when no pass will).
// Goals: every seek under 50 ms once the pass is done; before it, no slower
// than the seek from the track's start.
// Real time: the reader thread does the work.
#include "../Ratio.h"
#include "../RatioReporter.h"
#include "LongPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Checkpointing = Ko::Tesu::PlyCheckpointing;

constexpr int NumFrames = koBench::LongTraceFrames;
constexpr double GoalMS = 50;

/// The player's checkpoints, without the background pass.
Checkpointing withoutPass() {
    Checkpointing c;
    c.backgroundPass = false;
    return c;
}

/// The playback manager over the long trace, seeking.
struct Player : koBench::LongPlayer {
    explicit Player(const Checkpointing& checkpointing, Ko::Tesu::PlyReadManager::Probe* probe = nullptr)
        : koBench::LongPlayer(checkpointing, probe) {}

    double start = manager->trackRanges[0].first;
    double end = manager->trackRanges[0].second;
    double middle = start + (end - start) / 2;

    /// Writes simTime and returns once update took the frame at that time.
    void seekTo(double time) {
        manager->simTime.set(time);
        manager->waitUntilCommandDone();
        manager->update();
    }
    /// Returns once the background pass is done.
    void awaitPass() {
        while (!manager->isPassDone()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

/// Per benchmark our seeks' times, milliseconds.
std::map<std::string, std::vector<double>>& seekMS() {
    static std::map<std::string, std::vector<double>> ms;
    return ms;
}

/// Our player's seek beside the same seek of one without checkpoints,
/// alternating: `side(true)` is our player, `side(false)` the baseline's;
/// `prepare(ours)` runs untimed before each side's `seek`. With
/// `toMiddle`, each side must show the middle at the end.
void seekBenchmark(benchmark::State& state, const char* name, const std::function<Player&(bool)>& side,
                   const std::function<void(bool)>& prepare, const std::function<void(Player&)>& seek, bool toMiddle) {
    std::vector<double>& ms = seekMS()[name];
    koBench::ratioPrepared(
        state, [&] { prepare(true); },
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            seek(side(true));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        },
        [&] { prepare(false); }, [&] { seek(side(false)); });
    // The frame at the middle, or the one after it.
    for (const bool ours : {true, false}) {
        const Player& p = side(ours);
        if (toMiddle && std::abs(p.manager->simTime.get() - p.middle) > 0.02)
            state.SkipWithError("the seek did not reach the middle");
    }
}

Player& passedPlayer() {
    static Player player{Checkpointing()};
    player.awaitPass();
    return player;
}

/// After the pass: our player passed, the baseline's without checkpoints.
Player& afterPass(bool ours) {
    static Player baseline{Checkpointing::none()};
    return ours ? passedPlayer() : baseline;
}

void BM_AfterPass_SeekForwardToMiddle(benchmark::State& state) {
    seekBenchmark(
        state, "BM_AfterPass_SeekForwardToMiddle", afterPass,
        [](bool ours) { afterPass(ours).seekTo(afterPass(ours).start); }, [](Player& p) { p.seekTo(p.middle); }, true);
}
BENCHMARK(BM_AfterPass_SeekForwardToMiddle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_AfterPass_SeekBackToMiddle(benchmark::State& state) {
    seekBenchmark(
        state, "BM_AfterPass_SeekBackToMiddle", afterPass,
        [](bool ours) { afterPass(ours).seekTo(afterPass(ours).end); }, [](Player& p) { p.seekTo(p.middle); }, true);
}
BENCHMARK(BM_AfterPass_SeekBackToMiddle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_AfterPass_SeekAnywhere(benchmark::State& state) {
    const Player& ours = afterPass(true);
    // Targets all over the track, in a zigzag of long jumps both ways: the
    // frame before one where a checkpoint is due (the longest decode from
    // the checkpoint before it) and frames between. Each side goes through
    // them in the same order.
    const double dt = (ours.end - ours.start) / (NumFrames - 1);
    const std::uint64_t spacing = Checkpointing().spacing;
    std::vector<double> targets;
    for (int i = 0; i < 48; ++i) {
        const int k = i % 2 == 0 ? i / 2 : 47 - i / 2;
        const double frame = double(k) * NumFrames / 48;
        targets.push_back(ours.start +
                          dt * (std::floor(frame / double(spacing)) * double(spacing) + double(spacing) - 2));
        targets.push_back(ours.start + dt * (frame + 37));
    }
    std::map<const Player*, std::size_t> next;
    seekBenchmark(
        state, "BM_AfterPass_SeekAnywhere", afterPass, [](bool) {},
        [&](Player& p) {
            std::size_t& n = next[&p];
            p.seekTo(std::min(targets[n % targets.size()], p.end));
            ++n;
        },
        false);
}
BENCHMARK(BM_AfterPass_SeekAnywhere)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(96);

/// The first seek's sides, each with a trace just opened: the seek from the
/// track's start (no checkpoints), ours, whose background pass has decoded
/// its first frame when the seek comes, and a control, another seek from
/// the track's start: against the first, its spread is the noise.
enum FirstSeekSide : unsigned { FromStart, Ours, Control, NumFirstSeekSides };

/// Holds the reader at the first frame of the background pass until let
/// go, so that our seek always finds the pass just begun.
class PassHold final : public Ko::Tesu::PlyReadManager::Probe {
public:
    void passDecoded() override {
        std::unique_lock lock(mutex_);
        if (held_) return;
        held_ = true;
        cond_.notify_all();
        cond_.wait(lock, [&] { return released_; });
    }
    void awaitHeld() {
        std::unique_lock lock(mutex_);
        cond_.wait(lock, [&] { return held_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cond_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool held_ = false;
    bool released_ = false;
};

/// Per side its seeks' times, milliseconds, one per iteration: the real
/// time, or the processor time of the program (the reader thread's while
/// the caller waits), which the machine's load stretches less.
std::vector<double>& firstSeekMS(unsigned side, bool cpu = false) {
    static std::vector<double> ms[2][NumFirstSeekSides];
    return ms[cpu][side];
}

double cpuMS() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void BM_BeforePass_FirstSeekToMiddle(benchmark::State& state) {
    // A single first seek varies more than the checkpoints could cost, so
    // the figure is the median of many: each iteration opens a trace for
    // each side in turn, untimed, and times its seek, the iterations going
    // through every order of the sides (who follows whom finds the heap
    // and the caches as the other left them); the ratios are taken within
    // an iteration, where the sides share the machine's load.
    static constexpr unsigned orders[][NumFirstSeekSides] = {{FromStart, Ours, Control}, {FromStart, Control, Ours},
                                                             {Ours, FromStart, Control}, {Ours, Control, FromStart},
                                                             {Control, FromStart, Ours}, {Control, Ours, FromStart}};
    std::size_t iteration = 0;
    for (auto _ : state) {
        for (const unsigned side : orders[iteration++ % std::size(orders)]) {
            PassHold hold;
            const bool ours = side == Ours;
            Player player(ours ? Checkpointing() : Checkpointing::none(), ours ? &hold : nullptr);
            if (ours) hold.awaitHeld();
            const double cpu0 = cpuMS();
            const auto t0 = std::chrono::steady_clock::now();
            player.manager->simTime.set(player.middle);
            hold.release();
            player.manager->waitUntilCommandDone();
            player.manager->update();
            firstSeekMS(side).push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            firstSeekMS(side, true).push_back(cpuMS() - cpu0);
            if (std::abs(player.manager->simTime.get() - player.middle) > 0.02)
                state.SkipWithError("the seek did not reach the middle");
        }
    }
}
BENCHMARK(BM_BeforePass_FirstSeekToMiddle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(66);

void BM_BeforePass_SeekBackToMiddle(benchmark::State& state) {
    // The track played through to its end: what checkpoints those reads took.
    Player ours(withoutPass()), baseline(Checkpointing::none());
    const auto side = [&](bool o) -> Player& { return o ? ours : baseline; };
    seekBenchmark(
        state, "BM_BeforePass_SeekBackToMiddle", side, [&](bool o) { side(o).seekTo(side(o).end); },
        [](Player& p) { p.seekTo(p.middle); }, true);
}
BENCHMARK(BM_BeforePass_SeekBackToMiddle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

/// Our seeks' worst and median, milliseconds, and their ratio to the seeks
/// from the track's start; false when the benchmark did not run.
bool figures(const koBench::RatioReporter& reporter, const char* benchmark, double& worst, double& median,
             double& ratio) {
    const double* found = reporter.findRatio(benchmark);
    auto ms = seekMS().find(benchmark);
    if (!found || ms == seekMS().end() || ms->second.empty()) return false;
    std::vector<double> sorted = ms->second;
    std::sort(sorted.begin(), sorted.end());
    worst = sorted.back();
    median = sorted[sorted.size() / 2];
    ratio = *found;
    return true;
}

void printAfterPass(const koBench::RatioReporter& reporter, const char* what, const char* benchmark) {
    double worst = 0, median = 0, ratio = 0;
    if (!figures(reporter, benchmark, worst, median, ratio)) return;
    std::printf(
        "%-46s worst %7.2f ms, median %7.2f ms (goal every seek < %.0f ms) %s; %6.3fx the seek from the "
        "track's start\n",
        what, worst, median, GoalMS, worst < GoalMS ? "met" : "MISSED", ratio);
}

void printBeforePass(const koBench::RatioReporter& reporter, const char* what, const char* benchmark) {
    double worst = 0, median = 0, ratio = 0;
    if (!figures(reporter, benchmark, worst, median, ratio)) return;
    std::printf("%-46s median %7.2f ms, %6.3fx the seek from the track's start (goal <= 1x) %s\n", what, median, ratio,
                ratio <= 1.0 ? "met" : "MISSED");
}

/// The quartiles of `values`, which is not empty, and the ranks around the
/// median that hold the true median in 95 % of such samples.
struct Quartiles {
    double low, median, high;
    double medianLow, medianHigh;
};
Quartiles quartilesOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double last = double(values.size() - 1);
    const auto at = [&](double rank) { return values[std::size_t(std::clamp(rank, 0.0, last) + 0.5)]; };
    const double halfWidth = 0.98 * std::sqrt(double(values.size()));
    return {at(0.25 * last), at(0.5 * last), at(0.75 * last), at(0.5 * last - halfWidth), at(0.5 * last + halfWidth)};
}

/// Per iteration our seek over the mean of the two seeks from the track's
/// start, or (`control`) the one of them over the other.
std::vector<double> firstSeekRatios(bool control, bool cpu = false) {
    std::vector<double> ratios;
    const std::vector<double>&a = firstSeekMS(FromStart, cpu), &b = firstSeekMS(Control, cpu),
          &ours = firstSeekMS(Ours, cpu);
    for (std::size_t i = 0; i < std::min({a.size(), b.size(), ours.size()}); ++i)
        ratios.push_back(control ? b[i] / a[i] : ours[i] / ((a[i] + b[i]) / 2));
    return ratios;
}

void printFirstSeek() {
    const std::vector<double> ours = firstSeekRatios(false), control = firstSeekRatios(true);
    if (ours.empty() || control.empty()) return;
    const Quartiles ms = quartilesOf(firstSeekMS(Ours)), q = quartilesOf(ours), c = quartilesOf(control);
    std::printf(
        "%-46s median %7.2f ms; of %zu pairs, median %6.3fx the seek from the track's start (goal median "
        "<= 1x) %s\n",
        "before the pass: first seek, to the middle", ms.median, ours.size(), q.median,
        q.median <= 1.0 ? "met" : "MISSED");
    const auto spread = [](const char* what, const Quartiles& r) {
        std::printf("%-46s %-10s median %6.3fx (95 %% interval %.3f-%.3fx), middle half %.3f-%.3fx\n", "", what,
                    r.median, r.medianLow, r.medianHigh, r.low, r.high);
    };
    spread("ours", q);
    spread("control", c);
    spread("processor", quartilesOf(firstSeekRatios(false, true)));
    std::printf(
        "%-46s (ours: over the mean of the iteration's two seeks from the track's start; control: the one of\n"
        "%-46s  them over the other; processor: ours in the program's processor time)\n",
        "", "");
}

// Eight alternations at least: who goes first finds the caches cold, and
// that evens out only over several.

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        printAfterPass(reporter, "after the pass: forward, start to middle", "BM_AfterPass_SeekForwardToMiddle");
        printAfterPass(reporter, "after the pass: back, end to middle", "BM_AfterPass_SeekBackToMiddle");
        printAfterPass(reporter, "after the pass: anywhere, both ways", "BM_AfterPass_SeekAnywhere");
        printFirstSeek();
        printBeforePass(reporter, "before the pass: back, end to middle", "BM_BeforePass_SeekBackToMiddle");
        if (!seekMS().count("BM_AfterPass_SeekForwardToMiddle")) return;
        std::printf("checkpoints after the pass: %.2f MB (budget %.0f MB)\n",
                    double(passedPlayer().manager->getCheckpointBytes()) / double(1 << 20),
                    double(Checkpointing().budget) / double(1 << 20));
    });
}
