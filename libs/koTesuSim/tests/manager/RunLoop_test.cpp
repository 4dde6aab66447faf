// The real-time run on a scripted clock: pacing, the lag, a master time
// port, stopping; and one run on a thread of its own.
#include <koTesuSim/manager/Manager.h>

#include "support/StepNodes.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using namespace Ko::Tesu::Sim::TestSupport;
using Ko::RefT;
using Ko::Time;

// Adds up the slices of a sleep, so the tests can check the whole pause without depending on how
// it was cut. No sleeps give zero.
Time sum(const std::vector<Time>& times) {
    Time s;
    for (const Time& t : times) s += t;
    return s;
}

// A run whose post-step hook calls `each` with the step number and stops
// after `steps` steps; the lag's set signals are recorded.
struct PacedRun {
    // The hook of the clock and the signal handler belong to one manager, and the number of post
    // steps is not reset here, so each test uses an object of its own for one run.
    StepManager manager;
    std::vector<Time> lates;
    std::function<void(unsigned)> each;

    PacedRun() {
        // Records each set signal and not each step, so the length of the list also shows how
        // often the lag was written.
        manager.tLate.sigSet.connect(
            [this](const Ko::PropT<Time>::SigSetData&) { lates.push_back(manager.tLate.get()); });
    }
    void run(unsigned steps) {
        manager.postStep = [this, steps] {
            // Called before the check for the end, so it sees the last step too.
            if (each) each(manager.numPostSteps);
            if (manager.numPostSteps == steps) manager.stop();
        };
        manager.run();
    }
};

// Three steps of 100 ms have two pauses between them, which makes 200 ms. The lag stays zero after
// the first step and is not set again.
TEST(RunLoop, StepsThatTakeNoTimeSleepTheirLength) {
    PacedRun r;
    const Time t0 = r.manager.clock.t;
    r.run(3);
    EXPECT_EQ(r.manager.numPostSteps, 3u) << "stop() after k steps gives k steps";
    EXPECT_TRUE(r.manager.isStopped());
    EXPECT_TRUE(sum(r.manager.clock.sleeps) == ms(200)) << "none after the last step";
    for (const Time& s : r.manager.clock.sleeps) EXPECT_TRUE(s <= ms(10)) << "in slices";
    EXPECT_TRUE(r.manager.clock.t - t0 == ms(200));
    ASSERT_EQ(r.lates.size(), 1u) << "set once, after the first step";
    EXPECT_TRUE(r.lates[0] == Time());
}

// The next step is due 100 ms after the last due time, not after the last start. Step 1 takes 250
// ms, so step 2 is 150 ms late and step 3 is 50 ms late. Step 4 is due at 300 ms, which leaves 50
// ms to sleep in five slices of 10 ms.
TEST(RunLoop, LateStepsAreCaughtUpWithoutSleeping) {
    PacedRun r;
    std::vector<std::size_t> sleepsAt; // sleeps made before each step's hook
    r.each = [&](unsigned step) {
        sleepsAt.push_back(r.manager.clock.sleeps.size());
        if (step == 1) r.manager.clock.advance(ms(250));
    };
    r.run(4);
    ASSERT_EQ(r.lates.size(), 3u);
    EXPECT_TRUE(r.lates[0] == ms(150));
    EXPECT_TRUE(r.lates[1] == ms(50));
    EXPECT_TRUE(r.lates[2] == Time()) << "back on schedule, once";
    EXPECT_EQ(sleepsAt, (std::vector<std::size_t>{0, 0, 0, 5})) << "only the third step sleeps, 50 ms";
    EXPECT_TRUE(sum(r.manager.clock.sleeps) == ms(50)) << "none after the stopping step";
}

TEST(RunLoop, ANewStepLengthChangesThePace) {
    PacedRun r;
    r.each = [&](unsigned step) {
        // Changes the length in the middle of a run; the pauses come to 100 + 100 + 300 ms, with
        // none after step 4.
        if (step == 2) r.manager.dtSimStep.set(ms(300));
    };
    r.run(4);
    // Step 2 has advanced by 100 ms already when the hook changes the
    // length: 100 ms after steps 1 and 2, 300 ms after step 3.
    EXPECT_TRUE(sum(r.manager.clock.sleeps) == ms(500));
}

