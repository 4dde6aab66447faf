// The save manager: tracks exported in the annotation project's order with
// their view positions, on three threads besides the owner's; the end of an
// export by success, by errors of either thread, by a cancel and by
// destruction at any time; an owner whose ticks never wait for the
// writer's last stop; the progress of each track. In the trace format:
// the annotations of the tracks written beside the new trace, and old files
// that stay when the export does not end well (a cancel, a full disk).
#include <koTesuPly/PlySaveManager.h>

#include <koTest/SaveTargets.h>
#include <koTest/ScratchFile.h>
#include <koTesuSim/trace/Exporter.h>
#include <koTesuSimTraceUSD/Exporter.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>

#include "support/AnnotationNotes.h"
#include "support/PlyTraces.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Ko::Tesu {
namespace {

using State = PlyReadManager::State;
using TraceKest = Ko::Tesu::Trace::Kest::Track;
using ViewPos = Ko::Tesu::Trace::Kest::ViewPos;
using ViewTime = Ko::Tesu::Trace::Kest::ViewTime;

/// One call into the fake context: what, on which thread, and its detail (a
/// view position's name, a frame time, a batch size).
struct Call {
    std::string what;
    std::thread::id thread;
    std::string detail;
    Ko::Time time;
};

/// An exporter whose contexts register every call. Its first write can be
/// held (until release) or made to throw.
class FakeExporter : public Sim::Trace::Exporter {
public:
    class Context : public Sim::Trace::Exporter::Context {
    public:
        explicit Context(FakeExporter& exporter) : Sim::Trace::Exporter::Context(exporter), fake_(exporter) {}
        using Sim::Trace::Exporter::Context::start;

        bool canStart() const override { return true; }
        int start(const RefT<ViewPos>& viewPos) override {
            fake_.add({"start", std::this_thread::get_id(), viewPos ? viewPos->name.get() : "-", {}});
            isOpen_ = true;
            return track_;
        }
        void stop() override {
            fake_.stopHook();
            if (!isOpen_) return;
            isOpen_ = false;
            ++track_;
            fake_.add({"stop", std::this_thread::get_id(), {}, {}});
        }
        void record(const Ko::Time& tSim, const Ko::Time&, const Ko::Time&, const Sim::Project&) override {
            ++recorded_;
            fake_.add({"record", std::this_thread::get_id(), {}, tSim});
        }
        bool swapBuffers() override {
            swapped_ = recorded_;
            recorded_ = 0;
            fake_.add({"swap", std::this_thread::get_id(), {}, {}});
            return swapped_ != 0;
        }
        void write() override {
            fake_.add({"write", std::this_thread::get_id(), std::to_string(swapped_), {}});
            fake_.writeHook();
            swapped_ = 0;
        }
        int getTrack() const override { return track_; }

    private:
        FakeExporter& fake_;
        bool isOpen_ = false;
        int track_ = 0;
        unsigned recorded_ = 0;
        unsigned swapped_ = 0;
    };

    explicit FakeExporter(bool tracks = true) : tracks_(tracks) {}

    const char* getName() const override { return "Fake"; }
    std::string getTitle() const override { return "Fake"; }
    bool canTracks() const override { return tracks_; }
    RefT<Sim::Trace::Exporter::Context> open(const Ko::Tesu::Kest::Project&) override {
        ++numOpened;
        return RefT<Sim::Trace::Exporter::Context>(new Context(*this));
    }

    void add(Call call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    unsigned count(const std::string& what) const {
        unsigned n = 0;
        for (const Call& c : calls()) n += c.what == what;
        return n;
    }

    /// The next write waits until release.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        cond_.notify_all();
    }
    bool isWriteHeld() const {
        std::lock_guard lock(mutex_);
        return isWaiting_;
    }
    /// The n-th call of stop (counting those with no track open) waits
    /// until releaseStop.
    void holdStop(unsigned n) {
        std::lock_guard lock(mutex_);
        heldStop_ = n;
    }
    void releaseStop() {
        {
            std::lock_guard lock(mutex_);
            heldStop_ = 0;
        }
        cond_.notify_all();
    }
    bool isStopHeld() const {
        std::lock_guard lock(mutex_);
        return isStopWaiting_;
    }
    /// The next write throws this text.
    void failWrite(const std::string& text) {
        std::lock_guard lock(mutex_);
        writeError_ = text;
    }

    unsigned numOpened = 0;

private:
    void writeHook() {
        std::unique_lock lock(mutex_);
        if (!writeError_.empty()) throw Ko::Error(std::exchange(writeError_, std::string()));
        isWaiting_ = held_;
        cond_.wait(lock, [this] { return !held_; });
        isWaiting_ = false;
    }

    void stopHook() {
        std::unique_lock lock(mutex_);
        if (++stops_ != heldStop_) return;
        isStopWaiting_ = true;
        cond_.wait(lock, [this] { return heldStop_ == 0; });
        isStopWaiting_ = false;
    }

    const bool tracks_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<Call> calls_;
    bool held_ = false;
    bool isWaiting_ = false;
    unsigned stops_ = 0;
    unsigned heldStop_ = 0;
    bool isStopWaiting_ = false;
    std::string writeError_;
};

/// The USD exporter with the second write of each run held until release:
/// the first has made the layers of the run and opened its trace layer.
class HeldUsdExporter : public Sim::Trace::Exporter {
public:
    class Context : public Sim::Trace::Exporter::Context {
    public:
        Context(HeldUsdExporter& exporter, const Ko::Tesu::Kest::Project& project)
            : Sim::Trace::Exporter::Context(exporter), held_(exporter), usd_(held_.usd_.open(project)) {}
        using Sim::Trace::Exporter::Context::start;

