// A project file written by hand, loaded, compiled and stepped: the
// messages, the positions the joint values give, and two compiles agreeing.
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
using TestSupport::CompileSink;
using TestSupport::TestManager;
namespace K = Ko::Tesu::Kest;
using M = Matrix4x4T<double>;

M translation(double x, double y, double z) { return M::makeTranslation(Vector3T<double>(x, y, z)); }
// The angle is in degrees, as are v1 and v2 in the position test below.
M turnZ(double deg) { return M::makeRotation(Vector3T<double>(0, 0, 1), DegreeT<double>(deg)); }

// All 16 elements are compared with an absolute tolerance of 1e-9, since a product of rotations
// goes through sine and cosine and would not match bit for bit. The text and the index in brackets
// tell which body, step and element failed.
void expectNear(const M& expected, const M& actual, const std::string& what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], actual.m[i], 1e-9) << what << " [" << i << "]";
}

// The tests read the compiled nodes without compiling first, so the base class has loaded and
// compiled the file by the time a test body runs. Each test asserts the model before it uses any
// node.
struct Cell : TestSupport::LoadedCell, ::testing::Test {
    Cell() : LoadedCell("compileCell.tesu") {}
    /// Every body (but track groups) and joint by name.
    std::map<std::string, Body*> bodies() {
        // Names are the keys, so of two bodies with the same name only the later one in the list
        // would remain. The pointers are borrowed from the manager's project.
        std::map<std::string, Body*> out;
        for (Body* b = std::as_const(manager.getProject()).getBodies().getFirst().get(); b; b = b->getNext().get())
            if (!dynamic_cast<TrackGroup*>(b)) out[b->getStateName().getValue()] = b;
        return out;
    }
    template <class J>
    J& joint(const std::string& name) {
        // The first joint of that name decides. The cast is to a reference, so a joint of another
        // kind throws std::bad_cast instead of giving a null the caller would have to check.
        for (Joint* j = std::as_const(manager.getProject()).getJoints().getFirst().get(); j; j = j->getNext().get())
            if (j->getStateName().getValue() == name) return dynamic_cast<J&>(*j);
        throw std::runtime_error("no joint " + name);
    }
};

TEST_F(Cell, CompilesWithOneWarning) {
    ASSERT_TRUE(model);
    // Messages carry the model's object and not the compiled node, so the expected one is reached
    // through the node's source reference.
    const auto* loose = bodies().at("loose")->getSrcRef().object.get();
    EXPECT_EQ(sink.msgs, (std::vector<CompileMsg>{{LogLevelWarn, loose, "", "Not connected to a static body"}}));
    EXPECT_EQ(sink.errors.getNum(), 0u);

    // What the file declares arrived.
    EXPECT_EQ(bodies().size(), 8u);
    // These are j1, j2, j3, jt and grip, which the tests here look up by name.
    EXPECT_EQ(std::as_const(manager.getProject()).getJoints().getNum(), 5u);
    EXPECT_EQ(std::as_const(manager.getProject()).getObjs().getNum(), 1u);
    ASSERT_EQ(manager.getProject().getStateResources().getValues().size(), 1u);
    EXPECT_TRUE(manager.getProject().getStateResources().getValues()[0]);
    const Body& base = *bodies().at("base");
    for (const auto& [name, type] : std::vector<std::pair<std::string, TypeId>>{{"count", TypeIdInt32},
                                                                                {"speed", TypeIdDouble},
                                                                                {"offset", TypeIdVec3},
                                                                                {"label", TypeIdString},
                                                                                {"flags", TypeIdBool}}) {
        // The iterator is asserted against the end first, because the next line dereferences it.
        const auto it = base.getStates().find(name.c_str());
        ASSERT_NE(it, base.getStates().end()) << name;
        EXPECT_EQ(it->second->getType().getId(), type) << name;
    }
    Body& b = *bodies().at("base");
    ASSERT_EQ(b.getStateBuffers().getValues().size(), 1u);
    const Buffer& buf = *b.getStateBuffers().getValues()[0];
    EXPECT_EQ(buf.getStateMatL().getValue(), translation(0, 0, 1));
    // The whole list is compared: grip is the buffer's one snap joint, and part is in turn the one
    // snap body of grip.
    EXPECT_EQ(buf.getSnapJoints(), Buffer::SnapJoints{PtrT<Joint>(&joint<JointAttach>("grip"))});
    EXPECT_EQ(joint<JointAttach>("grip").getSnapBodies(), JointAttach::SnapBodies{PtrT<Body>(bodies().at("part"))});
}

