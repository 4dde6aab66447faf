// Snap links, buffer lists and the checks of the kinematic graph at the end
// of a compile.
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
using TestSupport::CompileSink;
using TestSupport::TestManager;
namespace K = Ko::Tesu::Kest;

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

// Starts each test with an empty project. A test adds its bodies and joints, calls compile() once
// and then compares the recorded messages with an exact list.
struct LinkCompile : ::testing::Test {
    TestManager manager;
    RefT<K::Project> project{new K::Project()};
    CompileSink sink;

    // Bodies are static by default, because a group without a static body causes a warning that
    // would disturb the exact message lists.
    RefT<K::Body> body(const std::string& name, bool fix = true) {
        RefT<K::Body> b(new K::Body());
        b->name.set(name);
        b->role.set(1);
        b->fix.set(fix);
        project->bodies.add(ptr(b));
        return b;
    }
    // Links the two bodies and registers the joint with the project. Both arguments may be the
    // same body, which SelfConnectionsAndSecondJoints uses.
    template <class J>
    RefT<J> joint(const RefT<K::Body>& a, const RefT<K::Body>& b) {
        RefT<J> j(new J());
        j->body1.set(ptr(a));
        j->body2.set(ptr(b));
        project->joints.add(ptr(j));
        return j;
    }
    void compile() { manager.compile(*project, sink.errors, sink.progress); }
    /// The node made from `model`, found by its source reference.
    template <class N>
    N* nodeOf(const Ko::Kest::Object* model) {
        // Searches the bodies first and then the joints, stopping at the first node whose source
        // is `model`. The result is also null if that node is not of class N, so call this only
        // after compile().
        for (Body* b = std::as_const(manager.getProject()).getBodies().getFirst().get(); b; b = b->getNext().get())
            if (b->getSrcRef().object.get() == model) return dynamic_cast<N*>(b);
        for (Joint* j = std::as_const(manager.getProject()).getJoints().getFirst().get(); j; j = j->getNext().get())
            if (j->getSrcRef().object.get() == model) return dynamic_cast<N*>(j);
        return nullptr;
    }
};

const std::string NoFix = "Not connected to a static body";

// The warning comes once per connected group and not once per body: a and b are joined, and only
// a, the first of them in the project, is named. The static body "grounded" causes none.
TEST_F(LinkCompile, GroupsWithoutAStaticBody) {
    const auto alone = body("alone", false);
    const auto grounded = body("grounded");
    const auto a = body("a", false), b = body("b", false);
    joint<K::JointFix>(a, b);
    RefT<K::Track> track(new K::Track());
    track->role.set(1);
    // One segment is needed, since a track without segments is reported as an error of its own.
    track->segments.add(ptr(RefT<K::TrackLine>(new K::TrackLine(Vector3T<double>(1, 0, 0)))));
    project->bodies.add(ptr(track));
    compile();
    // The messages follow the order in which the bodies were added: alone, a, track.
    EXPECT_EQ(sink.msgs, (std::vector<CompileMsg>{{LogLevelWarn, alone.get(), "", NoFix},
                                                  {LogLevelWarn, a.get(), "", NoFix},
                                                  {LogLevelWarn, track.get(), "", NoFix}}));
    // Warnings reach the sink but do not count as errors.
    EXPECT_EQ(sink.errors.getNum(), 0u);
}

// The pair of bodies counts without regard to direction or joint class. The first joint of a pair
// is accepted and a later one is reported, so self2 gets two messages: one for joining A to itself
// and one for repeating self1.
TEST_F(LinkCompile, SelfConnectionsAndSecondJoints) {
    const auto a = body("A"), b = body("B");
    const auto self1 = joint<K::JointFix>(a, a);
    const auto self2 = joint<K::JointFix>(a, a);
    const auto ab = joint<K::JointFix>(a, b);
    // Runs from B to A and is of another class than ab, yet it is the second joint of the same
    // pair. The message still names A first.
    const auto ba = joint<K::JointRevolute>(b, a);
    compile();
    EXPECT_EQ(sink.msgs,
              (std::vector<CompileMsg>{
                  {LogLevelError, self1.get(), "", "Joint connects body 'A' to itself!"},
                  {LogLevelError, self2.get(), "", "Joint connects body 'A' to itself!"},
                  {LogLevelError, self2.get(), "", "Body 'A' and body 'A' already connected by other joint!"},
                  {LogLevelError, ba.get(), "", "Body 'A' and body 'B' already connected by other joint!"}}));
    // Nothing is taken away.
    EXPECT_NE(nodeOf<Joint>(ab.get()), nullptr);
    // This joint was reported as an error and is compiled all the same.
    EXPECT_NE(nodeOf<Joint>(ba.get()), nullptr);
}

