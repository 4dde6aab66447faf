// The step's passes in their order, untimed and timed; the timing entry of
// a timed step on a scripted clock; the statistics switch; a pass that
// throws.
#include <koTesuSim/manager/Manager.h>

#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/project/Modify.h>

#include "support/StepNodes.h"
#include "support/VCDShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using namespace Ko::Tesu::Sim::TestSupport;
using Ko::Matrix4x4T;
using Ko::PtrT;
using Ko::RefT;
using Ko::Time;
using Ko::Vector3T;

// One node of each pass, each advancing the manager's clock by its own
// number of milliseconds.
struct Passes {
    // The nodes below use this project and clock, and their marks point at the log, so these two
    // have to be declared first.
    StepManager manager;
    std::vector<std::string> log;
    RefT<TestAny> any = TestAny::make(manager.getProject());
    // The costs are distinct powers of two, so a sum of them tells which marks went into a phase
    // and a misplaced one shows in the result.
    StepMark markOf(int cost) { return StepMark{&log, &manager.clock, ms(cost)}; }
    RefT<StepDrv> drv{new StepDrv(manager.getProject(), markOf(1))};
    StepState* state = new StepState(*any, "stepState", markOf(2));
    RefT<StepOp> op{new StepOp(manager.getProject(), markOf(4))};
    RefT<StepCtrl> ctrl{new StepCtrl(manager.getProject(), markOf(8))};
    RefT<StepSensor> sensor{new StepSensor(manager.getProject(), markOf(16), true)};
    // This sensor is switched off. Its cost is far above the others, so a call to it would show in
    // the times as well as in the log.
    RefT<StepSensor> sensorOff{new StepSensor(manager.getProject(), markOf(1000), false)};

    Passes() {
        manager.post = markOf(32);
        // The time has no node of its own, so its place in the step is read from the set signal.
        manager.tSim.sigSet.connect([this](const Ko::PropT<Time>::SigSetData&) { log.push_back("time"); });
    }
    // Queues the state and the operation and lets the controller report
    // one change.
    void arm() {
        manager.setUpdate(*state);
        op->checkEvalExec();
        // A reported change makes the manager sweep the controllers once more. The second sweep
        // reports none, which is why a full step logs the controller twice.
        ctrl->changes = 1;
    }
};

/// A viewer's request that only leaves its mark.
class StepRequest final : public Modify {
public:
    explicit StepRequest(StepMark m) : mark_(m) {}

protected:
    // Ignores the project and the handles; just the moment at which the request is applied
    // matters.
    void apply(Project&, const Handles&) const override { mark_("request"); }

private:
    StepMark mark_;
};

/// The passes' nodes plus a master driver, a request, and a cube that the
/// port driver swings on a revolute joint (about z at the origin) from
/// (2, 0, 0) to (0, 2, 0), into a second cube at (0, 2.5, 0).
struct FullCell : Passes {
    using M = Matrix4x4T<double>;
    // The members below are built in this order: the bodies need the project and the cube, and the
    // joint needs the bodies.
    Project& project = manager.getProject();
    ProtoRef cube = makeCube();
    RefT<StepMaster> master{new StepMaster(project, markOf(64))};
    RefT<Body> base{new Body(project, SrcRef(), "base", "base", RoleResource, M(), Vector3T<double>(0, 0, 0), true)};
    RefT<Body> link = cubeAt("link", 2, 0);
    RefT<Body> wall = cubeAt("wall", 0, 2.5);
    RefT<JointRevolute> joint{
        new JointRevolute(project, SrcRef(), "joint", "joint", M(), PtrT<Body>(base), PtrT<Body>(link))};

    RefT<Body> cubeAt(const std::string& name, double x, double y) {
        return RefT<Body>(new Body(project, SrcRef(), name, name, RoleResource, M::makeTranslation({x, y, 0}),
                                   Vector3T<double>(0, 0, 0), false, false, Vector3T<float>(0, 0, 0), 1.0f, 0.0f, cube,
                                   0));
    }

    FullCell() {
        EXPECT_TRUE(manager.setMasterPort(&master->t, 1.0, 0.0));
        project.addKinBody(RefT<Kin::Body>(new Kin::Body(*base)));
        // The base and the link get kinematic bodies, so the joint can move the link; the wall
        // gets none and stays where it is.
        project.addKinBody(RefT<Kin::Body>(new Kin::Body(*link)));
        Ko::MatrixT<bool> pairs(1, 1);
        pairs.set(0, 0, true);
        manager.setVCDMatrix(pairs);
        // Runs within the driver's pass, so the new joint value is there when the kinematics
        // follow later in the same step.
        drv->then = [this](const Step& step) { joint->getStateValue().set(step, 90.0); };
        using MatData = std::remove_reference_t<decltype(link->getStateMat())>::SigSetData;
        // The cost falls due when the link's matrix is set, so the 128 ms count as kinematics. In
        // the same way the 256 ms below are spent when the wall's collisions are replaced, and
        // count as collision.
        link->getStateMat().sigSet.connect([m = markOf(128)](const MatData&) { m("mat"); });
        using HitData = std::remove_reference_t<decltype(wall->getStateCollisions())>::SigReplaceData;
        wall->getStateCollisions().getSigReplace().connect([m = markOf(256)](const HitData&) { m("collisions"); });
    }
    // Hides the function of the base, which is not virtual, so it has to be called on a full cell
    // for the request to be added.
    void arm() {
        Passes::arm();
        project.add(RefT<Modify>(new StepRequest(markOf(512))));
    }
};

