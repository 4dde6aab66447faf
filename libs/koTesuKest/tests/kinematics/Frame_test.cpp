// Frames and frame matches: poses on bodies and on track ends, the locked
// name of a match, copies; and the frame match manager's live index.
#include "KinematicsFixtures.h"

#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/FrameMatchManager.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using namespace KinTest;
using Ko::Matrix4x4T;
using Ko::Vector3T;
using M = Matrix4x4T<double>;

// Compares element by element with a small tolerance, as products of matrices may differ in the
// last digits. The index in the message tells which of the 16 elements is off.
void expectMat(const M& a, const M& b) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(a.m[k], b.m[k], 1e-12) << "element " << k;
}

/// A track of two lines: (0,0,0) -> (2,0,0) -> (2,3,0).
RefT<Track> lTrack() {
    // Each line is given by its end alone and starts where the one before it ended, so the order
    // of the two adds decides the shape.
    RefT<Track> t(new Track());
    t->segments.add(ptr(RefT<TrackLine>(new TrackLine({2, 0, 0}))));
    t->segments.add(ptr(RefT<TrackLine>(new TrackLine({2, 3, 0}))));
    return t;
}

// A frame's pose is the body's matrix, then the chosen track end if there is one, then the frame's
// own "matL". The order matters once the track end turns the axes.
TEST(Frame, PosesByReferenceMode) {
    const RefT<Track> track = lTrack(), bare(new Track());
    const RefT<Body> body(new Body());
    // All three get the same pose, so one "base" serves each case. The casts give the list a
    // single element type, as two of the bodies are tracks.
    for (Body* b : {static_cast<Body*>(track.get()), static_cast<Body*>(bare.get()), body.get()})
        setMat(b->mat, translation(1, 2, 3));
    const M local = translation(0, 0, 5);
    // The first argument picks the segment and the second the place along it: segment 0 at 0.0 is
    // the start of the track, segment 1 at 1.0 the end of its last line.
    const M startOfTrack = track->getTransform(std::uint64_t(0), 0.0);
    const M endOfTrack = track->getTransform(std::uint64_t(1), 1.0);
    struct Case {
        Body* body;
        int mode;
        M expected;
    };
    const M base = translation(1, 2, 3);
    // With mode 2 on the L the frame's origin (0, 0, 5) goes to (2, 3, 5) at the end of the track
    // and to (3, 5, 8) with the body's pose. With mode 0 it goes straight to (1, 2, 8).
    const Case cases[] = {
        {body.get(), 0, base * local},
        {body.get(), 1, base * local}, // the track ends act only on tracks
        {track.get(), 0, base * local},
        {track.get(), 1, base * startOfTrack * local},
        {track.get(), 2, base * endOfTrack * local},
        {track.get(), 5, base * local}, // stored without complaint, acts like 0
        {bare.get(), 2, base * local},  // no segments
    };
    for (const Case& c : cases) {
        RefT<Frame> f(new Frame());
        setMat(f->matL, local);
        f->refCSMode.set(c.mode);
        c.body->frames.add(ptr(f));
        expectMat(f->getMat(), c.expected);
    }
    // The end of the L: at (2, 3, 0) heading along +y.
    expectMat(endOfTrack, M(0, -1, 0, 2, 1, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 1));
    // A frame on no body has nothing to build on: its pose is "matL" itself, and it finds no
    // project.
    RefT<Frame> alone(new Frame());
    setMat(alone->matL, local);
    expectMat(alone->getMat(), local);
    EXPECT_FALSE(alone->getProject());
}