// Snapping that is enabled but restricted accepts only the listed partners. Entries that are
// disabled do not count, and a set that ends up empty causes a warning.
TEST_F(LinkCompile, SnapSets) {
    const auto base = body("base"), part = body("part");
    const auto attach = joint<K::JointAttach>(base, part);
    const auto offAttach = joint<K::JointAttach>(base, part);
    // Being disabled, this joint does not count as a second connection of base and part, so no
    // such error is expected.
    offAttach->disable.set(true);
    // A body that accepts the attach joint, and one whose only joint is off.
    part->snap.set(true);
    part->snapAll.set(false);
    part->snapJoints.add(ptr(attach));
    const auto picky = body("picky");
    picky->snap.set(true);
    picky->snapAll.set(false);
    picky->snapJoints.add(ptr(offAttach));
    // An attach joint that accepts part only, one that accepts nothing.
    attach->snap.set(true);
    attach->snapAll.set(false);
    attach->snapBodies.add(ptr(part));
    const auto lonely = body("lonely");
    // As the only body that the joint "empty" accepts is disabled, its compiled set has nothing in
    // it.
    lonely->disable.set(true);
    const auto empty = joint<K::JointAttach>(base, picky);
    empty->snap.set(true);
    empty->snapAll.set(false);
    empty->snapBodies.add(ptr(lonely));
    // A track joint restricted to no track.
    const auto onTrack = joint<K::JointTrack>(base, body("carriage"));
    onTrack->snap.set(true);
    onTrack->snapAll.set(false);
    compile();

    // The set holds the compiled joint and not the model object.
    EXPECT_EQ(nodeOf<Body>(part.get())->getSnapJoints(), Body::SnapJoints{PtrT<Joint>(nodeOf<Joint>(attach.get()))});
    EXPECT_TRUE(nodeOf<Body>(picky.get())->getSnapJoints().empty());
    EXPECT_EQ(nodeOf<JointAttach>(attach.get())->getSnapBodies(),
              JointAttach::SnapBodies{PtrT<Body>(nodeOf<Body>(part.get()))});
    EXPECT_TRUE(nodeOf<JointAttach>(empty.get())->getSnapBodies().empty());
    // Neither part nor attach appears here, as each has one accepted partner left. The body's
    // warning comes before those of the joints.
    EXPECT_EQ(sink.msgs,
              (std::vector<CompileMsg>{
                  {LogLevelWarn, picky.get(), "", "Snapping enabled and restricted but no accepted joint found!"},
                  {LogLevelWarn, empty.get(), "", "Snapping enabled and restricted but no accepted body found!"},
                  {LogLevelWarn, onTrack.get(), "", "Snapping enabled and restricted but no accepted track found!"}}));
}

// The compiled body also lists the buffers that sit on its frames. Its own come first, and within
// them the order of the project is kept.
TEST_F(LinkCompile, BuffersOfABodyComeBeforeThoseOfItsFrames) {
    const auto base = body("base");
    RefT<K::Frame> frame(new K::Frame());
    base->frames.add(ptr(frame));
    std::vector<RefT<K::Buffer>> buffers;
    // The buffer on the frame is added first on purpose: buffers 0, 1 and 2 belong to frame, base
    // and base, and the expected order is 1, 2, 0.
    for (const PtrT<Ko::Kest::Object>& resource : {ptr(frame), ptr(base), ptr(base)}) {
        RefT<K::Buffer> b(new K::Buffer());
        // Without an operation on both sides the buffer would be reported as not connected, and
        // the check for no messages would fail.
        b->inOps.add(ptr(RefT<K::Pick>(new K::Pick())));
        b->outOps.add(ptr(RefT<K::Pick>(new K::Pick())));
        project->buffers.add(ptr(b));
        b->resource.set(resource);
        buffers.push_back(b);
    }
    compile();
    EXPECT_TRUE(sink.msgs.empty());
    // Compares the source objects of the nodes, since the model buffers are what the test holds on
    // to.
    std::vector<const Ko::Kest::Object*> order;
    for (const PtrT<Buffer>& b : nodeOf<Body>(base.get())->getStateBuffers().getValues())
        order.push_back(b->getSrcRef().object.get());
    EXPECT_EQ(order, (std::vector<const Ko::Kest::Object*>{buffers[1].get(), buffers[2].get(), buffers[0].get()}));
}

} // namespace
} // namespace Ko::Tesu::Sim
