// Joints and track ends in the project compiler.
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
namespace K = Ko::Tesu::Kest;
using V = Vector3T<double>;

// The project's lists and the connection fields take pointers to the common base object, whatever
// the kind of the model object.
template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

// The compiler's single steps are called directly here instead of a whole compile, so each test
// sees just the messages of the calls it makes. Bodies have to be compiled before the joints that
// connect them, which the constructor does for a and b.
struct JointCompile : TestSupport::CompileFixture, ::testing::Test {
    RefT<K::Body> a{new K::Body()}, b{new K::Body()};
    RefT<Body> na, nb;

    JointCompile() {
        for (const auto& body : {a, b}) {
            // A role of 0 is reported as an error, which would end up in the message lists the
            // tests compare in full.
            body->role.set(1);
            project->bodies.add(ptr(body));
        }
        // The second argument follows the body's place in project->bodies: 0 for a, 1 for b, and 2
        // for a track that a test adds after them.
        na = compiler.compileBody(*a, 0, 0);
        nb = compiler.compileBody(*b, 1, 0);
    }
    template <class J>
    RefT<J> joint(const RefT<K::Body>& body1, const RefT<K::Body>& body2) {
        // A null body leaves its connection unset, which is how a test gets a joint with a loose
        // side.
        RefT<J> j(new J());
        if (body1) j->body1.set(ptr(body1));
        if (body2) j->body2.set(ptr(body2));
        project->joints.add(ptr(j));
        return j;
    }
    template <class N>
    N* nodeOf(const RefT<K::Joint>& j) {
        // The search is by the model object. Asking for the base class Joint, as the null checks
        // do, finds a node of any joint kind.
        return compiler.findNode<N>(j.get());
    }
};

TEST_F(JointCompile, BothBodiesMissing) {
    // Both sides are checked even when the first one fails, so a single call gives two errors,
    // body1 before body2.
    const auto j = joint<K::JointFix>(RefT<K::Body>(), RefT<K::Body>());
    compiler.compileJoint(*j);
    EXPECT_EQ(nodeOf<Joint>(j), nullptr);
    EXPECT_EQ(sink.msgs,
              (std::vector<CompileMsg>{{LogLevelError, j.get(), "", "body1 not connected (or connection broken)!"},
                                       {LogLevelError, j.get(), "", "body2 not connected (or connection broken)!"}}));
}

TEST_F(JointCompile, ADisabledTrackAsSecondBody) {
    RefT<K::Track> track(new K::Track());
    track->name.set("belt");
    track->disable.set(true);
    project->bodies.add(ptr(track));
    const auto j = joint<K::JointFix>(a, track);
    compiler.compileJoint(*j);
    EXPECT_EQ(nodeOf<Joint>(j), nullptr);
    // Only the error counts: the sink holds two messages, but the second is of info level and
    // names the track instead of the joint.
    EXPECT_EQ(sink.errors.getNum(), 1u);
    EXPECT_EQ(sink.msgs,
              (std::vector<CompileMsg>{{LogLevelError, j.get(), "", "body2 connected to disabled TesuTrack!"},
                                       {LogLevelInfo, track.get(), "", "disabled."}}));
}

TEST_F(JointCompile, ABodyWithoutNodeIsDroppedSilently) {
    // An empty track reports itself and makes no node.
    RefT<K::Track> track(new K::Track());
    // With a role set, the missing segments are the only thing left to report.
    track->role.set(1);
    project->bodies.add(ptr(track));
    compiler.compileTrack(*track, 2, 0);
    const auto j = joint<K::JointTrack>(track, b);
    compiler.compileJoint(*j);
    EXPECT_EQ(nodeOf<Joint>(j), nullptr);
    // The list still holds just the track's own error after the joint was compiled, so one cause
    // is not reported twice.
    EXPECT_EQ(sink.msgs, (std::vector<CompileMsg>{{LogLevelError, track.get(), "", "Empty track!"}}));
}

