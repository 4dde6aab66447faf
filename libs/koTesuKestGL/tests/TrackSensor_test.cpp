// The track and sensor drawers without GL: the sampled path, its upkeep,
// picking its edges and bounding it; the sensor's grip places, its updates
// and picking its grips.
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Sensor.h>
#include <koTesuKestGL/Track.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace KoKestGLTest;
using Hit = KGL::Isect::Hit;
using IsectContext = KGL::Isect::Context;

// The path starts with one point and a line adds its end, so two lines share their corner and give
// 3 points, not 4. A null entry adds no point beyond the start, while a track without entries has
// not even that.
TEST(TrackDrawer, PathSamples) {
    KGL::ClassMap map;
    struct Case {
        const char* what;
        RefT<Kest::Track> track;
        std::size_t points;
    };
    RefT<Kest::Track> arc(new Kest::Track());
    arc->segments.add(
        ptr(RefT<Kest::TrackArc>(new Kest::TrackArc(V(0, 0, 1), V(0, 1, 0), V(0, 0, 1), Ko::DegreeT<double>(90), 0))));
    RefT<Kest::Track> blank(new Kest::Track());
    blank->segments.add(PtrT<Ko::Kest::Object>());
    const Case cases[] = {
        {"no segments", RefT<Kest::Track>(new Kest::Track()), 0},
        {"an empty entry: one point", blank, 1},
        {"a line", lineTrack({V(2, 0, 0)}), 2},
        {"a 90 degree arc", arc, 20},
        {"two lines", lineTrack({V(2, 0, 0), V(2, 2, 0)}), 3},
    };
    for (const Case& c : cases) {
        RefT<KGL::Track> d = drawerOf<KGL::Track>(map, c.track);
        ASSERT_TRUE(d) << c.what;
        const std::vector<Ko::Vector3T<float>>& path = d->getPath();
        EXPECT_EQ(path.size(), c.points) << c.what;
        // Paths of 0 or 1 point stop here; back() on an empty vector would be undefined.
        if (c.points < 2) continue;
        // Each point is the translation of the track's transform there.
        EXPECT_EQ(path.back(), Ko::Vector3T<float>(c.track->getTransform(c.track->getLength()).getTranslation()))
            << c.what;
    }
    // The arc turns about (0, 1, 0) with radius 1, so samples on straight chords between its ends
    // would be too close to the centre. The tolerance allows for the path's floats.
    RefT<KGL::Track> a = drawerOf<KGL::Track>(map, arc);
    for (const Ko::Vector3T<float>& p : a->getPath()) EXPECT_NEAR((V(p) - V(0, 1, 0)).getLength(), 1, 1e-6);
}

TEST(TrackDrawer, FollowsSegmentsAndColour) {
    KGL::ClassMap map;
    RefT<Kest::Track> track = lineTrack({V(2, 0, 0)});
    RefT<KGL::Track> d = drawerOf<KGL::Track>(map, track);
    EXPECT_EQ(d->getColor(), Ko::Vector4T<float>(1, 0, 0, 1)) << "the default highlight colour";
    UpdateCounter updates(*d);
    // The model holds three reals; the drawer's colour gets alpha 1.
    track->colorHighlight.set(std::vector<double>{0, 0, 1});
    EXPECT_EQ(d->getColor(), Ko::Vector4T<float>(0, 0, 1, 1));
    EXPECT_EQ(updates.take(), 1);

    // One segment replaced by two: one update, both new ones followed, the
    // old one no longer.
    d->getPath();
    // Holding the old segment keeps it alive after it leaves the track, so that it can still be
    // changed at the end of the test.
    RefT<Kest::TrackSegment> old = track->segments.get(0);
    const RefT<Ko::Kest::Object> two[] = {RefT<Ko::Kest::Object>(new Kest::TrackLine(V(1, 0, 0))),
                                          RefT<Ko::Kest::Object>(new Kest::TrackLine(V(1, 1, 0)))};
    track->segments.replace(0, 1, 2, two);
    EXPECT_EQ(updates.take(), 1);
    EXPECT_EQ(d->getPath().size(), 3u);
    // The drawer reports a change only while its path is up to date: the first move counts 1, the
    // second 0. The getPath at the end of each round samples again, without which the next round's
    // first move would count 0 as well.
    for (std::uint64_t i = 0; i < 2; ++i) {
        RefT<Kest::TrackSegment> s = track->segments.get(i);
        s->pos.set(std::vector<double>{double(i) + 1, 2, 0});
        EXPECT_EQ(updates.take(), 1) << i;
        s->pos.set(std::vector<double>{double(i) + 1, 3, 0});
        EXPECT_EQ(updates.take(), 0) << i << ": already out of date";
        d->getPath();
    }
    // The last round left the path up to date, so a drawer still following the old segment would
    // report this change.
    old->pos.set(std::vector<double>{5, 5, 5});
    EXPECT_EQ(updates.take(), 0);
}

