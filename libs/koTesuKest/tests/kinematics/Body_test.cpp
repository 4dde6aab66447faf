// Bodies: the lazy bounding sphere and its signal, the role and snapping
// vetoes, prototype switching, leaving the project, copies and the room
// their field lists take.
#include "KinematicsFixtures.h"

#include <koKest/Error.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using namespace KinTest;
using Obj = Ko::Tesu::Kest::Object;

// The list is compared position by position, so a field that is added, renamed or moved makes this
// test fail even when each value is still right.
TEST(Body, FieldsInOrderWithTheirDefaults) {
    RefT<Body> b(new Body());
    const char* names[] = {"id",        "name",           "comment",      "error",      "mat",
                           "project",   "object",         "role",         "fix",        "alpha",
                           "highlight", "colorHighlight", "mixHighlight", "bodyProto",  "matProto",
                           "joints",    "buffers",        "frames",       "states",     "visible",
                           "clickable", "snap",           "snapAll",      "snapJoints", "disable"};
    // The count is asserted, not just expected, because the loop below asks the body for a field
    // at each listed index and must not run past its end.
    ASSERT_EQ(b->getNumFields(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(b->getField(i)->getName(), names[i]) << i;
    EXPECT_EQ(b->alpha.get(), 1.0);
    EXPECT_EQ(b->colorHighlight.get(), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(b->mixHighlight.get(), 0.5);
    EXPECT_TRUE(b->visible.get() && b->clickable.get() && b->snapAll.get());
    EXPECT_FALSE(b->snap.get() || b->fix.get() || b->disable.get() || b->highlight.get());
    // The two matrices start equal, and the next line rules out that both are all zero.
    EXPECT_EQ(b->mat.get(), b->matProto.get());
    EXPECT_EQ(b->mat.get()[0], 1.0);
    // Written by the relation partners only, never to files.
    const Ko::Kest::Field* transient[] = {&b->project, &b->object, &b->highlight, &b->joints, &b->buffers};
    for (const Ko::Kest::Field* f : transient)
        EXPECT_TRUE(f->getFlags() & Ko::Kest::Field::FlagTransient) << f->getName();
    // A body that stands in no project list has no position to report and answers NoIndex.
    EXPECT_EQ(b->getI(), Body::NoIndex);
}

// A class that counts its member fields has its field list made at that size
// once: a count that falls behind its fields would grow the list again as
// it is built, one past them would leave room unused in every object.
TEST(Body, FieldListTakesRoomForExactlyTheMemberFields) {
    // Each case owns its object through the reference, so all eight stay alive until the loop has
    // looked at them.
    struct Case {
        const char* what;
        RefT<Ko::Kest::Object> obj;
        std::uint32_t counted;
    };
    const Case cases[] = {
        {"body", RefT<Ko::Kest::Object>(new Body()), Body::NumMemberFields},
        {"track", RefT<Ko::Kest::Object>(new Track()), Track::NumMemberFields},
        {"prototype", RefT<Ko::Kest::Object>(new BodyProto()), BodyProto::NumMemberFields},
        {"attaching joint", RefT<Ko::Kest::Object>(new JointAttach()), JointAttach::NumMemberFields},
        {"fixed joint", RefT<Ko::Kest::Object>(new JointFix()), JointFix::NumMemberFields},
        {"prismatic joint", RefT<Ko::Kest::Object>(new JointPrismatic()), JointPrismatic::NumMemberFields},
        {"revolute joint", RefT<Ko::Kest::Object>(new JointRevolute()), JointRevolute::NumMemberFields},
        {"track joint", RefT<Ko::Kest::Object>(new JointTrack()), JointTrack::NumMemberFields},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.obj->getNumFields(), c.counted);
        // The capacity shows the reserved room: above the count means slots left unused or a list
        // that had to grow, while an equal count alone would hide both.
        EXPECT_EQ(c.obj->getFields().capacity(), c.counted);
    }
}

TEST(Body, BodiesAndTracksMadeFromFreedBlocksKeepTheirValues) {
    // Bodies and tracks (a larger class) share the packed blocks of bodies:
    // each goes back as what it was made as, and a block handed out again
    // holds one object only.
    std::vector<RefT<Body>> made;
    // Even positions get a plain body and odd ones a track. The position is written into "alpha"
    // as a mark, so an object overwritten by another one shows up as a wrong number. The lambda
    // writes by index, so the vector needs its full size before the first call.
    const auto make = [&](std::size_t i) {
        made[i] = i % 2 ? RefT<Body>(new Track()) : RefT<Body>(new Body());
        made[i]->alpha.set(double(i));
    };
    made.resize(64);
    for (std::size_t i = 0; i < made.size(); ++i) make(i);
    for (int round = 0; round < 3; ++round) {
        // Round 0 frees positions 0, 3, 6 and so on, round 1 starts at 1 and round 2 at 2, so
        // after three rounds each position has been freed once. The step of 3 runs across the
        // alternation of the two classes: round 0 frees body 0, track 3, body 6, which mixes both
        // sizes among the freed blocks.
        for (std::size_t i = std::size_t(round) % 3; i < made.size(); i += 3) made[i].reset();
        for (std::size_t i = 0; i < made.size(); ++i)
            if (!made[i]) make(i);
        // All 64 are checked, not just the new ones, because a block handed out twice would damage
        // an object that was left alone in this round.
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i]->alpha.get(), double(i));
            EXPECT_EQ(dynamic_cast<Track*>(made[i].get()) != nullptr, i % 2 == 1);
        }
    }
}

