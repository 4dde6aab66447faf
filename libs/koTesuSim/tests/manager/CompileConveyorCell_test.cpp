// A second project file written by hand: products made from a prototype on
// a shelf run over a conveyor belt to an arm that picks them at the belt's
// end, swings them onto a table and hands them to a sink; a track sensor
// watches the belt's last metre, a set-value controller and declared states
// work on the table's station and a script turns a flag by the time. Loaded,
// compiled, stepped 100 times and checked against a table worked out by hand.
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/FrameCell.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
using TestSupport::CompileSink;
using TestSupport::TestManager;
using TestSupport::valueOf;

constexpr int NumSteps = 100;

/// The node of `list` whose "id" is `id`, or null.
template <class T, class L>
T* byId(const L& list, const std::string& id) {
    for (auto* n = list.getFirst().get(); n; n = n->getNext().get())
        if (n->getStateId().getValue() == id) return dynamic_cast<T*>(n);
    return nullptr;
}

/// The steps at which a product reached each station; 0 for not within the
/// run.
struct Passage {
    int made = 0, atEnd = 0, picked = 0, placed = 0, removed = 0;
    bool operator==(const Passage&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Passage& p) {
    return os << "{" << p.made << ", " << p.atEnd << ", " << p.picked << ", " << p.placed << ", " << p.removed << "}";
}

struct ConveyorCell : TestSupport::LoadedCell, ::testing::Test {
    ConveyorCell() : LoadedCell("conveyorCell.tesu") {}
    const Project& project() { return std::as_const(manager).getProject(); }
    /// The product copies (not the prototype) by instance number.
    std::map<unsigned, JointTrack*> products() {
        std::map<unsigned, JointTrack*> out;
        for (Joint* j = project().getJoints().getFirst().get(); j; j = j->getNext().get())
            if (auto* t = dynamic_cast<JointTrack*>(j); t && t->getStateOrigin().getValue())
                out[t->getStateInstance().getValue()] = t;
        return out;
    }
};

TEST_F(ConveyorCell, CompilesWithTheLooseBodysWarningOnly) {
    ASSERT_TRUE(model);
    const Body* loose = byId<Body>(project().getBodies(), "loose");
    ASSERT_TRUE(loose);
    EXPECT_EQ(sink.msgs, (std::vector<CompileMsg>{
                             {LogLevelWarn, loose->getSrcRef().object.get(), "", "Not connected to a static body"}}));
    EXPECT_EQ(sink.errors.getNum(), 0u);
    EXPECT_EQ(project().getOps().getNum(), 5u);
    EXPECT_EQ(project().getBufs().getNum(), 4u);
    EXPECT_EQ(project().getSensors().getNum(), 1u);
    EXPECT_EQ(project().getCtrls().getNum(), 3u);
}

TEST_F(ConveyorCell, RunsAsWorkedOutByHand) {
    ASSERT_TRUE(model);
    const Project& p = project();
    auto* arm = byId<JointRevolute>(p.getJoints(), "axis");
    auto* flag = byId<JointRevolute>(p.getJoints(), "turn");
    auto* proto = byId<JointTrack>(p.getJoints(), "product");
    auto* sensor = byId<SensorTrack>(p.getSensors(), "last");
    auto* station = byId<Object>(p.getObjs(), "station");
    auto* table = byId<Body>(p.getBodies(), "table");
    ASSERT_TRUE(arm && flag && proto && sensor && station && table);

    // Which product each buffer took in at which step, by the buffers'
    // own signal.
    std::map<unsigned, Passage> passages;
    std::map<std::string, unsigned> holds;
    int n = 0;
    for (Buffer* b = p.getBufs().getFirst().get(); b; b = b->getNext().get()) {
        b->getStateProduct().sigSet.connect([&, b](const auto&) {
            const std::string id = b->getStateId().getValue();
            Joint* j = b->getStateProduct().getValue().get();
            if (!j) {
                if (id == "drop") passages[holds[id]].removed = n;
                return;
            }
            const unsigned i = j->getStateInstance().getValue();
            holds[id] = i;
            Passage& at = passages[i];
            (id == "start" ? at.made : id == "end" ? at.atEnd : id == "grip" ? at.picked : at.placed) = n;
        });
    }

    // The conveyor reaches 2.5 m/s in its first step and covers 0.125 m
    // then, 0.25 m in every later step; a product lies where the source
    // made it (0) until the next conveyor walk, and stops at 4, the belt's
    // end. The arm starts at 180° and reaches 90°/s in two steps: 2.25° in
    // the first, 6.75° in the second, 9° from then on, so it stands at
    // 171 + 9n after step n >= 2; its gripper frame meets the belt's end
    // at 360° (step 21) and 720° (step 61), the table at 450° (step 31)
    // and 810° (step 71). The pick sees the arm's pose of the step before,
    // so it takes one step later; the transfer and the source follow in
    // the same step, the place and the sink ten steps on.
    const std::map<unsigned, Passage> expected = {
        {0, {1, 1, 22, 32, 32}},
        {1, {2, 22, 62, 72, 72}},
        {2, {22, 62, 0, 0, 0}},
        {3, {62, 0, 0, 0, 0}},
    };
    // Product i is over [3, 4] from its first step at 3 or beyond until it
    // is picked: 0.25 (n - m + 1) >= 3 for a product made at step m > 1,
    // 0.25 n - 0.125 >= 3 for the first.
    const std::pair<int, int> inSensor[] = {{13, 21}, {13, 61}, {33, NumSteps}, {73, NumSteps}};
    // Positions along the belt at chosen steps: {instance, step, value}.
    const std::map<std::pair<unsigned, int>, double> positions = {
        {{0, 1}, 0.125}, {{0, 12}, 2.875}, {{0, 16}, 3.875}, {{0, 17}, 4.0}, {{1, 2}, 0.25},  {{1, 13}, 3.0},
        {{2, 22}, 0.25}, {{2, 33}, 3.0},   {{2, 36}, 3.75},  {{2, 37}, 4.0}, {{3, 62}, 0.25}, {{3, 100}, 4.0},
    };

    TestManager other;
    CompileSink otherSink;
    other.compile(*model, otherSink.errors, otherSink.progress);
    ASSERT_EQ(otherSink.errors.getNum(), 0u);

    for (n = 1; n <= NumSteps; ++n) {
        SCOPED_TRACE("step " + std::to_string(n));
        manager.step();
        other.step();
        EXPECT_EQ(TraceTest::snapshot(p, Trace::V1_1),
                  TraceTest::snapshot(std::as_const(other).getProject(), Trace::V1_1));

        EXPECT_NEAR(n == 1 ? 182.25 : 171.0 + 9.0 * n, arm->getStateValue().getValue(), 1e-9);
        // The script binds the flag to 10 times the time.
        EXPECT_NEAR(double(n), flag->getStateValue().getValue(), 1e-9);
        // The set-value controller writes twice plus one, twice doubling
        // the table's count.
        EXPECT_EQ(4, valueOf<TypeIdInt32>(*table, "count"));
        EXPECT_EQ(8, valueOf<TypeIdInt32>(*station, "twice"));
        EXPECT_EQ(9, valueOf<TypeIdInt32>(*station, "done"));

        std::vector<unsigned> seen;
        for (const auto& j : sensor->getStateOutput().getValues()) seen.push_back(j->getStateInstance().getValue());
        std::sort(seen.begin(), seen.end());
        std::vector<unsigned> want;
        for (unsigned i = 0; i < std::size(inSensor); ++i)
            if (inSensor[i].first <= n && n <= inSensor[i].second) want.push_back(i);
        EXPECT_EQ(want, seen);

        const auto copies = products();
        for (const auto& [key, value] : positions) {
            if (key.second != n) continue;
            ASSERT_TRUE(copies.count(key.first)) << key.first;
            EXPECT_EQ(value, copies.at(key.first)->getStateValue().getValue()) << key.first;
        }
    }
    EXPECT_EQ(expected, passages);
    // Four copies made; the two that were removed are gone from the cell.
    EXPECT_EQ(4u, proto->getStateInstance().getValue());
    const auto copies = products();
    EXPECT_EQ((std::vector<unsigned>{2, 3}), [&] {
        std::vector<unsigned> out;
        for (const auto& [i, j] : copies) out.push_back(i);
        return out;
    }());
}

} // namespace
} // namespace Ko::Tesu::Sim