        bool canStart() const override { return true; }
        int start(const RefT<ViewPos>& viewPos) override {
            usd_->filePath.set(filePath.get());
            return usd_->start(viewPos);
        }
        void stop() override { usd_->stop(); }
        void abandon() override { usd_->abandon(); }
        void record(const Ko::Time& tSim, const Ko::Time& dt, const Ko::Time& tLate, const Sim::Project& p) override {
            usd_->record(tSim, dt, tLate, p);
        }
        bool swapBuffers() override { return usd_->swapBuffers(); }
        void write() override {
            held_.writeHook();
            usd_->write();
        }
        int getTrack() const override { return usd_->getTrack(); }

    private:
        HeldUsdExporter& held_;
        RefT<Sim::Trace::Exporter::Context> usd_;
    };

    const char* getName() const override { return usd_.getName(); }
    std::string getTitle() const override { return usd_.getTitle(); }
    bool canTracks() const override { return true; }
    RefT<Sim::Trace::Exporter::Context> open(const Ko::Tesu::Kest::Project& project) override {
        return RefT<Sim::Trace::Exporter::Context>(new Context(*this, project));
    }

    bool isWriteHeld() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        cond_.notify_all();
    }

private:
    void writeHook() {
        std::unique_lock lock(mutex_);
        if (++writes_ != 2) return;
        waiting_ = true;
        cond_.wait(lock, [this] { return !holding_; });
        waiting_ = false;
    }

    Sim::Trace::USD::Exporter usd_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    unsigned writes_ = 0;
    bool holding_ = true;
    bool waiting_ = false;
};

/// An annotation track of `index` seen from `viewPos` (none when empty).
RefT<TraceKest> makeTrack(std::int32_t index, const RefT<ViewPos>& viewPos = {}) {
    return RefT<TraceKest>(new TraceKest("", "", static_cast<std::uint32_t>(index), viewPos));
}

class PlySaveManagerTest : public ::testing::Test {
protected:
    /// Builds the manager over `trace` for the current annotations.
    RefT<PlySaveManager> start(const std::string& trace, Sim::Trace::Exporter& exporter,
                               const std::string& out = std::string()) {
        return RefT<PlySaveManager>(new PlySaveManager(trace, annotations, out.empty() ? dir / "out" : out, exporter,
                                                       sink.errors, sink.progress));
    }
    /// A view position of the annotations (tracks point to it weakly).
    RefT<ViewPos> view(const std::string& name) {
        RefT<ViewPos> v(new ViewPos(name));
        annotations.viewPoses.add(v);
        return v;
    }
    /// Ticks until the export shows a final state.
    static void runToEnd(PlySaveManager& manager) {
        EXPECT_TRUE(PlyTest::eventually([&] {
            manager.update();
            return manager.saveState.get() >= State::Stopped;
        }));
    }
    /// The frame times recorded between the n-th start of an entry and the
    /// stop after it, per entry, with the view position each started with.
    static std::vector<std::pair<std::string, std::vector<Ko::Time>>> entries(const std::vector<Call>& calls) {
        std::vector<std::pair<std::string, std::vector<Ko::Time>>> result;
        bool first = true, open = false;
        for (const Call& c : calls) {
            if (c.what == "start") {
                // The first start only names the output.
                if (first) {
                    first = false;
                    continue;
                }
                result.emplace_back(c.detail, std::vector<Ko::Time>());
                open = true;
            } else if (c.what == "record") {
                EXPECT_TRUE(open) << "a frame outside a track";
                if (open) result.back().second.push_back(c.time);
            } else if (c.what == "stop") {
                open = false;
            }
        }
        return result;
    }

    /// The frames recorded between two swaps: the most at any time, and
    /// those since the last swap.
    struct Backlog {
        unsigned most = 0;
        unsigned now = 0;
    };
    static Backlog backlogOf(const std::vector<Call>& calls) {
        Backlog b;
        for (const Call& c : calls) {
            if (c.what == "swap") b.now = 0;
            if (c.what == "record") b.most = std::max(b.most, ++b.now);
        }
        return b;
    }

    ScratchDir dir;
    const std::string twoTracks = PlyTest::recordTurning(dir, "two.tesu.trace", {0.1, 0.06});
    const std::vector<std::vector<Ko::Time>> times = PlyTest::frameTimes(twoTracks);
    Trace::Kest::Project annotations;
    KoTest::Sink sink;
};

TEST_F(PlySaveManagerTest, ExportsTheTracksInListOrderOnThreadsOfTheirOwn) {
    annotations.tracks.add(makeTrack(1, view("side")));
    annotations.tracks.add(makeTrack(0));
    FakeExporter exporter;
    {
        RefT<PlySaveManager> m = start(twoTracks, exporter);
        EXPECT_EQ(m->getNumEntries(), 2u);
        runToEnd(*m);
        EXPECT_EQ(m->saveState.get(), State::Stopped);
    }
    EXPECT_TRUE(sink.reported.empty());
    const std::vector<Call> calls = exporter.calls();
    const auto got = entries(calls);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, "side");
    EXPECT_EQ(got[0].second, times[1]);
    EXPECT_EQ(got[1].first, "-");
    EXPECT_EQ(got[1].second, times[0]);
    EXPECT_EQ(exporter.count("stop"), 2u);

    // Starting is the owner's, recording the encoder's, swapping, writing
    // and stopping the writer's: three threads.
    const std::thread::id owner = std::this_thread::get_id();
    std::thread::id encoder, writer;
    unsigned written = 0;
    for (const Call& c : calls) {
        if (c.what == "start") {
            EXPECT_EQ(c.thread, owner);
        }
        if (c.what == "record") encoder = c.thread;
        if (c.what == "swap" || c.what == "write" || c.what == "stop") writer = c.thread;
        if (c.what == "write") written += unsigned(std::stoul(c.detail));
    }
    EXPECT_NE(encoder, owner);
    EXPECT_NE(writer, owner);
    EXPECT_NE(writer, encoder);
    for (const Call& c : calls) {
        if (c.what == "record") {
            EXPECT_EQ(c.thread, encoder);
        }
        if (c.what == "swap" || c.what == "write" || c.what == "stop") {
            EXPECT_EQ(c.thread, writer);
        }
    }
    EXPECT_EQ(written, times[0].size() + times[1].size());
}