// The prototype is a box from 0 to 2 on each axis, so its own sphere has centre (1, 1, 1) and
// radius √3, half the box diagonal. A translation moves only the centre. The turn by 45 degrees
// takes the centre to ((1-1)/√2, (1+1)/√2, 1) = (0, √2, 1), and the expected radius is √3·√2 ≈
// 2.449 instead of 1.732: the sphere encloses the turned box but is not the tightest one.
TEST(Body, BoundingSphereOfThePrototypeBoxPlacedByMat) {
    const double s3 = std::sqrt(3.0);
    struct Case {
        const char* name;
        Ko::Matrix4x4T<double> mat;
        Ko::Vector3T<float> centre;
        float radius;
    };
    const Case cases[] = {
        {"identity", Ko::Matrix4x4T<double>(), {1, 1, 1}, float(s3)},
        {"translation", translation(10, -2, 3), {11, -1, 4}, float(s3)},
        {"rotation 45 about z",
         Ko::Matrix4x4T<double>::makeRotation({0, 0, 1}, Ko::DegreeT<double>(45)),
         {0, float(std::sqrt(2.0)), 1},
         float(s3 * std::sqrt(2.0))},
    };
    for (const Case& c : cases) {
        RefT<Body> b(new Body());
        RefT<BodyProto> proto = boxProto(0, 2);
        b->bodyProto.set(ptr(proto));
        setMat(b->mat, c.mat);
        // matProto takes no part.
        setMat(b->matProto, translation(100, 100, 100));
        const Ko::BSphereT<float>& s = b->getBSphere();
        ASSERT_TRUE(s.valid) << c.name;
        EXPECT_NEAR(s.centre.x, c.centre.x, 1e-5) << c.name;
        EXPECT_NEAR(s.centre.y, c.centre.y, 1e-5) << c.name;
        EXPECT_NEAR(s.centre.z, c.centre.z, 1e-5) << c.name;
        EXPECT_NEAR(s.radius, c.radius, 1e-5) << c.name;
    }
}

// Two ways to have no geometry give the same answer: no prototype at all, and a prototype with
// nothing in it.
TEST(Body, NoGeometryGivesAnEmptySphere) {
    RefT<Body> b(new Body());
    Counter<> bound(b->sigBoundSet);
    EXPECT_FALSE(b->getBSphere().valid);
    RefT<BodyProto> empty(new BodyProto());
    b->bodyProto.set(ptr(empty));
    setMat(b->mat, translation(1, 2, 3));
    EXPECT_FALSE(b->getBSphere().valid);
    // Setting the prototype fires once, as the sphere had just been read. The pose set after it
    // finds the sphere already out of date and stays silent, and reading an empty sphere does not
    // fire either.
    EXPECT_EQ(bound.n, 1);
}

