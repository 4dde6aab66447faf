// The playback manager: its properties, switching tracks, seeking by the
// time property, and update bringing frames and states over.
#include <koTesuPly/PlySimManager.h>

#include <koTest/ScratchFile.h>
#include <koTesuSim/kinematics/Body.h>

#include "support/HoldingProbe.h"
#include "support/PlyTraces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu {
namespace {

using Command = PlyReadManager::Command;
using State = PlyReadManager::State;

/// A playback manager over a trace, and the trace's frame times.
struct Playback {
    explicit Playback(const std::string& path, PlyTest::HoldingProbe* probe = nullptr)
        : times(PlyTest::frameTimes(path)), trace(path) {
        manager = RefT<PlySimManager>(new PlySimManager(trace.reader, probe));
        if (probe) probe->manager = manager.get();
        updates = manager->sigUpdate.connect([this](const PlySimManager::SigUpdateData&) { ++numUpdates; });
    }
    /// Calls update until a frame arrives.
    void updateUntilFrame() {
        const unsigned before = numUpdates;
        EXPECT_TRUE(PlyTest::eventually([&] {
            manager->update();
            return numUpdates > before;
        }));
    }

    std::vector<std::vector<Ko::Time>> times;
    PlyTest::OpenTrace trace;
    RefT<PlySimManager> manager;
    unsigned numUpdates = 0;
    Ko::Signal::Connection updates;
};

class PlySimManagerTest : public ::testing::Test {
protected:
    ScratchDir dir;
    const std::string twoTracks = PlyTest::recordTurning(dir, "two.tesu.trace", {0.2, 0.1});
    /// Five frames an hour apart: a playing reader sleeps, and the test
    /// looks at it in between.
    const std::string hourly = PlyTest::recordTurning(dir, "hourly.tesu.trace", {5 * 3600.0}, Ko::Time(3600, 0));
};

TEST_F(PlySimManagerTest, StartsOnTrackZero) {
    Playback p(twoTracks);
    PlySimManager& m = *p.manager;
    EXPECT_TRUE(m.simState.get() == State::None || m.simState.get() == State::Idle);
    EXPECT_EQ(m.simTrack.get(), 0u);
    EXPECT_EQ(m.timeBegin.get(), m.trackRanges[0].first);
    EXPECT_EQ(m.timeEnd.get(), m.trackRanges[0].second);
    EXPECT_EQ(m.simTime.get(), m.trackRanges[0].first);
    EXPECT_EQ(m.command.load(), Command::None);
    EXPECT_EQ(p.numUpdates, 0u);
}

TEST_F(PlySimManagerTest, WithoutTracksTheWritesDoNotReachTheReader) {
    Playback p(PlyTest::recordTurning(dir, "none.tesu.trace", {}));
    PlySimManager& m = *p.manager;
    EXPECT_EQ(m.timeBegin.get(), 0);
    EXPECT_EQ(m.timeEnd.get(), 0);
    EXPECT_EQ(m.simTime.get(), 0);
    m.simTrack.set(1);
    m.simTime.set(2.5);
    EXPECT_EQ(m.command.load(), Command::None);
    EXPECT_EQ(m.track.load(), 0u);
    EXPECT_EQ(m.timeBegin.get(), 0);
}

TEST_F(PlySimManagerTest, ATrackBeyondTheTraceShowsNothingAndLeavesTheReaderAlone) {
    Playback p(twoTracks);
    PlySimManager& m = *p.manager;
    m.simTrack.set(2);
    EXPECT_EQ(m.timeBegin.get(), 0);
    EXPECT_EQ(m.timeEnd.get(), 0);
    EXPECT_EQ(m.simTime.get(), 0);
    EXPECT_EQ(m.command.load(), Command::None);
    EXPECT_EQ(m.track.load(), 0u);
}

TEST_F(PlySimManagerTest, SwitchingTracksShowsTheFirstFrameOfTheNewTrack) {
    Playback p(twoTracks);
    PlySimManager& m = *p.manager;
    m.simTrack.set(1);
    // Decoded when the write returns.
    EXPECT_EQ(m.command.load(), Command::None);
    EXPECT_EQ(m.time.load(), p.times[1][0]);
    EXPECT_EQ(m.timeBegin.get(), m.trackRanges[1].first);
    EXPECT_EQ(m.timeEnd.get(), m.trackRanges[1].second);
    p.updateUntilFrame();
    EXPECT_EQ(Ko::Time(m.simTime.get()), p.times[1][0]);
    EXPECT_EQ(std::as_const(m.projectImg).getBodies().getNum(), 4u);
    // The time that update wrote did not seek.
    EXPECT_EQ(m.command.load(), Command::None);
    // Nothing new: no frame, no signal.
    m.update();
    EXPECT_EQ(p.numUpdates, 1u);
}

TEST_F(PlySimManagerTest, ASwitchAsksForNoSeekAndAFollowingSeekStaysInTheNewTrack) {
    Playback p(twoTracks);
    PlySimManager& m = *p.manager;
    // A handler of the time runs after the manager's, as the player's
    // widgets do, and sees what the reader was asked. A seek there would run
    // on the old track while the switch goes on, and its end would write
    // back the command from before it over the switch's step.
    bool switching = false;
    std::vector<Command> asked;
    const Ko::Signal::Connection watch = m.simTime.sigSet.connect([&](const Ko::PropT<double>::SigSetData&) {
        if (switching) asked.push_back(m.command.load());
    });
    m.simTime.set(p.times[0][3].get());
    m.waitUntilCommandDone();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t t = round % 2 == 0 ? 1 : 0;
        switching = true;
        m.simTrack.set(t);
        switching = false;
        EXPECT_EQ(asked, std::vector<Command>{Command::None});
        asked.clear();
        EXPECT_EQ(m.command.load(), Command::None);
        EXPECT_EQ(m.time.load(), p.times[t][0]);
        p.updateUntilFrame();
        EXPECT_EQ(Ko::Time(m.simTime.get()), p.times[t][0]);
        m.simTime.set(p.times[t][2].get());
        m.waitUntilCommandDone();
        EXPECT_EQ(m.time.load(), p.times[t][2]);
        p.updateUntilFrame();
        EXPECT_EQ(Ko::Time(m.simTime.get()), p.times[t][2]);
    }
}

