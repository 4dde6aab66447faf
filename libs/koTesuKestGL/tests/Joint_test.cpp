// The joint drawers without GL: body positions, picking the origin and the
// track grip, bounding spheres, and a joint value beyond its track.
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Joint.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;
using Hit = KGL::Isect::Hit;
using IsectContext = KGL::Isect::Context;

/// A pick straight down from height 10 whose frustum is 2 units wide at
/// depth 1 (20 at depth 10).
struct WidePick {
    Ko::Segment3T<double> seg{V(0, 0, 9), V(0, 0, -90)};
    Ko::FrustumT<double> frustum{-1, 1, -1, 1, 1, 100, M::makeTranslation({0, 0, 10})};
};

TEST(JointDrawer, FollowsItsBodies) {
    KGL::ClassMap map;
    RefT<Kest::Body> a(new Kest::Body()), b(new Kest::Body());
    RefT<Kest::JointFix> joint(new Kest::JointFix());
    setMat(joint->mat, M::makeTranslation({1, 2, 3}));
    RefT<KGL::Joint> d = drawerOf<KGL::Joint>(map, joint);
    EXPECT_EQ(d->getBody1Pos(), V(1, 2, 3)) << "no body: the origin";
    joint->body1.set(ptr(a));
    joint->body2.set(ptr(b));
    EXPECT_EQ(d->getBody1Pos(), V(0, 0, 0));
    // Moved twice without anyone asking for its sphere in between.
    setMat(*b, M::makeTranslation({1, 0, 0}));
    EXPECT_EQ(d->getBody2Pos(), V(1, 0, 0));
    setMat(*b, M::makeTranslation({2, 0, 0}));
    EXPECT_EQ(d->getBody2Pos(), V(2, 0, 0));
    // The prototype's centre, placed by "matProto" and "mat".
    RefT<Kest::BodyProto> proto = makeSquareProto();
    b->bodyProto.set(ptr(proto));
    EXPECT_EQ(d->getBody2Pos(), V(2.5, 0.5, 0));
    setMat(b->matProto, M::makeTranslation({0, 0, 2}));
    setMat(*b, M::makeTranslation({2, 0, 1}));
    EXPECT_EQ(d->getBody2Pos(), V(2.5, 0.5, 3));
    // Another body, then none.
    joint->body2.set(ptr(a));
    EXPECT_EQ(d->getBody2Pos(), V(0, 0, 0));
    a.reset();
    EXPECT_EQ(d->getBody1Pos(), V(1, 2, 3)) << "a deleted body: the origin";
    EXPECT_EQ(d->getBody2Pos(), V(1, 2, 3));

    // Modes other than 0 and 1 have no bit.
    d->setHighlight(KGL::HLMode(2), true, true);
    EXPECT_FALSE(d->isHighlighted(KGL::HLMode(2)));
    EXPECT_FALSE(d->isHighlighted());
}

/// A track 6 long along x, a track joint on it at 3 with its origin at
/// `origin`.
struct TrackJoint {
    KGL::ClassMap map;
    RefT<Kest::Track> track = lineTrack({V(6, 0, 0)});
    RefT<Kest::JointTrack> joint{new Kest::JointTrack()};
    RefT<KGL::JointTrack> drawer;

    explicit TrackJoint(const V& origin) {
        setMat(joint->mat, M::makeTranslation(origin));
        joint->body1.set(ptr(track));
        joint->value0.set(3);
        drawer = drawerOf<KGL::JointTrack>(map, joint);
    }
};

TEST(JointDrawer, PickOriginAndGrip) {
    struct Case {
        const char* what;
        V origin;
        bool gripWins;
    };
    const Case cases[] = {
        {"the origin nearer", V(-3, 0, 2), false},
        {"the grip nearer", V(-3, 0, -2), true},
        {"as near: the grip, tested last", V(-3, 0, 0), true},
    };
    for (const Case& c : cases) {
        TrackJoint t(c.origin);
        WidePick pick;
        IsectContext ctx(KGL::HLModeNone, 0x04);
        Hit hit;
        ASSERT_TRUE(t.drawer->isect(pick.seg, pick.frustum, ctx, hit)) << c.what;
        EXPECT_EQ(hit.pos, c.gripWins ? V(3, 0, 0) : c.origin) << c.what;
        EXPECT_EQ(hit.normal, V(0, 0, 0)) << c.what;
        EXPECT_EQ(hit.dataClass.get(), t.drawer.get()) << c.what;
    }

    // The populations: every joint in a plain pick, in mode 0 only the
    // highlighted ones and those inside a highlight. The coordinate-system
    // bit picks the origin too, the grip only with 0x04.
    struct Pop {
        const char* what;
        KGL::HLMode mode;
        unsigned drawMode;
        bool own, inherited;
        int hits; // 0 none, 1 origin, 2 grip
    };
    const Pop pops[] = {
        {"plain", KGL::HLModeNone, 0x04, false, false, 2},
        {"plain, coordinate systems only", KGL::HLModeNone, 0x20, false, false, 1},
        {"plain, neither bit", KGL::HLModeNone, 0xDB, false, false, 0},
        {"mode 0, not highlighted", KGL::HLModeSel, 0x04, false, false, 0},
        {"mode 0, highlighted", KGL::HLModeSel, 0x04, true, false, 2},
        {"mode 0, inside a highlight", KGL::HLModeSel, 0x04, false, true, 2},
    };
    for (const Pop& p : pops) {
        TrackJoint t(V(-3, 0, 0));
        t.drawer->setHighlight(KGL::HLModeSel, p.own, false);
        WidePick pick;
        IsectContext ctx(p.mode, p.drawMode);
        ctx.setHighlight(p.inherited);
        Hit hit;
        EXPECT_EQ(t.drawer->isect(pick.seg, pick.frustum, ctx, hit), p.hits != 0) << p.what;
        EXPECT_EQ(ctx.isHighlight(), p.inherited) << p.what;
        if (p.hits) {
            EXPECT_EQ(hit.pos, p.hits == 2 ? V(3, 0, 0) : V(-3, 0, 0)) << p.what;
        }
    }
}