TEST_F(PlySaveManagerTest, BetweenTwoTracksTheThreadsWaitWithoutUsingTheProcessor) {
    // A trace of many short tracks spends most of its export between
    // tracks, waiting for the owner's tick; threads that polled meanwhile
    // would keep a core busy for all of it.
    annotations.tracks.add(makeTrack(0));
    annotations.tracks.add(makeTrack(1));
    FakeExporter exporter;
    RefT<PlySaveManager> m = start(twoTracks, exporter);
    // Without a tick the export stays after its first track.
    ASSERT_TRUE(PlyTest::eventually([&] { return exporter.count("stop") == 1; }));
    const auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    // Not a wait for a state: the span over which the processor time is
    // taken. A thread that polls takes most of it, even on a loaded machine.
    const auto span = std::chrono::milliseconds(400);
    const auto before = cpu();
    std::this_thread::sleep_for(span);
    const auto used = cpu() - before;
    EXPECT_LT(used, span / 8) << std::chrono::duration_cast<std::chrono::milliseconds>(used).count() << " ms";
    runToEnd(*m);
    EXPECT_EQ(m->saveState.get(), State::Stopped);
    const auto got = entries(exporter.calls());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, times[0]);
    EXPECT_EQ(got[1].second, times[1]);
}

TEST_F(PlySaveManagerTest, ATraceTrackNamedTwiceIsExportedTwiceWithEachViewPosition) {
    annotations.tracks.add(makeTrack(0, view("a")));
    annotations.tracks.add(makeTrack(0, view("b")));
    FakeExporter exporter;
    RefT<PlySaveManager> m = start(twoTracks, exporter);
    runToEnd(*m);
    EXPECT_EQ(m->saveState.get(), State::Stopped);
    const auto got = entries(exporter.calls());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(std::string("a"), times[0]));
    EXPECT_EQ(got[1], std::make_pair(std::string("b"), times[0]));
}

TEST_F(PlySaveManagerTest, AnExporterOfOneTrackGetsTheFirstEntryOnly) {
    annotations.tracks.add(makeTrack(1));
    annotations.tracks.add(makeTrack(0));
    FakeExporter exporter(false);
    RefT<PlySaveManager> m = start(twoTracks, exporter);
    runToEnd(*m);
    EXPECT_EQ(m->saveState.get(), State::Stopped);
    const auto got = entries(exporter.calls());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, times[1]);
    EXPECT_TRUE(sink.reported.empty());
}

TEST_F(PlySaveManagerTest, WithoutTracksTheExportFailsAtOnceSilently) {
    annotations.tracks.add(RefT<TraceKest>()); // not a track: no entry
    FakeExporter exporter;
    RefT<PlySaveManager> m = start(twoTracks, exporter);
    EXPECT_EQ(m->getNumEntries(), 0u);
    EXPECT_EQ(m->state.load(), State::Failed);
    m->update();
    EXPECT_EQ(m->saveState.get(), State::Failed);
    EXPECT_EQ(exporter.numOpened, 1u);
    EXPECT_TRUE(exporter.calls().empty());
    EXPECT_TRUE(sink.reported.empty());
}

TEST_F(PlySaveManagerTest, TheWriterWakesTheOwnerAfterEachTrackItClosedAndAsItEnds) {
    // The owner's update moves on to the next track only once the writer
    // has closed the last one: the wake asks for it then, from the writer's
    // thread, instead of leaving it to the owner's next tick.
    struct Case {
        const char* name;
        std::vector<std::int32_t> tracks; //!< annotation tracks, by trace track
        unsigned wakes;
    };
    const Case cases[] = {
        {"two tracks", {1, 0}, 3},
        {"one track three times", {0, 0, 0}, 4},
        {"no track: no thread runs", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        annotations.tracks.clear();
        for (std::int32_t t : c.tracks) annotations.tracks.add(makeTrack(t));
        FakeExporter exporter;
        std::atomic<unsigned> wakes{0};
        std::atomic<bool> onOwnersThread{false};
        const std::thread::id owner = std::this_thread::get_id();
        {
            RefT<PlySaveManager> m(new PlySaveManager(twoTracks, annotations, dir / "out", exporter, sink.errors,
                                                      sink.progress, nullptr, nullptr, [&] {
                                                          if (std::this_thread::get_id() == owner)
                                                              onOwnersThread.store(true);
                                                          ++wakes;
                                                      }));
            runToEnd(*m);
            EXPECT_EQ(m->saveState.get(), c.tracks.empty() ? State::Failed : State::Stopped);
        }
        EXPECT_EQ(wakes.load(), c.wakes);
        EXPECT_FALSE(onOwnersThread.load());
        EXPECT_EQ(entries(exporter.calls()).size(), c.tracks.size());
    }
    EXPECT_TRUE(sink.reported.empty());
}

TEST_F(PlySaveManagerTest, AnOwnerThatUpdatesOnlyWhenWokenExportsEveryTrack) {
    // As the window does between two of its ticks: every wake, and only a
    // wake, brings an update. Each wake finds the track written and the
    // reader done with it, so the next track starts at once.
    for (std::int32_t t : {0, 1, 0, 1, 0}) annotations.tracks.add(makeTrack(t));
    FakeExporter exporter;
    std::mutex mutex;
    std::condition_variable woken;
    unsigned wakes = 0;
    RefT<PlySaveManager> m(new PlySaveManager(twoTracks, annotations, dir / "out", exporter, sink.errors, sink.progress,
                                              nullptr, nullptr, [&] {
                                                  {
                                                      std::lock_guard lock(mutex);
                                                      ++wakes;
                                                  }
                                                  woken.notify_all();
                                              }));
    unsigned seen = 0;
    while (m->saveState.get() < State::Stopped) {
        {
            std::unique_lock lock(mutex);
            // A bound for a failure, not a tick: without a wake the export
            // would stand here.
            ASSERT_TRUE(woken.wait_for(lock, std::chrono::seconds(60), [&] { return wakes != seen; }))
                << "no wake after " << seen;
            seen = wakes;
        }
        m->update();
    }
    EXPECT_EQ(m->saveState.get(), State::Stopped);
    EXPECT_EQ(seen, 6u);
    const auto got = entries(exporter.calls());
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].second, times[i % 2]) << "entry " << i;
    EXPECT_TRUE(sink.reported.empty());
}

