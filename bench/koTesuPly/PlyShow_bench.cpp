// What a frame costs on its way from the reader thread to the image that
// the 3-D view draws, over the long trace (100 turning bodies):
// - one shown frame: a Step of the playback manager, then its update as the
//   GUI's tick does it, beside a bare reader thread that decodes the same
//   frame on the same kind of hand-over and one copy of it into an image.
//   Goal: within 1.1x (the frame is copied once);
// - a whole track run through with nothing shown meanwhile, its last frame
//   shown, beside a bare decoder over the same frames whose last frame goes
//   into an image once. Goal: within 1.05x (a frame that nobody shows is
//   not copied). Each side's image holds the cell it shows while the next
//   run builds its cell anew from the track's start, as the view's image
//   does; a decoder without one builds the new cell in the memory the old
//   one just left, which alone made it a tenth faster.
// Real time: the reader thread does the work.
#include "../Ratio.h"
#include "../RatioReporter.h"
#include "LongPlayer.h"

#include <koTesuPly/PlySimManager.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Ko::Tesu::PlyReadManager;
using Ko::Tesu::PlySimManager;
namespace Trace = Ko::Tesu::Sim::Trace;

using Io = koBench::PlyIo;
using koBench::longTrace;

/// The playback manager over the long trace, counting the frames it shows.
struct Player : koBench::LongPlayer {
    unsigned shown = 0;

    Player() {
        manager->sigUpdate.connect([this](const PlySimManager::SigUpdateData&) { ++shown; });
    }

    /// The next frame, decoded and in the view's image.
    void showNext() {
        manager->requestCommand(PlyReadManager::Command::Step);
        manager->waitUntilCommandDone();
        manager->update();
    }
    /// The whole track read as fast as it goes; its last frame shown.
    void runTrack() {
        manager->requestCommand(PlyReadManager::Command::Run);
        manager->waitUntilCommandDone();
        manager->update();
    }
};

/// A bare decoder over the long trace; wraps around at the track's end.
struct BareDecoder {
    Io io;
    Trace::FileReader reader{longTrace().path, io.errors, io.progress};
    Trace::Decoder decoder{reader.getVersion(), reader.getKestObjIdMap(), 3};
    std::vector<unsigned char> frame;
    bool more = false;

    /// Returns whether frames follow in the track.
    bool decodeNext() {
        if (!more) {
            double start = 0, end = 0;
            reader.readTrackStart(0, start, end);
            decoder.reset(Ko::Time(start));
        }
        frame.clear();
        more = reader.readFrame(frame);
        decoder.swapBuffers(frame);
        decoder.decode();
        return more;
    }
};

/// A thread of its own decodes each frame it is asked for, as the reader
/// does, and the asking thread copies it into its image once.
struct BareShow {
    BareDecoder bare;
    Ko::Tesu::Sim::ProjectImg image{bare.decoder.getSimManager(), 2};
    std::mutex mutex;
    std::condition_variable cond;
    bool wanted = false, decoded = false, quit = false;
    std::thread worker{[this] { work(); }};

    ~BareShow() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        cond.notify_all();
        worker.join();
    }
    void showNext() {
        {
            std::lock_guard lock(mutex);
            wanted = true;
        }
        cond.notify_all();
        std::unique_lock lock(mutex);
        cond.wait(lock, [&] { return decoded; });
        decoded = false;
        image.update();
    }

private:
    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            cond.wait(lock, [&] { return wanted || quit; });
            if (quit) return;
            wanted = false;
            lock.unlock();
            bare.decodeNext();
            lock.lock();
            decoded = true;
            cond.notify_all();
        }
    }
};

void BM_ShowFrame_vs_DecodeAndOneCopy(benchmark::State& state) {
    Player player;
    BareShow bare;
    koBench::ratio(
        state, [&] { player.showNext(); }, [&] { bare.showNext(); });
    if (player.shown == 0) state.SkipWithError("no frame reached the view's image");
}
BENCHMARK(BM_ShowFrame_vs_DecodeAndOneCopy)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(4.0);

void BM_RunTrack_vs_Decode(benchmark::State& state) {
    Player player;
    BareDecoder bare;
    Ko::Tesu::Sim::ProjectImg shown{bare.decoder.getSimManager(), 2};
    koBench::ratio(
        state, [&] { player.runTrack(); },
        [&] {
            while (bare.decodeNext()) {}
            shown.update();
        });
}
BENCHMARK(BM_RunTrack_vs_Decode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        printGoal(reporter, "a frame shown, beside a decode and one copy", "BM_ShowFrame_vs_DecodeAndOneCopy", 1.1);
        printGoal(reporter, "a track run through, beside a bare decoder", "BM_RunTrack_vs_Decode", 1.05);
    });
}
