// Modification requests: how modify applies the queue, what each request
// writes and prints, and the orthonormalisation of placing matrices.
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/project/Modify.h>

#include "support/Cell.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Ko::Tesu::Sim {
namespace {

/// Captures the "DEBUG: " lines for the test's duration.
struct Requests : TestSupport::Cell {
    // Declared in the fixture so that it lives from SetUp to TearDown, the whole time it is
    // installed as the debug stream.
    std::ostringstream out;
    // Holds what setDebugStream handed back, so that TearDown can put it in place again before
    // `out` is destroyed; otherwise later output would go to a dead stream.
    std::ostream* previous = nullptr;
    void SetUp() override { previous = setDebugStream(&out); }
    void TearDown() override { setDebugStream(previous); }

    // Returns what was printed since the last call and empties the buffer, so that each check sees
    // just the output of its own requests. A bare call throws away lines that a test does not care
    // about.
    std::string lines() {
        std::string s = out.str();
        out.str(std::string());
        return s;
    }
    // Takes ownership of a request fresh from `new`. A test that reads a request after it has run
    // keeps its own RefT and calls project.add directly, since the queue lets go of what it has
    // applied.
    void add(Modify* request) { project.add(RefT<Modify>(request)); }
    std::uint32_t step() const { return manager.getStep().get(); }
};

/// A request that fails when it is applied, and counts its runs.
struct Failing : Modify {
    // Mutable because apply is const; it goes up before the throw, so a failed run counts too.
    mutable int runs = 0;
    void apply(Project&, const Handles&) const override {
        ++runs;
        throw std::runtime_error("failed");
    }
};

TEST_F(Requests, AnEmptyQueueChangesNothing) {
    RefT<Body> b = body("b");
    project.modify();
    EXPECT_EQ("", lines());
    // Calling modify directly does not advance the step; in these tests manager.step() does that.
    EXPECT_EQ(0u, project.getStep().get());
}

TEST_F(Requests, RequestsApplyInOrderAndLeaveTheQueue) {
    RefT<Body> b1 = body("b1"), b2 = body("b2");
    RefT<JointAttach> j = joint<JointAttach>("j", RefT<Body>(), body("p", RoleProduct));
    // Both requests write the same joint, so the value left at the end tells the order in which
    // they ran.
    add(new ModifyAttach(j.get(), b1.get(), true));
    add(new ModifyAttach(j.get(), b2.get(), false));
    manager.step();
    EXPECT_EQ(b2.get(), j->getStateBody1().getValue().get()) << "the later one wins";
    EXPECT_FALSE(j->getStateLockMat1().getValue());
    EXPECT_TRUE(project.getRequests().empty());
    EXPECT_EQ(1u, j->getStateBody1().getStep().get()) << "applied in the manager's step";
    // Drops the lines of the two attachments, so that the next check sees the second step alone.
    lines();
    manager.step();
    EXPECT_EQ("", lines()) << "applied once";
}

TEST_F(Requests, ARemovedNodeIsNotFound) {
    RefT<Body> b = body("b");
    RefT<JointAttach> j = joint<JointAttach>("j", RefT<Body>(), body("p", RoleProduct));
    // `b` still holds a reference, so the body is alive and its address cannot be reused. The
    // lookup fails because the body has left the project, not because it was destroyed.
    project.removeBody(b);
    add(new ModifyAttach(j.get(), b.get(), true));
    // A handle of no node at all, compared but never followed.
    static const int stranger = 0;
    // The address of a static int can never equal that of a node, which makes it a handle that
    // surely matches nothing.
    add(new ModifyAttach(&stranger, &stranger, true));
    add(new ModifyPlace(&stranger, Matrix4x4T<double>()));
    project.modify();
    EXPECT_FALSE(j->getStateBody1().getValue());
    // A request whose nodes are not found prints nothing at all, not even its heading line.
    EXPECT_EQ("", lines());
}

TEST_F(Requests, NodesThatCameOrWentSinceTheLastStepAreSeen) {
    RefT<Body> b1 = body("b1");
    RefT<JointAttach> j = joint<JointAttach>("j", RefT<Body>(), body("p", RoleProduct));
    add(new ModifyAttach(j.get(), b1.get(), true));
    // This first call gives modify the chance to remember the nodes it knows. A set kept from here
    // without renewal would miss b2 below and would still find b1 after its removal.
    project.modify();
    RefT<Body> b2 = body("b2");
    add(new ModifyAttach(j.get(), b2.get(), true));
    project.modify();
    EXPECT_EQ(b2.get(), j->getStateBody1().getValue().get()) << "a body made after the last modify";
    project.removeBody(b1);
    add(new ModifyAttach(j.get(), b1.get(), true));
    project.modify();
    // b2 was attached by the second request and must stay: the third names b1, which is gone, and
    // so writes nothing.
    EXPECT_EQ(b2.get(), j->getStateBody1().getValue().get()) << "a body removed after the last modify";
}

/// A request that takes a body out of the project, or makes one.
struct ChangeBodies : Modify {
    // Chooses what apply does: if set, that body is removed; if empty, a new one is made and kept
    // in `made`.
    RefT<Body> removed;
    mutable RefT<Body> made;
    void apply(Project& project, const Handles&) const override {
        if (removed)
            project.removeBody(removed);
        else
            made = RefT<Body>(new Body(project, SrcRef(), "made", "made", RoleResource));
    }
};

/// A request that tells whether the handle it is given names a node.
struct FindHandle : Modify {
    // A function and not a plain pointer, because the handle is read when the request is applied.
    // The body that `make` creates does not exist yet when findMade is queued.
    std::function<const void*()> handle;
    // -1 until the request has run, then 0 for not found or 1 for found. Checking for 0 therefore
    // also proves that the request was applied.
    mutable int found = -1;
    explicit FindHandle(std::function<const void*()> h) : handle(std::move(h)) {}
    void apply(Project&, const Handles& handles) const override { found = castHandle(handle(), handles) != nullptr; }
};

TEST_F(Requests, NodesThatEarlierRequestsMadeOrRemovedAreSeen) {
    RefT<Body> kept = body("kept"), gone = body("gone");
    RefT<ChangeBodies> remove(new ChangeBodies), make(new ChangeBodies);
    remove->removed = gone;
    RefT<FindHandle> findKept(new FindHandle([&] { return kept.get(); }));
    RefT<FindHandle> findGone(new FindHandle([&] { return gone.get(); }));
    RefT<FindHandle> findMade(new FindHandle([&] { return make->made.get(); }));
    // The order matters: each lookup comes after the change it depends on, and all of them run
    // within a single modify. The set of handles must thus follow changes made halfway through the
    // queue.
    for (const RefT<Modify>& r : std::initializer_list<RefT<Modify>>{remove, findGone, findKept, make, findMade})
        project.add(r);
    project.modify();
    EXPECT_EQ(0, findGone->found) << "a body that a request before removed";
    EXPECT_EQ(1, findKept->found);
    ASSERT_TRUE(make->made);
    EXPECT_EQ(1, findMade->found) << "a body that a request before made";
    // The lists change on after the call, and the next call sees it.
    project.removeBody(kept);
    RefT<Body> later = body("later");
    RefT<FindHandle> findLater(new FindHandle([&] { return later.get(); }));
    // A new request, since the earlier one already holds 1 from its first run; this one starts
    // again at -1.
    findKept = RefT<FindHandle>(new FindHandle([&] { return kept.get(); }));
    project.add(findLater);
    project.add(findKept);
    project.modify();
    EXPECT_EQ(1, findLater->found);
    EXPECT_EQ(0, findKept->found);
}

TEST_F(Requests, AttachWritesTheLockThenTheBody) {
    RefT<Body> b = body("res"), p = body("prod", RoleProduct);
    RefT<JointAttach> j = joint<JointAttach>("ja", RefT<Body>(), p);
    std::vector<std::string> writes;
    // The handlers record the order of the writes, which the final values alone could not show.
    // Whoever listens to body1 can then already read the new lock flag.
    j->getStateLockMat1().sigSet.connect([&](const auto&) { writes.push_back("lockMat1"); });
    j->getStateBody1().sigSet.connect([&](const auto&) { writes.push_back("body1"); });
    add(new ModifyAttach(j.get(), b.get(), true));
    project.modify();
    EXPECT_EQ((std::vector<std::string>{"lockMat1", "body1"}), writes);
    EXPECT_EQ("DEBUG: Ko::Tesu::Sim::ModifyAttach::apply()\n  Mount 'ja' on 'res'.\n", lines());
    EXPECT_TRUE(j->getStateLockMat1().getValue());

    // This request differs from the first in both its body, now a product, and its flag, now
    // false; the printed line changes from "Mount ... on" to "Attach ... to".
    add(new ModifyAttach(j.get(), p.get(), false));
    project.modify();
    EXPECT_EQ("DEBUG: Ko::Tesu::Sim::ModifyAttach::apply()\n  Attach 'ja' to 'prod'.\n", lines());
}

TEST_F(Requests, AttachOfATrackJointResetsItsValueFirst) {
    RefT<Track> t = track();
    RefT<JointTrack> j = joint<JointTrack>("jt", RefT<Body>(), body("p", RoleProduct), 1.5);
    // Moves the joint away from the 1.5 it was built with, so that the reset becomes visible. It
    // is done before the handlers are connected, so this write is not recorded.
    j->getStateValue().set(Step(), 4.0);
    std::vector<std::string> writes;
    j->getStateValue().sigSet.connect([&](const auto&) { writes.push_back("value"); });
    j->getStateLockMat1().sigSet.connect([&](const auto&) { writes.push_back("lockMat1"); });
    j->getStateBody1().sigSet.connect([&](const auto&) { writes.push_back("body1"); });
    add(new ModifyAttach(j.get(), t.get(), true));
    project.modify();
    EXPECT_EQ((std::vector<std::string>{"value", "lockMat1", "body1"}), writes);
    EXPECT_EQ(1.5, j->getStateValue().getValue());
    EXPECT_EQ(t.get(), j->getStateBody1().getValue().get());
    // For a track joint ModifyAttach prints this line alone, without the "DEBUG: " heading that
    // the attach joint gets.
    EXPECT_EQ("  Mount 'jt' on 'track'.\n", lines());
}

TEST_F(Requests, TrackAttachByDistanceOrSegmentPosition) {
    RefT<Track> t = track();
    RefT<JointTrack> j = joint<JointTrack>("jt", RefT<Body>(), body("p", RoleProduct));
    struct Case {
        // Raw until the loop wraps it in a RefT; each case must be used exactly once, or its
        // request would leak or be owned twice.
        ModifyTrackAttach* request;
        double value;
    };
    // A pair is a segment index and a fraction of that segment, turned into a distance from the
    // track's start. With lengths 2 and 3, (1, 0.5) gives 2 + 0.5 * 3 = 3.5. A fraction of -1 is
    // held at the start of its segment, and NaN counts as 0, so (1, NaN) gives 2.
    const Case cases[] = {
        {new ModifyTrackAttach(j.get(), t.get(), 1.25, true), 1.25},
        {new ModifyTrackAttach(j.get(), t.get(), std::pair<std::uint64_t, double>(1, 0.0), true), 2.0},
        {new ModifyTrackAttach(j.get(), t.get(), std::pair<std::uint64_t, double>(1, 1.0), true), 5.0},
        {new ModifyTrackAttach(j.get(), t.get(), std::pair<std::uint64_t, double>(0, 1.0), true), 2.0},
        {new ModifyTrackAttach(j.get(), t.get(), std::pair<std::uint64_t, double>(1, 0.5), false), 3.5},
        {new ModifyTrackAttach(j.get(), t.get(), std::pair<std::uint64_t, double>(0, -1.0), false), 0.0},
        // A segment beyond the track, as a viewer may send, stops at its end.
        {new ModifyTrackAttach(j.get(), t.get(), std::pair<std::uint64_t, double>(7, 0.5), false), 5.0},
        {new ModifyTrackAttach(j.get(), t.get(), std::pair<std::uint64_t, double>(1, std::nan("")), false), 2.0},
    };
    for (const Case& c : cases) {
        project.add(RefT<Modify>(c.request));
        project.modify();
        EXPECT_EQ(c.value, j->getStateValue().getValue());
        EXPECT_EQ(t.get(), j->getStateBody1().getValue().get());
    }
    // The last case passed false, and the flag follows the latest request.
    EXPECT_FALSE(j->getStateLockMat1().getValue());
    lines();
    add(new ModifyTrackAttach(j.get(), t.get(), 1.0, true));
    project.modify();
    EXPECT_EQ("DEBUG: Ko::Tesu::Sim::ModifyTrackAttach::apply()\n  Mount 'jt' on 'track'.\n", lines());
    // A body that is no track, or a joint that is no track joint: nothing.
    RefT<Body> plain = body("plain");
    RefT<JointAttach> ja = joint<JointAttach>("ja", RefT<Body>(), body("q", RoleProduct));
    add(new ModifyTrackAttach(j.get(), plain.get(), 1.0, true));
    add(new ModifyTrackAttach(ja.get(), t.get(), 1.0, true));
    project.modify();
    EXPECT_EQ("", lines());
    EXPECT_EQ(1.0, j->getStateValue().getValue());
}

TEST_F(Requests, TransferOnlyIntoAnEmptyBuffer) {
    RefT<Body> r1 = body("r1"), r2 = body("r2");
    RefT<Buffer> from = buffer("from", r1), to = buffer("to", r2);
    RefT<JointAttach> j = joint<JointAttach>("prod", r1, body("p", RoleProduct));
    RefT<JointAttach> other = joint<JointAttach>("other", r2, body("q", RoleProduct));
    // Both buffers start occupied: `from` by the joint to be moved, `to` by another one that
    // blocks the transfer.
    from->getStateProduct().set(Step(), PtrT<Joint>(j));
    to->getStateProduct().set(Step(), PtrT<Joint>(other));

    add(new ModifyTransfer(j.get(), from.get(), to.get(), true));
    project.modify();
    EXPECT_EQ("", lines());
    // A refused transfer leaves the source as it was: the product is not taken out before the
    // target is known to be free.
    EXPECT_EQ(j.get(), from->getStateProduct().getValue().get());
    EXPECT_EQ(r1.get(), j->getStateBody1().getValue().get());

    to->getStateProduct().set(Step(), PtrT<Joint>());
    add(new ModifyTransfer(other.get(), from.get(), to.get(), true)); // not the source's product
    add(new ModifyTransfer(j.get(), from.get(), to.get(), true));
    project.modify();
    // One heading for two requests: the one that names a product not held by `from` is dropped
    // silently.
    EXPECT_EQ("DEBUG: Ko::Tesu::Sim::ModifyTransfer::apply()\n  Take 'prod' from 'from'.\n  Place 'prod' on 'to'.\n",
              lines());
    EXPECT_FALSE(from->isOccupied());
    EXPECT_EQ(j.get(), to->getStateProduct().getValue().get());
    // The joint now hangs on r2, the resource that the buffer `to` was built with, not on the
    // buffer itself.
    EXPECT_EQ(r2.get(), j->getStateBody1().getValue().get());
    EXPECT_TRUE(j->getStateLockMat1().getValue());
}

TEST_F(Requests, Body2MatDetachesMovesAndReattaches) {
    RefT<JointFix> empty = joint<JointFix>("empty", body("a"), RefT<Body>());
    // Without a body 2 there is nothing to move, so just the heading is printed.
    add(new ModifyBody2Mat(empty.get(), Matrix4x4T<double>::makeTranslation({1, 2, 3})));
    project.modify();
    EXPECT_EQ("DEBUG: Ko::Tesu::Sim::ModifyBody2Mat::apply()\n", lines());

    RefT<Body> b2 = body("b2");
    // An attach joint: a member of a kinematic body refuses fix joints.
    RefT<JointAttach> j = joint<JointAttach>("j", body("b1"), b2);
    j->getStateLockMat2().set(Step(), true);
    RefT<Kin::Body> kin(new Kin::Body(Matrix4x4T<double>::makeTranslation({10, 0, 0})));
    b2->setKinBody(PtrT<Kin::Body>(kin));
    std::vector<const Body*> body2Values;
    // Reads the state inside the handler to catch the value in between: body 2 is first cleared
    // and then set again, which the final state would hide.
    j->getStateBody2().sigSet.connect([&](const auto&) { body2Values.push_back(j->getStateBody2().getValue().get()); });
    const Matrix4x4T<double> m = Matrix4x4T<double>::makeTranslation({1, 2, 3});
    add(new ModifyBody2Mat(j.get(), m));
    project.modify();
    EXPECT_EQ("DEBUG: Ko::Tesu::Sim::ModifyBody2Mat::apply()\nSet matrix of body2=b2 of joint=j\n", lines());
    EXPECT_EQ((std::vector<const Body*>{nullptr, b2.get()}), body2Values);
    EXPECT_EQ(3.0, b2->getStateMat().getValue().m[11]);
    // Elements 3, 7 and 11 hold the translation. The kinematic body stands at x = 10 and b2 moves
    // to x = 1, so relative to it b2 lies at 1 - 10 = -9.
    EXPECT_EQ(-9.0, b2->getMatKinBody().m[3]);
    EXPECT_FALSE(j->getStateLockMat2().getValue());
}

TEST_F(Requests, PlaceABodyAJointOrNeither) {
    RefT<Body> b = body("b");
    RefT<JointFix> j = joint<JointFix>("j", b, body("c"));
    RefT<Object> o(new Object(project, SrcRef(), "o", "o"));
    Matrix4x4T<double> scaled = Matrix4x4T<double>::makeTranslation({1, 2, 3});
    // 0, 5 and 10 are the diagonal, so this scales the axes by 2 and leaves the translation alone.
    // The request takes the scale out again, and the diagonal arrives as 1.
    for (int i : {0, 5, 10}) scaled.m[i] = 2;
    add(new ModifyPlace(b.get(), scaled));
    add(new ModifyPlace(j.get(), scaled));
    // An Object has no matrix to place: the request still finds it and prints its name, then
    // reports that it is neither kind.
    add(new ModifyPlace(o.get(), scaled));
    project.modify();
    const Matrix4x4T<double> placed = Matrix4x4T<double>::makeTranslation({1, 2, 3});
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(placed.m[i], b->getStateMat().getValue().m[i]) << i;
        EXPECT_EQ(placed.m[i], j->getStateMat().getValue().m[i]) << i;
    }
    EXPECT_EQ(
        "DEBUG: Ko::Tesu::Sim::ModifyPlace::apply()\n  Place 'b'.\n"
        "DEBUG: Ko::Tesu::Sim::ModifyPlace::apply()\n  Place 'j'.\n"
        "DEBUG: Ko::Tesu::Sim::ModifyPlace::apply()\n  Place 'o'.\n"
        "DEBUG: Ko::Tesu::Sim::ModifyPlace::apply()\n  Passed node is neither body or joint!\n",
        lines());
}