TEST_F(PlySaveManagerTest, AWakeDroppedIsNotCalledAgain) {
    annotations.tracks.add(makeTrack(0));
    annotations.tracks.add(makeTrack(1));
    FakeExporter exporter;
    std::atomic<unsigned> wakes{0};
    RefT<PlySaveManager> m(new PlySaveManager(twoTracks, annotations, dir / "out", exporter, sink.errors, sink.progress,
                                              nullptr, nullptr, [&] { ++wakes; }));
    // While the writer may be calling it.
    m->dropWake();
    const unsigned atDrop = wakes.load();
    runToEnd(*m);
    m = RefT<PlySaveManager>();
    EXPECT_EQ(wakes.load(), atDrop);
}

TEST_F(PlySaveManagerTest, AMissingTraceThrowsAndLeavesNoThread) {
    annotations.tracks.add(makeTrack(0));
    FakeExporter exporter;
    EXPECT_ANY_THROW(start(dir / "missing.tesu.trace", exporter));
    EXPECT_EQ(exporter.numOpened, 0u);
}

TEST_F(PlySaveManagerTest, ErrorsOfTheReaderAndTheWriterAreReportedOnceEach) {
    struct Case {
        const char* name;
        std::int32_t index;       // of the annotation track
        std::string writeError;   // thrown by the first write
        std::string expectedPart; // in the reported text
    };
    const Case cases[] = {
        {"reader: a track beyond the trace", 5, "", "5"},
        {"writer: the first write throws", 0, "disk full", "disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KoTest::Sink errors;
        Trace::Kest::Project project;
        project.tracks.add(makeTrack(c.index));
        project.tracks.add(makeTrack(1));
        FakeExporter exporter;
        if (!c.writeError.empty()) exporter.failWrite(c.writeError);
        RefT<PlySaveManager> m(
            new PlySaveManager(twoTracks, project, dir / "out", exporter, errors.errors, errors.progress));
        runToEnd(*m);
        EXPECT_EQ(m->saveState.get(), State::Failed);
        // Ticks after the end report nothing again, and start no entry.
        for (int i = 0; i < 5; ++i) m->update();
        m = RefT<PlySaveManager>();
        ASSERT_EQ(errors.reported.size(), 1u);
        EXPECT_NE(errors.reported[0].text.find(c.expectedPart), std::string::npos) << errors.reported[0].text;
        EXPECT_EQ(entries(exporter.calls()).size(), 1u);
    }
}

TEST_F(PlySaveManagerTest, ACancelInTheMiddleOfATrackFails) {
    const std::string longTrace = PlyTest::recordTurning(dir, "long.tesu.trace", {2.0});
    annotations.tracks.add(makeTrack(0));
    FakeExporter exporter;
    exporter.hold();
    bool cancel = false;
    sink.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
        if (cancel) throw Ko::Abort();
    });
    RefT<PlySaveManager> m = start(longTrace, exporter);
    std::vector<State> shown;
    m->saveState.sigSet.connect([&](const Ko::PropT<State>::SigSetData&) { shown.push_back(m->saveState.get()); });
    // The writer holds its first batch: the track cannot end.
    ASSERT_TRUE(PlyTest::eventually([&] {
        m->update();
        return exporter.isWriteHeld();
    }));
    cancel = true;
    m->update();
    exporter.release();
    runToEnd(*m);
    EXPECT_EQ(m->saveState.get(), State::Failed);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), State::Failed);
    EXPECT_TRUE(sink.reported.empty());
    // What was written so far is closed.
    EXPECT_EQ(exporter.count("stop"), 1u);
}