// What a step logs after arm(): the state and the operation were queued, and the controller
// appears twice for its one reported change.
const std::vector<std::string> FullStep{"time", "drv", "state", "op", "ctrl", "ctrl", "sensor", "post"};

// The timed and the untimed step must run the same passes in the same order, so a pass added to
// one form belongs in the other too.
TEST(StepOrder, EveryPassInItsOrderInBothForms) {
    for (bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "timed" : "untimed");
        Passes p;
        p.manager.stats.set(timed);
        p.arm();
        p.manager.step();
        EXPECT_EQ(p.log, FullStep);
        // Nothing queued: only the time, the driver, one controller sweep,
        // the sensor and the hook.
        p.log.clear();
        p.manager.step();
        EXPECT_EQ(p.log, (std::vector<std::string>{"time", "drv", "ctrl", "sensor", "post"}));
        EXPECT_EQ(p.manager.getStep().get(), 2u);
    }
}

TEST(StepOrder, EveryMarkOfAFullCell) {
    struct Case {
        bool timed;
        bool disableVCD;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.timed ? "timed" : "untimed") + (c.disableVCD ? ", no collisions" : ""));
        FullCell p;
        p.manager.stats.set(c.timed);
        p.manager.setDisableVCD(c.disableVCD);
        p.arm();
        p.manager.step();
        std::vector<std::string> expected{"master", "time", "drv", "request",    "state",  "op",
                                          "ctrl",   "ctrl", "mat", "collisions", "sensor", "post"};
        // Index 9 is the collisions entry, counted from 0. The list has to be kept in step with
        // this number when a mark is added before it.
        if (c.disableVCD) expected.erase(expected.begin() + 9);
        EXPECT_EQ(p.log, expected);
        EXPECT_TRUE(p.manager.tSim.get() == ms(100));
        // With collisions on, the link ends its swing in the wall and holds that one partner.
        EXPECT_EQ(p.link->getStateCollisions().getValues().size(), c.disableVCD ? 0u : 1u);
    }
}

TEST(TimedStep, TheEntryOfAFullCell) {
    FullCell p;
    p.manager.stats.set(true);
    p.arm();
    p.manager.step();
    const Manager::Stats& s = p.manager.getStats();
    ASSERT_EQ(s.timings.getCount(), 1u);
    const Manager::Stats::Timing& t = s.timings.getNewest();
    // Master, driver, request, state and two controller sweeps make 64 + 1 + 512 + 2 + 8 + 8 = 595
    // ms. Operations have a phase of their own.
    EXPECT_TRUE(t.logic == ms(64 + 1 + 512 + 2 + 8 + 8)) << t.logic.get();
    EXPECT_TRUE(t.operations == ms(4));
    EXPECT_TRUE(t.kinematics == ms(128)) << t.kinematics.get();
    EXPECT_TRUE(t.collision == ms(256)) << t.collision.get();
    EXPECT_TRUE(t.sensors == ms(16));
    // 595 + 4 + 128 + 256 + 16 = 999 ms. The 32 ms of the post-step hook are not part of the
    // total.
    EXPECT_TRUE(t.total == t.logic + t.operations + t.kinematics + t.collision + t.sensors);
    EXPECT_EQ(s.numLoops, 0u) << "an open chain";
    EXPECT_GT(s.numBoxTests, 0u);
    EXPECT_GT(s.numPrimTests, 0u);
    EXPECT_EQ(s.numSphereTests, 0u);
}

TEST(StepOrder, OperationsThatWaitOrDrop) {
    Passes p;
    // An operation that answers with wait is queued again for the next step, so one call to
    // checkEvalExec() gives one evaluation in each of the two steps.
    p.op->result = Operation::EvalExecWait;
    p.op->checkEvalExec();
    p.manager.step();
    p.manager.step();
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "op"), 2) << "once per step while it waits";
    // The operation is still queued from waiting, so it runs once more without a new request and
    // then leaves the queue.
    p.op->result = Operation::EvalExecSkip;
    p.log.clear();
    p.manager.step();
    p.manager.step();
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "op"), 1) << "dropped until queued again";
}

