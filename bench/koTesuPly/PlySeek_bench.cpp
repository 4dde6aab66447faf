// Seeking to the middle of a long trace (100 turning bodies, 30,000 frames,
// made by the recorder) through the playback manager: from writing simTime
// to the frame at that time taken by update, forward from the track's start
// and back from its end (which rewinds and decodes from the start). Beside
// it, a bare readFrame loop over the same frames. Goal: under 50 ms; the
// ratio to the bare read is printed beside it, and the ratio to a bare
// decoder of the same frames. Real time: the reader thread does the work.
#include "../Ratio.h"
#include "../RatioReporter.h"
#include "LongPlayer.h"

#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

namespace Trace = Ko::Tesu::Sim::Trace;

constexpr int NumFrames = koBench::LongTraceFrames;
using Io = koBench::PlyIo;
using koBench::longTrace;

/// The playback manager over the long trace, seeking.
struct Player : koBench::LongPlayer {
    double start = manager->trackRanges[0].first;
    double end = manager->trackRanges[0].second;
    double middle = start + (end - start) / 2;

    /// Writes simTime and returns once update took the frame at that time.
    void seekTo(double time) {
        manager->simTime.set(time);
        manager->waitUntilCommandDone();
        manager->update();
    }
};

/// The bare read of the frames from the track's start to its middle.
struct BareRead {
    Io io;
    Trace::FileReader reader{longTrace().path, io.errors, io.progress};
    std::vector<unsigned char> frame;

    void toMiddle() {
        double start = 0, end = 0;
        reader.readTrackStart(0, start, end);
        for (int i = 0; i < NumFrames / 2; ++i) {
            frame.clear();
            reader.readFrame(frame);
        }
    }
};

/// The same frames read and decoded by a bare decoder: what the seek costs
/// beyond the decoding is the manager's.
struct BareDecode : BareRead {
    Trace::Decoder decoder{reader.getVersion(), reader.getKestObjIdMap(), 3};

    void toMiddle() {
        double start = 0, end = 0;
        reader.readTrackStart(0, start, end);
        decoder.reset(Ko::Time(start));
        for (int i = 0; i < NumFrames / 2; ++i) {
            frame.clear();
            reader.readFrame(frame);
            decoder.swapBuffers(frame);
            decoder.decode();
        }
    }
};

/// Our side's mean time per seek, milliseconds, by benchmark.
std::map<std::string, double>& seekMS() {
    static std::map<std::string, double> ms;
    return ms;
}

void seekBenchmark(benchmark::State& state, const char* name, bool fromEnd) {
    Player player;
    BareRead bare;
    std::chrono::steady_clock::duration ours{};
    std::int64_t seeks = 0;
    koBench::ratioPrepared(
        state, [&] { player.seekTo(fromEnd ? player.end : player.start); },
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            player.seekTo(player.middle);
            ours += std::chrono::steady_clock::now() - t0;
            ++seeks;
        },
        [] {}, [&] { bare.toMiddle(); });
    // The frame at the middle, or the one after it.
    if (std::abs(player.manager->simTime.get() - player.middle) > 0.02)
        state.SkipWithError("the seek did not reach the middle");
    if (seeks > 0) seekMS()[name] = std::chrono::duration<double, std::milli>(ours).count() / double(seeks);
}

void BM_SeekForwardToMiddle_vs_ReadFrames(benchmark::State& state) {
    seekBenchmark(state, "BM_SeekForwardToMiddle_vs_ReadFrames", false);
}
BENCHMARK(BM_SeekForwardToMiddle_vs_ReadFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeekBackToMiddle_vs_ReadFrames(benchmark::State& state) {
    seekBenchmark(state, "BM_SeekBackToMiddle_vs_ReadFrames", true);
}
BENCHMARK(BM_SeekBackToMiddle_vs_ReadFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeekForwardToMiddle_vs_Decode(benchmark::State& state) {
    Player player;
    BareDecode bare;
    koBench::ratioPrepared(
        state, [&] { player.seekTo(player.start); }, [&] { player.seekTo(player.middle); }, [] {},
        [&] { bare.toMiddle(); });
}
BENCHMARK(BM_SeekForwardToMiddle_vs_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Our seek's mean time beside its goal, and its ratio to the bare read.
void printSeek(const koBench::RatioReporter& reporter, const char* what, const char* benchmark) {
    const double* ratio = reporter.findRatio(benchmark);
    auto ms = seekMS().find(benchmark);
    if (!ratio || ms == seekMS().end()) return;
    std::printf("%-42s %8.2f ms (goal < 50 ms)%s, %6.2fx the bare read\n", what, ms->second,
                ms->second < 50 ? "" : "  MISSED", *ratio);
}

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        printSeek(reporter, "seek forward from the start to the middle", "BM_SeekForwardToMiddle_vs_ReadFrames");
        printSeek(reporter, "seek back from the end to the middle", "BM_SeekBackToMiddle_vs_ReadFrames");
        if (const double* ratio = reporter.findRatio("BM_SeekForwardToMiddle_vs_Decode"))
            std::printf("%-42s %6.2fx a bare decoder's time\n", "seek forward from the start to the middle", *ratio);
    });
}
