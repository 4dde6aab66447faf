// The image side of the node classes: what their image constructors build,
// what cloneImg copies and what updateImg takes over, seen through project
// images of a small cell.
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::TestManager;

// The result differs from a default matrix in element 3, so each distinct x gives a frame that a
// test can recognise as copied. The fixture uses 1, 2, 3, 4 and 6 for this.
Matrix4x4T<double> translation(double x) {
    Matrix4x4T<double> m;
    m.m[3] = x;
    return m;
}

// Collects the names in the order in which getStates() yields them, so comparing two results
// checks the order of the states as well as the set, but not their values.
std::vector<std::string> namesOf(const Node& node) {
    std::vector<std::string> names;
    for (const auto& entry : node.getStates()) names.emplace_back(entry.first);
    return names;
}

// A bound state shows itself through isReadOnly(); the name must be one that the node has, since
// the lookup goes through at().
bool isBound(const Node& node, const char* name) { return node.getStates().at(name)->isReadOnly(); }

// X follows from the handle, so imageOf(b1, img0) yields a Body*. The result is null when the node
// has no image at that index or one of another class. Callers dereference it unchecked, so the
// image must have been updated first.
template <class X>
X* imageOf(const RefT<X>& node, const ProjectImg& image) {
    return dynamic_cast<X*>(node->getImg(image.getIndex()));
}

// A cell of two bodies, a straight track of two segments (lengths 2 and 3),
// a joint of each kind built here, an object and a buffer, compiled at step
// 0 with values that differ from the starting ones.
class NodeImages : public testing::Test {
protected:
    NodeImages() {
        Project& p = manager.getProject();
        // Role, frame, colour and the numbers are set away from the defaults, so that a test can
        // tell a value taken from b1 from one that the image constructor gave. b2 below keeps the
        // defaults.
        b1 = RefT<Body>(new Body(p, SrcRef(), "b1", "b1", RoleResource, translation(1), Vector3T<double>(1, 2, 3), true,
                                 true, Vector3T<float>(1, 0, 0), 0.5f, 0.25f, RefT<Ko::Tesu::Kest::BodyProto>(), -1,
                                 true, true, true, false));
        b2 = RefT<Body>(new Body(p, SrcRef(), "b2", "b2", RoleProduct));
        Track::Vtx v0, v1, v2;
        v1.pos = Vector3T<double>(2, 0, 0);
        v2.pos = Vector3T<double>(5, 0, 0);
        // With vertices at x = 0, 2 and 5 the two line segments are 2 and 3 long, which is where
        // the total of 5 in the tests comes from.
        track = RefT<Track>(new Track(p, SrcRef(), "t", "t", {Track::Line, Track::Line}, {v0, v1, v2}, {}, RoleResource,
                                      translation(2)));
        // This joint and attach both have b1 as body 1, so b1 lists them in the order of
        // construction: first fix, then attach. The reference tests below rely on that order.
        fix = RefT<JointFix>(new JointFix(p, SrcRef(), "jf", "jf", translation(3), PtrT<Body>(b1), PtrT<Body>(b2)));
        attach = RefT<JointAttach>(new JointAttach(p, SrcRef(), "ja", "ja", translation(4), PtrT<Body>(b1),
                                                   PtrT<Body>(b2), true, true, true, false));
        onTrack = RefT<JointTrack>(new JointTrack(p, SrcRef(), "jt", "jt", Matrix4x4T<double>(), PtrT<Body>(track),
                                                  PtrT<Body>(b2), false, false, 1.5, true, true, false));
        obj = RefT<Object>(new Object(p, SrcRef(), "o", "o", RoleResource));
        buf = RefT<Buffer>(
            new Buffer(p, SrcRef(), "u", "u", PtrT<Body>(b1), translation(6), true, false, {PtrT<Joint>(attach)}));
        // The accepted partners are entered on each side separately and need not mirror each
        // other: attach accepts the track below, while the track's own set stays empty. None of
        // these inserts is given a step.
        b1->getSnapJoints().insert(PtrT<Joint>(attach));
        b1->getSnapJoints().insert(PtrT<Joint>(onTrack));
        attach->getSnapBodies().insert(PtrT<Body>(b1));
        attach->getSnapBodies().insert(PtrT<Body>(track));
        onTrack->getSnapTracks().insert(PtrT<Body>(track));
    }