TEST_F(PlySimManagerTest, ASwitchRightAfterAStepShowsTheNewTracksFirstFrame) {
    PlyTest::HoldingProbe probe;
    Playback p(twoTracks, &probe);
    PlySimManager& m = *p.manager;
    // The reader is held between publishing the step's frame and ending the
    // step, until the switch has asked for its own step.
    std::atomic<PlyReadManager::CommandWord::Ticket> step{0};
    probe.arm(PlyTest::HoldingProbe::At::StepPublished, [&] {
        return m.command.ticket() != step.load() && m.command.load() == Command::Step && m.track.load() == 1;
    });
    m.requestCommand(Command::Step);
    step.store(m.command.ticket());
    ASSERT_TRUE(probe.waitHeld());
    m.simTrack.set(1);
    EXPECT_EQ(m.time.load(), p.times[1][0]);
    EXPECT_EQ(probe.decodedAfterHold(), std::vector<Ko::Time>{p.times[1][0]});
    p.updateUntilFrame();
    EXPECT_EQ(Ko::Time(m.simTime.get()), p.times[1][0]);
}

TEST_F(PlySimManagerTest, StepsFasterThanTheReaderEachShowAFrameOfTheirOwn) {
    PlyTest::HoldingProbe probe;
    Playback p(twoTracks, &probe);
    PlySimManager& m = *p.manager;
    std::vector<Ko::Time> shown;
    const Ko::Signal::Connection conn =
        m.sigUpdate.connect([&](const PlySimManager::SigUpdateData&) { shown.emplace_back(m.simTime.get()); });
    // Four more clicks while the reader is still in the first step, as a
    // user clicks faster than a frame decodes.
    probe.arm(PlyTest::HoldingProbe::At::StepPublished);
    m.requestCommand(Command::Step);
    ASSERT_TRUE(probe.waitHeld());
    for (int i = 0; i < 4; ++i) m.requestCommand(Command::Step);
    probe.release();
    const std::vector<Ko::Time> five(p.times[0].begin(), p.times[0].begin() + 5);
    EXPECT_TRUE(PlyTest::eventually([&] {
        m.update();
        return shown.size() >= five.size() && m.command.load() == Command::None;
    }));
    EXPECT_EQ(shown, five);
    // A Pause drops what is queued.
    probe.arm(PlyTest::HoldingProbe::At::StepPublished);
    m.requestCommand(Command::Step);
    ASSERT_TRUE(probe.waitHeld());
    m.requestCommand(Command::Step);
    m.requestCommand(Command::None);
    probe.release();
    EXPECT_TRUE(PlyTest::eventually([&] {
        m.update();
        return m.state.load() == State::Idle && m.command.load() == Command::None;
    }));
    m.update();
    EXPECT_FALSE(m.isQueuedStepDue());
    EXPECT_EQ(m.time.load(), p.times[0][5]);
}