TEST(TrackDrawer, PickAndSphere) {
    KGL::ClassMap map;
    KGL::Context ctx;
    RefT<Kest::Track> track = lineTrack({V(4, 0, 0)});
    setMat(*track, M::makeTranslation({0, 1, 0}));
    RefT<KGL::Track> d = drawerOf<KGL::Track>(map, track);
    struct Case {
        const char* what;
        KGL::HLMode mode;
        unsigned drawMode;
        bool clickable, inherited;
        bool hit;
    };
    // 0x02 is the track bit and 0xFD is each of the other seven. In a highlight pass the highlight
    // decides and clickable is not asked: the last case hits although the track is not clickable.
    const Case cases[] = {
        {"plain", KGL::HLModeNone, 0x02, true, false, true},
        {"not clickable", KGL::HLModeNone, 0x02, false, false, false},
        {"without the track bit", KGL::HLModeNone, 0xFD, true, false, false},
        {"mode 0 outside a highlight", KGL::HLModeSel, 0x02, true, false, false},
        {"mode 0 inside a highlight, not clickable", KGL::HLModeSel, 0x02, false, true, true},
    };
    for (const Case& c : cases) {
        track->clickable.set(c.clickable);
        // Made anew for each case, because a hit changes the frustum: its far plane is checked
        // below.
        Pick pick(2, 1);
        IsectContext ictx(c.mode, c.drawMode);
        ictx.setHighlight(c.inherited);
        Hit hit;
        EXPECT_EQ(d->isect(pick.seg, pick.frustum, ictx, hit), c.hit) << c.what;
        if (!c.hit) continue;
        // The middle of the edge's part inside the pick.
        EXPECT_NEAR((hit.pos - V(2, 1, 0)).getLength(), 0, 1e-9) << c.what;
        // An edge has no surface, so its normal is zero.
        EXPECT_EQ(hit.normal, V(0, 0, 0));
        EXPECT_EQ(hit.dataClass.get(), d.get());
        EXPECT_EQ(hit.hlMode, c.mode);
        EXPECT_NEAR(pick.frustum.zfar, 10, 1e-9);
    }
    track->clickable.set(true);

    // The nearest edge wins: a path that comes back above itself.
    RefT<Kest::Track> loop = lineTrack({V(4, 0, 0), V(4, 0, 3), V(0, 0, 3)});
    // At (2, 0) the line of sight meets the first edge at z 0 and the third at z 3. The nearer one
    // comes later in the path, so stopping at the first hit would give 0.
    RefT<KGL::Track> dl = drawerOf<KGL::Track>(map, loop);
    Pick pick(2, 0);
    IsectContext ictx(KGL::HLModeNone, 0x02);
    Hit hit;
    ASSERT_TRUE(dl->isect(pick.seg, pick.frustum, ictx, hit));
    EXPECT_NEAR(hit.pos.z, 3, 1e-9);

    // The path's box, placed.
    Ko::BSphereT<double> s = d->getBSphere(ctx, 0x02, 0, 0);
    // The path's box runs from (0, 0, 0) to (4, 0, 0). Its centre (2, 0, 0) moves with the track
    // to (2, 1, 0), and half its diagonal is 2.
    EXPECT_EQ(s.centre, V(2, 1, 0));
    EXPECT_EQ(s.radius, 2);
    // The track bit is now only in the last mask, which counts for this unhighlighted track only
    // when the context is inside a highlight.
    EXPECT_FALSE(d->getBSphere(ctx, 0, 0, 0x02).valid);
    ctx.setHighlight(true);
    EXPECT_TRUE(d->getBSphere(ctx, 0, 0, 0x02).valid) << "inside a highlight";
    ctx.setHighlight(false);

    // Without segments: no hit, no sphere; one point: no edge.
    RefT<Kest::Track> none(new Kest::Track()), blank(new Kest::Track());
    blank->segments.add(PtrT<Ko::Kest::Object>());
    // The two differ only in the sphere: a single point can be bounded, though it has no edge to
    // pick, and no points give an invalid sphere.
    for (const RefT<Kest::Track>& t : {none, blank}) {
        RefT<KGL::Track> e = drawerOf<KGL::Track>(map, t);
        Pick p(0, 0);
        IsectContext ic(KGL::HLModeNone, 0x02);
        EXPECT_FALSE(e->isect(p.seg, p.frustum, ic, hit));
        EXPECT_EQ(e->getBSphere(ctx, 0x02, 0, 0).valid, t == blank);
    }
}