TEST_F(Requests, AFailingRequestIsDroppedAndTheRestWait) {
    RefT<Body> b1 = body("b1"), b2 = body("b2");
    RefT<JointAttach> j1 = joint<JointAttach>("j1", RefT<Body>(), body("p", RoleProduct));
    RefT<JointAttach> j2 = joint<JointAttach>("j2", RefT<Body>(), body("q", RoleProduct));
    RefT<Failing> failing(new Failing());
    add(new ModifyAttach(j1.get(), b1.get(), true));
    project.add(failing);
    add(new ModifyAttach(j2.get(), b2.get(), true));
    EXPECT_THROW(manager.step(), std::runtime_error);
    EXPECT_EQ(b1.get(), j1->getStateBody1().getValue().get());
    EXPECT_FALSE(j2->getStateBody1().getValue());
    // Of three requests the first was applied and the second dropped when it threw, which leaves
    // the third waiting.
    ASSERT_EQ(1u, project.getRequests().size());

    // A request queued meanwhile goes after those that waited.
    add(new ModifyAttach(j2.get(), b1.get(), true));
    // Clears what the first request wrote; were that request still queued, the next modify would
    // attach j1 again.
    j1->getStateBody1().set(Step(), PtrT<Body>());
    project.modify();
    EXPECT_EQ(1, failing->runs);
    EXPECT_FALSE(j1->getStateBody1().getValue()) << "not applied twice";
    // The waiting request sets b2 and the newer one b1, so ending with b1 shows that the newer one
    // ran last.
    EXPECT_EQ(b1.get(), j2->getStateBody1().getValue().get());
    EXPECT_TRUE(project.getRequests().empty());
}