TEST_F(PlySimManagerTest, ATrackSwitchEndsARunningSeekAtOnce) {
    // The reader is held at the first frame a seek decodes until the switch
    // has asked for its step. The seek goes no further, neither in its own
    // track nor in the new one: the next frame decoded is the new track's
    // first, and it is the one shown.
    struct Case {
        const char* what;
        std::uint32_t from, to;
        std::size_t target; // frame of `from` sought
    };
    const Case cases[] = {
        {"seeking late in track 1, then track 0", 1, 0, 4},
        {"seeking late in track 0, then track 1", 0, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlyTest::HoldingProbe probe;
        Playback p(twoTracks, &probe);
        PlySimManager& m = *p.manager;
        if (c.from == 0) {
            m.requestCommand(Command::Step);
            m.waitUntilCommandDone();
        } else {
            m.simTrack.set(c.from);
        }
        ASSERT_EQ(m.time.load(), p.times[c.from][0]);
        probe.arm(PlyTest::HoldingProbe::At::Decoded,
                  [&] { return m.track.load() == c.to && m.command.load() == Command::Step; });
        m.simTime.set(p.times[c.from][c.target].get());
        ASSERT_TRUE(probe.waitHeld());
        m.simTrack.set(c.to);
        EXPECT_EQ(m.command.load(), Command::None);
        EXPECT_EQ(probe.decodedAfterHold(), std::vector<Ko::Time>{p.times[c.to][0]});
        EXPECT_EQ(m.time.load(), p.times[c.to][0]);
        p.updateUntilFrame();
        EXPECT_EQ(Ko::Time(m.simTime.get()), p.times[c.to][0]);
    }
}

TEST_F(PlySimManagerTest, WritingTheTimeSeeksUnlessItIsTheSame) {
    Playback p(twoTracks);
    PlySimManager& m = *p.manager;
    m.simTime.set(m.simTime.get());
    EXPECT_EQ(m.command.load(), Command::None);
    m.simTime.set(p.times[0][5].get());
    m.waitUntilCommandDone();
    EXPECT_EQ(m.time.load(), p.times[0][5]);
    p.updateUntilFrame();
    EXPECT_EQ(Ko::Time(m.simTime.get()), p.times[0][5]);
}

TEST_F(PlySimManagerTest, TwoTimeWritesWhilePlayingSeekToTheSecondAndPlayOn) {
    Playback p(hourly);
    PlySimManager& m = *p.manager;
    const std::vector<Ko::Time>& t = p.times[0];
    m.command.exchange(Command::Play);
    ASSERT_TRUE(PlyTest::eventually([&] { return m.time.load() == t[1]; }));
    m.simTime.set(t[4].get());
    m.simTime.set(t[2].get());
    // From the second target the reader plays on and sleeps before the
    // frame after the next; the first target alone would have ended the
    // track.
    EXPECT_TRUE(PlyTest::eventually([&] { return m.time.load() == t[3]; }));
    EXPECT_EQ(m.command.load(), Command::Play);
    EXPECT_EQ(m.state.load(), State::Running);
}

TEST_F(PlySimManagerTest, ATimeWrittenRightAfterASwitchDuringPlaySeeksInTheNewTrack) {
    // Frames an hour apart: the old track still plays when the switch comes,
    // and the time is written before any update took the switch's frame.
    const std::string path =
        PlyTest::recordTurning(dir, "hourly2.tesu.trace", {5 * 3600.0, 5 * 3600.0}, Ko::Time(3600, 0));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Playback p(path);
        PlySimManager& m = *p.manager;
        m.requestCommand(Command::Play);
        ASSERT_TRUE(PlyTest::eventually([&] { return m.time.load() == p.times[0][1]; }));
        m.simTrack.set(1);
        const Ko::Time target = p.times[1][3];
        m.simTime.set(target.get());
        EXPECT_TRUE(PlyTest::eventually([&] {
            m.update();
            return m.time.load() == target && m.command.load() == Command::None;
        }));
        m.update();
        EXPECT_EQ(Ko::Time(m.simTime.get()), target);
    }
}