TEST_F(JointCompile, TheFiveKinds) {
    const auto attach = joint<K::JointAttach>(a, b);
    attach->snap.set(true);
    attach->snapAll.set(false);
    const auto fix = joint<K::JointFix>(a, b);
    fix->lockMat1.set(true);
    // The matrix is written row by row: a scale of 2 on the diagonal and the translation (1, 2, 3)
    // in the last column. The node is expected to have 1 on the diagonal and the same translation.
    fix->mat.set(std::vector<double>{2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1});
    const auto prismatic = joint<K::JointPrismatic>(a, b);
    // The length of 2 is deliberate input: the node has to hold (0, 0, 2) as given, not a unit
    // vector.
    prismatic->axis.set(std::vector<double>{0, 0, 2});
    prismatic->min.set(-1);
    prismatic->max.set(4);
    prismatic->value0.set(0.5);
    prismatic->split.set(true);
    prismatic->active.set(false);
    const auto revolute = joint<K::JointRevolute>(a, b);
    revolute->min.set(-90);
    revolute->max.set(90);
    revolute->value0.set(45);
    revolute->active.set(true);
    // Body a is a plain body and not a track, and the joint still compiles without a message.
    const auto onTrack = joint<K::JointTrack>(a, b);
    onTrack->value0.set(0.25);
    onTrack->snapAll.set(true);
    // Both bodies are connected, so being disabled is the only reason this joint gets no node, and
    // it is skipped without a message.
    const auto off = joint<K::JointFix>(a, b);
    off->disable.set(true);
    // The loop passes every joint through the same base reference, so the compiler has to pick the
    // node's class from the object itself. All six share one sink, and the empty message list
    // covers them together.
    for (const RefT<K::Joint>& j : std::vector<RefT<K::Joint>>{attach, fix, prismatic, revolute, onTrack, off})
        compiler.compileJoint(*j);
    EXPECT_TRUE(sink.msgs.empty());
    EXPECT_EQ(nodeOf<Joint>(off), nullptr);

    const auto* at = nodeOf<JointAttach>(attach);
    ASSERT_NE(at, nullptr);
    EXPECT_TRUE(at->canSnap());
    EXPECT_FALSE(at->canSnapAll());
    // Compared by address: the joint has to point at the very nodes the constructor compiled, not
    // at equal ones.
    EXPECT_EQ(at->getStateBody1().getValue().get(), na.get());
    EXPECT_EQ(at->getStateBody2().getValue().get(), nb.get());

    const auto* fx = nodeOf<JointFix>(fix);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->getStateMat().getValue(), Matrix4x4T<double>(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1));

    const auto* pr = nodeOf<JointPrismatic>(prismatic);
    ASSERT_NE(pr, nullptr);
    EXPECT_EQ(pr->getStateAxis().getValue(), V(0, 0, 2));
    EXPECT_EQ(pr->getStateMin().getValue(), -1);
    EXPECT_EQ(pr->getStateMax().getValue(), 4);
    EXPECT_EQ(pr->getStateValue0().getValue(), 0.5);
    EXPECT_FALSE(pr->getStateActive().getValue());
    EXPECT_TRUE(pr->getStateSplit().getValue());

    const auto* rv = nodeOf<JointRevolute>(revolute);
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv->getStateMin().getValue(), -90);
    EXPECT_EQ(rv->getStateMax().getValue(), 90);
    EXPECT_EQ(rv->getStateValue0().getValue(), 45);
    EXPECT_TRUE(rv->getStateActive().getValue());

    const auto* tr = nodeOf<JointTrack>(onTrack);
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(tr->getStateValue0().getValue(), 0.25);
    EXPECT_EQ(tr->getSrcRef().object.get(), onTrack.get());
}

TEST_F(JointCompile, TrackEnds) {
    RefT<K::Track> track(new K::Track()), disabled(new K::Track());
    track->role.set(1);
    // One segment is enough to keep the track from being reported as empty, which would leave it
    // without a node to resolve to.
    track->segments.add(ptr(RefT<K::TrackLine>(new K::TrackLine(V(1, 0, 0)))));
    disabled->disable.set(true);
    for (const auto& t : {track, disabled}) project->bodies.add(ptr(t));
    // Only this track is compiled; the disabled one stays in the project without a node.
    const RefT<Track> node = compiler.compileTrack(*track, 2, 0);
    ASSERT_TRUE(node);

    RefT<K::TrackEnd> end(new K::TrackEnd());
    end->track.set(ptr(track));
    // The flag stays true in the model for all three cases below, so a false in the result comes
    // from the resolving and not from the input.
    end->end.set(true);
    TrackEnd e = compiler.resolveTrackEnd(*end);
    EXPECT_EQ(e.track.get(), node.get());
    EXPECT_TRUE(e.end);

    end->track.set(ptr(disabled));
    // A disabled track gives an empty end with the flag cleared and no message, whereas a joint
    // connected to a disabled track is an error.
    e = compiler.resolveTrackEnd(*end);
    EXPECT_EQ(e.track.get(), nullptr);
    EXPECT_FALSE(e.end);
    EXPECT_TRUE(sink.msgs.empty());

    // An unset connection gives the same null track but is reported, and the message names the
    // track end itself since there is no track to name.
    end->track.set(PtrT<Ko::Kest::Object>());
    e = compiler.resolveTrackEnd(*end);
    EXPECT_EQ(e.track.get(), nullptr);
    EXPECT_EQ(sink.msgs,
              (std::vector<CompileMsg>{{LogLevelError, end.get(), "", "track not connected (or connection broken)!"}}));
}

} // namespace
} // namespace Ko::Tesu::Sim
