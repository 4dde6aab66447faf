// Track arcs and helices: the worked numbers of both descriptions, make,
// the thresholds of the derived fields, the nearest point; and the
// tessellation and up-vector reset of tracks.
#include "KinematicsFixtures.h"

#include <koMath3d/Error.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackTess.h>
#include <koTesuKest/model/FieldConv.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using namespace KinTest;
using V = Ko::Vector3T<double>;
using Deg = Ko::DegreeT<double>;
constexpr double pi = std::numbers::pi;

// Hides the helper of the same name in KinTest, whose default tolerance is the tighter 1e-12.
void expectNear(const V& a, const V& b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

/// A track holding one arc given by its parameters, started at the origin.
struct ArcTrack {
    // Declared before the arc and owned here, so the arc has a track to start from as long as the
    // fixture lives.
    RefT<Track> track{new Track()};
    RefT<TrackArc> arc;
    ArcTrack(const V& center, double angle, double height, const V& axis = V(0, 0, 1))
        : arc(new TrackArc(V(0, 0, 1), center, axis, Deg(angle), height)) {
        track->segments.add(ptr(arc));
        // Brings the derived radius, end and length up to date before a test reads them.
        track->update();
    }
};

TEST(TrackArc, QuarterCircleAndHelixFromParameters) {
    // From the origin along x round (0, 1, 0): after an angle w the point is (sin w, 1 - cos w,
    // 0), so 90 degrees end at (1, 1, 0).
    ArcTrack flat(V(0, 1, 0), 90, 0);
    EXPECT_DOUBLE_EQ(flat.arc->radius.get(), 1.0);
    expectNear(getVec3(flat.arc->pos), V(1, 1, 0));
    EXPECT_NEAR(flat.track->getLength(), pi / 2, 1e-12);
    const double s = std::sin(pi / 4), c = std::cos(pi / 4);
    // The typed 0 picks the overload with a segment number and a parameter from 0 to 1. The
    // overload with a single double takes a length along the track, so pi / 2 there is the end.
    expectNear(flat.track->getPos(std::uint64_t(0), 0.5), V(s, 1 - c, 0));
    expectNear(flat.track->getTan(std::uint64_t(0), 0.0), V(1, 0, 0));
    expectNear(flat.track->getPos(pi / 2), V(1, 1, 0));

    ArcTrack helix(V(0, 1, 0), 90, 2);
    expectNear(getVec3(helix.arc->pos), V(1, 1, 2));
    // Unrolled, the helix is the slope of a right triangle with the arc length pi / 2 and the rise
    // 2 as its sides, about 2.54.
    EXPECT_NEAR(helix.track->getLength(), std::sqrt(pi * pi / 4 + 4), 1e-12);

    ArcTrack clockwise(V(0, 1, 0), -90, 0);
    expectNear(getVec3(clockwise.arc->pos), V(-1, 1, 0));
    // A negative angle turns the start tangent round as well, so the arc still runs forward along
    // its own tangent.
    expectNear(clockwise.track->getTan(std::uint64_t(0), 0.0), V(-1, 0, 0));
}

TEST(TrackArc, EndPositionDerivesTheParameters) {
    struct Case {
        V end;
        double angle, height, radius;
    };
    // The new arc keeps the start tangent (1, 0, 0). To (-1, 1, 0) it must therefore leave along
    // +x and go 270 degrees, as sin 270 = -1 and 1 - cos 270 = 1, not 90 degrees the other way.
    const Case cases[] = {
        {V(-1, 1, 0), 270, 0, 1}, // the long way round, keeping the start tangent
        {V(-1, 1, 3), 270, 3, 1},
        {V(0, 2, 0), 180, 0, 1},
        {V(2, 0, 0), 0, 0, 0}, // collinear with the tangent: straight, length 0
    };
    for (const Case& c : cases) {
        ArcTrack a(V(0, 1, 0), 90, 0);
        a.arc->pos.set(std::vector<double>{c.end.x, c.end.y, c.end.z});
        // Setting the end makes it the given side; from then on angle, height and radius follow
        // from it. The last check of the loop shows that writing those back does not switch the
        // mode again.
        EXPECT_EQ(a.arc->getMode(), TrackArc::ModePos);
        a.track->update();
        EXPECT_NEAR(a.arc->angle.get(), c.angle, 1e-9);
        EXPECT_NEAR(a.arc->height.get(), c.height, 1e-9);
        EXPECT_NEAR(a.arc->radius.get(), c.radius, 1e-9);
        expectNear(getVec3(a.arc->pos), c.end);
        if (c.radius == 0) {
            EXPECT_EQ(a.track->getLength(), 0.0);
        }
        EXPECT_EQ(a.arc->getMode(), TrackArc::ModePos);
    }
}

TEST(TrackArc, SmallAngleChangesAreNotWrittenBack) {
    // One step on either side of the threshold, which thus lies between 0.005 and 0.02 degrees.
    for (const auto& [delta, written] : {std::pair{0.005, false}, std::pair{0.02, true}}) {
        ArcTrack a(V(0, 1, 0), 90, 0);
        const double phi = (90 + delta) * pi / 180;
        // The track brings itself up to date as soon as the end moves.
        int angleSets = 0;
        // Connected before the end moves, or the write caused by that move would be missed.
        auto c = a.arc->angle.sigSet.connect([&](const Ko::Kest::FieldReal::SigSetData&) { ++angleSets; });
        a.arc->pos.set(std::vector<double>{std::sin(phi), 1 - std::cos(phi), 0});
        a.track->update();
        // The handler refers to the local counter, so it must not outlive this round.
        c.disconnect();
        EXPECT_EQ(angleSets, written ? 1 : 0);
        EXPECT_NEAR(a.arc->angle.get(), written ? 90 + delta : 90, 1e-9);
    }
}

TEST(TrackArc, Make) {
    RefT<Track> track(new Track());
    RefT<TrackArc> arc(new TrackArc(V(1, 1, 0), V(0, 0, 1), V(0, 0, 1)));
    track->segments.add(ptr(arc));
    // Takes the start, the tangents at start and end, and a tolerance; the end is the arc's own
    // (1, 1, 0). Tangents along x and y are 90 degrees apart, which puts the centre at (0, 1, 0).
    EXPECT_TRUE(arc->make(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), 1e-5));
    expectNear(getVec3(arc->center), V(0, 1, 0));
    EXPECT_NEAR(arc->angle.get(), 90, 1e-9);
    EXPECT_EQ(arc->height.get(), 0);
    EXPECT_EQ(arc->getMode(), TrackArc::ModeParams);
    track->update();
    expectNear(getVec3(arc->pos), V(1, 1, 0));

    // A half turn: the end tangent opposite to the start.
    arc->pos.set(std::vector<double>{0, 2, 0});
    EXPECT_TRUE(arc->make(V(0, 0, 0), V(1, 0, 0), V(-1, 0, 0), 1e-5));
    expectNear(getVec3(arc->center), V(0, 1, 0));
    EXPECT_EQ(arc->angle.get(), 180);

    // Equal tangents leave nothing to turn: the call reports false but still writes angle and
    // radius as 0.
    EXPECT_FALSE(arc->make(V(0, 0, 0), V(1, 0, 0), V(1, 0, 0), 1e-5));
    EXPECT_EQ(arc->angle.get(), 0);
    EXPECT_EQ(arc->radius.get(), 0);

    arc->axis.set(std::vector<double>{0, 0, 0});
    EXPECT_THROW(arc->make(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), 1e-5), Ko::ErrorBadNullVector);
}