// orthonormalize

Matrix4x4T<double> columns(const Vector3T<double>& c0, const Vector3T<double>& c1, const Vector3T<double>& c2) {
    // A translation other than zero, given to inputs and expected results alike, so the
    // comparisons also check that it passes through unchanged.
    Matrix4x4T<double> m = Matrix4x4T<double>::makeTranslation({4, 5, 6});
    m.setColumn(0, c0);
    m.setColumn(1, c1);
    m.setColumn(2, c2);
    return m;
}

void expectNear(const Matrix4x4T<double>& expected, const Matrix4x4T<double>& actual, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], actual.m[i], 1e-12) << what << " element " << i;
}

TEST(Orthonormalize, CompletesAndCorrectsTheAxes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vector3T<double> X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1), O(0, 0, 0);
    struct Case {
        const char* what;
        Matrix4x4T<double> m;
        Matrix4x4T<double> q;
    };
    const double s = std::sqrt(0.5);
    // A missing axis is completed from the others so that the result is right-handed. For a
    // left-handed input all three axes are negated: (X, Y, -Z) becomes (-X, -Y, Z), whose
    // determinant is +1.
    const Case cases[] = {
        {"scaled by 2", columns(X * 2, Y * 2, Z * 2), columns(X, Y, Z)},
        {"rotated and scaled", columns(Vector3T<double>(s, s, 0) * 2, Vector3T<double>(-s, s, 0) * 3, Z * 4),
         columns(Vector3T<double>(s, s, 0), Vector3T<double>(-s, s, 0), Z)},
        {"left-handed", columns(X, Y, -Z), columns(-X, -Y, Z)},
        {"zero third column", columns(X, Y, O), columns(X, Y, Z)},
        {"zero first column", columns(O, Y, Z), columns(X, Y, Z)},
        {"zero second column", columns(X, O, Z), columns(X, Y, Z)},
        {"zero matrix", columns(O, O, O), columns(X, Y, Z)},
        {"column of NaN", columns(Vector3T<double>(nan, nan, nan), Y, Z), columns(X, Y, Z)},
        {"only the third column", columns(O, O, Z), columns(Y, -X, Z)},
    };
    for (const Case& c : cases) {
        Matrix4x4T<double> q, r;
        // The result is 0 even for zero or NaN columns: it speaks of the bottom row, not of the
        // axes.
        EXPECT_EQ(0, orthonormalize(c.m, q, r, 1e-4)) << c.what;
        expectNear(c.q, q, c.what);
        // The request stores the same.
        ModifyPlace place(nullptr, c.m);
        // The null handle does not matter here, since the request is never applied and just its
        // stored matrix is read.
        expectNear(c.q, place.getMat(), c.what);
    }
}

