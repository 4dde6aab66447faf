// The built-in exporter: its texts, its place in the registry, its runs
// recording a cell into a trace file that reads and decodes back, runs that
// replace their files only at commit, and files that cannot be written.
#include <koTest/FileSizeLimit.h>
#include <koTest/SaveTargets.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/FileExporter.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Track.h>
#include <koUtil/Error.h>

#include "support/FrameBytes.h"
#include "support/FrameCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using Ko::Time;
using Bytes = std::vector<unsigned char>;
namespace TK = Ko::Tesu::Kest;

// Allocations of the whole program, counted while `countAllocations` is set.
namespace {
// Both counters are atomic because the replaced operator new below runs on whichever thread
// allocates. Relaxed order is enough, as nothing else is published through them.
std::atomic<bool> countAllocations{false};
std::atomic<long> allocations{0};
} // namespace

// Replaces the global allocator for the whole test binary. The default array form forwards here,
// so container storage is counted too. A size of 0 is raised to 1 because malloc(0) may return
// null, which would be taken for a failure and throw.
void* operator new(std::size_t size) {
    if (countAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Must stay paired with the malloc above: once operator new is replaced, the library's own delete
// may not free its blocks.
void operator delete(void* p) noexcept { std::free(p); }
// The sized form, which a compiler may call when it knows the size of the object; it has to end in
// the same free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Sends debug output into a string for as long as the object lives, then puts the former stream
// back. `text` has to be declared before `old`, whose initializer already passes its address.
struct QuietDebugLines {
    std::ostringstream text;
    std::ostream* old = setDebugStream(&text);
    ~QuietDebugLines() { setDebugStream(old); }
};

TEST(TraceFileExporter, TextsOfItsVersion) {
    RefT<Trace::FileExporter> exporter(new Trace::FileExporter(Trace::V1_1));
    EXPECT_STREQ(exporter->getName(), "TesuSimTrace V1.1");
    EXPECT_EQ(exporter->getTitle(), "Ko::Tesu Sim. File Trace V1.1");
    // The extension has a dot inside but none in front, so a full name is the stem, a dot and
    // "tesu.trace".
    EXPECT_EQ(exporter->getFileExts(), std::vector<std::string>{"tesu.trace"});
    EXPECT_TRUE(exporter->canTracks());
    RefT<Trace::FileExporter> older(new Trace::FileExporter(Trace::V1_0));
    EXPECT_STREQ(older->getName(), "TesuSimTrace V1.0");
}

TEST(TraceFileExporter, FirstInTheRegistry) {
    ScratchDir dir;
    Trace::Exporter::initPlugIns(dir.path());
    const auto& exporters = Trace::Exporter::getPlugIns();
    ASSERT_FALSE(exporters.empty());
    EXPECT_STREQ(exporters[0]->getName(), "TesuSimTrace V1.1");
    // The name is in capitals while the exporter gives its extension in lower case, so this holds
    // only if the match ignores case.
    EXPECT_EQ(Trace::Exporter::guess("A.TESU.TRACE"), exporters[0]);
}

// Gives each test an opened run, a cell to record and a path in a scratch directory. The order of
// the members matters: `run` is opened from `exporter` and `model`, and `path` is built from
// `dir`. Destruction goes the other way, so the run lets go of its file before the directory goes,
// and debug output stays caught until the end.
class TraceFileExporterRun : public ::testing::Test {
protected:
    QuietDebugLines debug;
    ScratchDir dir;
    RefT<TK::Project> model{new TK::Project()};
    RefT<Trace::FileExporter> exporter{new Trace::FileExporter(Trace::V1_1)};
    RefT<Trace::Exporter::Context> run = exporter->open(*model);
    TraceTest::FrameCell cell;
    KoTest::Sink sink;
    // Only a name so far; no file is there until a run writes one or a test puts an old one in
    // place.
    std::string path = dir / "cell.tesu.trace";

    void setPath(const std::string& p) { run->filePath.set(p); }
    // The flags belong to the file exporter's own context, not to the general one that `run`
    // points to, hence the cast.
    void setFlags(int flags) { static_cast<Trace::FileExporter::Context&>(*run).flags.set(flags); }
    // Steps the cell and records each step as one frame. The frames stay in memory: the caller
    // still has to call swapBuffers(), then write() or stop(), to bring them into the file.
    void recordSteps(int n) {
        for (int i = 0; i < n; ++i) {
            cell.step();
            const Manager& m = cell.getManager();
            run->record(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), cell.getProject());
        }
    }
    /// The frames of each track of the file, once the run has ended.
    std::vector<std::vector<Bytes>> readTracks() {
        run = RefT<Trace::Exporter::Context>(); // closes the file
        Trace::FileReader reader(path, sink.errors, sink.progress);
        std::vector<std::vector<Bytes>> tracks;
        for (std::uint32_t t = 0; t < reader.getNumTracks(); ++t) {
            double start = 0, end = 0;
            reader.readTrackStart(t, start, end);
            tracks.emplace_back();
            bool more = true;
            while (more) {
                Bytes frame;
                // The result tells whether another frame follows, not whether this one was read.
                // The frame that comes with false is therefore kept as well: three frames give
                // true, true, false and three entries.
                more = reader.readFrame(frame);
                tracks.back().push_back(frame);
            }
        }
        return tracks;
    }
};

TEST_F(TraceFileExporterRun, CanStartOnlyWithAPathAndSomeList) {
    EXPECT_FALSE(run->canStart());
    setPath(path);
    EXPECT_TRUE(run->canStart());
    // Neither value has any of the low eight bits set: 0 has no bit at all and 256 is the ninth.
    // The path is still set, so the flags alone refuse the start.
    for (int flags : {0, 256}) {
        setFlags(flags);
        EXPECT_FALSE(run->canStart());
    }
}

TEST_F(TraceFileExporterRun, TracksOfOneFile) {
    setPath(path);
    setFlags(0xFF);
    // start() returns the number of the track it begins, counted from 1.
    EXPECT_EQ(run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>()), 1);
    run->stop(); // before any write: nothing
    EXPECT_EQ(run->getTrack(), 1);
    EXPECT_FALSE(std::filesystem::exists(path));

    // There is no second start: the early stop left the run on track 1, and these frames still go
    // there.
    recordSteps(3);
    EXPECT_TRUE(run->swapBuffers());
    run->write();
    // The last batch is written and nothing has been recorded since, so there is nothing to swap.
    EXPECT_FALSE(run->swapBuffers());
    recordSteps(2);
    EXPECT_TRUE(run->swapBuffers());
    // The two frames were swapped but not written, so stop() has to write them itself. That makes
    // 3 + 2 = 5 frames in the first track.
    run->stop();
    EXPECT_EQ(run->getTrack(), 2);
    EXPECT_EQ(run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>()), 2);
    recordSteps(4);
    // This track never sees a write() of its own; swapping and stopping must be enough to store
    // its four frames.
    run->swapBuffers();
    run->stop();
    EXPECT_EQ(run->getTrack(), 3);

    const auto tracks = readTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].size(), 5u);
    EXPECT_EQ(tracks[1].size(), 4u);
    std::ifstream annotations(path + ".a");
    EXPECT_TRUE(annotations.good());

    // Each track decodes from its first frame into what was recorded.
    Trace::KestObjIdMap ids;
    // A new decoder that is fed the second track alone. It can succeed only if that track's first
    // frame refers to nothing in the first track.
    Trace::Decoder decoder(Trace::V1_1, ids, 1);
    decoder.reset(Time());
    for (const Bytes& f : tracks[1]) {
        // swapBuffers() takes a buffer it may change, and the tracks are const, so each frame is
        // copied first.
        Bytes b = f;
        decoder.swapBuffers(b);
        decoder.decode();
    }
    // The cell has not stepped since its last recorded frame, so its present state is what the
    // last decoded frame must give.
    EXPECT_EQ(TraceTest::snapshot(decoder.getSimManager().getProject(), Trace::V1_1),
              TraceTest::snapshot(cell.getProject(), Trace::V1_1));
}

