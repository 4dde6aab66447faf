// The read manager over recorded traces: its commands and states, the
// hand-over in both modes, seeking, errors, and the pacing of Play against a
// clock of the test's own.
#include <koTesuPly/PlyReadManager.h>

#include <koTest/ScratchFile.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/Error.h>

#include "support/HoldingProbe.h"
#include "support/PlyTraces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu {
namespace {

using Command = PlyReadManager::Command;
using State = PlyReadManager::State;
using Buffer = PlyReadManager::Buffer;

/// A clock that stands still but for the pacing sleeps, which it records
/// and then jumps to their deadline at once; `late` moves it on by an hour
/// at every reading instead, so that every frame is overdue.
class TestClock final : public PlyReadManager::Clock {
public:
    explicit TestClock(bool aLate = false) : late(aLate) {}

    Ko::Time now() const override {
        std::lock_guard lock(mutex_);
        if (late) now_ += Ko::Time(3600, 0);
        return now_;
    }
    void sleepUntil(std::unique_lock<std::mutex>&, std::condition_variable&, const Ko::Time& deadline,
                    const std::function<bool()>& wake) const override {
        if (wake()) return;
        std::lock_guard lock(mutex_);
        deadlines_.push_back(deadline);
        if (now_ < deadline) now_ = deadline;
    }
    std::vector<Ko::Time> deadlines() const {
        std::lock_guard lock(mutex_);
        return deadlines_;
    }

    const Ko::Time start{1000, 0};
    const bool late;

private:
    mutable std::mutex mutex_;
    mutable Ko::Time now_ = start;
    mutable std::vector<Ko::Time> deadlines_;
};

/// A manager over a trace, the trace's frame times, and the consumer's
/// side: each taken buffer's time and end mark, then given back.
struct Reading {
    explicit Reading(const std::string& path, bool skipFrames = false,
                     const PlyReadManager::Clock& clock = PlyReadManager::getSteadyClock(),
                     PlyTest::HoldingProbe* probe = nullptr)
        : times(PlyTest::frameTimes(path)), trace(path), manager(trace.reader, skipFrames, clock, probe) {
        if (probe) probe->manager = &manager;
    }

    /// Takes the next buffer (waiting for it unless skipping frames). A
    /// buffer that cannot be given back at once, because the free mailbox
    /// is occupied, is held and given back before the next take.
    bool next(Ko::Time& time, bool& isEnd) {
        std::erase_if(held, [&](Buffer* b) { return manager.give(b); });
        Buffer* b = manager.take();
        if (!b) return false;
        {
            std::lock_guard lock(b->mutex);
            time = b->img.getTSim();
            isEnd = b->isEnd;
            bodies = std::as_const(b->img.getProject()).getBodies().getNum();
        }
        if (!manager.give(b)) held.push_back(b);
        return true;
    }
    Ko::Time next() {
        Ko::Time time;
        bool isEnd = false;
        EXPECT_TRUE(next(time, isEnd));
        return time;
    }
    /// One Step, its frame taken, and back to idle.
    Ko::Time step() {
        manager.command.store(Command::Step);
        const Ko::Time time = next();
        EXPECT_TRUE(PlyTest::eventually(
            [&] { return manager.command.load() == Command::None && manager.state.load() == State::Idle; }));
        return time;
    }
    void seek(double target) { manager.requestSeek(Ko::Time(target)); }
    /// Leaves frame `i` of track 0 waiting in the ready mailbox, the
    /// consumer having taken every frame before it, and the thread idle:
    /// the next frame the thread publishes waits for a take, which holds a
    /// seek in its hand-over for as long as the test needs.
    void fillReadySlotWithFrame(std::size_t i) {
        for (std::size_t k = 0; k < i; ++k) step();
        manager.command.store(Command::Step);
        EXPECT_TRUE(PlyTest::eventually([&] { return manager.command.load() == Command::None; }));
        EXPECT_EQ(manager.time.load(), times[0][i]);
    }
    /// Every buffer until the one that ends the track.
    std::vector<Ko::Time> untilEnd() {
        std::vector<Ko::Time> seen;
        Ko::Time time;
        for (bool isEnd = false; !isEnd && next(time, isEnd);) seen.push_back(time);
        return seen;
    }