TEST(Orthonormalize, QTimesREqualsM) {
    const Matrix4x4T<double> m =
        columns(Vector3T<double>(1, 2, 0.5), Vector3T<double>(-1, 0.5, 3), Vector3T<double>(2, -2, 1));
    Matrix4x4T<double> q, r;
    orthonormalize(m, q, r, 1e-4);
    Matrix4x4T<double> qr = q * r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(m(row, col), qr(row, col), 1e-12) << row << col;
    // r is upper triangular, with exact zeros below the diagonal and not merely small values.
    EXPECT_EQ(0.0, r(1, 0));
    EXPECT_EQ(0.0, r(2, 1));
    // The first matrix has determinant 21; negating one column makes it -21, which takes the
    // left-handed path.
    Matrix4x4T<double> flipped = m;
    flipped.setColumn(2, -m.getColumn(2));
    orthonormalize(flipped, q, r, 1e-4);
    qr = q * r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(flipped(row, col), qr(row, col), 1e-12) << row << col;
    // The first column has length sqrt(1 + 4 + 0.25), about 2.29, so r(0, 0) is about -2.29 here:
    // q and r are both negated, and the signs cancel in the product.
    EXPECT_LT(r(0, 0), 0.0) << "the negated factors keep the product";
}

TEST(Orthonormalize, TellsAMatrixThatIsNotAffine) {
    struct Case {
        double row[4];
        int result;
    };
    // A deviation of 1e-7 passes and one of 1e-5 does not, although 1e-4 is handed in below; that
    // argument is thus no plain limit for this row.
    const Case cases[] = {
        {{0, 0, 0, 1}, 0},
        {{0, 0, 0.5, 1}, 1},
        {{0, 0, 0, 1 + 1e-7}, 0},
        {{0, 0, 0, 1 + 1e-5}, 1},
        {{std::numeric_limits<double>::quiet_NaN(), 0, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        Matrix4x4T<double> m, q, r;
        // Elements 12 to 15 are the bottom row, which is 0 0 0 1 in an affine matrix.
        for (int i = 0; i < 4; ++i) m.m[12 + i] = c.row[i];
        EXPECT_EQ(c.result, orthonormalize(m, q, r, 1e-4)) << c.row[2] << " " << c.row[3];
        // q gets a proper corner element even when the input is reported as not affine.
        EXPECT_EQ(1.0, q.m[15]);
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