TEST_F(TraceFileExporterRun, AWriteWithoutFramesMakesTheFile) {
    setPath(path);
    run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
    EXPECT_FALSE(run->swapBuffers());
    // The swap found no frames, yet write() still creates a file that reads back with no tracks.
    run->write();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(readTracks().empty());
}

TEST_F(TraceFileExporterRun, AReaderOfTheGrowingTraceFindsEveryFrameOfTheBatchesWritten) {
    setPath(path);
    setFlags(0xFF);
    run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
    std::size_t recorded = 0;
    std::vector<Bytes> seen;
    // The cell's frames are small: each batch's last ones would wait in a
    // stream buffer for the next batch.
    for (const int steps : {1, 3, 2}) {
        recordSteps(steps);
        // Grows to 1, 4 and 6, since all three batches go into the same track.
        recorded += std::size_t(steps);
        ASSERT_TRUE(run->swapBuffers());
        run->write();
        // Its track still open, the reader takes it to the file's end.
        Trace::FileReader reader(path, sink.errors, sink.progress);
        ASSERT_EQ(reader.getNumTracks(), 1u);
        double start = 0, end = 0;
        reader.readTrackStart(0, start, end);
        // Each new reader begins again at the first frame, so the frames found for the last batch
        // must not be counted twice.
        seen.clear();
        for (bool more = true; more;) {
            seen.emplace_back();
            more = reader.readFrame(seen.back());
        }
        EXPECT_EQ(seen.size(), recorded);
    }
    run->stop();
    const auto tracks = readTracks();
    ASSERT_EQ(tracks.size(), 1u);
    // After the loop `seen` holds what was read while the track was open. Ending the run must not
    // change those bytes. A plain bool check also keeps a failure from printing all of them.
    EXPECT_TRUE(tracks[0] == seen);
}