TEST_F(PlySaveManagerTest, TheOwnerNeverWaitsForTheWritersLastStop) {
    // The writer's last stop closes the track and commits the files, which
    // a slow disk makes last: the owner's ticks and a cancel meanwhile come
    // back at once, and the end shows once the stop is done.
    const std::string longTrace = PlyTest::recordTurning(dir, "long.tesu.trace", {2.0});
    struct Case {
        const char* name;
        bool cancelInTrack; //!< the user cancels while the track is written
        unsigned lastStop;  //!< the writer's last call of stop
        State end;
    };
    const Case cases[] = {
        {"the end of a whole export", false, 2, State::Stopped},
        {"a cancel in the middle of a track", true, 1, State::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KoTest::Sink out;
        Trace::Kest::Project project;
        project.tracks.add(makeTrack(0));
        FakeExporter exporter;
        exporter.holdStop(c.lastStop);
        if (c.cancelInTrack) exporter.hold();
        RefT<PlySaveManager> m(new PlySaveManager(longTrace, project, dir / "out", exporter, out.errors, out.progress));
        if (c.cancelInTrack) {
            ASSERT_TRUE(PlyTest::eventually([&] {
                m->update();
                return exporter.isWriteHeld();
            }));
            m->cancel();
            exporter.release();
        }
        // The owner's ticks on a thread of their own, so that an owner that
        // waits for the writer fails the test instead of hanging it.
        std::mutex mutex;
        std::condition_variable cond;
        bool ticked = false;
        std::atomic<bool> stopReleased{false};
        std::vector<State> seen;
        std::thread owner([&] {
            while (!exporter.isStopHeld() && !stopReleased.load()) m->update();
            for (int i = 0; i < 3; ++i) {
                m->update();
                seen.push_back(m->saveState.get());
            }
            m->cancel();
            {
                std::lock_guard lock(mutex);
                ticked = true;
            }
            cond.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            // A bound for a failure, not a tick: the ticks take no time.
            EXPECT_TRUE(cond.wait_for(lock, std::chrono::seconds(60), [&] { return ticked; }))
                << "the owner waited for the writer's last stop";
        }
        stopReleased.store(true);
        exporter.releaseStop();
        owner.join();
        // The end did not show while the writer was still at it.
        for (const State s : seen) EXPECT_LT(s, State::Stopped);
        runToEnd(*m);
        EXPECT_EQ(m->saveState.get(), c.end);
        EXPECT_TRUE(out.reported.empty()) << ::testing::PrintToString(out.reported);
        EXPECT_EQ(exporter.count("stop"), 1u);
        // Nothing started after the last stop.
        EXPECT_EQ(exporter.count("start"), 2u);
    }
}

TEST_F(PlySaveManagerTest, AUsdExportCancelledInItsFirstTrackLeavesTheEarlierOneAsItWas) {
    // The cancelled track was not written whole: its layer would pass for
    // a whole one, and replace the earlier export's main layer and layers.
    const std::string longTrace = PlyTest::recordTurning(dir, "long.tesu.trace", {4.0});
    annotations.tracks.add(makeTrack(0));
    const std::string out = dir / "usd/cell.usda";
    std::filesystem::create_directory(dir / "usd");
    {
        Sim::Trace::USD::Exporter usd;
        RefT<PlySaveManager> m = start(longTrace, usd, out);
        runToEnd(*m);
        ASSERT_EQ(m->saveState.get(), State::Stopped);
    }
    const auto filesOf = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "usd"))
            if (entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), dir / "usd").string()] = KoTest::readFile(entry.path());
        return files;
    };
    const auto before = filesOf();
    ASSERT_EQ(before.count("cell.trace-1.usda"), 1u);

    HeldUsdExporter held;
    RefT<PlySaveManager> m = start(longTrace, held, out);
    ASSERT_TRUE(PlyTest::eventually([&] {
        m->update();
        return held.isWriteHeld();
    }));
    m->cancel();
    held.release();
    runToEnd(*m);
    EXPECT_EQ(m->saveState.get(), State::Failed);
    m = RefT<PlySaveManager>();
    EXPECT_TRUE(sink.reported.empty()) << ::testing::PrintToString(sink.reported);
    const auto after = filesOf();
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, text] : before) {
        const auto it = after.find(name);
        EXPECT_TRUE(it != after.end() && it->second == text) << name << " changed";
    }
}

TEST_F(PlySaveManagerTest, AWriterThatFallsBehindHoldsTheEncoderAtTheBacklogsBound) {
    /// Counts the encoder's waits and the frames recorded at the last one.
    class WaitProbe final : public PlySaveManager::ExportProbe {
    public:
        explicit WaitProbe(const FakeExporter& exporter) : exporter_(exporter) {}
        void encoderWaits() override {
            recordedAtWait.store(exporter_.count("record"));
            ++waits;
        }
        std::atomic<unsigned> waits{0};
        std::atomic<unsigned> recordedAtWait{0};

    private:
        const FakeExporter& exporter_;
    };
    const std::string longTrace = PlyTest::recordTurning(dir, "long.tesu.trace", {6.0});
    const std::vector<Ko::Time> longTimes = PlyTest::frameTimes(longTrace).at(0);
    // Room for the first batch, the bound behind it and more.
    ASSERT_GT(longTimes.size(), 3 * PlySaveManager::maxBacklog);
    struct Case {
        const char* name;
        bool cancel; //!< the user cancels while the encoder waits
        State end;
    };
    const Case cases[] = {
        {"the writer takes the frames", false, State::Stopped},
        {"cancelled while the encoder waits", true, State::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KoTest::Sink out;
        Trace::Kest::Project project;
        project.tracks.add(makeTrack(0));
        FakeExporter exporter;
        exporter.hold();
        WaitProbe probe(exporter);
        bool cancel = false;
        out.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
            if (cancel) throw Ko::Abort();
        });
        RefT<PlySaveManager> m(
            new PlySaveManager(longTrace, project, dir / "out", exporter, out.errors, out.progress, nullptr, &probe));
        // The writer holds a batch: the encoder records up to the bound and
        // waits there, or runs past it.
        ASSERT_TRUE(PlyTest::eventually([&] {
            m->update();
            const unsigned recorded = exporter.count("record");
            const Backlog b = backlogOf(exporter.calls());
            return b.most > PlySaveManager::maxBacklog ||
                   (exporter.isWriteHeld() && b.now == PlySaveManager::maxBacklog &&
                    probe.recordedAtWait.load() == recorded);
        }));
        EXPECT_EQ(backlogOf(exporter.calls()).most, PlySaveManager::maxBacklog);
        if (c.cancel) {
            cancel = true;
            m->update();
        }
        const unsigned recordedBeforeRelease = exporter.count("record");
        exporter.release();
        runToEnd(*m);
        EXPECT_EQ(m->saveState.get(), c.end);
        EXPECT_TRUE(out.reported.empty()) << ::testing::PrintToString(out.reported);
        const std::vector<Call> calls = exporter.calls();
        EXPECT_LE(backlogOf(calls).most, PlySaveManager::maxBacklog);
        EXPECT_GT(probe.waits.load(), 0u);
        // What was written is closed.
        EXPECT_EQ(exporter.count("stop"), 1u);
        const auto got = entries(calls);
        ASSERT_EQ(got.size(), 1u);
        if (c.cancel) {
            // Nothing was recorded after the cancel.
            EXPECT_EQ(exporter.count("record"), recordedBeforeRelease);
            ASSERT_LT(got[0].second.size(), longTimes.size());
            EXPECT_TRUE(std::equal(got[0].second.begin(), got[0].second.end(), longTimes.begin()));
        } else {
            EXPECT_EQ(got[0].second, longTimes);
            unsigned written = 0;
            for (const Call& call : calls)
                if (call.what == "write") written += unsigned(std::stoul(call.detail));
            EXPECT_EQ(written, longTimes.size());
        }
    }
}

