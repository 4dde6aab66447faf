// The plug-in as the player uses it: loaded by the trace exporter registry,
// driven from two threads, also with the frames of a trace file decoded,
// and a texture that cannot be saved.
#include "support/SimCell.h"

#include <koTesuSimTraceUSD/Exporter.h>

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Exporter.h>
#include <koTesuSim/trace/FileExporter.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace UsdTest;
using TraceExporter = Ko::Tesu::Sim::Trace::Exporter;
namespace Trace = Ko::Tesu::Sim::Trace;
using Bytes = std::vector<unsigned char>;

RefT<TraceExporter> loadedExporter() {
    TraceExporter::initPlugIns(KO_BIN_DIR);
    for (const RefT<TraceExporter>& exporter : TraceExporter::getPlugIns())
        if (std::string(exporter->getName()) == "TesuSimTraceUSD") return exporter;
    return RefT<TraceExporter>();
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), dir).string()] = KoTest::readFile(entry.path());
    return files;
}

// A cell of three bodies that move, hide and leave over 40 frames.
struct Replay : SimCell {
    RefT<Kest::BodyProto> arm = addProto("Arm");
    RefT<Kest::BodyProto> box = addProto("Box");
    RefT<Sim::Body> a = body("a", arm);
    RefT<Sim::Body> b = body("b", box);
    RefT<Sim::Body> c = body("c", box);
    static constexpr int numFrames = 40;

    Replay() {
        setGeometry(*arm, Ko::Tesu::Vertex::TypePos, {0, 0, 0, 1, 0, 0, 0, 1, 0},
                    {{addGState(addMaterial(), addTexture("wood.png", Ko::Image::Components::RGBA)), {0, 1, 2}}});
    }
    /// Changes the cell for frame `i`, then records it.
    void step(TraceExporter::Context& context, int i) {
        move(*a, i < 20 ? 0.5 * i : 10);
        show(*b, i % 10 < 5);
        if (i == 30) remove(c);
        context.record(Ko::Time(Ko::Time::InitMS, 10 * i), Ko::Time(Ko::Time::InitMS, 10), Ko::Time(), sim);
    }
};

RefT<TraceExporter::Context> openAt(TraceExporter& exporter, const Kest::Project& project, const std::string& path) {
    RefT<TraceExporter::Context> context = exporter.open(project);
    context->filePath.set(path);
    EXPECT_TRUE(context->canStart());
    EXPECT_EQ(context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>()), 1);
    return context;
}

/// Records as the player does: `record(mutex)` runs on a thread of its own
/// and takes `mutex` around each frame it hands over, while this thread swaps
/// the buffers under that mutex and writes outside it until the recorder has
/// finished and nothing is left to write.
template <class Record>
void recordOnSecondThread(TraceExporter::Context& context, Record record) {
    std::mutex mutex;
    bool recorded = false;
    std::thread recorder([&] {
        record(mutex);
        std::lock_guard lock(mutex);
        recorded = true;
    });
    for (;;) {
        bool done;
        bool any;
        {
            std::lock_guard lock(mutex);
            done = recorded;
            any = context.swapBuffers();
        }
        if (any) context.write();
        if (done && !any) break;
        std::this_thread::yield();
    }
    recorder.join();
}

TEST(Plugin, RegistryLoadsTheModule) {
    const RefT<TraceExporter> exporter = loadedExporter();
    ASSERT_TRUE(exporter) << "koTesuSimTraceUSD.so not loaded from " << KO_BIN_DIR;
    EXPECT_EQ(exporter->getFileExts(), std::vector<std::string>{"usda"});
    EXPECT_TRUE(exporter->canTracks());
    EXPECT_EQ(TraceExporter::guess("out/cell.USDA").get(), exporter.get());
    Kest::Project project;
    const RefT<TraceExporter::Context> context = exporter->open(project);
    EXPECT_STREQ(context->getClassInfo().name, "TesuUSDTracer");
    EXPECT_FALSE(context->canStart());
}

TEST(Plugin, TwoThreadsWriteWhatOneThreadWrites) {
    const RefT<TraceExporter> exporter = loadedExporter();
    ASSERT_TRUE(exporter);
    ScratchDir one;
    ScratchDir two;
    {
        Replay r;
        const auto context = openAt(*exporter, *r.project, one / "cell.usda");
        for (int i = 0; i < Replay::numFrames; ++i) {
            r.step(*context, i);
            if (context->swapBuffers()) context->write();
        }
        context->stop();
    }
    {
        Replay r;
        const auto context = openAt(*exporter, *r.project, two / "cell.usda");
        recordOnSecondThread(*context, [&](std::mutex& mutex) {
            for (int i = 0; i < Replay::numFrames; ++i) {
                std::lock_guard lock(mutex);
                r.step(*context, i);
            }
        });
        context->stop();
        EXPECT_EQ(context->getTrack(), 2);
    }
    const auto files = snapshot(one.path());
    EXPECT_EQ(files.size(), 7u); // main, trace, two prototypes, two materials layers, the PNG
    EXPECT_EQ(snapshot(two.path()), files);
}

/// A trace file of the replay cell recorded by the built-in exporter, read
/// back: its model project and the frames of its one track.
struct FixtureTrace {
    /// The encoder's and the writer's debug lines.
    struct QuietDebug {
        std::ostringstream text;
        std::ostream* old = Ko::Tesu::Sim::setDebugStream(&text);
        ~QuietDebug() { Ko::Tesu::Sim::setDebugStream(old); }
    } quiet;
    ScratchDir dir;
    std::string path = dir / "cell.tesu.trace";
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    std::unique_ptr<Trace::FileReader> reader;
    std::vector<Bytes> frames;