TEST(RunLoop, TheCycleIsTheTimeBetweenStepStarts) {
    PacedRun r;
    // Switching on notes the current time as the start to measure from, so this has to come before
    // the clock is moved; the 30 ms then become the first cycle.
    r.manager.stats.set(true);
    r.manager.clock.advance(ms(30));
    // Step 2 takes 250 ms: steps 3 and 4, still late, follow at once.
    r.each = [&](unsigned step) {
        if (step == 2) r.manager.clock.advance(ms(250));
    };
    r.run(4);
    const auto& ring = r.manager.getStats().timings;
    ASSERT_EQ(ring.getCount(), 4u);
    // Step 2 starts 100 ms after step 1 and takes 250 ms, so step 3 starts 250 ms after it. Step 4
    // starts at the same clock time as step 3, hence zero.
    const Time expected[] = {ms(30), ms(100), ms(250), Time()};
    for (unsigned i = 0; i < 4; ++i) EXPECT_TRUE(ring[i].cycle == expected[i]) << i << ": " << ring[i].cycle.get();
}

TEST(RunLoop, AMasterPortDrivesWithoutPacing) {
    PacedRun r;
    RefT<StepMaster> drv(new StepMaster(r.manager.getProject(), StepMark(), 0.5));
    ASSERT_TRUE(r.manager.setMasterPort(&drv->t, 1, 0));
    // A lag other than zero, so that a run which wrote the lag would show. Setting it emits a
    // signal itself, and so the list is cleared next.
    r.manager.tLate.set(ms(7));
    r.lates.clear();
    r.run(3);
    EXPECT_TRUE(r.manager.clock.sleeps.empty());
    EXPECT_TRUE(r.lates.empty());
    // The port moves on by 0.5 s per step, so three steps reach 1.5 s and the step length follows
    // from the port instead of the preset 100 ms.
    EXPECT_TRUE(r.manager.tSim.get() == ms(1500));
    EXPECT_TRUE(r.manager.dtSimStep.get() == ms(500)) << "the difference of the last two times";
}

TEST(RunLoop, StopDuringALongSleepEndsWithinOneSlice) {
    PacedRun r;
    r.manager.dtSimStep.set(Time(60, 0));
    // Asks for the stop from inside the first slice. The run has to look at the request between
    // slices, or it would sleep out the 60 s of the step.
    r.manager.clock.onSleep = [&] { r.manager.stop(); };
    // The limit is far out of reach, so the stop can only come from the sleep.
    r.run(1000);
    EXPECT_EQ(r.manager.numPostSteps, 1u);
    ASSERT_EQ(r.manager.clock.sleeps.size(), 1u);
    EXPECT_TRUE(r.manager.clock.sleeps[0] == ms(10));
}

TEST(RunLoop, AStepThatThrowsEndsTheRunStopped) {
    PacedRun r;
    r.each = [](unsigned step) {
        if (step == 2) throw std::runtime_error("post");
    };
    // Step 2 was counted before its hook threw, and the remaining steps are not taken.
    EXPECT_THROW(r.run(10), std::runtime_error);
    EXPECT_TRUE(r.manager.isStopped());
    EXPECT_EQ(r.manager.getStep().get(), 2u);
}

TEST(RunLoop, RunsOnAThreadOfItsOwnUntilStopped) {
    TestManager manager;
    manager.dtSimStep.set(ms(1));
    std::latch threeSteps(1);
    manager.postStep = [&] {
        // Tests for equality because the latch starts at 1 and must not be counted down further;
        // later steps leave it alone.
        if (manager.numPostSteps == 3) threeSteps.count_down();
    };
    std::thread runner([&] { manager.run(); });
    threeSteps.wait();
    // Called from the test's thread while the other one runs. The state is read after join(), when
    // no step can be under way, and by then more than three steps may have been made.
    manager.stop();
    runner.join();
    EXPECT_TRUE(manager.isStopped());
    const unsigned steps = manager.getStep().get();
    EXPECT_GE(steps, 3u);
    // It steps and runs again afterwards.
    manager.postStep = nullptr;
    manager.step();
    EXPECT_EQ(manager.getStep().get(), steps + 1);
    manager.postStep = [&] { manager.stop(); };
    manager.run();
    EXPECT_EQ(manager.getStep().get(), steps + 2);
}

} // namespace