TEST_F(PlySaveManagerTest, TheProgressOfEntryIOfNStaysWithinItsShare) {
    annotations.tracks.add(makeTrack(0));
    annotations.tracks.add(makeTrack(1));
    FakeExporter exporter;
    std::vector<std::pair<std::string, double>> seen;
    sink.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
        const auto& levels = sink.progress.get();
        seen.emplace_back(levels.size() > 1 ? levels.back().text : std::string(), levels.front().value);
    });
    RefT<PlySaveManager> m = start(twoTracks, exporter);
    runToEnd(*m);
    EXPECT_EQ(m->saveState.get(), State::Stopped);
    unsigned inTracks = 0;
    for (const auto& [text, value] : seen) {
        if (text.empty()) continue;
        ++inTracks;
        const double i = text == "Track 0" ? 0 : 1;
        EXPECT_TRUE(text == "Track 0" || text == "Track 1") << text;
        EXPECT_GE(value, i / 2) << text;
        EXPECT_LE(value, (i + 1) / 2) << text;
    }
    EXPECT_GT(inTracks, 0u);
}

TEST_F(PlySaveManagerTest, DestructionInEveryPhaseJoinsTheThreads) {
    annotations.tracks.add(makeTrack(0));
    annotations.tracks.add(makeTrack(1));
    const std::string longTrace = PlyTest::recordTurning(dir, "long.tesu.trace", {2.0, 1.0});
    for (int phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE(phase);
        FakeExporter exporter;
        RefT<PlySaveManager> m = start(longTrace, exporter);
        if (phase == 1) {
            EXPECT_TRUE(PlyTest::eventually([&] { return exporter.count("record") > 3; }));
        }
        if (phase == 2) {
            EXPECT_TRUE(PlyTest::eventually([&] {
                m->update();
                return exporter.count("stop") > 0;
            }));
        }
        if (phase == 3) runToEnd(*m);
        m = RefT<PlySaveManager>();
        // Joined, and the track in progress was closed.
        const auto got = entries(exporter.calls());
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(exporter.count("stop"), got.size());
    }
}

TEST_F(PlySaveManagerTest, TheBuiltInExporterWritesEveryFrameOfEveryTrack) {
    Sim::Trace::Exporter::initPlugIns(dir.path());
    ASSERT_FALSE(Sim::Trace::Exporter::getPlugIns().empty());
    Sim::Trace::Exporter& builtIn = *Sim::Trace::Exporter::getPlugIns().front();
    annotations.tracks.add(makeTrack(1));
    annotations.tracks.add(makeTrack(0, view("v")));
    const std::string out = dir / "copy.tesu.trace";
    {
        RefT<PlySaveManager> m = start(twoTracks, builtIn, out);
        runToEnd(*m);
        EXPECT_EQ(m->saveState.get(), State::Stopped);
    }
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_EQ(PlyTest::frameTimes(out), (std::vector<std::vector<Ko::Time>>{times[1], times[0]}));
}

/// The annotation file at `path` as the player reads it.
RefT<Trace::Kest::Project> loadAnnotations(const std::string& path) {
    Ko::Kest::NameNewObjMap classes;
    Ko::Kest::Xml::Importer importer(Trace::Kest::xmlImporterName, "annotations", Trace::Kest::xmlImporterFileExts,
                                     classes);
    Trace::Kest::init(importer);
    KoTest::Sink sink;
    RefT<Trace::Kest::Project> project = Trace::Kest::load(importer, path, sink.errors, sink.progress);
    EXPECT_TRUE(sink.reported.empty()) << ::testing::PrintToString(sink.reported);
    return project;
}

/// The names in `dir`, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Sim::Trace::Exporter& builtInExporter(const ScratchDir& dir) {
    Sim::Trace::Exporter::initPlugIns(dir.path());
    EXPECT_FALSE(Sim::Trace::Exporter::getPlugIns().empty());
    return *Sim::Trace::Exporter::getPlugIns().front();
}

/// The body of the first frame of each track of a written trace (its
/// bytes): the frame that describes every node of the recorded lists anew,
/// with all of their transmitted states.
std::vector<std::string> firstFrames(const std::string& bytes) {
    std::vector<std::string> frames;
    for (const std::vector<PlyTest::TraceFrame>& track : PlyTest::framesOf(bytes)) {
        if (track.empty()) {
            frames.emplace_back();
            continue;
        }
        std::uint64_t length = 0;
        std::memcpy(&length, bytes.data() + track[0].head + 1, sizeof length);
        frames.push_back(bytes.substr(track[0].head + 9, length));
    }
    return frames;
}

