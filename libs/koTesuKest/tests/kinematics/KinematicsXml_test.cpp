// A project with bodies, joints and tracks goes through the object-file
// writer and reader and comes back whole: written fields as they were,
// derived fields rebuilt from the written side.
#include "KinematicsFixtures.h"
#include "support/XmlRoundTrip.h"

#include <koKest/Error.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Ko::Tesu::Kest;
using namespace KinTest;
using V = Ko::Vector3T<double>;

using TesuKestTest::reg;

/// The factories this test needs; the full class registry is not its
/// business.
Ko::Kest::NameNewObjMap makeClasses() {
    // The two projects below are made of these classes. An object of another class added to one of
    // them needs its line here too.
    Ko::Kest::NameNewObjMap map;
    reg<Project>(map);
    reg<Body>(map);
    reg<Track>(map);
    reg<TrackLine>(map);
    reg<TrackBezier2>(map);
    reg<TrackBezier3>(map);
    reg<JointAttach>(map);
    reg<JointFix>(map);
    reg<JointPrismatic>(map);
    reg<JointRevolute>(map);
    reg<JointTrack>(map);
    reg<TrackArc>(map);
    reg<TrackExtrude>(map);
    reg<TrackRepeat>(map);
    reg<BodyProto>(map);
    reg<Frame>(map);
    reg<FrameMatch>(map);
    return map;
}

struct Io : TesuKestTest::XmlRoundTrip {
    Io() : XmlRoundTrip(makeClasses(), "/tmp/kin/mem.tesu") {}
};

// The tests find the objects by position: bodies ground 0, box 1, belt 2 and joints hinge 0, grip
// 1, carrier 2. A new one belongs at the end, or the numbers in the tests move.
RefT<Project> makeProject() {
    RefT<Project> p(new Project());
    RefT<Body> ground(new Body());
    ground->name.set("ground");
    ground->fix.set(true);
    ground->alpha.set(0.5);
    setMat(ground->matProto, translation(0, 0, 1));
    RefT<Body> box(new Body());
    box->name.set("box");
    box->snap.set(true);
    box->snapAll.set(false);
    box->colorHighlight.set(std::vector<double>{0, 0, 1});
    setMat(box->mat, translation(1, 2, 3));
    RefT<Track> belt(new Track());
    belt->name.set("belt");
    // 0.001 has no exact binary form, yet it is compared exactly after reading, so the writer must
    // give enough digits to bring the same double back.
    belt->epsLen.set(0.001);
    belt->maxPrims.set(500);
    belt->normal.set(std::vector<double>{0, 1, 0});
    // A segment is given by its end and starts where the one before it ended: from the origin to
    // (2, 0, 0), on to (4, 2, 0) and then (4, 6, 0). The points after the up vector are the
    // control points of the curves.
    belt->segments.add(ptr(RefT<TrackLine>(new TrackLine(V(2, 0, 0), V(0, 1, 0)))));
    belt->segments.add(ptr(RefT<TrackBezier2>(new TrackBezier2(V(4, 2, 0), V(0, 0, 1), V(4, 0, 0)))));
    belt->segments.add(ptr(RefT<TrackBezier3>(new TrackBezier3(V(4, 6, 0), V(0, 0, 1), V(4, 3, 0), V(5, 5, 0)))));
    // The list needs one element type, so the track goes in as the body it also is.
    for (const RefT<Body>& b : {ground, box, RefT<Body>(belt)}) p->bodies.add(ptr(b));

    RefT<JointRevolute> hinge(new JointRevolute());
    hinge->name.set("hinge");
    // `max` is left alone, so the round trip also covers a limit that is infinite.
    hinge->min.set(-45);
    hinge->axis.set(std::vector<double>{1, 0, 0});
    hinge->lockMat2.set(false);
    RefT<JointAttach> grip(new JointAttach());
    grip->snap.set(true);
    RefT<JointTrack> carrier(new JointTrack());
    carrier->value0.set(1.5);
    carrier->snapAll.set(false);
    for (const RefT<Joint>& j : {RefT<Joint>(hinge), RefT<Joint>(grip), RefT<Joint>(carrier)}) p->joints.add(ptr(j));
    // Only the joints' ends are set; the bodies' own joint lists follow from them. The box ends up
    // with three joints, ground and belt with one each.
    hinge->body1.set(ptr(ground));
    hinge->body2.set(ptr(box));
    // The grip has no second body, so an open end goes through the file too.
    grip->body1.set(ptr(box));
    carrier->body1.set(ptr(belt));
    carrier->body2.set(ptr(box));
    // The belt is now named from the project's list, as an end of this joint and here. After
    // reading, these must be one object again, not equal copies.
    carrier->snapTracks.add(ptr(belt));
    box->snapJoints.add(ptr(grip));
    return p;
}

