// The simulation project: its lists, states, images, track groups, removal
// and the mapping of model objects to nodes.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <utility>

#include <algorithm>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::TestManager;

// Checks the count and both ends, since a list could report zero and still point to a removed
// node. The text names the list in a failure message, as the failing line is the same for each
// one.
template <class X>
void expectEmpty(const NodeListT<X>& list, const char* what) {
    EXPECT_EQ(0u, list.getNum()) << what;
    EXPECT_FALSE(list.getFirst()) << what;
    EXPECT_FALSE(list.getLast()) << what;
}

void expectNoNodes(const Project& p) {
    expectEmpty(std::as_const(p).getBodies(), "bodies");
    expectEmpty(std::as_const(p).getJoints(), "joints");
    expectEmpty(std::as_const(p).getObjs(), "objects");
    expectEmpty(std::as_const(p).getBufs(), "buffers");
    expectEmpty(std::as_const(p).getOps(), "operations");
    expectEmpty(std::as_const(p).getPortDrvs(), "port drivers");
    expectEmpty(std::as_const(p).getSensors(), "sensors");
    expectEmpty(std::as_const(p).getCtrls(), "controllers");
    expectEmpty(std::as_const(p).getOthers(), "others");
    expectEmpty(p.getKinBodies(), "kinematic bodies");
}

TEST(Project, ANewProjectIsEmpty) {
    TestManager manager(3);
    Project& p = manager.getProject();
    expectNoNodes(p);
    for (const char* name : {Project::StateTemplates, Project::StateProducts, Project::StateResources}) {
        auto it = p.getStates().find(name);
        // The assertion has to stay ahead of the read-only check, which dereferences the iterator:
        // a missing state ends the test here instead of reading past the end of the map.
        ASSERT_NE(p.getStates().end(), it) << name;
        EXPECT_TRUE(it->second->isReadOnly()) << name;
    }
    EXPECT_TRUE(p.getStateTemplates().getValues().empty());
    EXPECT_TRUE(p.getStateProducts().getValues().empty());
    EXPECT_TRUE(p.getStateResources().getValues().empty());
    EXPECT_TRUE(p.getTrackGroups().empty());
    EXPECT_TRUE(p.getRequests().empty());
    EXPECT_EQ(0u, p.getStep().get());
    EXPECT_EQ(3u, p.getNumImgs());
    EXPECT_EQ(&manager, &p.getManager());
    EXPECT_EQ(&p, &p.getProject());
    ProjectImg image(manager, 0);
    // A project is no listed node and has no clone for an image; it answers with null. Its
    // counterpart is the image project, which is built directly.
    EXPECT_FALSE(p.cloneImg(image, 0));
    EXPECT_EQ(TypeIdNode, p.getTypeId());
}

TEST(Project, AnImageHasTheManagerAndImageCountAndNoNodes) {
    TestManager manager(3);
    // The body exists before the image is built, so the empty lists below show that construction
    // alone mirrors nothing. The nodes arrive with the first update.
    RefT<Body> body(new Body(manager.getProject(), SrcRef(), "b", "b"));
    ProjectImg image(manager, 1);
    EXPECT_EQ(&manager, &image.getManager());
    EXPECT_EQ(3u, image.getNumImgs());
    EXPECT_EQ(&manager.getProject(), image.getImgOrig().get());
    expectNoNodes(image);
    EXPECT_NE(image.getStates().end(), image.getStates().find(Project::StateProducts));
}