// The signal announces the step from current to out of date, not each change. A listener that
// wants to hear of the next change therefore has to read the sphere again. A new body counts as
// current, so its first change fires without a read before it.
TEST(Body, BoundSignalFiresOncePerBurst) {
    RefT<Body> b(new Body());
    Counter<> bound(b->sigBoundSet);
    setMat(b->mat, translation(1, 0, 0));
    setMat(b->mat, translation(2, 0, 0));
    EXPECT_EQ(bound.n, 1);
    // The result is dropped on purpose: the call is made because it brings the sphere up to date,
    // and without it the third pose would leave the count at 1.
    b->getBSphere();
    setMat(b->mat, translation(3, 0, 0));
    EXPECT_EQ(bound.n, 2);
}

TEST(Body, PrototypeGeometryReachesOnlyTheCurrentPrototype) {
    RefT<Body> b(new Body());
    Counter<> bound(b->sigBoundSet);
    // The half diagonals are √3/2 ≈ 0.866 for the box of edge 1 and 4·√3/2 = 2√3 ≈ 3.464 for the
    // box of edge 4, so the radius tells which prototype the body is using.
    RefT<BodyProto> first = boxProto(0, 1), second = boxProto(0, 4);
    b->bodyProto.set(ptr(first));
    EXPECT_EQ(bound.n, 1);
    EXPECT_NEAR(b->getBSphere().radius, std::sqrt(3.0) / 2, 1e-6);
    // The signal is emitted by hand in place of a real geometry change, as only its way to the
    // body matters here.
    first->sigGeo.emit(Ko::SigVoidData());
    EXPECT_EQ(bound.n, 2);
    first->sigGeo.emit(Ko::SigVoidData());
    EXPECT_EQ(bound.n, 2) << "already stale";
    // Without this read the sphere would still be out of date from the emit above, and switching
    // the prototype could not raise the count to 3.
    b->getBSphere();
    b->bodyProto.set(ptr(second));
    EXPECT_EQ(bound.n, 3);
    // This read also prepares the last check: with the sphere current, a connection left on the
    // first prototype would raise the count to 4.
    EXPECT_NEAR(b->getBSphere().radius, 2 * std::sqrt(3.0), 1e-5);
    first->sigGeo.emit(Ko::SigVoidData());
    EXPECT_EQ(bound.n, 3) << "the old prototype no longer reaches the body";
}

TEST(Body, RoleAcceptsOnlyZeroOneTwo) {
    RefT<Body> b(new Body());
    // The accepted values end with 2, which is the value the loop below expects to find after each
    // refusal.
    for (int v : {0, 1, 2}) {
        b->role.set(v);
        EXPECT_EQ(b->role.get(), v);
    }
    for (int v : {3, -1, 1000}) {
        // A refused value throws and leaves the field as it was, so a caller that catches the
        // error still has a usable role.
        EXPECT_THROW(b->role.set(v), Ko::Kest::ErrorWrongValue) << v;
        EXPECT_EQ(b->role.get(), 2) << v;
    }
}

namespace {

/// A body of an object that is one of the project's products.
struct ProductBody {
    RefT<Project> p{new Project()};
    RefT<Obj> o{new Obj()};
    RefT<Body> b{new Body()};
    ProductBody() {
        p->objects.add(ptr(o));
        p->products.add(ptr(o));
        // The body comes last, so it joins an object that is already a product. It is linked
        // through the object alone and is not put in the project's own list of bodies.
        o->bodies.add(ptr(b));
    }
};

} // namespace

TEST(Body, BodyOfAnObjectKeepsTheObjectsRole) {
    ProductBody cell;
    const RefT<Body>& b = cell.b;
    EXPECT_EQ(b->role.get(), 2);
    // The value 1 is a valid role, so nothing throws. The body puts the role back to 2 instead,
    // and the caller learns of it only by reading the field.
    b->role.set(1);
    EXPECT_EQ(b->role.get(), 2);
}

