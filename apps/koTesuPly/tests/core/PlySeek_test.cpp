// Seeking through the read manager's checkpoints: every frame of a trace,
// reached by seeks from before and after it, across checkpoints, with the
// background pass done, under way and off, is the frame that stepping from
// the track's start shows, state by state; the checkpoints keep to their
// budget; the pass gives way to every command at once; and a frame that
// fails leaves the frame before it to show.
#include <koTesuPly/PlySimManager.h>

#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/project/ProjectImg.h>

#include <koTest/ScratchFile.h>
#include <koTest/SimKindsCell.h>

#include "support/HoldingProbe.h"
#include "support/PlyTraces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu {
namespace {

using Command = PlyReadManager::Command;
using State = PlyReadManager::State;
using Checkpointing = PlyReadManager::Checkpointing;
using Event = PlyTest::HoldingProbe::Event;

/// Empty when the frames `a` and `b` (as text) are equal, else the first
/// line where they differ.
std::string difference(const std::string& a, const std::string& b) {
    if (a == b) return std::string();
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    return a.substr(line, a.find('\n', at) - line) + "  (not: " + b.substr(line, b.find('\n', at) - line) + ")";
}

/// The playback manager over a trace, driven as the player's GUI thread
/// drives it: each command waited for, then the newest frame taken.
struct Player {
    Player(const std::string& path, const Checkpointing& checkpointing, PlyTest::HoldingProbe* probe = nullptr)
        : trace(path), manager(new PlySimManager(trace.reader, probe, checkpointing)) {
        if (probe) probe->manager = manager.get();
    }

    /// The frame shown, state by state.
    std::string shown() {
        manager->update();
        return KoTest::dumpSimProject(manager->projectImg, manager->time.load());
    }
    std::string step() {
        manager->requestCommand(Command::Step);
        manager->waitUntilCommandDone();
        return shown();
    }
    std::string seek(const Ko::Time& target) {
        manager->requestSeek(target);
        manager->waitUntilCommandDone();
        return shown();
    }
    /// Shows the first frame of `track`, as the track box does.
    std::string toTrack(std::uint32_t track) {
        if (track == manager->simTrack.get()) return step();
        manager->simTrack.set(track);
        return shown();
    }

    PlyTest::OpenTrace trace;
    RefT<PlySimManager> manager;
};

/// Every frame of every track of the trace at `path` (frame times `times`),
/// stepped to from the track's start.
std::vector<std::vector<std::string>> stepped(const std::string& path,
                                              const std::vector<std::vector<Ko::Time>>& times) {
    Player p(path, Checkpointing::none());
    std::vector<std::vector<std::string>> frames(times.size());
    for (std::uint32_t t = 0; t < times.size(); ++t) {
        frames[t].push_back(p.toTrack(t));
        for (std::size_t k = 1; k < times[t].size(); ++k) frames[t].push_back(p.step());
    }
    return frames;
}

/// Three tracks of the cell of every state kind, bodies joining and leaving
/// all along.
class PlySeekTest : public ::testing::Test {
protected:
    ScratchDir dir;
    const std::string path = PlyTest::recordKinds(dir, "kinds.tesu.trace", {41, 23, 34});
    const std::vector<std::vector<Ko::Time>> times = PlyTest::frameTimes(path);