TEST_F(TraceFileExporterRun, TheDefaultRecordsTheBodiesAlone) {
    setPath(path);
    // No flags are set here, so the run records with its default ones.
    run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
    recordSteps(1);
    run->swapBuffers();
    run->write();
    run->stop();
    const auto tracks = readTracks();
    ASSERT_EQ(tracks.size(), 1u);
    const TraceTest::FrameParts parts = TraceTest::parseFrame(tracks[0][0], nullptr);
    EXPECT_FALSE(parts.lists[0].records.empty());
    // List 0 alone has records; the other seven must be present but empty.
    for (int list = 1; list < 8; ++list) EXPECT_TRUE(parts.lists[list].records.empty());
}

TEST_F(TraceFileExporterRun, TwoThreads) {
    setPath(path);
    setFlags(0xFF);
    // Guards record(), swapBuffers() and `done`. write() runs without it, so recording can go on
    // while a batch goes to the file.
    std::mutex mutex;
    std::condition_variable recorded;
    bool done = false;
    run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
    std::thread writer([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            // The swap is tried before `done` is looked at, so frames recorded just before the end
            // are still written. Waiting needs no predicate: after any wakeup, even a spurious
            // one, the loop tries the swap again under the lock.
            if (!run->swapBuffers()) {
                if (done) break;
                recorded.wait(lock);
                continue;
            }
            lock.unlock();
            run->write();
        }
        // Reached only after `done` was seen under the lock, when the last record() has returned,
        // so stop() needs no lock.
        run->stop();
    });
    for (int i = 0; i < 60; ++i) {
        cell.step();
        {
            std::lock_guard lock(mutex);
            const Manager& m = cell.getManager();
            run->record(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), cell.getProject());
            // Set under the same lock as the last record(), so the writer cannot see the end
            // without also finding that frame.
            done = i == 59;
        }
        recorded.notify_one();
    }
    writer.join();
    const auto tracks = readTracks();
    ASSERT_EQ(tracks.size(), 1u);
    // How the frames fall into batches depends on the timing of the threads, but their sum does
    // not.
    EXPECT_EQ(tracks[0].size(), 60u);
}

TEST_F(TraceFileExporterRun, SteadyRecordingAllocatesNothing) {
    setPath(path);
    setFlags(0xFF);
    run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
    // Counts only around record() and swapBuffers(). The cell's step may allocate and is left out.
    // The buffers are swapped after every tenth step, and write() is not called.
    const auto batch = [&](int steps, bool count) {
        for (int i = 0; i < steps; ++i) {
            cell.step(false);
            const Manager& m = cell.getManager();
            countAllocations = count;
            run->record(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), cell.getProject());
            if (i % 10 == 9) run->swapBuffers();
            countAllocations = false;
        }
    };
    batch(20, false); // two batches warm both buffers up
    // Cleared after the warm-up, so the count covers just the 100 steps and ten swaps that follow.
    allocations = 0;
    batch(100, true);
    EXPECT_EQ(allocations.load(), 0);
}