    std::vector<std::vector<Ko::Time>> times;
    PlyTest::OpenTrace trace;
    PlyReadManager manager;
    std::uint64_t bodies = 0;
    std::vector<Buffer*> held;
};

class PlyReadManagerTest : public ::testing::Test {
protected:
    ScratchDir dir;
    /// Two tracks of 10 and 5 frames, 20 ms apart.
    const std::string twoTracks = PlyTest::recordTurning(dir, "two.tesu.trace", {0.2, 0.1});
};

TEST_F(PlyReadManagerTest, IdlesUntilACommandAndReadsTheTrackRanges) {
    Reading r(twoTracks);
    ASSERT_EQ(r.manager.numTracks, 2u);
    ASSERT_EQ(r.manager.trackRanges.size(), 2u);
    EXPECT_EQ(Ko::Time(r.manager.trackRanges[0].first), r.times[0].front());
    EXPECT_NEAR(r.manager.trackRanges[1].second, r.times[1].back().get(), 1e-9);
    EXPECT_TRUE(PlyTest::eventually([&] { return r.manager.state.load() == State::Idle; }));
    // Not a command: ignored, the thread stays idle and alive.
    r.manager.command.store(Command(7));
    r.manager.command.store(Command::None);
    EXPECT_EQ(r.manager.state.load(), State::Idle);
}

TEST_F(PlyReadManagerTest, ATracksRangeIsReadWhenFirstAskedFor) {
    // Opening reads no track's range: a track whose start block is broken
    // does not fail the open, and reads as (0, 0) when first asked for; the
    // others read as recorded.
    double start = 0, end = 0;
    {
        PlyTest::OpenTrace trace(twoTracks);
        trace.reader.readTrackStart(0, start, end);
    }
    PlyTest::breakTrackStart(twoTracks, 1);
    PlyTest::OpenTrace trace(twoTracks);
    PlyReadManager manager(trace.reader, false, PlyReadManager::getSteadyClock());
    EXPECT_EQ(manager.trackRanges[0], std::make_pair(start, end));
    EXPECT_EQ(manager.trackRanges[1], std::make_pair(0.0, 0.0));
}

TEST_F(PlyReadManagerTest, ReadingARangeLeavesTheReaderWhereItStood) {
    // The owner reads a range between two commands; the thread goes on from
    // the frame it stood at, in every kind of command.
    struct Case {
        const char* what;
        std::size_t stepsBefore;
        std::function<Ko::Time(Reading&)> next; // the command after the read and its frame
        std::size_t expected;                   // frame of track 0
    };
    const Case cases[] = {
        {"a step before any frame", 0, [](Reading& r) { return r.step(); }, 0},
        {"a step in the track", 3, [](Reading& r) { return r.step(); }, 3},
        {"a step after the last frame starts over", 10, [](Reading& r) { return r.step(); }, 0},
        {"a seek forward", 3,
         [](Reading& r) {
             r.seek(r.times[0][6].get());
             return r.next();
         },
         6},
        {"a run", 8,
         [](Reading& r) {
             r.manager.command.store(Command::Run);
             const std::vector<Ko::Time> seen = r.untilEnd();
             return seen.empty() ? Ko::Time() : seen.front();
         },
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reading r(twoTracks);
        for (std::size_t k = 0; k < c.stepsBefore; ++k) r.step();
        EXPECT_NE(r.manager.trackRanges[1].first, 0);
        EXPECT_NE(r.manager.trackRanges[0].first, 0);
        EXPECT_EQ(c.next(r), r.times[0][c.expected]);
    }
}

TEST_F(PlyReadManagerTest, StepShowsEachFrameAndRestartsTheTrackAfterItsLast) {
    Reading r(twoTracks);
    const std::vector<Ko::Time>& track0 = r.times[0];
    for (std::size_t k = 0; k < track0.size(); ++k) {
        EXPECT_EQ(r.step(), track0[k]) << k;
        EXPECT_EQ(r.manager.time.load(), track0[k]);
        EXPECT_EQ(r.manager.state.load(), State::Idle);
    }
    EXPECT_EQ(r.bodies, 4u);
    EXPECT_EQ(r.step(), track0[0]);
}

TEST_F(PlyReadManagerTest, TrackChangedWhileIdleStepsToTheStartOfTheNewTrack) {
    Reading r(twoTracks);
    r.step();
    r.step();
    r.manager.track.store(1);
    EXPECT_EQ(r.step(), r.times[1][0]);
    EXPECT_EQ(r.step(), r.times[1][1]);
}

TEST_F(PlyReadManagerTest, WhatTheOwnerWritesWhileAStepEndsIsCarriedOut) {
    // The thread is held after it published the frame of a step, before the
    // step ends; the owner writes then. The end of the step must not undo
    // the write.
    constexpr std::size_t Last = ~std::size_t(0);
    struct Case {
        const char* what;
        std::function<void(PlyReadManager&, const std::vector<std::vector<Ko::Time>>&)> write;
        std::uint32_t track;
        std::size_t frame; // shown in the end; Last: the track's last
    };
    const Case cases[] = {
        {"Start plays the track to its end", [](PlyReadManager& m, auto&) { m.requestCommand(Command::Play); }, 0,
         Last},
        {"a second Step shows the next frame", [](PlyReadManager& m, auto&) { m.requestCommand(Command::Step); }, 0, 1},
        {"a seek lands on its target and idles", [](PlyReadManager& m, auto& times) { m.requestSeek(times[0][6]); }, 0,
         6},
        {"a track switch shows the new track's first frame",
         [](PlyReadManager& m, auto&) {
             m.command.store(Command::None);
             m.track.store(1);
             m.command.store(Command::Step);
         },
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestClock clock; // Play runs through without waiting
        PlyTest::HoldingProbe probe;
        Reading r(twoTracks, true, clock, &probe);
        probe.arm(PlyTest::HoldingProbe::At::StepPublished);
        r.manager.command.store(Command::Step);
        ASSERT_TRUE(probe.waitHeld());
        c.write(r.manager, r.times);
        probe.release();
        ASSERT_TRUE(PlyTest::eventually(
            [&] { return r.manager.command.load() == Command::None && r.manager.state.load() == State::Idle; }));
        const std::vector<Ko::Time>& t = r.times[c.track];
        EXPECT_EQ(r.manager.time.load(), c.frame == Last ? t.back() : t[c.frame]);
    }
}

TEST_F(PlyReadManagerTest, RunHandsOverEveryFrameInWaitingModeThenIdles) {
    Reading r(twoTracks);
    r.manager.track.store(1);
    r.manager.command.store(Command::Run);
    EXPECT_EQ(r.untilEnd(), r.times[1]);
    EXPECT_TRUE(PlyTest::eventually([&] { return r.manager.state.load() == State::Idle; }));
    EXPECT_EQ(r.manager.command.load(), Command::None);
}

TEST_F(PlyReadManagerTest, SkippingFramesTheConsumerSeesTheNewest) {
    Reading r(twoTracks, true);
    EXPECT_EQ(r.manager.take(), nullptr); // nothing yet, and no waiting
    r.manager.command.store(Command::Run);
    // Done once the last frame was decoded and the command went back.
    ASSERT_TRUE(PlyTest::eventually(
        [&] { return r.manager.time.load() == r.times[0].back() && r.manager.command.load() == Command::None; }));
    EXPECT_TRUE(PlyTest::eventually([&] { return r.manager.state.load() == State::Idle; }));
    Ko::Time time;
    bool isEnd = false;
    ASSERT_TRUE(r.next(time, isEnd));
    EXPECT_EQ(time, r.times[0].back());
    EXPECT_TRUE(isEnd);
    EXPECT_EQ(r.manager.take(), nullptr);
}

TEST_F(PlyReadManagerTest, SkippingFramesTheLastStepReachesAConsumerThatHeldABuffer) {
    Reading r(twoTracks, true);
    // The consumer keeps the buffer it took, as the player does until its
    // next tick when the free mailbox was occupied; three steps come
    // meanwhile.
    r.manager.command.store(Command::Step);
    r.manager.waitUntilCommandDone();
    Buffer* const kept = r.manager.take();
    ASSERT_NE(kept, nullptr);
    for (int k = 0; k < 3; ++k) {
        r.manager.command.store(Command::Step);
        r.manager.waitUntilCommandDone();
    }
    ASSERT_EQ(r.manager.time.load(), r.times[0][3]);
    ASSERT_TRUE(r.manager.give(kept));
    EXPECT_EQ(r.next(), r.times[0][3]);
    EXPECT_EQ(r.manager.take(), nullptr);
}

TEST_F(PlyReadManagerTest, SeekLandsOnTheFrameAtOrAfterTheTarget) {
    const std::vector<Ko::Time> t = PlyTest::frameTimes(twoTracks)[0];
    struct Case {
        const char* what;
        int stepsBefore;
        double target;
        Ko::Time expected;
        bool isEnd;
    };
    const Case cases[] = {
        {"forward from the start", 0, t[4].get(), t[4], false},
        {"between two frames", 1, t[4].get() - 0.005, t[4], false},
        {"back rewinds", 8, t[2].get(), t[2], false},
        {"back to the track's start", 5, t[0].get(), t[0], false},
        {"before the track's start", 5, 0.0, t[0], false},
        {"past the end stops at the last frame", 2, 99.0, t.back(), true},
        {"past the end from the last frame", 10, 99.0, t.back(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reading r(twoTracks);
        for (int i = 0; i < c.stepsBefore; ++i) r.step();
        r.seek(c.target);
        Ko::Time time;
        bool isEnd = false;
        ASSERT_TRUE(r.next(time, isEnd));
        EXPECT_EQ(time, c.expected);
        EXPECT_EQ(isEnd, c.isEnd);
        EXPECT_EQ(r.bodies, 4u); // never an empty scene
        EXPECT_TRUE(PlyTest::eventually([&] { return r.manager.command.load() == Command::None; }));
        EXPECT_EQ(r.manager.time.load(), c.expected);
        // A seek leaves the state alone: the thread's next idle pass sets it.
        EXPECT_TRUE(PlyTest::eventually([&] { return r.manager.state.load() == State::Idle; }));
    }
}

TEST_F(PlyReadManagerTest, SeekWhilePlayingPlaysOnFromTheTarget) {
    TestClock clock;
    Reading r(twoTracks, false, clock);
    const std::vector<Ko::Time>& t = r.times[0];
    r.manager.command.store(Command::Play);
    EXPECT_EQ(r.next(), t[0]);
    EXPECT_TRUE(PlyTest::eventually([&] { return r.manager.state.load() == State::Running; }));
    r.seek(t[6].get()); // plays on afterwards: the command before it
    // The frames decoded before the seek come first, then the target and
    // every frame after it.
    std::vector<Ko::Time> seen = r.untilEnd();
    ASSERT_GE(seen.size(), 4u);
    const std::vector<Ko::Time> tail(t.begin() + 6, t.end());
    EXPECT_EQ(std::vector<Ko::Time>(seen.end() - std::ptrdiff_t(tail.size()), seen.end()), tail);
    EXPECT_TRUE(PlyTest::eventually([&] { return r.manager.state.load() == State::Idle; }));
    EXPECT_EQ(r.manager.command.load(), Command::None);
}

TEST_F(PlyReadManagerTest, ACommandGivenDuringASeekFollowsTheSeek) {
    // The command comes before the thread took the seek up, or when the
    // seek has decoded its target and waits to hand it over: it neither
    // cancels the seek nor is replaced by the command from before it.
    struct Case {
        const char* what;
        Command before, during;
        bool pending;            // given before the thread took the seek up
        std::size_t framesAfter; // frames of track 0 after the target that reach the consumer
    };
    const Case cases[] = {
        {"Pause given while a seek from Play waits", Command::Play, Command::None, true, 0},
        {"Pause given while a seek from Play runs", Command::Play, Command::None, false, 0},
        {"Start given while a seek from idle runs", Command::None, Command::Play, false, 3},
        {"Step given while a seek from idle runs", Command::None, Command::Step, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestClock clock;
        Reading r(twoTracks, false, clock);
        const std::vector<Ko::Time>& t = r.times[0];
        if (c.before == Command::Play) {
            // Playing, the thread waits with frame 1 for the take of frame 0.
            r.manager.command.store(Command::Play);
            ASSERT_TRUE(PlyTest::eventually([&] { return r.manager.time.load() == t[1]; }));
            r.seek(t[6].get());
            if (c.pending) r.manager.requestCommand(c.during);
            EXPECT_EQ(r.next(), t[0]); // frame 1 waits now, and the seek behind it
        } else {
            r.fillReadySlotWithFrame(1);
            r.seek(t[6].get());
        }
        std::vector<Ko::Time> expected = {t[1]};
        ASSERT_TRUE(PlyTest::eventually([&] { return r.manager.time.load() == t[6]; }));
        if (!c.pending) r.manager.requestCommand(c.during);
        expected.push_back(t[6]);
        for (std::size_t k = 1; k <= c.framesAfter; ++k) expected.push_back(t[6 + k]);
        std::vector<Ko::Time> seen;
        for (std::size_t k = 0; k < expected.size(); ++k) seen.push_back(r.next());
        EXPECT_EQ(seen, expected);
        // Bounded, so that a thread that plays on fails here rather than
        // waiting forever in the hand-over.
        ASSERT_TRUE(PlyTest::eventually(
            [&] { return r.manager.command.load() == Command::None && r.manager.state.load() == State::Idle; }));
        EXPECT_EQ(r.manager.time.load(), expected.back());
    }
}

TEST_F(PlyReadManagerTest, ASeekAskedForDuringAnotherIsServedAfterIt) {
    Reading r(twoTracks);
    const std::vector<Ko::Time>& t = r.times[0];
    r.fillReadySlotWithFrame(1);
    r.seek(t[6].get());
    ASSERT_TRUE(PlyTest::eventually([&] { return r.manager.time.load() == t[6]; }));
    r.seek(t[3].get());
    EXPECT_EQ(r.next(), t[1]);
    EXPECT_EQ(r.next(), t[6]);
    ASSERT_TRUE(PlyTest::eventually([&] { return r.manager.time.load() == t[3]; }));
    EXPECT_EQ(r.next(), t[3]);
    ASSERT_TRUE(PlyTest::eventually(
        [&] { return r.manager.command.load() == Command::None && r.manager.state.load() == State::Idle; }));
}

TEST_F(PlyReadManagerTest, ANewerTargetEndsARunningSeekWhereItStands) {
    // Held at the first frame of a seek far ahead, the owner asks for a
    // nearer target: the thread goes on from there to it, neither to the
    // first target nor back to the track's start.
    PlyTest::HoldingProbe probe;
    Reading r(twoTracks, true, PlyReadManager::getSteadyClock(), &probe);
    const std::vector<Ko::Time>& t = r.times[0];
    r.manager.command.store(Command::Step);
    r.manager.waitUntilCommandDone();
    probe.arm(PlyTest::HoldingProbe::At::Decoded);
    r.seek(t[8].get());
    ASSERT_TRUE(probe.waitHeld());
    r.seek(t[3].get());
    probe.release();
    ASSERT_TRUE(PlyTest::eventually(
        [&] { return r.manager.command.load() == Command::None && r.manager.state.load() == State::Idle; }));
    EXPECT_EQ(probe.decodedAfterHold(), (std::vector<Ko::Time>{t[2], t[3]}));
    EXPECT_EQ(r.manager.time.load(), t[3]);
}

TEST_F(PlyReadManagerTest, PlayPublishesEachFrameThenSleepsUntilItIsDue) {
    TestClock clock;
    Reading r(twoTracks, false, clock);
    const std::vector<Ko::Time>& t = r.times[0];
    r.manager.command.store(Command::Play);
    EXPECT_EQ(r.untilEnd(), t);
    EXPECT_TRUE(PlyTest::eventually([&] { return r.manager.state.load() == State::Idle; }));
    // Measured from the first frame, as the track's start rounds it; none
    // after the last frame.
    const Ko::Time traceStart(r.manager.trackRanges[0].first);
    std::vector<Ko::Time> expected;
    for (std::size_t k = 1; k + 1 < t.size(); ++k) expected.push_back(clock.start + (t[k] - traceStart));
    EXPECT_EQ(clock.deadlines(), expected);
}

TEST_F(PlyReadManagerTest, PlayThatCannotKeepUpNeverSleepsNorDropsFrames) {
    TestClock clock(true);
    Reading r(twoTracks, false, clock);
    r.manager.command.store(Command::Play);
    EXPECT_EQ(r.untilEnd(), r.times[0]);
    EXPECT_TRUE(clock.deadlines().empty());
}

TEST_F(PlyReadManagerTest, AbsurdGapsBetweenFramesAreNotWaitedFor) {
    // Two days between frames: no recording is meant to be watched so.
    TestClock clock;
    Reading r(PlyTest::recordTurning(dir, "days.tesu.trace", {3 * 172800.0}, Ko::Time(172800, 0)), false, clock);
    r.manager.command.store(Command::Play);
    EXPECT_EQ(r.untilEnd().size(), 3u);
    EXPECT_TRUE(clock.deadlines().empty());
}

TEST_F(PlyReadManagerTest, StopAndPauseEndAnHourLongPacingSleepAtOnce) {
    const std::string hourly = PlyTest::recordTurning(dir, "hourly.tesu.trace", {3 * 3600.0}, Ko::Time(3600, 0));
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "pause" : "stop");
        std::optional<Reading> r(std::in_place, hourly, true);
        PlyReadManager& m = r->manager;
        const Ko::Time second = r->times[0][1];
        m.command.store(Command::Play);
        // The second frame is shown, and the thread sleeps until the third
        // is due in an hour.
        ASSERT_TRUE(PlyTest::eventually([&] { return m.time.load() == second; }));
        const auto before = std::chrono::steady_clock::now();
        if (pause) {
            m.command.store(Command::None);
            EXPECT_TRUE(PlyTest::eventually([&] { return m.state.load() == State::Idle; }));
            EXPECT_EQ(m.time.load(), second);
        } else {
            r.reset(); // stops and joins the thread
        }
        const auto after = std::chrono::steady_clock::now();
        // Anything near the hour would mean the sleep ran its course; a
        // wake-up takes well under a millisecond.
        EXPECT_LT(after - before, std::chrono::minutes(1));
        std::printf("%s during an hour's gap took %.3f ms\n", pause ? "Pause" : "Stop and join",
                    std::chrono::duration<double, std::milli>(after - before).count());
    }
}

TEST_F(PlyReadManagerTest, AConsumerThatStopsTakingDoesNotHoldUpStop) {
    Reading r(twoTracks);
    r.manager.command.store(Command::Run);
    // Both buffers are out: one in the ready mailbox, one held by the
    // blocked thread.
    ASSERT_TRUE(PlyTest::eventually([&] { return r.manager.time.load() == r.times[0][1]; }));
    r.manager.stop(false);
    EXPECT_EQ(r.manager.take(), nullptr);
    EXPECT_EQ(r.manager.state.load(), State::Stopped);
}

TEST_F(PlyReadManagerTest, StopAsFailedIsFinal) {
    Reading r(twoTracks);
    r.manager.stop(true);
    EXPECT_EQ(r.manager.state.load(), State::Failed);
    r.manager.stop(false);
    r.manager.command.store(Command::Step);
    EXPECT_EQ(r.manager.state.load(), State::Failed);
    EXPECT_EQ(r.manager.take(), nullptr);
    EXPECT_EQ(r.manager.getErrorText(), "");
}

TEST_F(PlyReadManagerTest, ATraceWithoutTracksFailsWithTheReadersError) {
    const std::string empty = PlyTest::recordTurning(dir, "none.tesu.trace", {});
    std::string readerText;
    {
        PlyTest::OpenTrace trace(empty);
        double start = 0, end = 0;
        try {
            trace.reader.readTrackStart(0, start, end);
        } catch (const Ko::Error& e) {
            readerText = e.getFullText();
        }
    }
    ASSERT_FALSE(readerText.empty());
    for (const Command command : {Command::Step, Command::Play}) {
        Reading r(empty, true);
        EXPECT_TRUE(r.manager.trackRanges.empty());
        r.manager.command.store(command);
        ASSERT_TRUE(PlyTest::eventually([&] { return r.manager.state.load() == State::Failed; }));
        EXPECT_EQ(r.manager.command.load(), Command::None);
        EXPECT_EQ(r.manager.getErrorText(), readerText);
        EXPECT_EQ(r.manager.getErrorText(), readerText);
        EXPECT_EQ(r.manager.takeErrorText(), readerText);
        EXPECT_EQ(r.manager.takeErrorText(), "");
        EXPECT_EQ(r.manager.getErrorText(), "");
    }
}

TEST_F(PlyReadManagerTest, BrokenTracesEndAsFailedOrAtTheirEnd) {
    const std::string bytes = KoTest::readFile(twoTracks);
    ASSERT_GT(bytes.size(), 1000u);
    struct Case {
        std::string what;
        std::string bytes;
        bool cut = false; //!< ends at its last whole frame, never failing
    };
    std::vector<Case> cases;
    for (const std::size_t size : {bytes.size() / 2, bytes.size() * 3 / 4, bytes.size() - 100, bytes.size() - 1})
        cases.push_back({"cut at " + std::to_string(size), bytes.substr(0, size), true});
    for (const std::size_t at : {bytes.size() - 500, bytes.size() - 2000, bytes.size() * 2 / 3}) {
        std::string flipped = bytes;
        flipped[at] = char(~flipped[at]);
        cases.push_back({"flipped at " + std::to_string(at), flipped});
    }
    {
        // A frame that would end past its track, which only reading it finds.
        std::string longer = bytes;
        PlyTest::setU64(longer, PlyTest::framesOf(bytes)[1][2].head + 1, std::uint64_t(1) << 40);
        cases.push_back({"a frame longer than its track", longer});
    }
    int numFailed = 0; // cases that the thread read into and failed on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "broken.tesu.trace";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        KoTest::Sink sink;
        try {
            Sim::Trace::FileReader reader(path, sink.errors, sink.progress);
            PlyReadManager manager(reader, true);
            for (std::uint32_t t = 0; t < manager.numTracks; ++t) {
                manager.track.store(t);
                manager.command.store(Command::Run);
                // Read to the end of the track, or failed on the way.
                ASSERT_TRUE(PlyTest::eventually([&] {
                    return manager.state.load() == State::Failed ||
                           (manager.command.load() == Command::None && manager.state.load() == State::Idle);
                }));
                if (manager.state.load() == State::Failed) {
                    EXPECT_FALSE(manager.getErrorText().empty());
                    EXPECT_FALSE(c.cut) << manager.getErrorText();
                    ++numFailed;
                    break;
                }
            }
        } catch (const Ko::Error&) {
            // Refused when opened: the player's load dialog shows it.
        } catch (const std::ios_base::failure&) {}
    }
    // Some of the damage lies past what the open checks: the thread met it.
    EXPECT_GT(numFailed, 0);
}

TEST_F(PlyReadManagerTest, TracesCutShortPlayTheFramesTheyHold) {
    // A copy stopped or a disk full: at every sixteenth of a trace of two
    // and of three tracks the reader refuses the file when it holds no
    // whole frame, and otherwise plays, track by track, every frame that
    // the file holds whole and ends each track there.
    const std::string threeTracks = PlyTest::recordTurning(dir, "three.tesu.trace", {0.2, 0.1, 0.16});
    for (const std::string& source : {twoTracks, threeTracks}) {
        const std::string bytes = KoTest::readFile(source);
        const std::vector<std::vector<PlyTest::TraceFrame>> frames = PlyTest::framesOf(bytes);
        ASSERT_GE(frames.size(), 2u);
        for (std::size_t sixteenths = 1; sixteenths < 16; ++sixteenths) {
            const std::size_t cut = bytes.size() * sixteenths / 16;
            SCOPED_TRACE(source + " cut at " + std::to_string(sixteenths) + "/16");
            const std::string path = dir / "cut.tesu.trace";
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(bytes.data(), std::streamsize(cut));
            }
            std::vector<std::size_t> held(frames.size(), 0); // whole frames in the cut file
            for (std::size_t t = 0; t < frames.size(); ++t)
                for (const PlyTest::TraceFrame& f : frames[t]) {
                    std::uint64_t length = 0;
                    std::memcpy(&length, bytes.data() + f.head + 1, sizeof length);
                    if (f.head + 9 + length <= cut) ++held[t];
                }
            std::size_t listed = 0;
            while (listed < frames.size() && held[listed] > 0) ++listed;
            std::optional<PlyTest::OpenTrace> trace;
            std::optional<PlyReadManager> manager;
            try {
                trace.emplace(path);
                manager.emplace(trace->reader, false);
            } catch (const Ko::Error&) {
            } catch (const std::ios_base::failure&) {}
            if (!manager) {
                EXPECT_EQ(held[0], 0u) << "refused, though it holds a whole frame";
                continue;
            }
            ASSERT_EQ(manager->numTracks, listed);
            for (std::uint32_t t = 0; t < manager->numTracks; ++t) {
                manager->track.store(t);
                manager->command.store(Command::Run);
                std::size_t taken = 0;
                bool ended = false;
                std::vector<Buffer*> kept; // given back once the free mailbox empties
                while (!ended) {
                    std::erase_if(kept, [&](Buffer* b) { return manager->give(b); });
                    Buffer* b = manager->take();
                    if (!b) break; // failed
                    {
                        std::lock_guard lock(b->mutex);
                        ended = b->isEnd;
                    }
                    ++taken;
                    if (!manager->give(b)) kept.push_back(b);
                }
                std::erase_if(kept, [&](Buffer* b) { return manager->give(b); });
                EXPECT_TRUE(ended) << "track " << t << ": " << manager->getErrorText();
                EXPECT_EQ(taken, held[t]) << "track " << t;
                ASSERT_TRUE(PlyTest::eventually([&] {
                    return manager->state.load() == State::Failed ||
                           (manager->command.load() == Command::None && manager->state.load() == State::Idle);
                }));
                ASSERT_NE(manager->state.load(), State::Failed) << manager->getErrorText();
            }
        }
    }
}

TEST_F(PlyReadManagerTest, ATraceCutShortPlaysAndSeeksAsFarAsItIsWhole) {
    // A copy stopped, a disk full, a recorder killed: every frame that the
    // file holds whole plays as in the whole trace, and the track that the
    // cut falls in ends at its last whole frame, for a run and for a seek
    // past it, instead of failing there.
    const std::string bytes = KoTest::readFile(twoTracks);
    const std::vector<std::vector<PlyTest::TraceFrame>> frames = PlyTest::framesOf(bytes);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[1].size(), 5u);
    const std::vector<std::vector<PlyTest::Shot>> whole = PlyTest::readFrames(twoTracks);
    const std::uint64_t track1 = frames[1][0].head - 25;
    const std::uint64_t last = frames[1].back().head;
    const auto cut = [&](std::uint64_t size) { return bytes.substr(0, size); };
    // As a recorder killed while it wrote the second track leaves it: the
    // block's size 0, its end time its start.
    const auto neverClosed = [&](std::string b) {
        PlyTest::setU64(b, track1 + 1, 0);
        std::memcpy(b.data() + track1 + 17, b.data() + track1 + 9, 8);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::size_t> plays; //!< the frames of each track listed
    };
    const Case cases[] = {
        {"inside the head of the last frame", cut(last + 4), {10, 4}},
        {"inside the last frame", cut(last + 12), {10, 4}},
        {"one byte short", cut(bytes.size() - 1), {10, 4}},
        {"right after the third frame of the second track", cut(frames[1][3].head), {10, 3}},
        {"inside the first frame of the second track", cut(frames[1][0].head + 20), {10}},
        {"inside the head of the second track", cut(track1 + 10), {10}},
        {"inside the first track", cut(frames[0][6].head + 30), {6}},
        {"never closed, its frames whole", neverClosed(bytes), {10, 5}},
        {"never closed, cut in its last frame", neverClosed(cut(last + 12)), {10, 4}},
    };
    const std::string path = dir / "cut.tesu.trace";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KoTest::writeFile(path, c.bytes);
        // Every frame, in the waiting mode: as in the whole trace.
        const std::vector<std::vector<PlyTest::Shot>> played = PlyTest::readFrames(path);
        ASSERT_EQ(played.size(), c.plays.size());
        for (std::size_t t = 0; t < played.size(); ++t)
            EXPECT_EQ(played[t], std::vector<PlyTest::Shot>(whole[t].begin(), whole[t].begin() + c.plays[t]))
                << "track " << t;
        // The viewer's seeks in the track that the cut falls in, and its
        // range, which ends at its last whole frame.
        const std::uint32_t t = std::uint32_t(c.plays.size() - 1);
        const std::vector<PlyTest::Shot>& shots = whole[t];
        const Ko::Time lastWhole = shots[c.plays[t] - 1].tSim;
        PlyTest::OpenTrace trace(path);
        PlyReadManager manager(trace.reader, true);
        EXPECT_EQ(manager.trackRanges[t], std::make_pair(shots[0].tSim.get(), lastWhole.get()));
        manager.track.store(t);
        const auto seekTo = [&](const Ko::Time& target) {
            manager.requestSeek(target);
            manager.waitUntilCommandDone();
            return manager.time.load();
        };
        EXPECT_EQ(seekTo(shots.back().tSim + Ko::Time(1.0)), lastWhole);
        EXPECT_EQ(seekTo(shots[0].tSim), shots[0].tSim);
        EXPECT_EQ(seekTo(lastWhole), lastWhole);
        EXPECT_EQ(seekTo(shots[c.plays[t] / 2].tSim), shots[c.plays[t] / 2].tSim);
        // Past its end, a step starts the track again, as in a whole one.
        manager.requestSeek(shots.back().tSim);
        manager.waitUntilCommandDone();
        manager.requestCommand(Command::Step);
        manager.waitUntilCommandDone();
        EXPECT_EQ(manager.time.load(), shots[0].tSim);
        EXPECT_LT(manager.state.load(), State::Stopped) << manager.getErrorText();
    }
}

