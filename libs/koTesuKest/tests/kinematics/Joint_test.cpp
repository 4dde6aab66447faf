// Joints: the lazy sphere around the origin and both bodies, its signal,
// the bodies' joint lists, the kinds' fields, copies, and what stays
// connected when one side goes.
#include "KinematicsFixtures.h"

#include <koKest/Error.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Ko::Tesu::Kest;
using namespace KinTest;

/// A body whose sphere has centre `c` and radius `r` (a cube prototype
/// whose circumsphere has that radius, placed by "mat").
RefT<Body> ballBody(double cx, double r, RefT<BodyProto>& proto) {
    // A cube from -h to h has a circumsphere of radius h·√3, so h = r/√3; a radius of 1 gives h ≈
    // 0.577. The prototype goes back through the reference parameter, so the test can hold on to
    // it as long as it needs the body.
    const float h = float(r / std::sqrt(3.0));
    proto = boxProto(-h, h);
    RefT<Body> b(new Body());
    b->bodyProto.set(ptr(proto));
    setMat(b->mat, translation(cx, 0, 0));
    return b;
}

// A new joint reports an empty sphere until something changes it. Once its pose is set and it
// still has no bodies, the sphere is the single point of its origin, valid with radius 0.
TEST(Joint, SphereStartsEmptyThenFollowsTheOrigin) {
    RefT<JointFix> j(new JointFix());
    EXPECT_FALSE(j->getBSphere().valid);
    setMat(j->mat, translation(1, 2, 3));
    const Ko::BSphereT<float>& s = j->getBSphere();
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.centre, Ko::Vector3T<float>(1, 2, 3));
    EXPECT_EQ(s.radius, 0.0f);
    // A copy starts out of date and reports the point sphere at once.
    RefT<JointFix> c(j->clone());
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->getBSphere().valid);
    EXPECT_EQ(c->getBSphere().centre, Ko::Vector3T<float>(1, 2, 3));
}

// Along x the bodies cover -1 to 1 and 3 to 5, and the origin at 2 lies between them. The sphere
// around all of it runs from -1 to 5, so its centre is 2 and its radius 3.
TEST(Joint, SphereEnclosesOriginAndBothBodies) {
    RefT<BodyProto> p1, p2;
    RefT<Body> a = ballBody(0, 1, p1), b = ballBody(4, 1, p2);
    RefT<JointAttach> j(new JointAttach());
    setMat(j->mat, translation(2, 0, 0));
    j->body1.set(ptr(a));
    j->body2.set(ptr(b));
    const Ko::BSphereT<float>& s = j->getBSphere();
    ASSERT_TRUE(s.valid);
    EXPECT_NEAR(s.centre.x, 2, 1e-5);
    EXPECT_NEAR(s.centre.y, 0, 1e-5);
    EXPECT_NEAR(s.radius, 3, 1e-5);
}

TEST(Joint, MovingABodyMakesTheJointStaleOnce) {
    RefT<BodyProto> p1, p2;
    RefT<Body> a = ballBody(0, 1, p1), b = ballBody(4, 1, p2);
    RefT<JointFix> j(new JointFix());
    j->body1.set(ptr(a));
    j->body2.set(ptr(b));
    // Brings the joint up to date before counting starts; otherwise it would already be out of
    // date and the moves below would fire nothing.
    j->getBSphere();
    Counter<> bound(j->sigBoundSet);
    setMat(a->mat, translation(-1, 0, 0));
    setMat(a->mat, translation(-2, 0, 0));
    setMat(b->mat, translation(5, 0, 0));
    // Three moves on two bodies give one signal, since the first makes the joint out of date and
    // the others find it so.
    EXPECT_EQ(bound.n, 1);
    // The bodies now cover -3 to -1 and 4 to 6, so the sphere spans -3 to 6 with radius 4.5. The
    // read also lets the next real change fire again.
    EXPECT_NEAR(j->getBSphere().radius, 4.5, 1e-5);
    // Setting the body it already holds changes nothing.
    j->body1.set(ptr(a));
    EXPECT_EQ(bound.n, 1);
    setMat(a->mat, translation(0, 0, 0));
    EXPECT_EQ(bound.n, 2);
}