// Each level adds its own step: (1, 0, 0) from the body, (0, 1, 0) from the frame and (0, 0, 1)
// from the match give (1, 1, 1).
TEST(Frame, MatchPoseAndLockedName) {
    RefT<Body> body(new Body());
    setMat(body->mat, translation(1, 0, 0));
    RefT<Frame> f(new Frame());
    setMat(f->matL, translation(0, 1, 0));
    body->frames.add(ptr(f));
    RefT<FrameMatch> m(new FrameMatch());
    setMat(m->matL, translation(0, 0, 1));
    f->matches.add(ptr(m));
    expectMat(m->getMat(), translation(1, 1, 1));
    EXPECT_EQ(m->refCS.get().get(), f.get());

    EXPECT_EQ(m->name.get(), "");
    m->role.set("conveyor-in");
    EXPECT_EQ(m->name.get(), "conveyor-in");
    // The name follows the role and refuses to be written directly, so renaming a match means
    // setting its role.
    EXPECT_THROW(m->name.set("other"), Ko::Kest::ErrorFieldLocked);
    EXPECT_EQ(m->name.get(), "conveyor-in");

    RefT<FrameMatch> loose(new FrameMatch());
    setMat(loose->matL, translation(0, 0, 1));
    expectMat(loose->getMat(), translation(0, 0, 1));
    EXPECT_FALSE(loose->getProject());
}

TEST(Frame, CopyTakesMatchesButNotBuffers) {
    RefT<Frame> f(new Frame());
    f->role.set("r");
    f->refCSMode.set(2);
    setMat(f->matL, translation(4, 0, 0));
    RefT<FrameMatch> m1(new FrameMatch()), m2(new FrameMatch());
    m1->role.set("a");
    m2->role.set("b");
    f->matches.add(ptr(m1));
    f->matches.add(ptr(m2));
    RefT<Body> body(new Body());
    // The source sits on a body, so the empty "refCS" of the copy further down shows that the link
    // was left out and was not missing from the start.
    body->frames.add(ptr(f));

    RefT<Frame> c(f->clone());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->role.get(), "r");
    EXPECT_EQ(c->refCSMode.get(), 2);
    EXPECT_EQ(c->matL.get(), f->matL.get());
    EXPECT_FALSE(c->refCS.get());
    ASSERT_EQ(c->matches.getNum(), 2u);
    for (std::uint64_t i = 0; i < 2; ++i) {
        const RefT<FrameMatch> copy = c->matches.get(i);
        // The matches are copied too, not shared: each is a new object that refers to the new
        // frame, and its name follows the role it took over.
        EXPECT_NE(copy.get(), f->matches.get(i).get());
        EXPECT_EQ(copy->refCS.get().get(), c.get());
        EXPECT_EQ(copy->name.get(), f->matches.get(i)->role.get());
    }
    // The source keeps its own matches, so copying does not move them to the new frame.
    EXPECT_EQ(m1->refCS.get().get(), f.get());
}

// Frame match manager

struct FrameMatchManagerTest : ::testing::Test {
    RefT<Project> p{new Project()};
    RefT<Body> b1{new Body()}, b2{new Body()};
    RefT<Frame> f1{new Frame()}, f2{new Frame()};
    RefT<FrameMatch> m1 = match("m1"), m2 = match("m2"), m3 = match("m3");
    // Declared last and so destroyed first, while the project, bodies, frames and matches it
    // follows still exist.
    FrameMatchManager manager;

    // Static, so the member initialisers above can call it while the fixture is still being built.
    static RefT<FrameMatch> match(const char* role) {
        RefT<FrameMatch> m(new FrameMatch());
        m->role.set(role);
        return m;
    }
    // Builds two branches, b1 with f1 holding m1 and m2, and b2 with f2 holding m3. Read depth
    // first this gives "m1 m2 m3 ", the order the tests expect.
    void SetUp() override {
        p->bodies.add(ptr(b1));
        p->bodies.add(ptr(b2));
        b1->frames.add(ptr(f1));
        b2->frames.add(ptr(f2));
        f1->matches.add(ptr(m1));
        f1->matches.add(ptr(m2));
        f2->matches.add(ptr(m3));
    }
    // Joins the roles in the order of the visit, so one string comparison checks which matches are
    // found, how often and in what order.
    std::string found() const {
        std::string s;
        manager.findMatches([&](FrameMatch& m) { s += m.role.get() + " "; });
        return s;
    }
};

