// The manager image: the merge of the manager's timings, the post timings,
// the viewer's edits and the manager taking them back.
#include <koTesuSim/manager/ManagerImg.h>

#include "support/ImageNodes.h"
#include "support/StepNodes.h"
#include "support/VCDShapes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using namespace Ko::Tesu::Sim::TestSupport;
using Ko::RefT;
using Ko::Time;

// Reads the ring by index, which runs from the oldest entry to the newest, so a test can compare
// the result with a list of step numbers in ascending order.
std::vector<std::uint32_t> stepsOf(const Ko::RingT<Manager::Stats::Timing>& ring) {
    std::vector<std::uint32_t> out;
    for (std::uint64_t i = 0; i < ring.getCount(); ++i) out.push_back(ring[i].step);
    return out;
}

// Timed steps of a manager whose sensor takes a millisecond, so that the
// entries' totals differ from 0.
struct Timed {
    // The manager comes first because the sensor is built on its project and clock and the image
    // on the manager itself. Members are destroyed in reverse order, so it also outlives both.
    StepManager manager;
    // The mark has no log, just the clock and a cost of 1 ms. As nothing else here takes scripted
    // time, each recorded step totals exactly 1 ms.
    RefT<StepSensor> sensor{new StepSensor(manager.getProject(), StepMark{nullptr, &manager.clock, ms(1)}, true)};
    ManagerImg img{manager, 0};

    Timed() {
        // The size has to be set before the switch: the manager takes a new size up when the
        // statistics are switched, not when the size is set.
        manager.statsSize.set(10);
        manager.stats.set(true);
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) manager.step();
    }
    // A refresh that takes `tick` per clock reading.
    void refresh(const Time& tick) {
        // While the tick is set, reading the clock moves it on, so the refresh measures a known
        // time. The tick goes back to zero afterwards, or the steps that follow would no longer
        // total 1 ms.
        manager.clock.tick = tick;
        img.update();
        manager.clock.tick = Time();
    }
};