TEST(StepOrder, APassThatThrowsEndsTheStepWithCounterAndTimeAdvanced) {
    for (bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "timed" : "untimed");
        Passes p;
        p.manager.stats.set(timed);
        p.arm();
        p.op->fail = true;
        EXPECT_THROW(p.manager.step(), std::runtime_error);
        // The step ends at the operation: controllers, sensor and hook are not reached. The
        // counter and the time were advanced before and are not taken back.
        EXPECT_EQ(p.log, (std::vector<std::string>{"time", "drv", "state", "op"}));
        EXPECT_EQ(p.manager.getStep().get(), 1u);
        EXPECT_TRUE(p.manager.tSim.get() == ms(100));
        p.op->fail = false;
        // Queues the state and the operation again and sets the change count to 1. The next step
        // then equals an ordinary full one, so nothing of the failed step is left over or done
        // twice.
        p.arm();
        p.log.clear();
        p.manager.step();
        EXPECT_EQ(p.log, FullStep);
    }
}

TEST(TimedStep, TheEntryHoldsEachPhase) {
    Passes p;
    p.manager.stats.set(true);
    p.arm();
    // Time that passes before step() must not count as cycle. The entry expects zero, so the start
    // is noted when step() is called.
    p.manager.clock.advance(ms(500));
    p.manager.step();
    const Manager::Stats& s = p.manager.getStats();
    ASSERT_EQ(s.timings.getCount(), 1u);
    const Manager::Stats::Timing& t = s.timings.getNewest();
    EXPECT_EQ(t.step, 1u);
    EXPECT_TRUE(t.logic == ms(1 + 2 + 8 + 8)) << t.logic.get();
    EXPECT_TRUE(t.operations == ms(4));
    EXPECT_TRUE(t.kinematics == Time());
    EXPECT_TRUE(t.collision == Time());
    EXPECT_TRUE(t.sensors == ms(16));
    EXPECT_TRUE(t.total == t.logic + t.operations + t.kinematics + t.collision + t.sensors);
    EXPECT_TRUE(t.cycle == Time()) << "step() notes its start just before";
    // Counts back from the clock: 19 + 4 + 16 ms of phases and 32 ms of the hook are 71 ms, so the
    // noted time is the start of the step and not its end.
    EXPECT_TRUE(p.manager.getTLastStep() == p.manager.clock.t - ms(19 + 4 + 16 + 32));
    // The counters are those of the timed passes over an empty world.
    EXPECT_EQ(s.numLoops, 0u);
    EXPECT_EQ(s.numBoxTests, 0u);
}

TEST(TimedStep, TheRingKeepsTheNewestSteps) {
    Passes p;
    p.manager.statsSize.set(3);
    p.manager.stats.set(true);
    // Five steps on a ring of 3: steps 1 and 2 are popped to make room, which leaves 3, 4 and 5.
    for (int i = 0; i < 5; ++i) p.manager.step();
    const auto& ring = p.manager.getStats().timings;
    ASSERT_EQ(ring.getCount(), 3u);
    EXPECT_EQ(ring[0].step, 3u);
    EXPECT_EQ(ring.getNewest().step, 5u);
}

TEST(TimedStep, TheSwitchStartsTheStatisticsAfresh) {
    Passes p;
    Manager& m = p.manager;
    EXPECT_EQ(m.statsSize.get(), 50u);
    EXPECT_EQ(m.getStats().timings.getCapacity(), 50u);
    m.stats.set(true);
    m.step();
    m.step();
    // Setting the value it already has must not restart the statistics, or the two entries would
    // be lost.
    m.stats.set(true);
    EXPECT_EQ(m.getStats().timings.getCount(), 2u) << "the same value keeps them";
    // A new size waits for the next switch.
    m.statsSize.set(7);
    m.step();
    EXPECT_EQ(m.getStats().timings.getCapacity(), 50u);
    // Moves the clock off the last step's start, so that the check below can tell the time of the
    // switch from it.
    p.manager.clock.advance(ms(3));
    m.stats.set(false);
    // Switching off also builds the ring anew, and the size of 7 set earlier takes effect here.
    EXPECT_EQ(m.getStats().timings.getCapacity(), 7u);
    EXPECT_EQ(m.getStats().timings.getCount(), 0u);
    EXPECT_TRUE(m.getTLastStep() == p.manager.clock.t);
    m.step();
    EXPECT_EQ(m.getStats().timings.getCount(), 0u) << "untimed steps are not recorded";
}

// A timed step makes room in a full ring by popping the oldest entry. A ring of capacity 0 counts
// as full and has nothing to pop, hence the message about an empty ring.
TEST(TimedStep, RingOfCapacityZeroFailsBeforeTheFirstPass) {
    Passes p;
    p.manager.statsSize.set(0);
    p.manager.stats.set(true);
    p.arm();
    try {
        p.manager.step();
        ADD_FAILURE() << "no error";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "Ring buffer empty!");
    }
    EXPECT_EQ(p.manager.getStep().get(), 1u);
    // Not even the time mark is there: the error comes after the counter has advanced but before
    // the time is set, earlier than in a step whose operation throws.
    EXPECT_TRUE(p.log.empty());
}

} // namespace