/// A sensor on a track 10 long along x, placed at (0, 1, 0).
struct TrackSensor {
    KGL::ClassMap map;
    RefT<Kest::Track> track = lineTrack({V(10, 0, 0)});
    RefT<Kest::SensorTrack> sensor{new Kest::SensorTrack()};
    RefT<KGL::SensorTrack> drawer;

    // The track is placed and set before the drawer is made, so the drawer starts out with it and
    // the counts in the tests begin after this set-up.
    TrackSensor() {
        setMat(*track, M::makeTranslation({0, 1, 0}));
        sensor->track.set(ptr(track));
        drawer = drawerOf<KGL::SensorTrack>(map, sensor);
    }
};

TEST(SensorDrawer, GripPlaces) {
    TrackSensor s;
    struct Case {
        double value, at;
    };
    // Negative values count back from the end: −2 gives 10 − 2 = 8. Results are held to the track,
    // so 12 gives 10 and −12 gives 0 instead of −2. The sign of zero matters: −0.0 is the end and
    // 0.0 the start, which a test for value < 0 could not tell apart.
    const Case cases[] = {{-2, 8}, {12, 10}, {-12, 0}, {-0.0, 10}, {0.0, 0}, {4, 4}};
    for (const Case& c : cases) {
        s.sensor->value2.set(c.value);
        V pos;
        ASSERT_TRUE(s.drawer->getGripPos(2, pos)) << c.value;
        EXPECT_EQ(pos, V(c.at, 1, 0)) << c.value;
    }
    // The default value 2 is −0: the track's end.
    RefT<Kest::SensorTrack> fresh(new Kest::SensorTrack());
    EXPECT_TRUE(std::signbit(fresh->value2.get()));

    // Without a track, or with one without segments, nothing.
    V pos;
    s.sensor->track.set(PtrT<Ko::Kest::Object>());
    EXPECT_FALSE(s.drawer->getGripPos(1, pos));
    KGL::Context ctx;
    EXPECT_FALSE(s.drawer->getBSphere(ctx, 0x40, 0, 0).valid);
    RefT<Kest::Track> empty(new Kest::Track());
    s.sensor->track.set(ptr(empty));
    Ko::BSphereT<double> sphere;
    // For a track without segments only the absence of an exception is required; whether the
    // sphere is valid is left open.
    EXPECT_NO_THROW(sphere = s.drawer->getBSphere(ctx, 0x40, 0, 0));
}