    FixtureTrace() {
        {
            Replay r;
            RefT<TraceExporter> builtIn(new Trace::FileExporter(Trace::V1_1));
            const auto context = openAt(*builtIn, *r.project, path);
            for (int i = 0; i < Replay::numFrames; ++i) {
                // A simulation's step: what changes is stamped anew.
                r.manager.incStep();
                r.step(*context, i);
                if (i % 8 == 7 && context->swapBuffers()) context->write();
            }
            if (context->swapBuffers()) context->write();
            context->stop();
        }
        reader = std::make_unique<Trace::FileReader>(path, errors, progress);
        double start = 0, end = 0;
        reader->readTrackStart(0, start, end);
        for (bool more = true; more;) {
            frames.emplace_back();
            more = reader->readFrame(frames.back());
        }
    }
};

/// Decodes the fixture's frames and records each into a USD export at
/// `path`: on this thread alone, or as the player does, decoding and
/// recording on a thread of their own (the decoded nodes live and die
/// there) while this one swaps the buffers, writes and stops.
void replayTrace(const FixtureTrace& trace, TraceExporter& exporter, const std::string& path, bool twoThreads) {
    const auto context = openAt(exporter, *trace.reader->getKestProject(), path);
    const auto replay = [&](std::mutex* mutex) {
        Trace::Decoder decoder(Trace::V1_1, trace.reader->getKestObjIdMap(), 1);
        for (const Bytes& frame : trace.frames) {
            Bytes bytes = frame;
            decoder.swapBuffers(bytes);
            decoder.decode();
            const Ko::Tesu::Sim::Manager& m = decoder.getSimManager();
            if (mutex) {
                std::lock_guard lock(*mutex);
                context->record(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), m.getProject());
            } else {
                context->record(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), m.getProject());
                if (context->swapBuffers()) context->write();
            }
        }
    };
    if (twoThreads)
        recordOnSecondThread(*context, [&](std::mutex& mutex) { replay(&mutex); });
    else
        replay(nullptr);
    context->stop();
}

TEST(Plugin, ADecodedTraceOnTwoThreadsWritesWhatOneThreadWrites) {
    const RefT<TraceExporter> exporter = loadedExporter();
    ASSERT_TRUE(exporter);
    const FixtureTrace trace;
    EXPECT_EQ(trace.errors.getNum(), 0u);
    ASSERT_EQ(trace.frames.size(), std::size_t(Replay::numFrames));
    ScratchDir one;
    ScratchDir two;
    replayTrace(trace, *exporter, one / "cell.usda", false);
    replayTrace(trace, *exporter, two / "cell.usda", true);
    const auto files = snapshot(one.path());
    EXPECT_EQ(files.size(), 7u); // main, trace, two prototypes, two materials layers, the PNG
    EXPECT_EQ(snapshot(two.path()), files);
    // The motion came through the decoder as it was: the trace layer is the
    // one that recording the cell itself writes (its values are exact in
    // single precision).
    ScratchDir direct;
    {
        Replay r;
        const auto context = openAt(*exporter, *r.project, direct / "cell.usda");
        for (int i = 0; i < Replay::numFrames; ++i) {
            r.step(*context, i);
            if (context->swapBuffers()) context->write();
        }
        context->stop();
    }
    EXPECT_EQ(files.at("cell.trace-1.usda"), KoTest::readFile(direct / "cell.trace-1.usda"));
}

TEST(Plugin, UnsavableTextureFailsTheExportWithItsFileAndReason) {
    ScratchDir dir;
    Replay r;
    const std::string png = dir / "cell.usda.data/Materials/wood.png";
    std::filesystem::create_directories(png); // a folder in the way
    RefT<TraceExporter> exporter(new Ko::Tesu::Sim::Trace::USD::Exporter());
    const auto context = openAt(*exporter, *r.project, dir / "cell.usda");
    for (int i = 0; i < 3; ++i) r.step(*context, i);
    context->swapBuffers();
    // The error that the player's save dialog lists: the file and the
    // system's reason.
    try {
        context->write();
        ADD_FAILURE() << "no error";
    } catch (const Ko::ErrorSaveFile& error) {
        const std::string text = error.getFullText();
        EXPECT_NE(text.find(png), std::string::npos) << text;
        EXPECT_NE(text.find(std::error_code(EISDIR, std::generic_category()).message()), std::string::npos) << text;
    }
    EXPECT_NO_THROW(context->stop()); // no writer: nothing to close
    EXPECT_FALSE(std::filesystem::exists(dir / "cell.usda"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cell.trace-1.usda"));

    // With the folder out of the way the same context exports whole.
    std::filesystem::remove(png);
    EXPECT_EQ(context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>()), 1);
    for (int i = 0; i < 3; ++i) r.step(*context, i);
    context->swapBuffers();
    context->write();
    context->stop();
    EXPECT_TRUE(std::filesystem::is_regular_file(png));
    EXPECT_NE(KoTest::readFile(dir / "cell.usda.data/Materials/TesuMaterials.usda").find("@./wood.png@"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "cell.trace-1.usda"));
}

} // namespace