TEST_F(PlyReadManagerTest, PlayingIntoATraceCutWhileOpenNamesTheFile) {
    // Another program cuts the file after it was opened: the frames it no
    // longer holds fail, and the failure says which file ended early, as
    // the open would. Frames of many bodies, so that the file's buffer
    // holds a few of them only.
    const std::string large =
        PlyTest::recordTurning(dir, "large.tesu.trace", {0.1, 1.0}, Ko::Time(Ko::Time::InitMS, 20), 200);
    const std::string bytes = KoTest::readFile(large);
    const std::vector<std::vector<PlyTest::TraceFrame>> frames = PlyTest::framesOf(bytes);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_GE(frames[1].size(), 2u);
    ASSERT_GT(frames[1].back().head - frames[1][0].head, std::uint64_t(1) << 18);
    const std::uint64_t last = frames[1].back().head;
    struct Case {
        const char* what;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"inside the head of the last frame", last + 4},
        {"inside the last frame", last + 12},
        {"one byte short", bytes.size() - 1},
    };
    const std::string path = dir / "cut.tesu.trace";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KoTest::writeFile(path, bytes);
        PlyTest::OpenTrace trace(path);
        PlyReadManager manager(trace.reader, true, PlyReadManager::getSteadyClock(), nullptr,
                               PlyReadManager::Checkpointing::none());
        ASSERT_EQ(manager.numTracks, 2u);
        std::filesystem::resize_file(path, c.size);
        manager.track.store(1);
        manager.command.store(Command::Run);
        ASSERT_TRUE(PlyTest::eventually([&] { return manager.state.load() == State::Failed; }));
        EXPECT_EQ(manager.getErrorText(), Ko::ErrorLoadFile(path, "Premature end of file!").getFullText());
    }
}

TEST(PlyReadManagerDescribe, NamesEveryKindOfError) {
    const auto text = [](auto thrown) { return PlyReadManager::describe(std::make_exception_ptr(thrown)); };
    EXPECT_EQ(text(Ko::Error("broken frame")), "broken frame");
    EXPECT_EQ(text(Ko::ErrorLoadFile("t.tesu.trace", "cause")),
              Ko::ErrorLoadFile("t.tesu.trace", "cause").getFullText());
    EXPECT_EQ(text(std::runtime_error("short read")), "short read");
    EXPECT_EQ(text(42), "Unspecific system error!");
}

} // namespace
} // namespace Ko::Tesu