    // The manager stands first because both images take it in their initialisers. Members are
    // destroyed in reverse order, so the node handles go first, then the images, and the manager
    // last.
    TestManager manager{3};
    ProjectImg img0{manager, 0};
    // Tests fill this one from img0 and not from the simulation, which covers an image made from
    // an image. Index 1 stays without an image, so index and order of creation differ.
    ProjectImg img2{manager, 2};
    RefT<Body> b1, b2;
    RefT<Track> track;
    RefT<JointFix> fix;
    RefT<JointAttach> attach;
    RefT<JointTrack> onTrack;
    RefT<Object> obj;
    RefT<Buffer> buf;
};

// Follows the chain from the simulation to img0 and from there to img2, and asks the same of both
// images.
TEST_F(NodeImages, EveryClassMakesAnImageOfItsOwnWithTheSameStates) {
    b1->getStateAlpha().bindExpr(RefT<ExprT<TypePrimT<TypeIdFloat>>>(new TestSupport::LeafT<TypeIdFloat>(0.5f)));
    img0.update();
    img2.update(img0);
    const std::vector<Node*> nodes = {b1.get(),     b2.get(),      track.get(), fix.get(),
                                      attach.get(), onTrack.get(), obj.get(),   buf.get()};
    for (Node* node : nodes) {
        SCOPED_TRACE(node->getStateId().getValue());
        for (const ProjectImg* image : {&img0, &img2}) {
            Node* img = node->getImg(image->getIndex());
            ASSERT_NE(img, nullptr);
            // Comparing typeid demands exactly the node's own class; a cast would also accept a
            // class derived from it.
            EXPECT_EQ(typeid(*img), typeid(*node));
            EXPECT_EQ(&img->getProject(), image);
            // The key is the simulation's node in img2 as well, although that image was built from
            // img0's nodes.
            EXPECT_EQ(img->getImgOrigKey(), node);
            EXPECT_EQ(namesOf(*img), namesOf(*node));
            EXPECT_EQ(img->getStateName().getValue(), node->getStateName().getValue());
        }
    }
    // The fixture builds three bodies, but the list has a fourth: the group that the project keeps
    // for the track. It comes after the track.
    const std::vector<Node*> bodies = {b1->getImg(0), b2->getImg(0), track->getImg(0),
                                       manager.getProject().getTrackGroup(track)->getImg(0)};
    std::vector<Node*> listed;
    // Walks the links until the empty handle. Comparing the pointers checks membership and order
    // at once, so a missing, extra or swapped body fails.
    for (Body* b = std::as_const(img0).getBodies().getFirst().get(); b; b = b->getNext().get()) listed.push_back(b);
    EXPECT_EQ(listed, bodies) << "in the source's order";
}

// An image node starts with its constructor's values, and an update copies a state only when the
// source is newer. With everything still at step 0, the test sees what the constructors alone
// deliver.
TEST_F(NodeImages, ImageConstructorsGiveStartingValuesAndBoundMarks) {
    // Binding the source's alpha before the first update is what makes the alpha row in the table
    // below expect a bound mark.
    b1->getStateAlpha().bindExpr(RefT<ExprT<TypePrimT<TypeIdFloat>>>(new TestSupport::LeafT<TypeIdFloat>(0.5f)));
    img0.update();
    Body& body = *imageOf(b1, img0);
    // Compiled at step 0: nothing is newer than the image constructor's value.
    EXPECT_EQ(body.getStateMat().getValue(), Matrix4x4T<double>());
    // b1 was built with RoleResource, yet its role state still carries step 0 and so does not
    // replace the starting value.
    EXPECT_EQ(body.getStateRole().getValue(), 0);
    EXPECT_EQ(body.getStateMixHighlight().getValue(), 1.0f);
    EXPECT_FALSE(body.getStateVisible().getValue());
    EXPECT_EQ(body.getProto(), b1->getProto());
    EXPECT_TRUE(body.canSnap());
    EXPECT_FALSE(body.canSnapAll());
    EXPECT_FALSE(body.isMoved());
    EXPECT_EQ(body.getVCDMatIndex(), -1);

    struct Case {
        const Node* node;
        const char* state;
        bool bound;
    };
    // The mark is expected per state and not per node: on the same body the joints are bound and
    // the frame is not. Viewers can therefore edit the frame's value, while for a bound state just
    // the lock is taken over.
    const Case cases[] = {
        {&body, Body::StateJoints, true},
        {&body, Body::StateBuffers, true},
        {&body, Body::StateRole, true},
        {&body, Node::StateOrigin, true},
        {&body, Node::StateInstance, true},
        {&body, Body::StateAlpha, true},
        {&body, Body::StateMat, false},
        {&body, Body::StateObject, false},
        {&body, Body::StateCollisions, false},
        {&body, Body::StateTarget, false},
        {imageOf(fix, img0), Joint::StateRole, true},
        {imageOf(fix, img0), Joint::StateBody1, false},
        {imageOf(fix, img0), Joint::StateMat, false},
        {imageOf(onTrack, img0), JointTrack::StateValue0, true},
        {imageOf(onTrack, img0), JointTrack::StateValue, false},
        {imageOf(obj, img0), Object::StateChildren, true},
        {imageOf(obj, img0), Object::StateRole, true},
        {imageOf(buf, img0), Buffer::StateProduct, true},
        {imageOf(buf, img0), Buffer::StateMatL, false},
        {imageOf(track, img0), Track::StateLength, true},
    };
    for (const Case& c : cases) EXPECT_EQ(isBound(*c.node, c.state), c.bound) << c.state;

    EXPECT_EQ(imageOf(buf, img0)->getStateMatL().getValue(), translation(6)) << "a buffer's frame is copied";
    // Unlike the buffer's frame above, the joint's value is not carried over at step 0 and reads
    // as the starting one.
    EXPECT_EQ(imageOf(onTrack, img0)->getStateValue().getValue(), 0.0);
    EXPECT_EQ(imageOf(onTrack, img0)->getType(), JointTypeTrack);
    EXPECT_EQ(imageOf(attach, img0)->getType(), JointTypeAttach);
    EXPECT_EQ(imageOf(fix, img0)->getType(), JointTypeFix);
    EXPECT_EQ(imageOf(obj, img0)->getStateRole().getValue(), 0);
    Track& t = *imageOf(track, img0);
    EXPECT_EQ(t.getStateLength().getValue(), 5.0);
    EXPECT_EQ(t.getNumSegs(), 2u);
    // Segments count from 0, so this is the middle of the second one: 2 for the whole first
    // segment plus 0.5 * 3 gives 3.5.
    EXPECT_DOUBLE_EQ(t.getLength(1, 0.5), 3.5);
}