TEST(JointDrawer, ValueBeyondTheTrackHasNoGrip) {
    TrackJoint t(V(-3, 0, 0));
    t.joint->value0.set(100);
    KGL::Context ctx;
    Ko::Vector3T<double> pos;
    bool has = true;
    EXPECT_NO_THROW(has = t.drawer->getGripPos(pos));
    EXPECT_FALSE(has);
    WidePick pick;
    IsectContext ictx(KGL::HLModeNone, 0x04);
    Hit hit;
    bool result = false;
    EXPECT_NO_THROW(result = t.drawer->isect(pick.seg, pick.frustum, ictx, hit));
    EXPECT_TRUE(result);
    EXPECT_EQ(hit.pos, V(-3, 0, 0)) << "the origin only";
    Ko::BSphereT<double> s;
    EXPECT_NO_THROW(s = t.drawer->getBSphere(ctx, 0x04, 0, 0));
    // The origin, the track's origin (body 1) and the origin again (no body 2).
    EXPECT_EQ(s.centre, V(-1.5, 0, 0));
    EXPECT_EQ(s.radius, 1.5);

    // A track that is no track: no grip either.
    t.joint->value0.set(3);
    EXPECT_TRUE(t.drawer->getGripPos(pos));
    EXPECT_EQ(pos, V(3, 0, 0));
    RefT<Kest::Body> plain(new Kest::Body());
    t.joint->body1.set(ptr(plain));
    EXPECT_FALSE(t.drawer->getGripPos(pos));
}

TEST(JointDrawer, Spheres) {
    KGL::ClassMap map;
    KGL::Context ctx;
    RefT<Kest::Body> b(new Kest::Body());
    setMat(*b, M::makeTranslation({4, 0, 0}));
    RefT<Kest::JointFix> joint(new Kest::JointFix());
    setMat(joint->mat, M::makeTranslation({0, 0, 3}));
    joint->body1.set(ptr(b));
    RefT<KGL::Joint> d = drawerOf<KGL::Joint>(map, joint);
    const Ko::BSphereT<double> lines = Ko::BSphereT<double>().add(V(0, 0, 3)).add(V(4, 0, 0)).add(V(0, 0, 3)),
                               glyph(V(0, 0, 3), 1);
    struct Case {
        const char* what;
        unsigned a, b, c;
        std::uint32_t hl;
        Ko::BSphereT<double> expected;
    };
    const Case cases[] = {
        {"mode 0 lines of a joint not highlighted", 0, 0, 0x04, 0, {}},
        {"mode 0 lines of a highlighted joint", 0, 0, 0x04, 1, lines},
        {"mode 1 lines, highlighted in mode 0", 0, 0x04, 0, 1, {}},
        {"the coordinate system", 0x20, 0, 0, 0, glyph},
        {"both", 0x24, 0, 0, 0, Ko::BSphereT<double>(glyph).add(V(0, 0, 3)).add(V(4, 0, 0)).add(V(0, 0, 3))},
    };
    for (const Case& c : cases) {
        d->setHighlight(KGL::HLModeSel, c.hl == 1, false);
        const Ko::BSphereT<double> s = d->getBSphere(ctx, c.a, c.b, c.c);
        ASSERT_EQ(s.valid, c.expected.valid) << c.what;
        if (!s.valid) continue;
        EXPECT_NEAR((s.centre - c.expected.centre).getLength(), 0, 1e-12) << c.what;
        EXPECT_NEAR(s.radius, c.expected.radius, 1e-12) << c.what;
    }
}

} // namespace