TEST(KinematicsXml, ProjectComesBackWhole) {
    Io io;
    RefT<Project> src = makeProject();
    const std::string text = io.save(src);
    EXPECT_TRUE(io.reports.empty()) << io.reports.front();
    // Derived sides are not written.
    for (const char* derived : {"\"length\"", "\"joints\" ", "\"track\"", "\"highlight\""})
        EXPECT_EQ(text.find(derived), std::string::npos) << derived << "\n" << text;

    RefT<Project> p(io.read(text));
    // The text goes into the message because a null project says nothing about what the reader
    // stumbled over.
    ASSERT_TRUE(p) << text;
    EXPECT_TRUE(io.reports.empty()) << io.reports.front();
    ASSERT_EQ(p->bodies.getNum(), 3u);
    ASSERT_EQ(p->joints.getNum(), 3u);
    RefT<Body> ground = p->bodies.get(0), box = p->bodies.get(1);
    // Converting to a derived class gives null when the object is of another class, so the
    // assertion below also checks that the belt came back as a track.
    RefT<Track> belt(p->bodies.get(2));
    ASSERT_TRUE(ground && box && belt);
    // Position and project link are not set by makeProject; they follow from being in the list, in
    // the file's order.
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(RefT<Body>(p->bodies.get(i))->getI(), i);
        EXPECT_EQ(RefT<Body>(p->bodies.get(i))->project.get().get(), p.get());
    }
    EXPECT_EQ(ground->name.get(), "ground");
    EXPECT_TRUE(ground->fix.get());
    EXPECT_EQ(ground->alpha.get(), 0.5);
    EXPECT_EQ(ground->matProto.get(), RefT<Body>(src->bodies.get(0))->matProto.get());
    EXPECT_EQ(box->mat.get(), RefT<Body>(src->bodies.get(1))->mat.get());
    EXPECT_EQ(box->colorHighlight.get(), (std::vector<double>{0, 0, 1}));
    EXPECT_TRUE(box->snap.get());
    EXPECT_FALSE(box->snapAll.get());

    // The track, its segments with their back links, its derived length.
    EXPECT_EQ(belt->epsLen.get(), 0.001);
    EXPECT_EQ(belt->maxPrims.get(), 500);
    EXPECT_EQ(belt->normal.get(), (std::vector<double>{0, 1, 0}));
    ASSERT_EQ(belt->segments.getNum(), 3u);
    // The segments' link to their track is among the fields that are not written, so it has to
    // come from the track's list.
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(belt->segments.get(i)->track.get().get(), belt.get()) << i;
    RefT<TrackBezier3> cubic(belt->segments.get(2));
    ASSERT_TRUE(cubic);
    EXPECT_EQ(cubic->ctrlPos1.get(), (std::vector<double>{5, 5, 0}));
    RefT<Track> srcBelt(src->bodies.get(2));
    // Exact on purpose: the same inputs go through the same calculation, so a digit lost in any
    // segment would show here. The next line compares the derived field with the same number.
    EXPECT_EQ(belt->getLength(), srcBelt->getLength());
    EXPECT_EQ(belt->length.get(), srcBelt->getLength());
    EXPECT_EQ(belt->findValue(V(4, 3, 1)), srcBelt->findValue(V(4, 3, 1)));

    // Joints with their bodies; the bodies' joint lists rebuilt.
    RefT<JointRevolute> hinge(p->joints.get(0));
    RefT<JointAttach> grip(p->joints.get(1));
    RefT<JointTrack> carrier(p->joints.get(2));
    ASSERT_TRUE(hinge && grip && carrier);
    EXPECT_EQ(hinge->min.get(), -45.0);
    // Never set in makeProject, so this is the default after a round trip.
    EXPECT_EQ(hinge->max.get(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(hinge->axis.get(), (std::vector<double>{1, 0, 0}));
    EXPECT_FALSE(hinge->lockMat2.get());
    EXPECT_EQ(hinge->body1.get().get(), ground.get());
    EXPECT_EQ(hinge->body2.get().get(), box.get());
    EXPECT_EQ(carrier->body1.get().get(), belt.get());
    EXPECT_EQ(carrier->value0.get(), 1.5);
    ASSERT_EQ(carrier->snapTracks.getNum(), 1u);
    // Compares addresses: the entry must be the belt of the read project itself.
    EXPECT_EQ(carrier->snapTracks.get(0).getClass(), belt.get());
    ASSERT_EQ(box->snapJoints.getNum(), 1u);
    EXPECT_EQ(box->snapJoints.get(0).getClass(), grip.get());
    // Hinge, grip and carrier, the last two entered from different ends.
    EXPECT_EQ(box->joints.getNum(), 3u);
    EXPECT_EQ(ground->joints.getNum(), 1u);
    EXPECT_EQ(belt->joints.getNum(), 1u);
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(RefT<Joint>(p->joints.get(i))->getI(), i);

    // Written again, the text is the same.
    EXPECT_EQ(io.save(p), text);
}

TEST(KinematicsXml, HostileValuesAreRefusedOrBounded) {
    Io io;
    RefT<Project> src = makeProject();
    const std::string text = io.save(src);

    // A tolerance that would never end a refinement is stored as read and
    // bounded where it is used.
    std::string tiny = text;
    // Must match the writer's form to the letter. The assertion after it comes first because
    // replacing at npos would throw and hide the reason.
    const std::string eps = "<epsLen>0.001</epsLen>";
    ASSERT_NE(tiny.find(eps), std::string::npos) << text;
    tiny.replace(tiny.find(eps), eps.size(), "<epsLen>-1e-300</epsLen>");
    RefT<Project> p(io.read(tiny));
    ASSERT_TRUE(p);
    EXPECT_TRUE(io.reports.empty()) << io.reports.front();
    RefT<Track> belt(p->bodies.get(2));
    ASSERT_TRUE(belt);
    EXPECT_EQ(belt->epsLen.get(), -1e-300);
    // The bounded tolerance is not the 0.001 of the source, so the curves are refined differently
    // and the lengths agree only roughly.
    EXPECT_NEAR(belt->getLength(), RefT<Track>(src->bodies.get(2))->getLength(), 0.01);

    // A role the body cannot have never gets in.
    std::string role = text;
    const std::string name = "<name>ground</name>";
    // Placed right behind the name, so the element lands among the fields of the ground body.
    role.insert(role.find(name) + name.size(), "<role>7</role>");
    try {
        io.read(role);
        // Reached only when the reader accepts the value. An exception of another type is not
        // caught here and fails the test as well.
        ADD_FAILURE() << "accepted";
    } catch (const Ko::Kest::ErrorWrongValue& e) {
        EXPECT_EQ(e.text, "Wrong value for field TesuBody.role!");
    }
}

TEST(KinematicsXml, ArcsPopulatesAndFramesComeBack) {
    Io io;
    RefT<Project> src(new Project());
    RefT<Track> belt(new Track());
    belt->name.set("belt");
    belt->segments.add(ptr(RefT<TrackLine>(new TrackLine(V(2, 0, 0)))));
    // Starts at (2, 0, 0), where the line ends, heading along x. The centre (2, 3, 0) is 3 away,
    // which gives the radius checked below. 120 degrees on with a rise of 1.5, the end is (2 + 3
    // sin 120, 3 - 3 cos 120, 1.5), about (4.6, 4.5, 1.5).
    belt->segments.add(
        ptr(RefT<TrackArc>(new TrackArc(V(0, 0, 1), V(2, 3, 0), V(0, 0, 1), Ko::DegreeT<double>(120), 1.5))));
    src->bodies.add(ptr(belt));
    RefT<BodyProto> profile = boxProto(-1, 1);
    profile->name.set("profile");
    src->bodyProtos.add(ptr(profile));
    RefT<TrackExtrude> extrude(new TrackExtrude());
    extrude->texMode.set(2);
    extrude->offsetBegin.set(0.5);
    belt->extrudes.add(ptr(extrude));
    // The extrusion refers to the profile in the project's list of prototypes. This link is the
    // written side, and the profile's count of usages follows from it.
    extrude->bodyProto.set(ptr(profile));
    RefT<TrackRepeat> repeat(new TrackRepeat());
    repeat->distance.set(0.75);
    repeat->align.set(3);
    setMat(repeat->mat, translation(0, 0, 1));
    belt->repeats.add(ptr(repeat));
    RefT<Frame> frame(new Frame());
    frame->refCSMode.set(2);
    frame->role.set("out");
    belt->frames.add(ptr(frame));
    RefT<FrameMatch> match(new FrameMatch());
    match->role.set("in");
    frame->matches.add(ptr(match));

    const std::string text = io.save(src);
    EXPECT_TRUE(io.reports.empty()) << io.reports.front();
    // These follow from other fields: the radius from the arc's geometry, `refCS` and `track` from
    // the list that holds the object, and the usages from the links to the prototype. The checks
    // after reading show that they are there again.
    for (const char* derived : {"\"radius\"", "\"refCS\"", "\"track\"", "\"usages\""})
        EXPECT_EQ(text.find(derived), std::string::npos) << derived << "\n" << text;
    RefT<Project> p(io.read(text));
    ASSERT_TRUE(p) << text;
    EXPECT_TRUE(io.reports.empty()) << io.reports.front();
    RefT<Track> t(p->bodies.get(0));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->segments.getNum(), 2u);
    RefT<TrackArc> arc(t->segments.get(1));
    ASSERT_TRUE(arc);
    // The arc was made from its parameters and must come back that way; read as an arc given by
    // its end, it would derive angle and height anew.
    EXPECT_EQ(arc->getMode(), TrackArc::ModeParams);
    EXPECT_EQ(t->getLength(), belt->getLength());
    EXPECT_EQ(arc->radius.get(), 3.0);
    EXPECT_EQ(arc->pos.get(), RefT<TrackArc>(belt->segments.get(1))->pos.get());

    ASSERT_EQ(t->extrudes.getNum(), 1u);
    RefT<TrackExtrude> e = t->extrudes.get(0);
    EXPECT_EQ(e->track.get().get(), t.get());
    EXPECT_EQ(e->texMode.get(), 2);
    EXPECT_EQ(e->offsetBegin.get(), 0.5);
    // The field was never set and holds a negative zero. Since -0.0 == 0.0, an equality check
    // could not see a lost sign.
    EXPECT_TRUE(std::signbit(e->offsetEnd.get()));
    ASSERT_TRUE(e->bodyProto.get());
    EXPECT_EQ(e->bodyProto.get()->name.get(), "profile");
    EXPECT_EQ(e->bodyProto.get()->usages.getNum(), 1u);
    RefT<TrackRepeat> r = t->repeats.get(0);
    EXPECT_EQ(r->distance.get(), 0.75);
    EXPECT_EQ(r->align.get(), 3);
    EXPECT_EQ(r->mat.get(), repeat->mat.get());

    ASSERT_EQ(t->frames.getNum(), 1u);
    RefT<Frame> f = t->frames.get(0);
    EXPECT_EQ(f->refCS.get().get(), t.get());
    EXPECT_EQ(f->refCSMode.get(), 2);
    EXPECT_EQ(f->role.get(), "out");
    ASSERT_EQ(f->matches.getNum(), 1u);
    EXPECT_EQ(f->matches.get(0)->name.get(), "in");
    EXPECT_EQ(f->matches.get(0)->refCS.get().get(), f.get());
    // The frame's matrix is worked out from its reference on the belt, so it is compared with a
    // tolerance, unlike the stored fields.
    const auto a = f->getMat(), b = frame->getMat();
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(a.m[k], b.m[k], 1e-12) << k;
    EXPECT_EQ(io.save(p), text);
}

} // namespace