TEST_F(FrameMatchManagerTest, FollowsTheModel) {
    // Without a root, and with a null one, the search finds nothing and does not fail.
    EXPECT_EQ(found(), "");
    manager.setRoot(RefT<DataClass>());
    EXPECT_EQ(found(), "");
    manager.setRoot(RefT<DataClass>(p));
    EXPECT_EQ(found(), "m1 m2 m3 ");

    f1->matches.add(ptr(match("m0")), 0);
    EXPECT_EQ(found(), "m0 m1 m2 m3 ");
    RefT<Body> b0(new Body());
    RefT<Frame> f0(new Frame());
    b0->frames.add(ptr(f0));
    f0->matches.add(ptr(match("first")));
    // The body arrives with its frame and match already in place, so the manager has to take in a
    // whole branch from this single change.
    p->bodies.add(ptr(b0), 0);
    EXPECT_EQ(found(), "first m0 m1 m2 m3 ");
    // Taking away f1 drops m0, m1 and m2 together.
    b1->frames.remove(0);
    EXPECT_EQ(found(), "first m3 ");
    // Index 0 is now b0, which was put in front of b1, so "first" goes and m3 of b2 stays.
    p->bodies.remove(0);
    EXPECT_EQ(found(), "m3 ");
}

TEST_F(FrameMatchManagerTest, RootsOfEveryKind) {
    // The roots give "m2", "m1 m2", "m3", nothing for the empty body, and "m1 m2 m3". Roots that
    // overlap are not merged, so m2 is found three times, and the empty body still counts as one
    // of the five roots.
    manager.setRoot(std::vector<RefT<DataClass>>{m2, f1, b2, RefT<DataClass>(new Body()), p});
    EXPECT_EQ(found(), "m2 m1 m2 m3 m1 m2 m3 ");
    EXPECT_EQ(manager.getNumRoots(), 5u);
}

TEST_F(FrameMatchManagerTest, ReplaceRoot) {
    const RefT<FrameMatch> x = match("X"), y = match("Y"), z = match("Z"), a = match("A"), b = match("B"),
                           c = match("C");
    manager.setRoot(std::vector<RefT<DataClass>>{x, y, z});
    // Takes out one root at position 1, which is Y, and puts A and B there. The call after it
    // removes none at position 4, the number of roots by then, and so appends C.
    manager.replaceRoot(1, 1, {a, b});
    EXPECT_EQ(found(), "X A B Z ");
    manager.replaceRoot(4, 0, {c});
    EXPECT_EQ(found(), "X A B Z C ");
}

TEST_F(FrameMatchManagerTest, ManyFramesAddedOneByOne) {
    manager.setRoot(RefT<DataClass>(b1));
    std::vector<RefT<Frame>> frames;
    for (int i = 0; i < 100; ++i) {
        frames.emplace_back(new Frame());
        frames.back()->matches.add(ptr(match(("n" + std::to_string(i)).c_str())));
        b1->frames.add(ptr(frames.back()));
    }
    int n = 0;
    manager.findMatches([&](FrameMatch&) { ++n; });
    // The 100 new matches come on top of m1 and m2, which f1 already holds on the same body.
    EXPECT_EQ(n, 102);
    // Later replaces act on the right children.
    frames[50]->matches.set(0, ptr(match("late")));
    frames[99]->matches.remove(0);
    std::string s;
    manager.findMatches([&](FrameMatch& m) { s += m.role.get() + " "; });
    // The replaced match has to appear between its old neighbours, which shows that frame 50 still
    // writes to its own place after all the adds.
    EXPECT_NE(s.find("n49 late n51 "), std::string::npos);
    EXPECT_EQ(s.find("n99"), std::string::npos);
}

} // namespace