    std::vector<std::vector<std::string>> stepped() { return Ko::Tesu::stepped(path, times); }
};

/// The orders in which a test visits the frames of a track of `n`: their
/// indices.
std::vector<std::vector<std::size_t>> visitOrders(std::size_t n) {
    std::vector<std::size_t> forward, backward, zigzag;
    for (std::size_t k = 0; k < n; ++k) {
        forward.push_back(k);
        backward.push_back(n - 1 - k);
        zigzag.push_back(k % 2 == 0 ? n - 1 - k / 2 : k / 2);
    }
    return {forward, backward, zigzag};
}

/// A trace that the seeks go all over.
struct TraceCase {
    const char* name;
    /// Makes the trace in the folder, or names one made by the build.
    std::function<std::string(const ScratchDir&)> path;
    /// The frames are visited in every order, else forward only (each frame
    /// is still reached from the frame before it and, by the seek between
    /// the two, from itself backwards).
    bool everyOrder;
};

void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

class PlySeekTraces : public ::testing::TestWithParam<TraceCase> {};

const TraceCase traceCases[] = {
    {"Kinds",
     [](const ScratchDir& dir) {
         return PlyTest::recordKinds(dir, "kinds.tesu.trace", {41, 23, 34});
     },
     true},
    // Three boxes on two joints, two tracks of 10 s and 6 s: what the
    // player opens first.
    {"Sample", [](const ScratchDir&) { return std::string(KO_BIN_DIR) + "/samples/sample.tesu.trace"; }, false},
};

INSTANTIATE_TEST_SUITE_P(Traces, PlySeekTraces, ::testing::ValuesIn(traceCases),
                         [](const ::testing::TestParamInfo<TraceCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_P(PlySeekTraces, EveryFrameReachedBySeeksIsTheSteppedFrame) {
    ScratchDir dir;
    const std::string path = GetParam().path(dir);
    const std::vector<std::vector<Ko::Time>> times = PlyTest::frameTimes(path);
    const std::vector<std::vector<std::string>> expected = stepped(path, times);
    ASSERT_GE(expected.size(), 2u);
    struct Case {
        const char* what;
        Checkpointing checkpointing;
        bool awaitPass; // the seeks start once the pass is done
    };
    const Case cases[] = {
        {"checkpoints of the seeks' own reads", {std::size_t(64) << 20, 4, false, 0}, false},
        {"the pass under way", {std::size_t(64) << 20, 4, true, 0}, false},
        {"the pass done", {std::size_t(64) << 20, 4, true, 0}, true},
        {"the pass done, a budget that thinned them", {std::size_t(64) << 10, 2, true, 0}, true},
        {"a budget below one checkpoint", {64, 4, true, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p(path, c.checkpointing);
        if (c.awaitPass) {
            ASSERT_TRUE(PlyTest::eventually([&] { return p.manager->isPassDone(); }));
        }
        for (std::uint32_t t = 0; t < times.size(); ++t) {
            SCOPED_TRACE(t);
            const std::vector<Ko::Time>& ts = times[t];
            ASSERT_EQ(difference(p.toTrack(t), expected[t][0]), "");
            std::vector<std::vector<std::size_t>> orders = visitOrders(ts.size());
            if (!GetParam().everyOrder) orders.resize(1);
            for (const std::vector<std::size_t>& order : orders)
                for (const std::size_t k : order) {
                    // The frame's own time, and one between it and the frame
                    // before.
                    ASSERT_EQ(difference(p.seek(ts[k]), expected[t][k]), "") << "frame " << k;
                    const Ko::Time between =
                        k == 0 ? ts[0] - Ko::Time(1, 0)
                               : Ko::Time(Ko::Time::InitNS, (ts[k - 1].getTotalNS() + ts[k].getTotalNS()) / 2);
                    ASSERT_EQ(difference(p.seek(between), expected[t][k]), "") << "before frame " << k;
                }
            // And on from a seek, frame by frame.
            p.seek(ts[ts.size() / 2]);
            for (std::size_t k = ts.size() / 2 + 1; k < ts.size(); ++k)
                ASSERT_EQ(difference(p.step(), expected[t][k]), "") << "step to " << k;
        }
        EXPECT_LE(p.manager->getCheckpointBytes(), c.checkpointing.budget);
        if (c.checkpointing.budget < 1000) {
            EXPECT_EQ(p.manager->getCheckpointBytes(), 0u);
        } else if (c.awaitPass) {
            EXPECT_GT(p.manager->getCheckpointBytes(), 0u);
        }
    }
}

TEST_F(PlySeekTest, AViewersEditIsKeptInNoCheckpoint) {
    const std::vector<std::vector<std::string>> expected = stepped();
    const std::vector<Ko::Time>& ts = times[0];
    Player p(path, {std::size_t(64) << 20, 4, false, 0});
    p.toTrack(0);
    p.step();
    // The viewer shows the first body, as the view's visibility command
    // does; the edit goes into the decoder's project with the next frame
    // taken, and stays there while the frames leave the state alone.
    Sim::Body& body = *std::as_const(p.manager->projectImg).getBodies().getFirst();
    Sim::StateT<Sim::TypePrimT<Sim::TypeIdBool>>& visible = body.getStateVisible();
    visible.set(visible.getStep(), !visible.getValue());
    visible.setOverride();
    for (std::size_t k = 2; k < 20; ++k) ASSERT_NE(difference(p.step(), expected[0][k]), "") << k;
    // A seek shows the frames as decoded, before and after the edit.
    for (const std::size_t k : {10u, 17u, 3u, 30u}) EXPECT_EQ(difference(p.seek(ts[k]), expected[0][k]), "") << k;
}

TEST_F(PlySeekTest, AFrameThatFailsLeavesTheFrameBeforeItToShow) {
    // The viewer looks only once the reader failed on a broken frame of the
    // first track: every frame before it was published, none copied. The
    // frame before it shows, as stepped to, however the frame broke.
    const std::vector<std::vector<std::string>> expected = stepped();
    const std::string bytes = KoTest::readFile(path);
    const std::vector<PlyTest::TraceFrame> frames = PlyTest::framesOf(bytes).at(0);
    ASSERT_EQ(frames.size(), times[0].size());
    struct Break {
        const char* what;
        std::function<void(std::string&, const PlyTest::TraceFrame&)> edit;
    };
    const Break breaks[] = {
        {"its length reaching past its track, which the read refuses",
         [](std::string& b, const PlyTest::TraceFrame& f) { PlyTest::setU64(b, f.head + 1, ~std::uint64_t(0)); }},
        {"a run count of 2^32 - 1, which the decoding refuses after the frame's times",
         [](std::string& b, const PlyTest::TraceFrame& f) { PlyTest::setU32(b, f.runs, 0xFFFFFFFFu); }},
    };
    struct Keeping {
        const char* what;
        Checkpointing checkpointing;
    };
    const Keeping keepings[] = {
        {"no checkpoints", Checkpointing::none()},
        {"a checkpoint every 4 frames", {std::size_t(64) << 20, 4, false, 0}},
    };
    const std::string broken = dir / "broken.tesu.trace";
    for (const std::size_t at : {std::size_t(1), frames.size() / 2, frames.size() - 1})
        for (const Break& b : breaks)
            for (const Keeping& k : keepings) {
                SCOPED_TRACE(std::string(b.what) + ", " + k.what + ", frame " + std::to_string(at));
                std::string edited = bytes;
                b.edit(edited, frames[at]);
                ASSERT_TRUE(KoTest::writeFile(broken, edited));
                Player p(broken, k.checkpointing);
                p.manager->requestCommand(Command::Run);
                ASSERT_TRUE(PlyTest::eventually([&] { return p.manager->state.load() == State::Failed; }));
                EXPECT_EQ(difference(p.shown(), expected[0][at - 1]), "");
                EXPECT_EQ(Ko::Time(p.manager->simTime.get()), times[0][at - 1]);
                EXPECT_EQ(p.manager->simState.get(), State::Failed);
            }
}

TEST_F(PlySeekTest, ThePassKeepsToTheBudgetAndItsCheckpointsGoWithTheThread) {
    for (const std::size_t budget : {std::size_t(64) << 20, std::size_t(16) << 10, std::size_t(1)}) {
        SCOPED_TRACE(budget);
        Player p(path, {budget, 2, true, 0});
        ASSERT_TRUE(PlyTest::eventually([&] { return p.manager->isPassDone(); }));
        EXPECT_LE(p.manager->getCheckpointBytes(), budget);
        p.manager->stop(false);
        ASSERT_TRUE(PlyTest::eventually([&] { return p.manager->getCheckpointBytes() == 0; }));
    }
    // A reader that never seeks keeps none and passes nothing.
    Player p(path, Checkpointing::none());
    EXPECT_TRUE(p.manager->isPassDone());
    p.seek(times[0].back());
    EXPECT_EQ(p.manager->getCheckpointBytes(), 0u);
}

TEST_F(PlySeekTest, ASeekLeavesTheCheckpointsToThePassStillToCome) {
    // Someone waits for a seek: while the pass will take the checkpoints
    // anyway, the seek's reads take none. Without a pass they take them, and
    // a run, which reads at its own pace, takes them either way. The pass
    // is held at its first frame (which is no checkpoint) while the command
    // is served, and again at its next frame.
    struct Case {
        const char* what;
        bool pass;
        std::function<void(Player&)> give;
        bool kept; // the command's reads kept checkpoints
    };
    const Ko::Time end = times[0].back();
    const Case cases[] = {
        {"a seek before the pass", true, [&](Player& p) { p.manager->requestSeek(end); }, false},
        {"a seek without a pass", false, [&](Player& p) { p.manager->requestSeek(end); }, true},
        {"a run before the pass", true, [](Player& p) { p.manager->requestCommand(Command::Run); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second hold lasts until the test looked: a release would
        // also let the thread through it. Made before the player, whose
        // thread may still ask it while the player stops.
        std::atomic<bool> looked{false};
        PlyTest::HoldingProbe probe;
        if (c.pass) probe.arm(PlyTest::HoldingProbe::At::PassDecoded);
        Player p(path, {std::size_t(64) << 20, 4, c.pass, 0}, &probe);
        if (c.pass) {
            ASSERT_TRUE(probe.waitHeld());
            ASSERT_EQ(p.manager->getCheckpointBytes(), 0u);
        }
        c.give(p);
        if (c.pass) {
            probe.arm(PlyTest::HoldingProbe::At::PassDecoded, [&] { return looked.load(); });
            probe.release();
            ASSERT_TRUE(probe.waitHeld());
        } else {
            p.manager->waitUntilCommandDone();
        }
        EXPECT_EQ(p.manager->time.load(), end);
        EXPECT_EQ(p.manager->getCheckpointBytes() > 0, c.kept);
        looked.store(true);
    }
}

TEST(PlySeekPass, ATrackThePassCannotReadFailsNoReadOfAnother) {
    // The second track's start is broken: the pass takes what it can and
    // ends; the reads of the first track go on, and only a read of the
    // broken one reports its error.
    ScratchDir dir;
    const std::string path = PlyTest::recordTurning(dir, "broken.tesu.trace", {0.4, 0.4});
    const std::vector<Ko::Time> first = PlyTest::frameTimes(path).front();
    PlyTest::breakTrackStart(path, 1);
    Player p(path, {std::size_t(64) << 20, 2, true, 0});
    ASSERT_TRUE(PlyTest::eventually([&] { return p.manager->isPassDone(); }));
    EXPECT_EQ(p.manager->state.load(), State::Idle);
    EXPECT_EQ(p.manager->getErrorText(), "");
    EXPECT_GT(p.manager->getCheckpointBytes(), 0u);
    p.seek(first.back());
    EXPECT_EQ(p.manager->time.load(), first.back());
    p.toTrack(1);
    ASSERT_TRUE(PlyTest::eventually([&] { return p.manager->state.load() == State::Failed; }));
    EXPECT_NE(p.manager->getErrorText(), "");
}

TEST_F(PlySeekTest, ThePassGivesWayToEveryCommandAtOnce) {
    // The thread is held in the pass; the owner gives a command meanwhile.
    // Once let go, the thread serves the command to its end before the pass
    // decodes another frame, then the pass goes on to its end.
    struct Case {
        const char* what;
        std::function<void(PlySimManager&, const std::vector<std::vector<Ko::Time>>&)> give;
        std::uint32_t track;
        std::size_t frame; // shown in the end
    };
    const Case cases[] = {
        {"Step", [](PlySimManager& m, auto&) { m.requestCommand(Command::Step); }, 0, 0},
        {"Start", [](PlySimManager& m, auto&) { m.requestCommand(Command::Play); }, 0, 40},
        {"Seek", [](PlySimManager& m, auto& ts) { m.requestSeek(ts[0][30]); }, 0, 30},
        {"track switch",
         [](PlySimManager& m, auto&) {
             m.command.store(Command::None);
             m.track.store(2);
             m.command.store(Command::Step);
         },
         2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlyTest::HoldingProbe probe;
        probe.arm(PlyTest::HoldingProbe::At::PassDecoded);
        Player p(path, {std::size_t(64) << 20, 4, true, 0}, &probe);
        ASSERT_TRUE(probe.waitHeld());
        c.give(*p.manager, times);
        probe.release();
        ASSERT_TRUE(PlyTest::eventually(
            [&] { return p.manager->command.load() == Command::None && p.manager->state.load() == State::Idle; }));
        EXPECT_EQ(p.manager->time.load(), times[c.track][c.frame]);
        ASSERT_TRUE(PlyTest::eventually([&] { return p.manager->isPassDone(); }));
        const std::vector<Event> events = probe.eventsAfterHold();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), Event::Decoded);
        // The command's frames, then the pass's only.
        const auto firstPass = std::find(events.begin(), events.end(), Event::PassDecoded);
        EXPECT_EQ(std::find(firstPass, events.end(), Event::Decoded), events.end());
    }
    // Stop: the thread ends without another frame of the pass.
    PlyTest::HoldingProbe probe;
    probe.arm(PlyTest::HoldingProbe::At::PassDecoded);
    std::optional<Player> p(std::in_place, path, Checkpointing{std::size_t(64) << 20, 4, true, 0}, &probe);
    ASSERT_TRUE(probe.waitHeld());
    p->manager->stop(false);
    probe.release();
    p.reset(); // joins the thread
    EXPECT_TRUE(probe.eventsAfterHold().empty());
}

} // namespace
} // namespace Ko::Tesu