// Each case refreshes once with a tick of zero, lets the manager go on, and refreshes again with 3
// ms. The second refresh must leave the image's timings equal to the manager's ring, whatever the
// image held before.
TEST(ManagerImg, TheMergeBringsInWhatIsNew) {
    enum class Between { Nothing, Emptied, Resized };
    struct Case {
        const char* name;
        // A negative value skips the first refresh altogether, so the second one meets an image
        // that has not yet taken in a timing.
        int before;      // steps before the first refresh (none when negative)
        Between between; // what the manager's statistics go through then
        int after;       // steps after that
        std::vector<std::uint32_t> steps;
        std::uint64_t capacity;
        // Example: with 5 steps seen and 7 more taken, the manager's ring of 10 holds steps 3 to
        // 12. Steps 3, 4 and 5 are known to the image already, which leaves 6 to 12, that is 7 new
        // entries.
        std::uint64_t numNew; // entries new to the image
    };
    const Case cases[] = {
        {"image empty", -1, Between::Nothing, 5, {1, 2, 3, 4, 5}, 10, 5},
        {"image 1-5, manager 3-12", 5, Between::Nothing, 7, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 10, 7},
        {"no new step", 5, Between::Nothing, 0, {1, 2, 3, 4, 5}, 10, 0},
        {"manager ring emptied", 5, Between::Emptied, 0, {}, 10, 0},
        {"emptied, then steps", 5, Between::Emptied, 2, {6, 7}, 10, 2},
        {"capacity changed", 5, Between::Resized, 6, {8, 9, 10, 11}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timed t;
        if (c.before >= 0) {
            t.steps(c.before);
            t.refresh(Time());
        }
        if (c.between != Between::Nothing) {
            // Has no effect until the switch below. Of the steps 6 to 11 that follow, a ring of 4
            // then keeps 8 to 11, all of them new to the image.
            if (c.between == Between::Resized) t.manager.statsSize.set(4);
            // Off and on again, because setting the value it already has would keep the old
            // entries. The step counter is not touched, so numbering goes on at 6 after the five
            // steps before.
            t.manager.stats.set(false);
            t.manager.stats.set(true);
        }
        t.steps(c.after);
        t.refresh(ms(3));
        // A reference into the image, taken after the last refresh of the case.
        const ManagerImg::Stats& s = t.img.getStats();
        EXPECT_EQ(stepsOf(s.timings), c.steps);
        EXPECT_EQ(stepsOf(t.manager.getStats().timings), c.steps);
        EXPECT_EQ(s.timings.getCapacity(), c.capacity);
        // The loop below indexes both rings with the count of the first, so a mismatch has to end
        // the test here.
        ASSERT_EQ(s.postTimings.getCount(), s.timings.getCount());
        EXPECT_EQ(s.postTimings.getCapacity(), c.capacity);
        // An emptied ring has no newest entry for the checks at the end to read.
        if (s.timings.isEmpty()) continue;
        // Every entry copied whole; the new ones' post timings 0 but the
        // newest, which carries this refresh.
        const std::uint64_t n = s.timings.getCount();
        for (std::uint64_t i = 0; i < n; ++i) {
            const Manager::Stats::Timing& mine = s.timings[i];
            EXPECT_TRUE(mine.total == t.manager.getStats().timings[i].total);
            EXPECT_TRUE(mine.total == ms(1));
            // Picks the new entries except the newest. With 10 entries of which 7 are new, i runs
            // from 3 to 8, which are steps 6 to 11; step 12 at index 9 is checked after the loop.
            if (i + 1 < n && i + c.numNew >= n) {
                EXPECT_TRUE(s.postTimings[i].update == Time()) << i;
                EXPECT_TRUE(s.postTimings[i].total == Time()) << i;
            }
        }
        // This holds for the case without a new step too: the first refresh left zero at step 5,
        // and the second one writes its 3 ms over it.
        EXPECT_TRUE(s.postTimings.getNewest().update == ms(3));
        // The step's own 1 ms plus the 3 ms of the refresh.
        EXPECT_TRUE(s.postTimings.getNewest().total == ms(4));
    }
}

TEST(ManagerImg, StatisticsOffEmptyTheRingsAndKeepTheirStorage) {
    Timed t;
    t.steps(3);
    t.img.update();
    ASSERT_EQ(t.img.getStats().timings.getCount(), 3u);
    t.manager.stats.set(false);
    // The manager moves on with the statistics off, so the refresh meets a step that left no
    // entry.
    t.steps(1);
    t.img.update();
    EXPECT_FALSE(t.img.isStats());
    EXPECT_TRUE(t.img.getStats().timings.isEmpty());
    EXPECT_TRUE(t.img.getStats().postTimings.isEmpty());
    EXPECT_EQ(t.img.getStats().timings.getCapacity(), 10u) << "the storage stays";
}

TEST(ManagerImg, StatisticsOffKeepTheCounters) {
    Timed t;
    // Two overlapping cubes give the collision pass something to count.
    Project& project = t.manager.getProject();
    const ProtoRef cube = makeCube();
    RefT<Body> bodies[2];
    for (int i = 0; i < 2; ++i) {
        const std::string name = "cube" + std::to_string(i);
        bodies[i] = RefT<Body>(new Body(
            project, SrcRef(), name, name, RoleResource, Ko::Matrix4x4T<double>::makeTranslation({0.5 * i, 0, 0}),
            Ko::Vector3T<double>(0, 0, 0), false, false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 0.0f, cube, 0));
    }
    // One row and one column with the single entry set, which is enough for the two cubes to be
    // tested against each other.
    Ko::MatrixT<bool> pairs(1, 1);
    pairs.set(0, 0, true);
    t.manager.setVCDMatrix(pairs);
    // After the step that takes them in, a body that moves is tested
    // against its neighbours.
    t.steps(1);
    // Moves the second cube from 0.5 to 0.6 along x, stamped with the manager's current step. The
    // next step then has a moved body to test.
    bodies[1]->getStateMat().set(t.manager.getStep(), Ko::Matrix4x4T<double>::makeTranslation({0.6, 0, 0}));
    t.steps(1);
    t.img.update();
    // The reference follows the image through later refreshes, so the two counters are copied by
    // value on the next line to have something to compare with.
    const ManagerImg::Stats& s = t.img.getStats();
    const std::uint64_t bvTests = s.numBVTests, primTests = s.numPrimTests;
    ASSERT_GT(bvTests, 0u);
    ASSERT_GT(primTests, 0u);
    t.manager.stats.set(false);
    // The manager's counter is zero from here on, so the unchanged numbers further down can come
    // from nowhere but the image.
    ASSERT_EQ(t.manager.getStats().numBVTests, 0u) << "the manager starts afresh";
    t.steps(1);
    t.img.update();
    EXPECT_TRUE(s.timings.isEmpty());
    EXPECT_EQ(s.numBVTests, bvTests);
    EXPECT_EQ(s.numPrimTests, primTests);
    // Back on, the counters are the manager's again.
    t.manager.stats.set(true);
    // No step lies between the switch and this refresh, so the manager's counter is still zero and
    // the image takes that zero over its old number.
    t.img.update();
    EXPECT_EQ(s.numBVTests, 0u);
}

TEST(ManagerImg, CopiesTheTimesAtEachRefresh) {
    StepManager manager;
    manager.tLate.set(ms(7));
    // Construction already takes the manager's values: the lag of 7 ms is there without a call to
    // update().
    ManagerImg img(manager, 1);
    EXPECT_EQ(img.getIndex(), 1u);
    EXPECT_EQ(&img.getManager(), &manager);
    EXPECT_TRUE(img.getTLate() == ms(7));
    EXPECT_TRUE(img.getDTSimStep() == ms(100));
    EXPECT_FALSE(img.isStats());
    EXPECT_EQ(img.getStats().timings.getCapacity(), 50u);
    manager.step();
    // Set after the step, so the step itself still advanced by 100 ms. The refresh then has to
    // bring a time of 100 ms together with a length of 20 ms.
    manager.dtSimStep.set(ms(20));
    EXPECT_TRUE(img.getTSim() == Time()) << "a snapshot until the refresh";
    img.update();
    EXPECT_TRUE(img.getTSim() == ms(100));
    EXPECT_TRUE(img.getDTSimStep() == ms(20));
}

// The mark tells the manager that the viewer has set something. It is raised when either value
// differs from the one stored in the image, and the values are stored in any case.
TEST(ManagerImg, SetMarksOnlyWhatDiffers) {
    struct Case {
        const char* name;
        Time dt;
        bool stats;
        bool changed;
    };
    const Case cases[] = {
        {"the stored values", ms(100), false, false},
        {"another length", ms(50), false, true},
        {"another length by nanoseconds", Time(0, 100000001), false, true},
        {"the switch", ms(100), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepManager manager;
        ManagerImg img(manager, 0);
        img.set(c.dt, c.stats);
        EXPECT_EQ(img.isChanged(), c.changed);
        EXPECT_TRUE(img.getDTSimStep() == c.dt);
        EXPECT_EQ(img.isStats(), c.stats);
        // A second identical set cancels the first.
        img.set(c.dt, c.stats);
        EXPECT_FALSE(img.isChanged());
    }
}

// Counts the set signals instead of just comparing values, because a needless set of an equal
// value would not show in the value.
TEST(ManagerImg, TheManagerTakesTheViewersEdits) {
    StepManager manager;
    ManagerImg img(manager, 0);
    int dtSets = 0, statsSets = 0;
    manager.dtSimStep.sigSet.connect([&](const Ko::PropT<Time>::SigSetData&) { ++dtSets; });
    manager.stats.sigSet.connect([&](const Ko::PropT<bool>::SigSetData&) { ++statsSets; });
    // The image carries no mark yet, so the manager must leave both properties alone and must not
    // begin a new step.
    manager.update(img);
    EXPECT_EQ(dtSets + statsSets, 0) << "nothing set";
    EXPECT_EQ(manager.getStep().get(), 0u) << "no edits in the project";

    img.set(ms(40), true);
    // Takes both values and clears the image's mark, which is why the same call further down sets
    // nothing again.
    manager.update(img);
    EXPECT_TRUE(manager.dtSimStep.get() == ms(40));
    EXPECT_TRUE(manager.stats.get());
    EXPECT_EQ(dtSets, 1);
    EXPECT_EQ(statsSets, 1);
    EXPECT_FALSE(img.isChanged());
    manager.update(img);
    EXPECT_EQ(dtSets, 1) << "taken once";

    // A refresh overwrites what the manager has not taken.
    img.set(ms(70), false);
    // The order matters to a caller: the manager has to take an edit before the image is
    // refreshed. Here the refresh comes first, so 70 ms and the switched off statistics are lost
    // and the manager's 40 ms and true return.
    img.update();
    EXPECT_TRUE(img.getDTSimStep() == ms(40));
    EXPECT_TRUE(img.isStats());
}

TEST(ManagerImg, ProjectEditsReachTheSimulationAtANewStep) {
    StepManager manager(2);
    RefT<ImgAny> a = ImgAny::make(manager.getProject(), "a", 1.0);
    RefT<ImgAny> b = ImgAny::make(manager.getProject(), "b", 1.0);
    ManagerImg img(manager, 0);
    // Brings the manager to step 1 and the image after it, so that the edits below can carry the
    // stamp of step 1.
    manager.step();
    img.update();
    // The counterpart of the manager's node in the image's project. The viewer edits this one, and
    // the manager's own node changes when the image is handed over.
    ImgAny* a0 = a->in(img.getProject());
    ImgAny* b0 = b->in(img.getProject());
    ASSERT_TRUE(a0 && b0);
    a0->d.set(Step(1), 5.0);
    a0->d.setOverride();
    b0->d.set(Step(1), 6.0);
    b0->d.setPreview();
    manager.update(img);
    // Taking project edits advances the counter without a call to step(), and the values arrive
    // stamped 2 although the viewer wrote them with step 1.
    EXPECT_EQ(manager.getStep().get(), 2u);
    EXPECT_EQ(a->d.getValue(), 5.0);
    EXPECT_EQ(a->d.getStep().get(), 2u);
    EXPECT_EQ(b->d.getStep().get(), 2u) << "a preview stamps the state";
    EXPECT_FALSE(img.getProject().isOverride());

    // A preview alone is an edit too.
    b0->d.setPreview();
    ASSERT_FALSE(img.getProject().isOverride());
    // The assertion before shows that a preview does not raise the override mark, so step 3 is
    // owed to the preview alone.
    manager.update(img);
    EXPECT_EQ(manager.getStep().get(), 3u);
    EXPECT_EQ(b->d.getStep().get(), 3u);
}

} // namespace