/// The names in `dir`, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no specified order; sorted, two listings can be
    // compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

/// The names of the tracks in the annotation file at `path`.
std::vector<std::string> trackNames(const std::string& path) {
    Ko::Kest::NameNewObjMap classes;
    Ko::Kest::Xml::Importer importer(Ko::Tesu::Trace::Kest::xmlImporterName, "annotations",
                                     Ko::Tesu::Trace::Kest::xmlImporterFileExts, classes);
    Ko::Tesu::Trace::Kest::init(importer);
    KoTest::Sink sink;
    const RefT<Ko::Tesu::Trace::Kest::Project> project =
        Ko::Tesu::Trace::Kest::load(importer, path, sink.errors, sink.progress);
    std::vector<std::string> names;
    // A file that cannot be loaded gives an empty list, so the caller's comparison fails instead
    // of a null project being used.
    if (!project) return names;
    for (std::uint64_t i = 0; i < project->tracks.getNum(); ++i) names.push_back(project->tracks.getRef(i)->name.get());
    return names;
}

TEST_F(TraceFileExporterRun, PlacedAtCommitTheOldFilesStayUntilTheRunIsComplete) {
    // The ways a run can end here. Only the two commits may replace the old files; the other three
    // must leave them as they were.
    enum class End { Commit, CommitOwnAnnotations, Drop, StartElsewhere, Discard };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"committed with annotations", End::Commit},
        {"committed with those of the writer", End::CommitOwnAnnotations},
        {"dropped", End::Drop},
        {"started on another path", End::StartElsewhere},
        {"discarded", End::Discard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KoTest::writeFile(path, "the old trace");
        KoTest::writeFile(path + ".a", "its annotations");
        // Taken with both old files in place. Each ending must bring back exactly these names, so
        // a leftover working file would show up.
        const std::vector<std::string> before = namesIn(dir.path());
        run = exporter->open(*model);
        setPath(path);
        // Refers into the object held by `run`, so it must not be used once readTracks() or an
        // assignment has let that run go.
        auto& file = static_cast<Trace::FileExporter::Context&>(*run);
        // Called before start(), so the choice is made before the run writes anything.
        file.setPlaceAtCommit();
        run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
        recordSteps(3);
        ASSERT_TRUE(run->swapBuffers());
        run->write();
        run->stop();
        run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
        recordSteps(2);
        ASSERT_TRUE(run->swapBuffers());
        run->write();
        // The second track is still open.
        EXPECT_EQ(KoTest::readFile(path), "the old trace");
        EXPECT_EQ(KoTest::readFile(path + ".a"), "its annotations");

        RefT<Ko::Tesu::Trace::Kest::Project> notes(new Ko::Tesu::Trace::Kest::Project());
        notes->tracks.add(RefT<Ko::Tesu::Trace::Kest::Track>(new Ko::Tesu::Trace::Kest::Track("Kept", "", 0)));
        notes->tracks.add(RefT<Ko::Tesu::Trace::Kest::Track>(new Ko::Tesu::Trace::Kest::Track("Too", "", 1)));
        switch (c.end) {
            case End::Commit: file.commit(notes); break;
            // With a null project the run writes its own annotations, which name the tracks "Track
            // 1" and "Track 2".
            case End::CommitOwnAnnotations: file.commit(RefT<Ko::Tesu::Trace::Kest::Project>()); break;
            case End::Drop: break;
            case End::StartElsewhere:
                setPath(dir / "elsewhere.tesu.trace");
                // Starting on another path gives up the uncommitted files of the first one.
                // Nothing is written afterwards, so no file appears under the new name.
                run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
                break;
            case End::Discard:
                file.discard();
                // Gone while the run lives on.
                EXPECT_EQ(namesIn(dir.path()), before);
                break;
        }
        if (c.end == End::Commit || c.end == End::CommitOwnAnnotations) {
            const auto tracks = readTracks();
            ASSERT_EQ(tracks.size(), 2u);
            EXPECT_EQ(tracks[0].size(), 3u);
            EXPECT_EQ(tracks[1].size(), 2u);
            const std::vector<std::string> names = c.end == End::Commit
                                                       ? std::vector<std::string>{"Kept", "Too"}
                                                       : std::vector<std::string>{"Track 1", "Track 2"};
            EXPECT_EQ(trackNames(path + ".a"), names);
        } else {
            // Letting go of the run without a commit must remove whatever it had written so far.
            run = RefT<Trace::Exporter::Context>();
            EXPECT_EQ(KoTest::readFile(path), "the old trace");
            EXPECT_EQ(KoTest::readFile(path + ".a"), "its annotations");
        }
        EXPECT_EQ(namesIn(dir.path()), before);
    }
}