TEST(TrackArc, RadiusIsLockedAndCopiesGoByParameters) {
    ArcTrack a(V(0, 1, 0), 90, 0);
    EXPECT_THROW(a.arc->radius.set(5), Ko::Kest::ErrorFieldLocked);
    EXPECT_EQ(a.arc->radius.get(), 1);
    a.arc->pos.set(std::vector<double>{0, 2, 0});
    RefT<TrackArc> copy(a.arc->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getMode(), TrackArc::ModeParams);
    // The copy is in no track, so it has no length yet, while its angle is already there.
    EXPECT_EQ(copy->getLength(), 0.0);
    EXPECT_EQ(copy->angle.get(), 180); // derived from the end before the copy
}

TEST(TrackArc, NullAxisRunsStraight) {
    ArcTrack a(V(0, 1, 0), 90, 0, V(0, 0, 0));
    a.arc->pos.set(std::vector<double>{3, 0, 0});
    a.track->update();
    // Without an axis there is no circle, and the segment runs straight from the origin to its
    // end; half way to (3, 0, 0) is 1.5.
    expectNear(a.track->getPos(std::uint64_t(0), 0.5), V(1.5, 0, 0));
    expectNear(a.track->getTan(std::uint64_t(0), 0.5), V(1, 0, 0));
    EXPECT_THROW(a.arc->getClosestPoint(V(0, 0, 0), V(1, 1, 1)), Ko::ErrorBadNullVector);
}