TEST(Project, EveryNodeKindEntersItsOwnList) {
    TestManager manager(3);
    Project& p = manager.getProject();
    RefT<Body> body(new Body(p, SrcRef(), "b", "b"));
    RefT<Track> track(new Track(p, SrcRef(), "t", "t", {Track::Line}, {Track::Vtx(), Track::Vtx()}, {}));
    RefT<JointAttach> attach(new JointAttach(p, SrcRef(), "j", "j"));
    RefT<Object> obj(new Object(p, SrcRef(), "o", "o"));
    RefT<Buffer> buf(new Buffer(p, SrcRef(), "u", "u"));
    RefT<Body> decoded(new Body(p, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
    // The four are the plain body, the track, the group the track brought along, and the body
    // built from an empty prototype. The next pointers below fix their order as that of
    // construction.
    EXPECT_EQ(4u, std::as_const(p).getBodies().getNum()) << "tracks and their groups are bodies";
    EXPECT_EQ(track.get(), body->getNext().get());
    EXPECT_EQ(p.getTrackGroup(track).get(), track->getNext().get()) << "the track's own group follows it";
    EXPECT_EQ(decoded.get(), std::as_const(p).getBodies().getLast().get());
    EXPECT_EQ(attach.get(), std::as_const(p).getJoints().getFirst().get());
    EXPECT_EQ(obj.get(), std::as_const(p).getObjs().getFirst().get());
    EXPECT_EQ(buf.get(), std::as_const(p).getBufs().getFirst().get());
    RefT<Kin::Body> kin(new Kin::Body());
    p.addKinBody(kin);
    EXPECT_EQ(kin.get(), p.getKinBodies().getFirst().get());
    // False means that no body follows, not that the removal failed; the count of zero in the next
    // line shows that it worked.
    EXPECT_FALSE(p.removeKinBody(kin));
    EXPECT_EQ(0u, p.getKinBodies().getNum());
}

TEST(Project, RemovalReturnsTheFollowerAndIgnoresANodeOfNoList) {
    TestManager manager(3);
    Project& p = manager.getProject();
    RefT<Body> a(new Body(p, SrcRef(), "a", "a")), b(new Body(p, SrcRef(), "b", "b"));
    EXPECT_EQ(b.get(), p.removeBody(a).get());
    // The body is still alive through the local reference but is in no list any more. Removing it
    // again has to return null and leave the count at 1, without touching the neighbour.
    EXPECT_FALSE(p.removeBody(a)) << "a body reached twice, as a sink may";
    EXPECT_EQ(1u, std::as_const(p).getBodies().getNum());
    EXPECT_EQ(b.get(), std::as_const(p).getBodies().getFirst().get());
    RefT<Joint> j(new JointFix(p, SrcRef(), "j", "j"));
    // A null result has two meanings: here the joint was the last in its list, and in the second
    // call it is in no list at all. The caller cannot tell them apart from the result.
    EXPECT_FALSE(p.removeJoint(j));
    EXPECT_FALSE(p.removeJoint(j));
    EXPECT_EQ(0u, std::as_const(p).getJoints().getNum());
}

TEST(Project, NodesHeldElsewhereOutliveTheProjectUnlinked) {
    RefT<Body> a, b;
    {
        TestManager manager(3);
        a = RefT<Body>(new Body(manager.getProject(), SrcRef(), "a", "a"));
        b = RefT<Body>(new Body(manager.getProject(), SrcRef(), "b", "b"));
        // One reference is the local one and the other belongs to the project's list. The count of
        // 1 after the block shows that the list gave up its own when the project went.
        EXPECT_EQ(2u, a->getNumRefs());
    }
    // "b" followed "a" in the list and is still alive here, so the null shows that the link was
    // taken out and not just that its target died.
    EXPECT_FALSE(a->getNext());
    EXPECT_EQ(1u, a->getNumRefs());
    EXPECT_EQ("b", b->getStateName().getValue());
}

TEST(Project, TrackGroupEntriesStayWhenCleared) {
    TestManager manager(3);
    Project& p = manager.getProject();
    // A compiled track starts in a group of its own.
    RefT<Track> track(new Track(p, SrcRef(), "t", "t", {Track::Line}, {Track::Vtx(), Track::Vtx()}, {}));
    EXPECT_EQ(1u, p.getTrackGroups().size());
    ASSERT_TRUE(p.getTrackGroup(track));
    EXPECT_EQ(track.get(), p.getTrackGroup(track)->getTrack(0).get());
    // This constructor, which takes a prototype, does not enter a group, unlike the one used for
    // the first track. That gives a track for which no entry was ever made.
    RefT<Track> other(new Track(p, SrcRef(), {Track::Line}, {Track::Vtx(), Track::Vtx()}, {}, 1e-3,
                                RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
    EXPECT_FALSE(p.getTrackGroup(other)) << "never set";
    EXPECT_EQ(1u, p.getTrackGroups().size());
    // Setting a null group still makes an entry: the size goes from 1 to 2 while the lookup
    // returns null as before. A null lookup therefore does not say whether the track has an entry.
    p.setTrackGroup(other, RefT<TrackGroup>());
    EXPECT_EQ(2u, p.getTrackGroups().size());
    EXPECT_FALSE(p.getTrackGroup(other));
}

/// Nodes compiled from model objects, and the roles that decide whether
/// mapKest considers them.
/// A node of one of the abstract listable classes.
template <class N>
struct Listed final : TestSupport::TestNodeBase<N> {
    Listed(Project& p, const SrcRef& ref, const std::string& name) : TestSupport::TestNodeBase<N>(p, ref, name, name) {}
    // The class is abstract in the node kinds used here, so the function has to exist. Returning
    // null means that such a node has no image, which is enough because these tests do not update
    // one.
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { this->setStep(source.getStep()); }
};

struct MapKest : ::testing::Test {
    TestManager manager{3};
    Project& p = manager.getProject();
    // The model objects are empty and alike, so a match can rest only on which object a node
    // refers to, not on its content.
    RefT<Ko::Tesu::Kest::DataClass> m1{new Ko::Tesu::Kest::Body()}, m2{new Ko::Tesu::Kest::Body()};
    RefT<Ko::Tesu::Kest::DataClass> unused{new Ko::Tesu::Kest::Body()};
    RefT<Body> proto, product, resource, none;
    RefT<Joint> jointProduct, jointProto;
    RefT<Object> obj;
    RefT<Buffer> buf;
    std::vector<RefT<Node>> others;

    void SetUp() override {
        SrcRef r1(m1), r2(m2);
        // Bodies and joints of every role and a buffer from m1, an object
        // from m2; objects come before buffers in the walk.
        none = RefT<Body>(new Body(p, r1, "none", "none", RoleNone));
        proto = RefT<Body>(new Body(p, r1, "proto", "proto", RoleProductProto));
        product = RefT<Body>(new Body(p, r1, "product", "product", RoleProduct));
        resource = RefT<Body>(new Body(p, r1, "resource", "resource", RoleResource));
        // The joints get no role of their own. Each follows the body given last: "jp" is selected
        // together with the prototype and "j2" together with the product.
        jointProto = RefT<Joint>(new JointAttach(p, r1, "jp", "jp", Matrix4x4T<double>(), PtrT<Body>(), proto));
        jointProduct = RefT<Joint>(new JointAttach(p, r1, "j2", "j2", Matrix4x4T<double>(), PtrT<Body>(), product));
        buf = RefT<Buffer>(new Buffer(p, r1, "buf", "buf"));
        obj = RefT<Object>(new Object(p, r2, "obj", "obj", RoleProductProto));
        // The other kinds from m2, made against their walk order.
        others.emplace_back(new Listed<Any>(p, r2, "other"));
        others.emplace_back(new Listed<Ctrl>(p, r2, "ctrl"));
        others.emplace_back(new Listed<Sensor>(p, r2, "sensor"));
        others.emplace_back(new Listed<PortDrv>(p, r2, "pd"));
        others.emplace_back(new Listed<Operation>(p, r2, "op"));
    }
    std::vector<std::string> names(const std::vector<RefT<Node>>& nodes) {
        std::vector<std::string> result;
        for (const RefT<Node>& n : nodes) result.push_back(n->getStateName().getValue());
        return result;
    }
};

TEST_F(MapKest, RolesDecideForBodiesAndJointsOnly) {
    using Names = std::vector<std::string>;
    // The first flag lets in bodies of RoleNone and RoleProductProto, the second those of
    // RoleProduct and RoleResource, with joints following suit. The result is ordered by node
    // kind, then by list order, so "obj" from m2 stands before "buf" from m1.
    struct Case {
        bool low, high;
        Names expected;
    };
    const Case cases[] = {
        {true,
         true,
         {"none", "proto", "product", "resource", "jp", "j2", "obj", "buf", "op", "pd", "sensor", "ctrl", "other"}},
        {true, false, {"none", "proto", "jp", "obj", "buf", "op", "pd", "sensor", "ctrl", "other"}},
        {false, true, {"product", "resource", "j2", "obj", "buf", "op", "pd", "sensor", "ctrl", "other"}},
        {false, false, {"obj", "buf", "op", "pd", "sensor", "ctrl", "other"}},
    };
    // The two flags are printed after a failure to name the case, for example 10 for the first set
    // and the second not.
    for (const Case& c : cases) EXPECT_EQ(c.expected, names(p.mapKest({m1, m2}, c.low, c.high))) << c.low << c.high;
}

TEST_F(MapKest, OnlyTheGivenObjectsCount) {
    EXPECT_TRUE(p.mapKest({}, true, true).empty());
    EXPECT_TRUE(p.mapKest({unused}, true, true).empty());
    EXPECT_EQ((std::vector<std::string>{"obj", "op", "pd", "sensor", "ctrl", "other"}),
              names(p.mapKest({m2}, true, true)));
    // Nodes without a model object never match.
    RefT<Body> loose(new Body(p, SrcRef(), "loose", "loose", RoleResource));
    // The seven are the four bodies with a model object, the two joints and the buffer. "loose"
    // has a role that would be let in, so an eighth entry would mean that an empty reference had
    // matched.
    EXPECT_EQ(7u, p.mapKest({m1}, true, true).size());
}

} // namespace
} // namespace Ko::Tesu::Sim