TEST_F(TraceFileExporterRun, AFileThatCannotBeWrittenIsReportedWithItsNameAndReason) {
    // The size of a trace without tracks: its header, data and geometry.
    {
        setPath(dir / "empty.tesu.trace");
        run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
        run->write();
        // Assigning a new run releases the old one and closes its file, so the size read next is
        // the final one.
        run = exporter->open(*model);
    }
    // The base for the limits below: half of it stops a run before the fixed part is complete,
    // while 200 bytes more let that part through and stop the run in its frames.
    const std::uintmax_t geometry = std::filesystem::file_size(dir / "empty.tesu.trace");
    struct Case {
        const char* name;
        bool atCommit;
        std::uintmax_t limit; //!< of the file size: writes beyond fail as on a full disk
    };
    const Case cases[] = {
        {"in the geometry", false, geometry / 2},
        {"in the frames", false, geometry + 200},
        {"in the geometry, placed at commit", true, geometry / 2},
        {"in the frames, placed at commit", true, geometry + 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KoTest::writeFile(path, "the old trace");
        run = exporter->open(*model);
        setPath(path);
        setFlags(0xFF);
        if (c.atCommit) static_cast<Trace::FileExporter::Context&>(*run).setPlaceAtCommit();
        run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
        std::string text;
        {
            // Lives only in this block, so the limit is gone before the checks that follow.
            KoTest::FileSizeLimit room(c.limit);
            ASSERT_TRUE(room.isSet());
            try {
                // Far more frames than the limit leaves room for.
                for (int i = 0; i < 20; ++i) {
                    // Up to 100 frames in 20 batches. Which write() fails depends on the sizes,
                    // and the call to stop() is inside the try as well, so an error that shows
                    // only there is caught too.
                    recordSteps(5);
                    run->swapBuffers();
                    run->write();
                }
                run->stop();
            } catch (const Ko::Error& e) {
                text = e.text;
            } catch (const std::exception& e) {
                text = e.what();
            }
        }
        // The message names the path the user chose, even when the run is placed at commit. The
        // second line is the system's text for EFBIG.
        EXPECT_EQ(text, "Cannot save file '" + path + "'!\nFile too large");
        run = RefT<Trace::Exporter::Context>();
        // Not checked for a direct run that fails in its frames: by then the fixed part was
        // complete and the old trace may already be replaced.
        if (c.atCommit || c.limit < geometry) {
            EXPECT_EQ(KoTest::readFile(path), "the old trace");
        }
        // The same two names in all four cases: a failed run leaves neither an annotation file nor
        // a working file behind.
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"cell.tesu.trace", "empty.tesu.trace"}));
    }
}