TEST(Body, SnapJointsTakeOnlyAttachJoints) {
    RefT<Body> b(new Body());
    RefT<JointAttach> a1(new JointAttach()), a2(new JointAttach());
    RefT<JointTrack> jt(new JointTrack());
    b->snapJoints.set(std::vector<PtrT<Ko::Kest::Object>>{ptr(a1), ptr(a2)});
    EXPECT_EQ(b->snapJoints.getNum(), 2u);
    struct Case {
        std::vector<PtrT<Ko::Kest::Object>> values;
        // The index of the entry that is to be refused, which the error text has to name in
        // brackets, such as "[1]".
        std::uint64_t bad;
    };
    // In the first case the good joint at 0 passes and the track joint at 1 is named. In the
    // second a null entry at 0 is refused with the same kind of error as a joint of the wrong
    // class.
    const Case cases[] = {{{ptr(a1), ptr(jt)}, 1}, {{PtrT<Ko::Kest::Object>(), ptr(a1)}, 0}};
    for (const Case& c : cases) {
        try {
            b->snapJoints.set(c.values);
            ADD_FAILURE() << "accepted";
        } catch (const Ko::Kest::ErrorTypeMismatch& e) {
            EXPECT_NE(e.text.find("[" + std::to_string(c.bad) + "]"), std::string::npos) << e.text;
        }
        // A refused set is refused as a whole: the valid entry beside the bad one is not taken,
        // and the two joints from before remain.
        EXPECT_EQ(b->snapJoints.getNum(), 2u);
    }
    // A replace in the middle names the index in the field.
    try {
        // The joint is the first and only value passed, yet the error has to name 2, its place in
        // the field, and not 0, its place among the new values.
        b->snapJoints.add(ptr(jt), 2);
        ADD_FAILURE() << "accepted";
    } catch (const Ko::Kest::ErrorTypeMismatch& e) {
        EXPECT_NE(e.text.find("[2]"), std::string::npos) << e.text;
    }
}

TEST(Body, LeavingTheProjectUnlinksEverything) {
    RefT<Project> p(new Project());
    RefT<Obj> o(new Obj());
    p->objects.add(ptr(o));
    RefT<Body> b(new Body()), other(new Body());
    p->bodies.add(ptr(b));
    p->bodies.add(ptr(other));
    o->bodies.add(ptr(b));
    RefT<BodyProto> proto = boxProto(0, 1);
    p->bodyProtos.add(ptr(proto));
    b->bodyProto.set(ptr(proto));
    RefT<Frame> f(new Frame());
    b->frames.add(ptr(f));
    RefT<State> st(new State());
    b->states.add(ptr(st));
    RefT<JointAttach> j(new JointAttach());
    p->joints.add(ptr(j));
    j->body1.set(ptr(other));
    j->body2.set(ptr(b));
    b->snapJoints.add(ptr(j));
    // The body's lists of joints and buffers fill from the partner's side, when "body2" and
    // "resource" are set. Asserting them here makes sure the zero counts further down are the work
    // of the removal.
    ASSERT_EQ(b->joints.getNum(), 1u);
    RefT<Buffer> buf(new Buffer());
    p->buffers.add(ptr(buf));
    buf->resource.set(ptr(b));
    ASSERT_EQ(b->buffers.getNum(), 1u);

    // Index 0 is "b", which was added before "other". The local reference keeps the body alive, so
    // the links have to go because it leaves the project and not because it is destroyed.
    p->bodies.remove(0);
    EXPECT_FALSE(b->project.get());
    EXPECT_FALSE(b->object.get());
    EXPECT_FALSE(b->bodyProto.get());
    // The counts are unsigned, so their sum is 0 only when each of the five lists is empty.
    EXPECT_EQ(
        b->frames.getNum() + b->joints.getNum() + b->buffers.getNum() + b->states.getNum() + b->snapJoints.getNum(),
        0u);
    // From here the partners are looked at: a link has to be gone on both sides, or a joint,
    // object, prototype, frame or buffer would still point to a body that has left.
    EXPECT_FALSE(j->body2.get());
    EXPECT_EQ(o->bodies.getNum(), 0u);
    EXPECT_EQ(proto->bodies.getNum(), 0u);
    EXPECT_FALSE(f->refCS.get());
    EXPECT_FALSE(buf->resource.get());
}