// Each image must hold pointers to nodes of its own. A set that still pointed into the simulation,
// or in img2 into img0, would compare unequal here.
TEST_F(NodeImages, SnapSetsHoldTheImagesOfTheAcceptedNodes) {
    // Nothing in the cell is newer than step 0: new images take their sets
    // all the same.
    img0.update();
    img2.update(img0);
    for (const ProjectImg* image : {&img0, &img2}) {
        SCOPED_TRACE(image->getIndex());
        EXPECT_EQ(imageOf(b1, *image)->getSnapJoints(),
                  (Body::SnapJoints{PtrT<Joint>(imageOf(attach, *image)), PtrT<Joint>(imageOf(onTrack, *image))}));
        EXPECT_TRUE(imageOf(b2, *image)->getSnapJoints().empty());
        EXPECT_EQ(imageOf(attach, *image)->getSnapBodies(),
                  (JointAttach::SnapBodies{PtrT<Body>(imageOf(b1, *image)), PtrT<Body>(imageOf(track, *image))}));
        EXPECT_TRUE(imageOf(attach, *image)->canSnap());
        EXPECT_EQ(imageOf(onTrack, *image)->getSnapTracks(),
                  (JointTrack::SnapTracks{PtrT<Body>(imageOf(track, *image))}));
        EXPECT_EQ(imageOf(buf, *image)->getSnapJoints(), (Buffer::SnapJoints{PtrT<Joint>(imageOf(attach, *image))}));
        EXPECT_TRUE(imageOf(buf, *image)->canSnap());
    }

    // A set that grows in the simulation is taken over at the next update of
    // the node.
    b2->getSnapJoints().insert(PtrT<Joint>(attach));
    // The insert above carries no step, so a state of b2 is set at step 1 as well. That makes the
    // node newer than its image, and the update then takes the set along.
    b2->getStateAlpha().set(Step(1), 0.5f);
    img0.update();
    EXPECT_EQ(imageOf(b2, img0)->getSnapJoints(), (Body::SnapJoints{PtrT<Joint>(imageOf(attach, img0))}));
}

TEST_F(NodeImages, DynamicStatesTravelWithTheirValues) {
    // The state enters b1's states under its name when it is constructed, so no pointer is kept.
    // It must be there before the first update for the image node to be built with it.
    new StateT<TypePrimT<TypeIdDouble>>(*b1, "extra", false, 4.0);
    img0.update();
    // The cast checks that the copy has the same value type. Its value of 4.0 arrives although it
    // was never set at a later step, unlike the body's built-in states, which keep their starting
    // values at step 0.
    const auto* extra =
        dynamic_cast<const StateT<TypePrimT<TypeIdDouble>>*>(imageOf(b1, img0)->getStates().at("extra"));
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->getValue(), 4.0);
}