TEST(Joint, BodiesListTheirJoints) {
    RefT<Body> a(new Body()), b(new Body()), c(new Body());
    RefT<JointFix> j(new JointFix());
    j->body1.set(ptr(a));
    j->body2.set(ptr(b));
    EXPECT_EQ(a->joints.getNum(), 1u);
    EXPECT_EQ(b->joints.getNum(), 1u);
    // Changing the field moves the joint from one body's list to the other's in a single step,
    // with no need to clear it first.
    j->body2.set(ptr(c));
    EXPECT_EQ(b->joints.getNum(), 0u);
    EXPECT_EQ(c->joints.getNum(), 1u);
    EXPECT_EQ(c->joints.get(0).getClass(), j.get());
    // The list is written from the joints' side only.
    EXPECT_THROW(a->joints.add(ptr(j)), Ko::Kest::ErrorFieldLocked);
}

TEST(Joint, BodyFieldsTakeOnlyBodies) {
    RefT<JointTrack> jt(new JointTrack());
    RefT<Body> plain(new Body());
    RefT<Track> track(new Track());
    jt->body1.set(ptr(plain));
    // A track is a body too and takes the place of the plain one.
    jt->body1.set(ptr(track));
    EXPECT_EQ(jt->body1.get().get(), track.get());
    // A project has a "joints" list to link with but is no body; a frame
    // has none, which the relation notices first.
    RefT<Project> project(new Project());
    EXPECT_THROW(jt->body1.set(ptr(project)), Ko::Kest::ErrorTypeMismatch);
    RefT<Frame> frame(new Frame());
    EXPECT_THROW(jt->body1.set(ptr(frame)), Ko::Kest::ErrorField);
    // Both refusals leave the track in place, and the project's list has not kept the joint
    // either, so a failed set leaves no half-made link on either side.
    EXPECT_EQ(jt->body1.get().get(), track.get());
    EXPECT_EQ(project->joints.getNum(), 0u);
    RefT<JointFix> jf(new JointFix());
    EXPECT_THROW(jf->body2.set(ptr(project)), Ko::Kest::ErrorTypeMismatch);
}

TEST(Joint, SnapListsNameTheirElementClass) {
    RefT<JointAttach> ja(new JointAttach());
    RefT<JointTrack> jt(new JointTrack());
    RefT<Body> body(new Body());
    RefT<Track> track(new Track());
    // A track may stand in the list of bodies, but the list of tracks refuses a plain body, and
    // the error names the class the list wanted.
    ja->snapBodies.add(ptr(track));
    jt->snapTracks.add(ptr(track));
    try {
        jt->snapTracks.add(ptr(body));
        ADD_FAILURE();
    } catch (const Ko::Kest::ErrorTypeMismatch& e) {
        EXPECT_NE(e.text.find("TesuTrack"), std::string::npos) << e.text;
    }
    try {
        ja->snapBodies.add(ptr(ja));
        ADD_FAILURE();
    } catch (const Ko::Kest::ErrorTypeMismatch& e) {
        EXPECT_NE(e.text.find("TesuBody"), std::string::npos) << e.text;
    }
}