TEST_F(PlySimManagerTest, TheStandingCommandIsTheOneGivenLastAlsoAcrossASeek) {
    // Whether the reader took the commands up yet, or served the seek, does
    // not change what stands: the tracks play an hour between frames.
    struct Case {
        const char* name;
        const char* given; // P Play, N None (Pause), K a seek to the third frame
        Command standing;
    };
    const Case cases[] = {
        {"Play", "P", Command::Play},
        {"Play, seek", "PK", Command::Play},
        {"Play, seek, Pause", "PKN", Command::None},
        {"seek", "K", Command::None},
        {"seek, Play", "KP", Command::Play},
        {"Play, seek, Pause, Play", "PKNP", Command::Play},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playback p(hourly);
        PlySimManager& m = *p.manager;
        for (const char* given = c.given; *given != 0; ++given) {
            if (*given == 'K')
                m.requestSeek(p.times[0][2]);
            else
                m.requestCommand(*given == 'P' ? Command::Play : Command::None);
        }
        EXPECT_EQ(m.standingCommand(), c.standing);
        // Once the reader served everything, it stands as well.
        ASSERT_TRUE(PlyTest::eventually([&] { return m.command.load() != Command::Seek; }));
        EXPECT_EQ(m.standingCommand(), c.standing);
        EXPECT_EQ(m.command.load(), c.standing);
    }
}

TEST_F(PlySimManagerTest, PauseShowsIdleAtTheNextUpdate) {
    Playback p(hourly);
    PlySimManager& m = *p.manager;
    m.command.exchange(Command::Play);
    ASSERT_TRUE(PlyTest::eventually([&] { return m.time.load() == p.times[0][1]; }));
    m.update();
    EXPECT_EQ(m.simState.get(), State::Running);
    m.command.exchange(Command::None);
    ASSERT_TRUE(PlyTest::eventually([&] { return m.state.load() == State::Idle; }));
    m.update();
    EXPECT_EQ(m.simState.get(), State::Idle);
}

TEST_F(PlySimManagerTest, AFailingReaderIsReportedOnce) {
    Playback p(PlyTest::recordTurning(dir, "none.tesu.trace", {}));
    PlySimManager& m = *p.manager;
    unsigned failures = 0;
    Ko::Signal::Connection watch = m.simState.sigSet.connect([&](const Ko::PropT<State>::SigSetData&) {
        if (m.simState.get() == State::Failed) ++failures;
    });
    m.command.exchange(Command::Step);
    ASSERT_TRUE(PlyTest::eventually([&] { return m.state.load() == State::Failed; }));
    for (int i = 0; i < 3; ++i) m.update();
    EXPECT_EQ(failures, 1u);
    EXPECT_FALSE(m.getErrorText().empty());
    EXPECT_EQ(p.numUpdates, 0u);
}

TEST_F(PlySimManagerTest, ASeekThatTheReaderFailsOnShowsTheTimeOfTheFrameShown) {
    // A frame of track 0 whose length runs past its track (corrupt data,
    // which only reading it finds): the seek to the track's end fails
    // there, with no frame of its target shown.
    std::string bytes = KoTest::readFile(twoTracks);
    const std::vector<std::vector<PlyTest::TraceFrame>> frames = PlyTest::framesOf(bytes);
    ASSERT_GE(frames[0].size(), 8u);
    PlyTest::setU64(bytes, frames[0][6].head + 1, std::uint64_t(1) << 40);
    const std::string broken = dir / "broken.tesu.trace";
    KoTest::writeFile(broken, bytes);
    PlyTest::OpenTrace trace(broken);
    RefT<PlySimManager> manager(new PlySimManager(trace.reader));
    PlySimManager& m = *manager;
    unsigned numUpdates = 0;
    Ko::Signal::Connection updates = m.sigUpdate.connect([&](const PlySimManager::SigUpdateData&) { ++numUpdates; });
    m.command.store(Command::Step);
    ASSERT_TRUE(PlyTest::eventually([&] {
        m.update();
        return numUpdates > 0;
    }));
    const double shown = m.simTime.get();
    EXPECT_EQ(Ko::Time(shown), Ko::Time(frames[0][0].time));
    m.simTime.set(m.timeEnd.get());
    ASSERT_TRUE(PlyTest::eventually([&] {
        m.update();
        return m.simState.get() == State::Failed;
    }));
    m.update();
    EXPECT_EQ(m.simTime.get(), shown);
    // Moved again, it comes back: the failed reader shows nothing new.
    m.simTime.set(m.timeBegin.get() + 0.1);
    m.update();
    EXPECT_EQ(m.simTime.get(), shown);
}

} // namespace
} // namespace Ko::Tesu