TEST_F(Cell, PositionsFollowTheJointValues) {
    ASSERT_TRUE(model);
    auto& j1 = joint<JointRevolute>("j1");
    auto& j2 = joint<JointRevolute>("j2");
    auto& j3 = joint<JointPrismatic>("j3");
    auto& jt = joint<JointTrack>("jt");
    // The first step runs with nothing written, so these are the values the file itself has to
    // give: three joints at 0 and the track joint at 0.5.
    double v1 = 0, v2 = 0, v3 = 0, vt = 0.5;
    for (int n = 1; n <= 10; ++n) {
        if (n > 1) {
            // As a port driver would, between steps.
            v1 = 10.0 * n;
            v2 = -5.0 * n;
            v3 = 0.1 * n;
            vt = 0.5 + 0.1 * n;
            // The step is fetched anew in each round, before manager.step(), and all four writes
            // use it. In round 2 they write 20, -10, 0.2 and 0.7.
            const Step& step = manager.getStep();
            j1.getStateValue().set(step, v1);
            j2.getStateValue().set(step, v2);
            j3.getStateValue().set(step, v3);
            jt.getStateValue().set(step, vt);
        }
        manager.step();
        const auto b = bodies();
        const std::string at = "step " + std::to_string(n) + " ";
        // The rotation stands on the left, so it also swings the offset around the origin. In
        // round 2 link1 is at (cos 20°, sin 20°), about (0.940, 0.342); with the factors swapped
        // it would stay at (1, 0) for every angle.
        const M link1 = turnZ(v1) * translation(1, 0, 0);
        // Angles add up along the chain: in round 2 link2 is turned by 20 - 10 = 10 degrees and
        // lies at about (1.925, 0.516). The part, one unit further along link2's own x axis, is
        // then at about (2.909, 0.689).
        const M link2 = link1 * turnZ(v2) * translation(1, 0, 0);
        expectNear(M(), b.at("base")->getStateMat().getValue(), at + "base");
        expectNear(link1, b.at("link1")->getStateMat().getValue(), at + "link1");
        expectNear(link2, b.at("link2")->getStateMat().getValue(), at + "link2");
        expectNear(link2 * translation(1, 0, 0), b.at("part")->getStateMat().getValue(), at + "part");
        // The slider moves along x only, on the line y = 1, and the carriage likewise on y = -2,
        // where the track itself stays put. In round 10 they are at x = 1 and x = 1.5.
        expectNear(translation(v3, 1, 0), b.at("slider")->getStateMat().getValue(), at + "slider");
        expectNear(translation(0, -2, 0), b.at("track")->getStateMat().getValue(), at + "track");
        expectNear(translation(vt, -2, 0), b.at("carriage")->getStateMat().getValue(), at + "carriage");
        // No joint value reaches this body, so it keeps its place through all ten steps.
        expectNear(translation(5, 5, 5), b.at("loose")->getStateMat().getValue(), at + "loose");
    }
}

TEST_F(Cell, TwoCompilesAgree) {
    ASSERT_TRUE(model);
    TestManager other;
    CompileSink s;
    // The second manager compiles the same model object that the fixture's manager has already
    // compiled, so marks or changes left in the model by the first compile would show up here.
    other.compile(*model, s.errors, s.progress);
    EXPECT_EQ(s.msgs.size(), sink.msgs.size());
    // The state names are joined in the order the node's container gives them, so a missing, extra
    // or reordered state changes the text.
    const auto describe = [](const Node& n) {
        std::string text = n.getStateName().getValue() + ":";
        for (const auto& [name, state] : n.getStates()) text += std::string(" ") + name;
        return text;
    };
    // Nodes are listed in the order of their chains, which makes the comparison cover the order of
    // creation as well as the content. Bodies also get their 16 matrix elements, at the six
    // decimals std::to_string writes.
    const auto list = [&](TestManager& m) {
        std::vector<std::string> out;
        const Project& p = m.getProject();
        for (const Body* b = p.getBodies().getFirst().get(); b; b = b->getNext().get()) {
            out.push_back(describe(*b));
            const M& mat = b->getStateMat().getValue();
            for (double v : mat.m) out.back() += " " + std::to_string(v);
        }
        for (const Joint* j = p.getJoints().getFirst().get(); j; j = j->getNext().get()) out.push_back(describe(*j));
        for (const Object* o = p.getObjs().getFirst().get(); o; o = o->getNext().get()) out.push_back(describe(*o));
        for (const Buffer* b = p.getBufs().getFirst().get(); b; b = b->getNext().get()) out.push_back(describe(*b));
        return out;
    };
    EXPECT_EQ(list(manager), list(other));
    // Two empty lists would be equal too, so this keeps the comparison above from passing on
    // nothing.
    EXPECT_FALSE(list(manager).empty());
}

} // namespace
} // namespace Ko::Tesu::Sim