TEST(TrackArc, ClosestPoint) {
    ArcTrack flat(V(0, 1, 0), 90, 0);
    const V s(0, 0, 0);
    EXPECT_EQ(flat.arc->getClosestPoint(s, V(-1, 0.5, 0)), 0.0); // behind the start
    EXPECT_EQ(flat.arc->getClosestPoint(s, V(1, 2, 0)), 1.0);    // past the end
    // The height 7 above the plane does not matter. Seen from the centre, (0.5, 0.5) lies 45
    // degrees on from the start, half of the arc.
    EXPECT_NEAR(flat.arc->getClosestPoint(s, V(0.5, 0.5, 7)), 0.5, 1e-12);

    // Two turns with a rise of 2 each. The points at 0.1 and 0.6 lie straight above each other, so
    // direction alone cannot tell them apart and the height must decide.
    ArcTrack helix(V(0, 1, 0), 720, 4);
    for (const double t : {0.1, 0.3, 0.55, 0.9}) {
        const V p = helix.track->getPos(std::uint64_t(0), t);
        EXPECT_NEAR(helix.arc->getClosestPoint(s, p), t, 1e-9) << t;
        // From outside the helix, on the ray from the axis through the point.
        const V out = p + (p - V(0, 1, p.z)) * 0.5;
        // Half as far again from the axis at the same height. The nearest point stays the same,
        // but the tolerance is wider than for a point on the curve.
        EXPECT_NEAR(helix.arc->getClosestPoint(s, out), t, 1e-6) << t;
    }
    // A rise straight along the axis.
    ArcTrack rise(V(0, 0, 0), 90, 2);
    // The centre is the start, so the radius is 0 and only the height counts: 1 of 2 is half way.
    EXPECT_NEAR(rise.arc->getClosestPoint(s, V(5, 5, 1)), 0.5, 1e-12);
}

// Tessellation

std::vector<std::pair<std::uint64_t, double>> samples(Track& t) {
    std::vector<std::pair<std::uint64_t, double>> out;
    tesselateTrack(t, [&](std::uint64_t i, double x) { out.emplace_back(i, x); });
    return out;
}