TEST_F(NodeImages, ReferencesBetweenNodesOfTheCell) {
    // The references must carry a step after 0, or the image would keep its starting values and
    // the comparisons below would test nothing.
    manager.incStep();
    const Step step = manager.getStep();
    buf->getStateProduct().set(step, PtrT<Joint>(attach));
    // The joints listed themselves at step 0; a new order is a change that
    // moves no link.
    b1->getStateJoints().set(step, {PtrT<Joint>(attach), PtrT<Joint>(fix)});
    obj->getStateBodies().set(step, {PtrT<Body>(b1), PtrT<Body>(track)});
    // The resources are a state of the project itself, so this covers references held by the
    // project and not by a node of the cell.
    manager.getProject().getStateResources().set(step, {PtrT<Object>(obj)});
    img0.update();
    img2.update(img0);
    for (const ProjectImg* image : {&img0, &img2}) {
        const unsigned i = image->getIndex();
        EXPECT_EQ(imageOf(buf, *image)->getStateProduct().getValue().get(), attach->getImg(i));
        EXPECT_EQ(imageOf(b1, *image)->getStateJoints().getValues(),
                  (std::vector<PtrT<Joint>>{PtrT<Joint>(imageOf(attach, *image)), PtrT<Joint>(imageOf(fix, *image))}));
        EXPECT_EQ(imageOf(obj, *image)->getStateBodies().getValues(),
                  (std::vector<PtrT<Body>>{PtrT<Body>(imageOf(b1, *image)), PtrT<Body>(imageOf(track, *image))}));
        // The copy keeps the step of the source state, in img2 too, so a chain of images can go on
        // comparing steps.
        EXPECT_EQ(std::as_const(*image).getStates().at(Project::StateResources)->getStep().get(), step.get());
        const auto& resources =
            static_cast<const StateArrayT<TypePrimT<TypeIdObject>>*>(image->getStates().at(Project::StateResources))
                ->getValues();
        EXPECT_EQ(resources, (std::vector<PtrT<Object>>{PtrT<Object>(imageOf(obj, *image))}));
    }
}

// The opposite direction: pointers to image nodes that a viewer enters must come back as pointers
// to the simulation's nodes.
TEST_F(NodeImages, ViewerEditsOfBodyAndJointReferences) {
    // Added before the image is made, so that the image gets its own copy for the viewer to edit.
    auto* joints = new StateArrayT<TypePrimT<TypeIdJoint>>(*b1, "picked", false);
    img0.update();
    Joint& fix0 = *imageOf(fix, img0);
    fix0.getStateBody1().set(Step(1), PtrT<Body>(imageOf(track, img0)));
    fix0.getStateBody1().setOverride();
    auto& picked0 = dynamic_cast<StateArrayT<TypePrimT<TypeIdJoint>>&>(*imageOf(b1, img0)->getStates().at("picked"));
    // The empty entry in the middle must survive with its place: the result has three elements and
    // not two.
    picked0.set(Step(1), {PtrT<Joint>(imageOf(attach, img0)), PtrT<Joint>(), PtrT<Joint>(imageOf(onTrack, img0))});
    picked0.setOverride();
    // A structural state: its image is marked bound, so only the lock moves.
    Body& b10 = *imageOf(b1, img0);
    b10.getStateJoints().set(Step(1), {PtrT<Joint>(&fix0)});
    // The Override argument marks the state as edited along with the lock, so no setOverride()
    // call is needed.
    b10.getStateJoints().lockOverride(ArgOverride::Override, true);

    // The step goes from 0 to 1 before the edits are taken, and that is the step that the changed
    // states are stamped with.
    manager.incStep();
    manager.getProject().update(img0);

    EXPECT_EQ(fix->getStateBody1().getValue().get(), track.get());
    EXPECT_EQ(joints->getValues(),
              (std::vector<PtrT<Joint>>{PtrT<Joint>(attach), PtrT<Joint>(), PtrT<Joint>(onTrack)}));
    // Only the move of the fix joint's body 1 changed b1's joints.
    EXPECT_EQ(b1->getStateJoints().getValues(), std::vector<PtrT<Joint>>{PtrT<Joint>(attach)});
    EXPECT_TRUE(b1->getStateJoints().isOverrideLocked());
    EXPECT_EQ(b1->getStateJoints().getStep().get(), 1u);
}

} // namespace
} // namespace Ko::Tesu::Sim