TEST(Joint, KindsHaveTheirDefaultsAndIds) {
    RefT<JointRevolute> r(new JointRevolute());
    EXPECT_EQ(r->axis.get(), (std::vector<double>{0, 0, 1}));
    // Without limits set, the range runs from minus to plus infinity, so code that works with the
    // span of an axis has to cope with values that are not finite.
    EXPECT_EQ(r->min.get(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(r->max.get(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(r->value0.get(), 0.0);
    EXPECT_EQ(r->eps.get(), 0.00001);
    EXPECT_TRUE(r->active.get());
    EXPECT_FALSE(r->split.get());
    EXPECT_TRUE(r->lockMat1.get() && r->lockMat2.get());
    EXPECT_EQ(r->getI(), Joint::NoIndex);

    struct Case {
        RefT<Joint> joint;
        ClassId id;
        const char* element;
    };
    // The last two are the bases of the kinds: they have element names of their own but share the
    // general id ClassId::Class, so the id alone does not tell them apart.
    const Case cases[] = {
        {RefT<Joint>(new JointAttach()), ClassId::JointAttach, "TesuJointAttach"},
        {RefT<Joint>(new JointFix()), ClassId::JointFix, "TesuJointFix"},
        {RefT<Joint>(new JointPrismatic()), ClassId::JointPrismatic, "TesuJointPrismatic"},
        {RefT<Joint>(new JointRevolute()), ClassId::JointRevolute, "TesuJointRevolute"},
        {RefT<Joint>(new JointTrack()), ClassId::JointTrack, "TesuJointTrack"},
        {RefT<Joint>(new Joint()), ClassId::Class, "TesuJoint"},
        {RefT<Joint>(new JointAxis()), ClassId::Class, "TesuJointAxis"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.joint->getClassId(), c.id) << c.element;
        EXPECT_STREQ(c.joint->getClassInfo().name, c.element);
    }
}

TEST(Joint, ClonesKeepTheirKindAndValues) {
    RefT<Body> a(new Body());
    RefT<JointRevolute> r(new JointRevolute());
    r->axis.set(std::vector<double>{1, 0, 0});
    r->min.set(-90);
    r->max.set(90);
    r->lockMat2.set(false);
    // The source has a body, so the empty field in the clone shows that links are left out while
    // values such as axis, limits and locks are taken over.
    r->body1.set(ptr(a));
    RefT<JointRevolute> c(r->clone());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->axis.get(), r->axis.get());
    EXPECT_EQ(c->min.get(), -90.0);
    EXPECT_EQ(c->max.get(), 90.0);
    EXPECT_FALSE(c->lockMat2.get());
    EXPECT_FALSE(c->body1.get());

    // A bare joint clones as a plain class.
    RefT<Joint> bare(new Joint());
    // Held as a general object because the copy is no joint any more. The next check compares
    // addresses, so it asks for the very class info of Class and not for one that looks alike.
    RefT<Ko::Kest::Object> copy = bare->clone();
    EXPECT_EQ(&copy->getClassInfo(), &Class::classInfo);
}

TEST(Joint, LeavingTheProjectUnlinksTheBodies) {
    RefT<Project> p(new Project());
    RefT<Body> a(new Body()), b(new Body());
    p->bodies.add(ptr(a));
    p->bodies.add(ptr(b));
    RefT<JointFix> j(new JointFix());
    p->joints.add(ptr(j));
    EXPECT_EQ(j->getI(), 0u);
    j->body1.set(ptr(a));
    j->body2.set(ptr(b));
    // The local reference keeps the joint alive after the list is emptied, so its fields can still
    // be read to see that both bodies are gone.
    p->joints.clear();
    EXPECT_FALSE(j->body1.get() || j->body2.get());
    EXPECT_EQ(a->joints.getNum() + b->joints.getNum(), 0u);
    // Nothing of the joint listens any more.
    Counter<> bound(j->sigBoundSet);
    // Makes the sphere current first. A joint that is out of date stays silent anyway, and the
    // zero below would then prove nothing about its connections.
    j->getBSphere();
    setMat(a->mat, translation(1, 0, 0));
    EXPECT_EQ(bound.n, 0);
}

TEST(Joint, DestroyedJointLeavesNoSlotOnItsBodies) {
    RefT<Body> a(new Body());
    {
        RefT<JointFix> j(new JointFix());
        j->body1.set(ptr(a));
        // Reading the sphere leaves the joint current, the state in which it would react to its
        // body, just before the scope ends and destroys it.
        j->getBSphere();
    }
    EXPECT_EQ(a->joints.getNum(), 1u) << "a weak list keeps the emptied position";
    // Under the sanitizers this shows that no slot calls into the dead joint.
    a->getBSphere();
    // The body's sphere was read just before, so this move really sends out its signal and would
    // reach a slot left behind by the joint.
    setMat(a->mat, translation(1, 0, 0));
    SUCCEED();
}

} // namespace