// What a body (or joint) does about a change of its own fields is done
// before any other slot of the field's signal sees the change.
TEST(Body, OwnReactionComesBeforeTheCallersSlots) {
    struct Case {
        const char* what;
        // Makes the change with a slot of the caller connected, and tells
        // what that slot saw at each call.
        std::function<std::string()> run;
        const char* seen;
    };
    // Counts the bound signal and, in a slot on the field's signal, writes down the count seen at
    // that moment. "bound 1;" means the object had already reacted when the caller's slot ran;
    // "bound 0;" would mean the caller came first and could read an outdated state.
    const auto boundSeen = [](Ko::SignalT<Ko::SigVoidData>& bound, auto& signal, const auto& change) {
        Counter<> n(bound);
        std::string seen;
        signal.connect([&](const auto&) { seen += "bound " + std::to_string(n.n) + ";"; });
        change();
        return seen;
    };
    const Case cases[] = {
        {"the pose of a body",
         [&] {
             RefT<Body> b(new Body());
             return boundSeen(b->sigBoundSet, b->mat.sigReplace, [&] { setMat(b->mat, translation(1, 0, 0)); });
         },
         "bound 1;"},
        {"the pose of a joint",
         [&] {
             RefT<JointAttach> j(new JointAttach());
             return boundSeen(j->sigBoundSet, j->mat.sigReplace, [&] { setMat(j->mat, translation(1, 0, 0)); });
         },
         "bound 1;"},
        {"the prototype",
         [&] {
             RefT<Body> b(new Body());
             RefT<BodyProto> proto = boxProto(0, 1);
             return boundSeen(b->sigBoundSet, b->bodyProto.sigSet, [&] { b->bodyProto.set(ptr(proto)); });
         },
         "bound 1;"},
        {"the role of a body of a product",
         [] {
             ProductBody cell;
             const RefT<Body>& b = cell.b;
             std::string seen;
             // One set(1) leads to two calls, because the body writes 2 back and that write is
             // announced as well. Both calls read 2, since the correction is made before the
             // caller's slot gets its turn, so the slot does not see the passing 1.
             b->role.sigSet.connect([&](const auto&) { seen += "role " + std::to_string(b->role.get()) + ";"; });
             b->role.set(1);
             return seen;
         },
         "role 2;role 2;"},
        {"leaving the project",
         [] {
             RefT<Project> p(new Project());
             RefT<Body> b(new Body());
             p->bodies.add(ptr(b));
             RefT<BodyProto> proto = boxProto(0, 1);
             p->bodyProtos.add(ptr(proto));
             b->bodyProto.set(ptr(proto));
             std::string seen;
             // Connected only after the body has joined the project, so the one call recorded is
             // the one for leaving it.
             b->project.sigSet.connect(
                 [&](const auto&) { seen += std::string("prototype ") + (b->bodyProto.get() ? "kept;" : "gone;"); });
             p->bodies.remove(0);
             return seen;
         },
         "prototype gone;"},
    };
    // The left side is a std::string, so the comparison is by content, and the number and order of
    // the calls count as well as the values.
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.seen) << c.what;
}

TEST(Body, CopyKeepsValuesAndStartsUnlinked) {
    RefT<Body> b(new Body());
    RefT<BodyProto> proto = boxProto(0, 2);
    b->bodyProto.set(ptr(proto));
    // The values differ from the defaults on purpose, so a copy that merely starts as a new body
    // would fail the checks.
    b->role.set(1);
    b->fix.set(true);
    b->alpha.set(0.25);
    b->highlight.set(true);
    b->colorHighlight.set(std::vector<double>{0, 1, 0});
    b->mixHighlight.set(0.75);
    setMat(b->matProto, translation(1, 2, 3));
    b->visible.set(false);
    b->snap.set(true);
    RefT<Frame> f(new Frame());
    b->frames.add(ptr(f));
    // Brings the source's sphere up to date before the copy is made, so a copy that took over this
    // state would fire at its first change and fail below.
    b->getBSphere();

    RefT<Body> c(b->clone());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->role.get(), 1);
    EXPECT_TRUE(c->fix.get());
    EXPECT_EQ(c->alpha.get(), 0.25);
    // The highlight is true on the source but is not taken over, while its colour and mix are:
    // those two are settings, the flag is a passing state.
    EXPECT_FALSE(c->highlight.get());
    EXPECT_EQ(c->colorHighlight.get(), b->colorHighlight.get());
    EXPECT_EQ(c->mixHighlight.get(), 0.75);
    EXPECT_EQ(c->matProto.get(), b->matProto.get());
    EXPECT_FALSE(c->visible.get());
    EXPECT_TRUE(c->snap.get());
    EXPECT_EQ(c->frames.getNum(), 0u);
    EXPECT_FALSE(c->bodyProto.get());
    // The copy's sphere is out of date: asking recomputes it (empty without
    // a prototype), and nothing fires until it is current again.
    Counter<> bound(c->sigBoundSet);
    setMat(c->mat, translation(1, 0, 0));
    EXPECT_EQ(bound.n, 0);
    EXPECT_FALSE(c->getBSphere().valid);
}

} // namespace
