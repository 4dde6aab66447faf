// The player's start on the sample trace, on an X server: from constructing
// the application context (its application object, main window and 3-D
// view) with the trace's path to the first frame the view swaps after the
// first decoded frame reached it. Beside it, a bare start of the same kind:
// an application, a main window of the same size with an empty GL widget
// shown to its first swap, and the trace opened with a bare reader and its
// first frame decoded. Goal: at most 3 times the bare start; both times are
// printed in milliseconds. Real time: the reader thread and the X server
// do part of the work.
#include "../Ratio.h"
#include "../RatioReporter.h"

#include <koTesuPly/AppContext.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QOpenGLWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::Tesu::AppContext;
using Ko::Tesu::PlySimManager;
namespace Trace = Ko::Tesu::Sim::Trace;

/// The program's name alone, for the applications of both sides: the
/// context finds its plug-ins beside it.
int appArgc = 1;
char* appArgv[] = {nullptr, nullptr};

const std::string& samplePath() {
    static const std::string path = std::string(KO_BIN_DIR) + "/samples/sample.tesu.trace";
    return path;
}

/// A window that cannot show ends the wait instead of hanging the run.
constexpr int WatchdogMS = 120000;

/// Runs a local loop until `quit` is called; false when the watchdog ended it.
bool runUntilQuit(QEventLoop& loop) {
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        loop.quit();
    });
    watchdog.start(WatchdogMS);
    loop.exec();
    return !timedOut;
}

using Clock = std::chrono::steady_clock;

/// The player's start, kept after the measured part until the next side
/// runs (only one application exists at a time).
struct PlayerStart {
    Ko::Log log;
    Ko::Config config;
    std::unique_ptr<AppContext> ctx;
    bool decoded = false;
    // When the context was built, the first decoded frame reached the view
    // and the view swapped it.
    Clock::time_point built, atDecoded, swapped;

    bool run() {
        ctx = std::make_unique<AppContext>(appArgc, appArgv, "bench", log, config, KO_BIN_DIR, samplePath(), false);
        built = Clock::now();
        QEventLoop loop;
        // The manager comes with the deferred load, once the loop runs.
        ctx->simManager.sigSet.connect([this](const Ko::PropT<Ko::RefT<PlySimManager>>::SigSetData&) {
            if (PlySimManager* manager = ctx->simManager.get().get())
                manager->sigUpdate.connect([this](const PlySimManager::SigUpdateData&) {
                    if (!decoded) atDecoded = Clock::now();
                    decoded = true;
                });
        });
        QObject::connect(&ctx->view3d, &QOpenGLWidget::frameSwapped, [&] {
            if (!decoded) return;
            swapped = Clock::now();
            loop.quit();
        });
        return runUntilQuit(loop);
    }
};

/// The bare start, kept likewise.
struct BareStart {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QMainWindow> window;
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    std::unique_ptr<Trace::FileReader> reader;
    std::unique_ptr<Trace::Decoder> decoder;
    std::vector<unsigned char> frame;

    bool run() {
        app = std::make_unique<QApplication>(appArgc, appArgv);
        window = std::make_unique<QMainWindow>();
        auto* gl = new QOpenGLWidget(window.get());
        window->setCentralWidget(gl);
        window->resize(1024, 700);
        window->show();
        reader = std::make_unique<Trace::FileReader>(samplePath(), errors, progress);
        double start = 0, end = 0;
        reader->readTrackStart(0, start, end);
        reader->readFrame(frame);
        decoder = std::make_unique<Trace::Decoder>(reader->getVersion(), reader->getKestObjIdMap(), 1);
        decoder->reset(Ko::Time(start));
        decoder->swapBuffers(frame);
        decoder->decode();
        QEventLoop loop;
        QObject::connect(gl, &QOpenGLWidget::frameSwapped, &loop, &QEventLoop::quit);
        return runUntilQuit(loop);
    }
    ~BareStart() {
        // The window goes before its application.
        window.reset();
    }
};

struct Sides {
    std::unique_ptr<PlayerStart> player;
    std::unique_ptr<BareStart> bare;
    void clear() {
        player.reset();
        bare.reset();
    }
};

/// The mean of each side's starts and of the player's phases, milliseconds.
struct StartMS {
    double player = 0, bare = 0;
    double built = 0, decoded = 0, swapped = 0; //!< the phases: construction, load, first frame
};
StartMS& startMS() {
    static StartMS ms;
    return ms;
}

void BM_StartToFirstFrame_vs_BareWindowAndDecode(benchmark::State& state) {
    Sides sides;
    bool failed = false;
    Clock::duration playerTime{}, bareTime{}, built{}, decoded{}, swapped{};
    std::int64_t runs = 0;
    koBench::ratioPrepared(
        state,
        [&] {
            sides.clear();
            sides.player = std::make_unique<PlayerStart>();
        },
        [&] {
            const Clock::time_point t0 = Clock::now();
            failed |= !sides.player->run();
            const Clock::time_point t1 = Clock::now();
            playerTime += t1 - t0;
            const PlayerStart& p = *sides.player;
            built += p.built - t0;
            decoded += p.atDecoded - p.built;
            swapped += p.swapped - p.atDecoded;
            ++runs;
        },
        [&] {
            sides.clear();
            sides.bare = std::make_unique<BareStart>();
        },
        [&] {
            const Clock::time_point t0 = Clock::now();
            failed |= !sides.bare->run();
            bareTime += Clock::now() - t0;
        });
    sides.clear();
    if (failed) {
        state.SkipWithError("no frame was swapped before the watchdog");
        return;
    }
    if (runs > 0) {
        const auto mean = [runs](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count() / double(runs);
        };
        startMS() = {mean(playerTime), mean(bareTime), mean(built), mean(decoded), mean(swapped)};
    }
}
// Each run starts an application: a few runs are enough.
BENCHMARK(BM_StartToFirstFrame_vs_BareWindowAndDecode)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::printf("PlyStart: skipped, no X server (run it through scripts/xvfb-test.sh)\n");
        return 0;
    }
    appArgv[0] = argv[0];
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        const double* ratio = reporter.findRatio("BM_StartToFirstFrame_vs_BareWindowAndDecode");
        if (!ratio) return;
        const StartMS& ms = startMS();
        std::printf("start to first frame: player %.0f ms, bare window and decode %.0f ms, %.2fx (goal <= 3x)%s\n",
                    ms.player, ms.bare, *ratio, *ratio <= 3 ? "" : "  MISSED");
        std::printf("  player: context built %.0f ms, then first decoded frame %.0f ms, then its swap %.0f ms\n",
                    ms.built, ms.decoded, ms.swapped);
    });
}