TEST(TrackTess, SampleCounts) {
    RefT<Track> empty(new Track());
    EXPECT_TRUE(samples(*empty).empty());

    RefT<Track> lines(new Track());
    for (const V& p : {V(1, 0, 0), V(2, 0, 0), V(3, 0, 0)}) lines->segments.add(ptr(RefT<TrackLine>(new TrackLine(p))));
    // The start is given once, as parameter 0 of the first segment. After it a straight segment
    // adds just its end, so three lines give four samples.
    EXPECT_EQ(samples(*lines), (std::vector<std::pair<std::uint64_t, double>>{{0, 0.0}, {0, 1.0}, {1, 1.0}, {2, 1.0}}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double angle;
        std::size_t count; // without the start
    };
    // The counts fit one step for each full 5 degrees and one more: 90 gives 18 + 1, 4 gives 0 +
    // 1, and the sign does not matter. A huge angle stops at 7201 steps and NaN falls back to one,
    // so a bad value cannot make the loop endless.
    for (const Case& c : {Case{90, 19}, Case{4, 1}, Case{-90, 19}, Case{1e300, 7201}, Case{nan, 1}}) {
        ArcTrack a(V(0, 1, 0), c.angle, 0);
        const auto got = samples(*a.track);
        ASSERT_EQ(got.size(), c.count + 1) << c.angle;
        // Entry 0 is the start, so entry 1 shows the width of one even step.
        EXPECT_EQ(got[1].second, 1.0 / double(c.count));
        EXPECT_EQ(got.back().second, 1.0);
    }

    RefT<Track> curve(new Track());
    curve->segments.add(ptr(RefT<TrackBezier2>(new TrackBezier2(V(2, 0, 0), V(0, 0, 1), V(1, 1, 0)))));
    EXPECT_EQ(samples(*curve).size(), 17u);
}

TEST(TrackTess, TwistAddsSamples) {
    for (const auto& [twist, count] : {std::pair{32.0, 7u}, std::pair{80.0, 17u}}) {
        RefT<Track> t(new Track());
        const double a = twist * pi / 180;
        // The up vector is turned about the line's own direction by `twist` degrees from (0, 0,
        // 1). The line would need one step; 32 degrees of twist ask for 7 and 80 for 17.
        t->segments.add(ptr(RefT<TrackLine>(new TrackLine(V(1, 0, 0), V(0, -std::sin(a), std::cos(a))))));
        EXPECT_EQ(samples(*t).size(), count + 1) << twist;
    }
    RefT<Track> curve(new Track());
    curve->segments.add(ptr(RefT<TrackBezier2>(new TrackBezier2(V(2, 0, 0), V(0, -1, 0), V(1, 1, 0)))));
    EXPECT_EQ(samples(*curve).size(), 20u); // 90 degrees of twist: 19 beat 16
}

TEST(TrackTess, ResetNormals) {
    RefT<Track> empty(new Track());
    empty->normal.set(std::vector<double>{1, 0, 0});
    resetTrackNormals(*empty);
    expectNear(getVec3(empty->normal), V(0, 0, 1));

    // A straight track with a skewed start up vector and twisted ends.
    RefT<Track> straight(new Track());
    straight->normal.set(std::vector<double>{1, 0, 1});
    for (const V& p : {V(1, 0, 0), V(2, 0, 0)})
        straight->segments.add(ptr(RefT<TrackLine>(new TrackLine(p, V(0, 1, 0)))));
    resetTrackNormals(*straight);
    // The part of (1, 0, 1) along the tangent (1, 0, 0) is taken out, which leaves (0, 0, 1). The
    // segments then get the same vector, since the tangent does not turn.
    expectNear(getVec3(straight->normal), V(0, 0, 1));
    for (std::uint64_t i = 0; i < 2; ++i) expectNear(getVec3(straight->segments.get(i)->normal), V(0, 0, 1));

    // The tangent reverses: the up vector turns half round.
    RefT<Track> back(new Track());
    back->segments.add(ptr(RefT<TrackLine>(new TrackLine(V(1, 0, 0)))));
    back->segments.add(ptr(RefT<TrackLine>(new TrackLine(V(0, 0, 0)))));
    resetTrackNormals(*back);
    expectNear(getVec3(back->segments.get(0)->normal), V(0, 0, 1));
    expectNear(getVec3(back->segments.get(1)->normal), V(0, 0, -1));
}

TEST(TrackTess, RotationBetween) {
    struct Case {
        V a, b;
    };
    // Only directions count, hence the vectors of different length. For the two opposite pairs the
    // cross product is null and gives no axis, so another one has to be found.
    for (const Case& c : {Case{V(1, 0, 0), V(0, 1, 0)}, Case{V(1, 0, 0), V(-1, 0, 0)}, Case{V(0, 2, 0), V(0, 0, 3)},
                          Case{V(1, 1, 0), V(-1, 0.2, 0.1)}, Case{V(0, 0, 1), V(0, 0, -1)}}) {
        const auto r = rotationBetween(c.a, c.b, 1e-10);
        V want = c.b;
        want.normalize(1e-10);
        V from = c.a;
        from.normalize(1e-10);
        expectNear(r.transformAffDir(from), want, 1e-9);
    }
    // A null vector has no direction to turn from; the result leaves vectors as they are.
    const auto id = rotationBetween(V(0, 0, 0), V(1, 0, 0), 1e-10);
    expectNear(id.transformAffDir(V(1, 2, 3)), V(1, 2, 3));
}

} // namespace