TEST_F(TraceFileExporterRun, AnOutputNameThatHoldsNoFileRefusesTheFirstWriteBeforeAnythingIsWritten) {
    KoTest::SaveTargets targets(dir);
    const struct {
        // Each of the two outputs is blocked in turn, the trace and its annotations, while the run
        // itself always gets the trace's path.
        std::string path;
        const char* cannot; //!< in the words of the step that would write it
    } outputs[] = {{path, "Cannot open file"}, {path + ".a", "Cannot save file"}};
    for (const bool atCommit : {false, true}) {
        for (const auto& o : outputs) {
            for (KoTest::SaveTargets::Target& target : targets.kinds) {
                SCOPED_TRACE(o.path + (atCommit ? ", placed at commit: " : ": ") + target.what);
                // Where the target stood before. It is moved back at the end of the round, so the
                // output name is free for the next target.
                const std::string made = target.path;
                target.moveTo(o.path);
                // Listed after the move, so the target under the output's name is part of what
                // must stay the same.
                const std::vector<std::string> before = KoTest::SaveTargets::namesIn(dir.path());
                run = exporter->open(*model);
                setPath(path);
                if (atCommit) static_cast<Trace::FileExporter::Context&>(*run).setPlaceAtCommit();
                run->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
                recordSteps(2);
                run->swapBuffers();
                std::string text;
                try {
                    // start() has accepted the path; the refusal comes here, for a blocked
                    // annotation name too, although the trace itself could have been written.
                    run->write();
                } catch (const Ko::Error& e) {
                    text = e.text;
                }
                // Released before the checks, so anything the run cleans up as it goes is covered
                // by them.
                run = RefT<Trace::Exporter::Context>();
                EXPECT_EQ(text, target.refusal(o.cannot));
                EXPECT_TRUE(target.unchanged());
                EXPECT_EQ(KoTest::SaveTargets::namesIn(dir.path()), before);
                target.moveTo(made);
            }
        }
    }
}
TEST_F(TraceFileExporterRun, ASecondRunOnTheSamePathIsRefusedWhileTheFirstWrites) {
    // Each would report success over a trace of one beside the annotations
    // of the other.
    const struct {
        const char* name;
        bool firstAtCommit;
        bool secondAtCommit;
    } cases[] = {
        {"two exports", true, true},
        {"an export, then a recording", true, false},
        {"a recording, then an export", false, true},
        {"two recordings", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KoTest::writeFile(path, "the old trace");
        KoTest::writeFile(path + ".a", "its annotations");
        const std::vector<std::string> before = namesIn(dir.path());
        // Opens a separate run on the shared path and starts it. Starting does not claim the file,
        // so a second run gets this far and is refused only at its first write.
        const auto begin = [&](bool atCommit) {
            RefT<Trace::Exporter::Context> r = exporter->open(*model);
            r->filePath.set(path);
            if (atCommit) static_cast<Trace::FileExporter::Context&>(*r).setPlaceAtCommit();
            r->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
            return r;
        };
        run = begin(c.firstAtCommit);
        recordSteps(3);
        ASSERT_TRUE(run->swapBuffers());
        run->write();
        RefT<Trace::Exporter::Context> second = begin(c.secondAtCommit);
        std::string text;
        try {
            second->write();
        } catch (const Ko::Error& e) {
            text = e.text;
        }
        // EBUSY marks the file as taken by another run. The expected text comes from strerror, so
        // it follows the platform's wording.
        EXPECT_EQ(text, "Cannot save file '" + path + "'!\n" + std::strerror(EBUSY));
        // The refused run goes while the first is still writing. The checks below show that its
        // end takes nothing away from the first one's files.
        second = RefT<Trace::Exporter::Context>();
        run->stop();
        // A direct run has its files in place after stop(); one placed at commit needs this call,
        // or its trace would be dropped with the run.
        if (c.firstAtCommit)
            static_cast<Trace::FileExporter::Context&>(*run).commit(RefT<Ko::Tesu::Trace::Kest::Project>());
        const auto tracks = readTracks();
        // One track of three frames, with annotations that name one track: both files come from
        // the first run.
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].size(), 3u);
        EXPECT_EQ(trackNames(path + ".a"), std::vector<std::string>{"Track 1"});
        EXPECT_EQ(namesIn(dir.path()), before);
        // Once the first has ended, the file is free again.
        second = begin(c.secondAtCommit);
        // readTracks() released the first run, so the path can be claimed again. A write without
        // frames is enough to show it.
        EXPECT_NO_THROW(second->write());
        second = RefT<Trace::Exporter::Context>();
        // Holds for both kinds of second run: a direct one leaves its files under the same two
        // names, and an uncommitted one leaves nothing new.
        EXPECT_EQ(namesIn(dir.path()), before);
    }
}
} // namespace