TEST(SensorDrawer, Updates) {
    TrackSensor s;
    UpdateCounter updates(*s.drawer);
    // No grip place is asked for between these steps, yet each real change is counted, unlike the
    // track drawer, which stays quiet until its path is read again.
    s.sensor->value1.set(s.sensor->value1.get());
    EXPECT_EQ(updates.take(), 0) << "the same value";
    s.sensor->value1.set(3);
    EXPECT_EQ(updates.take(), 1);
    setMat(*s.track, M::makeTranslation({0, 2, 0}));
    EXPECT_EQ(updates.take(), 1) << "the track moved";

    RefT<Kest::Track> other = lineTrack({V(5, 0, 0)});
    s.sensor->track.set(ptr(other));
    EXPECT_EQ(updates.take(), 1);
    // The test still holds the first track, so it can be moved to show that the drawer stopped
    // following it.
    setMat(*s.track, M::makeTranslation({0, 3, 0}));
    EXPECT_EQ(updates.take(), 0) << "the old track no longer";
    setMat(*other, M::makeTranslation({0, 3, 0}));
    EXPECT_EQ(updates.take(), 1);
    s.sensor->track.set(ptr(other));
    EXPECT_EQ(updates.take(), 0) << "the same track";

    // This drops the last reference: the sensor refers to its track without keeping it alive. The
    // drawer has to notice the deletion and then find no grip.
    other.reset();
    EXPECT_EQ(updates.take(), 1) << "the track deleted";
    V pos;
    EXPECT_FALSE(s.drawer->getGripPos(1, pos));
}

TEST(SensorDrawer, Picks) {
    struct Case {
        const char* what;
        KGL::HLMode mode;
        unsigned drawMode;
        std::uint32_t hl;
        double value1, value2;
        int hit; // 0 none, 1 or 2 the grip
    };
    // The expected grip sits at 5, under the pick, and the other at 9 or 1, well outside it. The
    // position check therefore tells which grip was hit, and the last column only whether there is
    // a hit.
    const Case cases[] = {
        {"grip 1", KGL::HLModeNone, 0x40, 0, 5, 9, 1},
        {"grip 2", KGL::HLModeNone, 0x40, 0, 1, 5, 2},
        {"without the sensor bit", KGL::HLModeNone, 0xBF, 0, 5, 9, 0},
        {"mode 0, not highlighted", KGL::HLModeSel, 0x40, 0, 5, 9, 0},
        {"mode 0, highlighted", KGL::HLModeSel, 0x40, 1, 5, 9, 1},
    };
    for (const Case& c : cases) {
        TrackSensor s;
        s.sensor->value1.set(c.value1);
        s.sensor->value2.set(c.value2);
        s.drawer->setHighlight(KGL::HLModeSel, c.hl & 1, false);
        Pick pick(5, 1);
        IsectContext ictx(c.mode, c.drawMode);
        Hit hit;
        EXPECT_EQ(s.drawer->isect(pick.seg, pick.frustum, ictx, hit), c.hit != 0) << c.what;
        if (c.hit) {
            EXPECT_EQ(hit.pos, V(5, 1, 0)) << c.what;
        }
    }

    // Both grips in the pick: the nearer one.
    for (const double lift : {1.0, -1.0}) {
        // Seen from z 10, the upward track has its grips at z 1 and 3, so grip 2 is nearer; the
        // downward one has them at −1 and −3, so grip 1 is. Taking the first or the last grip
        // tested would fail one of the two.
        TrackSensor s;
        // A track straight up (or down) the line of sight: both grips on it.
        RefT<Kest::Track> steep = lineTrack({V(0, 0, 4 * lift)});
        s.sensor->track.set(ptr(steep));
        s.sensor->value1.set(1);
        s.sensor->value2.set(3);
        // The segment matches the frustum: from the eye at z 10, the near plane at 1 is z 9 and
        // the far plane at 100 is z −90.
        Ko::Segment3T<double> seg(V(0, 0, 9), V(0, 0, -90));
        Ko::FrustumT<double> frustum(-0.01, 0.01, -0.01, 0.01, 1, 100, M::makeTranslation({0, 0, 10}));
        IsectContext ictx(KGL::HLModeNone, 0x40);
        Hit hit;
        ASSERT_TRUE(s.drawer->isect(seg, frustum, ictx, hit)) << lift;
        EXPECT_EQ(hit.pos, V(0, 0, lift > 0 ? 3 : -1)) << lift;
    }
}

} // namespace