TEST_F(PlySaveManagerTest, TheBuiltInExporterKeepsEveryListOfARecording) {
    // A recording carries its joints and controllers beside the bodies; a
    // copy of its tracks describes them as the recording does. (Later frames
    // may leave out a value sent again unchanged.)
    struct Case {
        const char* name;
        std::string trace;
    };
    const Case cases[] = {
        {"two tracks of a turning cell", twoTracks},
        {"one track of many bodies", PlyTest::recordTurning(dir, "many.tesu.trace", {0.2}, Ko::Time(0.02), 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace::Kest::Project project;
        const std::vector<std::vector<Ko::Time>> recorded = PlyTest::frameTimes(c.trace);
        for (std::size_t i = 0; i < recorded.size(); ++i) project.tracks.add(makeTrack(std::int32_t(i)));
        const std::string out = dir / "copy.tesu.trace";
        KoTest::Sink sunk;
        {
            RefT<PlySaveManager> m(
                new PlySaveManager(c.trace, project, out, builtInExporter(dir), sunk.errors, sunk.progress));
            runToEnd(*m);
            EXPECT_EQ(m->saveState.get(), State::Stopped);
        }
        EXPECT_TRUE(sunk.reported.empty()) << ::testing::PrintToString(sunk.reported);
        EXPECT_EQ(PlyTest::frameTimes(out), recorded);
        const std::vector<std::string> original = firstFrames(KoTest::readFile(c.trace));
        ASSERT_EQ(original.size(), recorded.size());
        const std::vector<std::string> copy = firstFrames(KoTest::readFile(out));
        ASSERT_EQ(copy.size(), original.size());
        for (std::size_t i = 0; i < copy.size(); ++i) {
            EXPECT_EQ(copy[i].size(), original[i].size()) << "track " << i;
            EXPECT_TRUE(copy[i] == original[i]) << "track " << i;
        }
    }
}

TEST_F(PlySaveManagerTest, ACopyOfATraceOfManyMegabytesDecodesAsTheOriginalAtEveryFrame) {
    // Frames small and large, batches of many frames and tracks long and
    // short: the copy's frame blocks and batches cross 1 MiB boundaries of
    // its file at other places than the original's.
    const std::string original = PlyTest::recordSizes(dir, "sizes.tesu.trace", {60, 1, 7, 40});
    ASSERT_GT(std::filesystem::file_size(original), 8u << 20);
    Trace::Kest::Project project;
    for (std::int32_t i = 0; i < 4; ++i) project.tracks.add(makeTrack(i));
    const std::string out = dir / "copy.tesu.trace";
    {
        RefT<PlySaveManager> m(
            new PlySaveManager(original, project, out, builtInExporter(dir), sink.errors, sink.progress));
        runToEnd(*m);
        EXPECT_EQ(m->saveState.get(), State::Stopped);
    }
    EXPECT_TRUE(sink.reported.empty()) << ::testing::PrintToString(sink.reported);
    EXPECT_EQ(PlyTest::firstDecodedDifference(original, out), "");
}

TEST_F(PlySaveManagerTest, TheBuiltInExporterWritesTheAnnotationsOfTheTracksItWrites) {
    const std::string three = PlyTest::recordTurning(dir, "three.tesu.trace", {0.1, 0.06, 0.08});
    const auto threeTimes = PlyTest::frameTimes(three);
    ASSERT_EQ(threeTimes.size(), 3u);
    // As the player leaves them when track 1 was deleted and track 2 moved
    // before track 0: the tracks keep their view times.
    Ko::Matrix4x4T<double> mat;
    mat[3] = 1.5;
    mat[7] = -0.25;
    mat[11] = 1.0 / 3.0;
    RefT<ViewPos> side(new ViewPos("side", mat, Ko::Vector3T<double>(0.5, -1, 2), 0.125));
    RefT<ViewPos> top(new ViewPos("top"));
    RefT<ViewPos> spare(new ViewPos("spare", Ko::Matrix4x4T<double>(), Ko::Vector3T<double>(1, 1, 1), 3));
    for (const RefT<ViewPos>& v : {side, top, spare}) annotations.viewPoses.add(v);
    const double inTrack2 = threeTimes[2][1].get(), inTrack0 = threeTimes[0][2].get();
    RefT<ViewTime> look(new ViewTime("look", inTrack2, "here & <there>", top));
    RefT<ViewTime> plain(new ViewTime(threeTimes[2].back().get()));
    RefT<ViewTime> early(new ViewTime("early", inTrack0, "", side));
    annotations.tracks.add(RefT<TraceKest>(new TraceKest("Third", "moved up\nsecond line", 2, side, {look, plain})));
    annotations.tracks.add(RefT<TraceKest>(new TraceKest("First", "", 0, RefT<ViewPos>(), {early})));
    PlyTest::Notes expected = PlyTest::notesOf(annotations);
    // The new trace numbers the tracks as it writes them.
    expected.tracks[0].index = 0;
    expected.tracks[1].index = 1;

    const std::string out = dir / "copy.tesu.trace";
    {
        RefT<PlySaveManager> m = start(three, builtInExporter(dir), out);
        runToEnd(*m);
        EXPECT_EQ(m->saveState.get(), State::Stopped);
    }
    EXPECT_TRUE(sink.reported.empty()) << ::testing::PrintToString(sink.reported);
    EXPECT_EQ(PlyTest::frameTimes(out), (std::vector<std::vector<Ko::Time>>{threeTimes[2], threeTimes[0]}));
    const RefT<Trace::Kest::Project> saved = loadAnnotations(out + ".a");
    ASSERT_TRUE(saved);
    EXPECT_EQ(PlyTest::notesOf(*saved), expected);
    // The annotations exported are the new file's own.
    EXPECT_NE(saved->viewPoses.get(0).get(), side.get());
}

TEST_F(PlySaveManagerTest, AnExportThatDoesNotEndWellLeavesTheOldFilesAndNoTemporary) {
    const std::string out = dir / "old.tesu.trace";
    const auto writeOldFiles = [&] {
        KoTest::writeFile(out, "the old trace");
        KoTest::writeFile(out + ".a", "its annotations");
    };
    writeOldFiles();
    // What the export writes when nothing stops it.
    const std::string whole = dir / "whole.tesu.trace";
    {
        annotations.tracks.add(makeTrack(0));
        annotations.tracks.add(makeTrack(1));
        RefT<PlySaveManager> m = start(twoTracks, builtInExporter(dir), whole);
        runToEnd(*m);
        ASSERT_EQ(m->saveState.get(), State::Stopped);
    }
    const std::uintmax_t size = std::filesystem::file_size(whole);
    const std::vector<std::string> before = namesIn(dir.path());
    struct Case {
        const char* name;
        std::uintmax_t fileSizeLimit; //!< 0: none; else it stops the writes as a full disk does
        std::string error;            //!< reported, empty for none
    };
    const Case cases[] = {
        {"cancelled in the second track", 0, ""},
        {"a full disk near the end", size - 64, "Cannot save file '" + out + "'!\nFile too large"},
        {"a full disk half way", size / 2, "Cannot save file '" + out + "'!\nFile too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeOldFiles();
        KoTest::Sink errors;
        Trace::Kest::Project project;
        project.tracks.add(makeTrack(0));
        project.tracks.add(makeTrack(1));
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.fileSizeLimit != 0) {
            struct rlimit small = old;
            small.rlim_cur = c.fileSizeLimit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        {
            RefT<PlySaveManager> m(
                new PlySaveManager(twoTracks, project, out, builtInExporter(dir), errors.errors, errors.progress));
            if (c.fileSizeLimit == 0) {
                // Once the second entry has started, the first was written
                // and closed.
                ASSERT_TRUE(PlyTest::eventually([&] {
                    m->update();
                    const auto& levels = errors.progress.get();
                    return levels.size() > 1 && levels.back().text == "Track 1";
                }));
                m->cancel();
            }
            runToEnd(*m);
            EXPECT_EQ(m->saveState.get(), State::Failed);
            // Also while the player holds the manager to show its errors.
            EXPECT_EQ(namesIn(dir.path()), before);
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        if (c.error.empty()) {
            EXPECT_TRUE(errors.reported.empty()) << ::testing::PrintToString(errors.reported);
        } else {
            ASSERT_EQ(errors.reported.size(), 1u) << ::testing::PrintToString(errors.reported);
            EXPECT_EQ(errors.reported[0].text, c.error);
        }
        const std::string left = KoTest::readFile(out);
        EXPECT_TRUE(left == "the old trace") << "now " << left.size() << " bytes";
        EXPECT_EQ(KoTest::readFile(out + ".a"), "its annotations");
        EXPECT_EQ(namesIn(dir.path()), before);
    }
}

TEST_F(PlySaveManagerTest, AnAnnotationFileThatCannotTakeItsPlaceFailsTheExport) {
    const std::string out = dir / "copy.tesu.trace";
    // A folder where the annotation file goes.
    std::filesystem::create_directory(out + ".a");
    annotations.tracks.add(makeTrack(0));
    {
        RefT<PlySaveManager> m = start(twoTracks, builtInExporter(dir), out);
        std::vector<State> shown;
        m->saveState.sigSet.connect([&](const Ko::PropT<State>::SigSetData&) { shown.push_back(m->saveState.get()); });
        runToEnd(*m);
        EXPECT_EQ(m->saveState.get(), State::Failed);
        // Never shown as having ended well.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), State::Stopped), 0);
        for (int i = 0; i < 5; ++i) m->update();
    }
    ASSERT_EQ(sink.reported.size(), 1u) << ::testing::PrintToString(sink.reported);
    EXPECT_EQ(sink.reported[0].text, "Cannot save file '" + out + ".a'!\nIs a directory");
    EXPECT_TRUE(std::filesystem::is_directory(out + ".a"));
}

TEST_F(PlySaveManagerTest, AnOutputNameThatHoldsNoFileFailsTheExportBeforeAnythingIsWritten) {
    annotations.tracks.add(makeTrack(0));
    const std::string out = dir / "copy.tesu.trace";
    const struct {
        std::string path;
        const char* cannot; //!< in the words of the step that would write it
    } outputs[] = {{out, "Cannot open file"}, {out + ".a", "Cannot save file"}};
    Sim::Trace::Exporter& exporter = builtInExporter(dir);
    KoTest::SaveTargets targets(dir);
    for (const auto& o : outputs) {
        for (KoTest::SaveTargets::Target& target : targets.kinds) {
            SCOPED_TRACE(o.path + ": " + target.what);
            const std::string made = target.path;
            target.moveTo(o.path);
            const std::vector<std::string> before = namesIn(dir.path());
            KoTest::Sink errors;
            {
                RefT<PlySaveManager> m(
                    new PlySaveManager(twoTracks, annotations, out, exporter, errors.errors, errors.progress));
                runToEnd(*m);
                EXPECT_EQ(m->saveState.get(), State::Failed);
                m->update();
            }
            ASSERT_EQ(errors.reported.size(), 1u) << ::testing::PrintToString(errors.reported);
            EXPECT_EQ(errors.reported[0].text, target.refusal(o.cannot));
            EXPECT_TRUE(target.unchanged());
            EXPECT_EQ(namesIn(dir.path()), before);
            target.moveTo(made);
        }
    }
}

TEST_F(PlySaveManagerTest, AnExportToAFileThatAnotherProgramWritesFailsAndLeavesItsFiles) {
    // Each would report success over a trace of one beside the annotations
    // of the other.
    const std::string out = dir / "copy.tesu.trace";
    ASSERT_TRUE(KoTest::writeFile(out, "the other program's trace"));
    ASSERT_TRUE(KoTest::writeFile(out + ".a", "its annotations"));
    annotations.tracks.add(makeTrack(0));
    Sim::Trace::Exporter& exporter = builtInExporter(dir);
    const std::vector<std::string> before = namesIn(dir.path());
    {
        Ko::SaveLock other;
        ASSERT_TRUE(other.lock(out));
        ASSERT_TRUE(other.isLocked());
        RefT<PlySaveManager> m = start(twoTracks, exporter, out);
        runToEnd(*m);
        EXPECT_EQ(m->saveState.get(), State::Failed);
        m->update();
    }
    ASSERT_EQ(sink.reported.size(), 1u) << ::testing::PrintToString(sink.reported);
    EXPECT_EQ(sink.reported[0].text, "Cannot save file '" + out + "'!\n" + std::strerror(EBUSY));
    EXPECT_EQ(KoTest::readFile(out), "the other program's trace");
    EXPECT_EQ(KoTest::readFile(out + ".a"), "its annotations");
    EXPECT_EQ(namesIn(dir.path()), before);

    // Once the other has ended, the export goes through.
    RefT<PlySaveManager> m = start(twoTracks, exporter, out);
    runToEnd(*m);
    EXPECT_EQ(m->saveState.get(), State::Stopped);
    EXPECT_EQ(PlyTest::frameTimes(out).size(), 1u);
}

} // namespace
} // namespace Ko::Tesu
