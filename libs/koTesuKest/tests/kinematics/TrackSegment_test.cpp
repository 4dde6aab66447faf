// Track segments: the worked numbers of lines and Bézier curves, the length
// tables, the polynomial roots behind the nearest point, transforms, change
// signals, and length refinement that ends whatever the tolerance.
#include "KinematicsFixtures.h"

#include "../../src/kinematics/TrackMath.h"

#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/FieldConv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using namespace KinTest;
using V = Ko::Vector3T<double>;

/// Opens the protected parts of the segments.
struct Line : TrackLine {
    using TrackLine::TrackLine;
    using TrackLine::update;
    // The table lookups are static and take any table, so they can be tested with hand-made ones.
    // A table holds running lengths at equally spaced parameters, beginning with 0.
    static double tableLength(const std::vector<double>& t, double x) { return TrackSegment::getLength(t, x); }
    static double tableParam(const std::vector<double>& t, double len) { return TrackSegment::getParam(t, len); }
};
struct Bezier2 : TrackBezier2 {
    using TrackBezier2::TrackBezier2;
    using TrackBezier2::update;
};
struct Bezier3 : TrackBezier3 {
    using TrackBezier3::TrackBezier3;
    using TrackBezier3::update;
};

TEST(TrackSegment, LineWorkedNumbers) {
    // A segment stores its end and normal but not its start, which the caller hands to each query.
    // Here the start is the origin, so the line is 5 long.
    RefT<Line> line(new Line(V(3, 4, 0), V(0, 0, 1)));
    const V s;
    EXPECT_EQ(line->getLength(), 0.0) << "nothing before the first update";
    EXPECT_EQ(line->getParam(1.0), 0.0);
    line->update(s, V(0, 0, 1));
    EXPECT_EQ(line->getLength(), 5.0);
    EXPECT_EQ(line->getLength(0.5), 2.5);
    EXPECT_EQ(line->getParam(2.5), 0.5);
    expectNear(line->getPos(s, 0.5), V(1.5, 2, 0));
    expectNear(line->getTan(s, 0.3), V(0.6, 0.8, 0));
    const struct {
        V p;
        // The projection on the line, clamped to 0..1: (3, 0, 0) gives 9 / 25 = 0.36, (10, 10, 0)
        // gives 70 / 25 = 2.8 and becomes 1, (-5, -5, 0) gives -1.4 and becomes 0.
        double t;
    } closest[] = {{V(3, 0, 0), 0.36}, {V(10, 10, 0), 1.0}, {V(-5, -5, 0), 0.0}};
    for (const auto& c : closest) EXPECT_NEAR(line->getClosestPoint(s, c.p), c.t, 1e-12);

    // A line of length 0: parameter 0 everywhere and the zero tangent.
    RefT<Line> dot(new Line(V(1, 1, 1), V(0, 0, 1)));
    // The start equals the end here. Dividing by the length would give no number, so fixed answers
    // have to take its place.
    dot->update(V(1, 1, 1), V(0, 0, 1));
    EXPECT_EQ(dot->getParam(3.0), 0.0);
    EXPECT_EQ(dot->getTan(V(1, 1, 1), 0.5), V());
    EXPECT_EQ(dot->getClosestPoint(V(1, 1, 1), V(5, 5, 5)), 0.0);
}

TEST(TrackSegment, UpVectorTurnsLinearly) {
    RefT<Line> line(new Line(V(1, 0, 0), V(0, 1, 0)));
    const double h = std::sqrt(0.5);
    // The turn goes from the normal passed in to the line's own: half way between (0, 0, 1) and
    // (0, 1, 0) is (0, 0.5, 0.5), which is then scaled to length 1.
    expectNear(line->getUp(V(), V(0, 0, 1), 0.5), V(0, h, h));
    expectNear(line->getUp(V(), V(0, 0, 1), 0.0), V(0, 0, 1));
    // Opposite vectors meet in the zero vector, returned as it is.
    EXPECT_EQ(line->getUp(V(), V(0, -1, 0), 0.5), V());
}

TEST(TrackSegment, LengthTableInterpolation) {
    const std::vector<double> table{0, 1, 3};
    // Length 2 lies half way between the entries 1 and 3, which stand for the parameters 0.5 and
    // 1, so the answer is 0.75. The reverse lookup at 0.25 is half way between 0 and 1 and gives
    // 0.5. Values outside the table are clamped to its ends.
    EXPECT_EQ(Line::tableParam(table, 2), 0.75);
    EXPECT_EQ(Line::tableLength(table, 0.25), 0.5);
    const struct { double len, param; } params[] = {{0, 0}, {-1, 0}, {3, 1}, {10, 1}, {1, 0.5}, {0.5, 0.25}};
    for (const auto& c : params) EXPECT_EQ(Line::tableParam(table, c.len), c.param) << c.len;
    const struct { double t, len; } lengths[] = {{0, 0}, {-1, 0}, {1, 3}, {2, 3}, {0.75, 2}};
    for (const auto& c : lengths) EXPECT_EQ(Line::tableLength(table, c.t), c.len) << c.t;
    // Fewer than two entries form no interval to interpolate in; the answer is 0, even for a lone
    // entry of 5.
    EXPECT_EQ(Line::tableParam({}, 1), 0.0);
    EXPECT_EQ(Line::tableLength({5}, 0.5), 0.0);
}

TEST(TrackSegment, StraightQuadraticMeasuresItsChord) {
    // The control point sits in the middle of the chord, which makes the speed constant, so that
    // parameter and length are proportional: length 1 of 4 is parameter 0.25.
    RefT<Bezier2> b(new Bezier2(V(4, 0, 0), V(0, 0, 1), V(2, 0, 0)));
    b->update(V(), V(0, 0, 1));
    EXPECT_NEAR(b->getLength(), 4.0, 1e-12);
    for (double len : {0.5, 1.0, 2.0, 3.5}) EXPECT_NEAR(b->getParam(len), len / 4, 1e-12) << len;
    EXPECT_NEAR(b->getLength(0.25), 1.0, 1e-12);
}

TEST(TrackSegment, CurvedLengthsConvergeOnTheTrueLength) {
    // Arc lengths in closed form: the parabola S, (1, 1, 0), (2, 0, 0) has
    // the length √2 + asinh(1). The mean of chord and polygon lands a few
    // "epsLen" above it, and closer with every smaller tolerance until the
    // refinement depth bound takes over.
    const double trueLen = std::sqrt(2.0) + std::asinh(1.0);
    // Starts high enough for the first error to pass; after that each error may be no larger than
    // the one before.
    double lastErr = 1;
    for (double eps : {1e-3, 1e-5, 1e-8}) {
        RefT<Track> track(new Track());
        track->epsLen.set(eps);
        RefT<TrackBezier2> b(new TrackBezier2(V(2, 0, 0), V(0, 0, 1), V(1, 1, 0)));
        track->segments.add(ptr(b));
        const double err = std::fabs(track->getLength() - trueLen);
        // At 1e-8 the depth bound ends the refinement before the tolerance is met, so a fixed
        // limit replaces the multiple of "eps".
        if (eps >= 1e-5)
            EXPECT_LT(err, 4 * eps) << eps;
        else
            EXPECT_LT(err, 1e-6) << eps;
        EXPECT_LE(err, lastErr) << eps;
        lastErr = err;
    }
    // The cubic kind: a quarter circle of radius 1, to within 3e-4.
    RefT<Track> track(new Track());
    // This is 4/3 * (√2 - 1), the usual handle length for a quarter circle of radius 1. The curve
    // runs from the origin about the centre (0, 1, 0) to (1, 1, 0).
    const double k = 0.5522847498;
    track->segments.add(ptr(RefT<TrackBezier3>(new TrackBezier3(V(1, 1, 0), V(0, 0, 1), V(k, 0, 0), V(1, 1 - k, 0)))));
    EXPECT_NEAR(track->getLength(), std::numbers::pi / 2, 3e-4);
}

TEST(TrackSegment, CubicNearestPointsAndTangent) {
    RefT<Bezier3> b(new Bezier3(V(3, 0, 0), V(0, 0, 1), V(1, 1, 0), V(2, 1, 0)));
    const V s;
    b->update(s, V(0, 0, 1));
    // Exact comparison: beyond an end, the search has to return the end parameter itself and not a
    // value close to it.
    EXPECT_EQ(b->getClosestPoint(s, V(10, -1, 0)), 1.0);
    EXPECT_EQ(b->getClosestPoint(s, V(-10, -1, 0)), 0.0);
    for (double t : {0.2, 0.5, 0.7}) {
        // A point above the curve along its normal comes back to t.
        const V tan = b->getTan(s, t);
        // The unit tangent turned a quarter to the left. The curve bends away from this side, so
        // the foot of the offset point stays at t.
        const V off = V(-tan.y, tan.x, 0) * 0.1;
        EXPECT_NEAR(b->getClosestPoint(s, b->getPos(s, t) + off), t, 1e-8) << t;
    }
    expectNear(b->getTan(s, 0), V(std::sqrt(0.5), std::sqrt(0.5), 0));
    expectNear(b->getTan(s, 0.5), V(1, 0, 0));
    // The quadratic kind: symmetric parabola, its apex is nearest to a
    // point straight above it.
    RefT<Bezier2> q(new Bezier2(V(2, 0, 0), V(0, 0, 1), V(1, 1, 0)));
    // "q" has had no update(): the nearest point works from the control points and needs no length
    // table.
    EXPECT_NEAR(q->getClosestPoint(s, V(1, 3, 0)), 0.5, 1e-12);
    EXPECT_EQ(q->getClosestPoint(s, V(5, -1, 0)), 1.0);
    EXPECT_EQ(q->getClosestPoint(s, V(-5, -1, 0)), 0.0);
}

TEST(TrackSegment, NearestPointIsNoFartherThanAnySample) {
    // Curves that bend back towards the point lead a search that starts
    // from the control polygon into a local minimum; the answer must still
    // be the nearest point of the whole curve.
    std::uint32_t state = 4711;
    auto rnd = [&state] {
        // Unsigned arithmetic wraps at 2^32, so the sequence is the same in each run. The upper 24
        // bits become a number in [0, 1) and then a coordinate in [-2, 2); 0.5, for instance,
        // becomes 0.
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24) * 4 - 2;
    };
    const V s;
    for (int q = 0; q < 2000; ++q) {
        const V c0(rnd(), rnd(), rnd()), c1(rnd(), rnd(), rnd()), e(rnd(), rnd(), rnd()), p(rnd(), rnd(), rnd());
        RefT<Bezier3> cubic(new Bezier3(e, V(0, 0, 1), c0, c1));
        RefT<Bezier2> quad(new Bezier2(e, V(0, 0, 1), c0));
        const TrackSegment* both[] = {cubic.get(), quad.get()};
        for (const TrackSegment* seg : both) {
            double sampled = 1e300;
            // The best of 2001 samples can only be as near as the true nearest point or farther,
            // so the result must not exceed it by more than rounding.
            for (int k = 0; k <= 2000; ++k) sampled = std::min(sampled, (seg->getPos(s, k / 2000.0) - p).getLength());
            const double t = seg->getClosestPoint(s, p);
            ASSERT_TRUE(t >= 0 && t <= 1) << q;
            EXPECT_LE((seg->getPos(s, t) - p).getLength(), sampled + 1e-9) << q;
        }
    }
}

TEST(TrackSegment, TransformMovesPositionsNotNormals) {
    RefT<Bezier3> b(new Bezier3(V(3, 0, 0), V(0, 1, 0), V(1, 1, 0), V(2, 1, 0)));
    Counter<TrackSegment::SigChangeData> changes(b->sigChange);
    b->transform(translation(1, 2, 3));
    EXPECT_EQ(b->pos.get(), (std::vector<double>{4, 2, 3}));
    EXPECT_EQ(b->ctrlPos0.get(), (std::vector<double>{2, 3, 3}));
    EXPECT_EQ(b->ctrlPos1.get(), (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(b->normal.get(), (std::vector<double>{0, 1, 0}));
    // Nine coordinates change but only four signals come, so a vector is not announced coordinate
    // by coordinate.
    EXPECT_EQ(changes.n, 4);

    RefT<Line> line(new Line(V(1, 0, 0), V(0, 0, 1)));
    // A normal takes the rotation of the matrix but not its translation: a quarter turn about x
    // takes (0, 0, 1) to (0, -1, 0).
    line->transform(Ko::Matrix4x4T<double>::makeRotation(V(1, 0, 0), Ko::DegreeT<double>(90)));
    expectNear(getVec3(line->pos), V(1, 0, 0));
    expectNear(getVec3(line->normal), V(0, -1, 0));
}

TEST(TrackSegment, ChangeSignalNamesIndexAndKind) {
    RefT<Track> track(new Track());
    RefT<TrackLine> a(new TrackLine(V(1, 0, 0))), b(new TrackLine(V(2, 0, 0)));
    RefT<TrackBezier2> c(new TrackBezier2(V(3, 0, 0), V(0, 0, 1), V(2.5, 1, 0)));
    track->segments.add(ptr(a));
    track->segments.add(ptr(b));
    track->segments.add(ptr(c));
    Counter<TrackSegment::SigChangeData> changes(c->sigChange);
    // Setting one coordinate sends one signal. The index is the segment's place in the track, 2
    // for the third one.
    c->pos.set(0, 4.0);
    EXPECT_EQ(changes.last.index, 2u);
    EXPECT_EQ(changes.last.kind, TrackSegment::ChangePos);
    c->normal.set(1, 1.0);
    EXPECT_EQ(changes.last.kind, TrackSegment::ChangeNormal);
    c->ctrlPos.set(1, 2.0);
    EXPECT_EQ(changes.last.kind, TrackSegment::ChangeShape);
    EXPECT_EQ(changes.n, 3);
    // The track is in no project, so the search up through it ends with null.
    EXPECT_EQ(c->getProject().get(), nullptr);
}

TEST(TrackSegment, RefinementEndsForAnyTolerance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double trueLen = std::sqrt(2.0) + std::asinh(1.0);
    for (double eps : {0.0, -1.0, 1e-300, nan, inf, -inf}) {
        RefT<Track> track(new Track());
        track->epsLen.set(eps);
        // Twenty S-shaped curves in a row, each spanning 2 along x. The chords alone add up to 40,
        // so the true length must be greater.
        for (int k = 0; k < 20; ++k)
            track->segments.add(ptr(RefT<TrackBezier3>(new TrackBezier3(
                V(2.0 * (k + 1), 0, 0), V(0, 0, 1), V(2.0 * k + 0.5, 1, 0), V(2.0 * k + 1.5, -1, 0)))));
        const double len = track->getLength();
        EXPECT_TRUE(std::isfinite(len)) << eps;
        EXPECT_GT(len, 40.0) << eps;
        // The work is bounded whatever the tolerance: each sixteenth of a
        // curve is split at most MaxBezierDepth times.
        std::uint64_t visits = 0;
        std::vector<double> table;
        buildBezierTable(std::array<Ko::Vector3T<double>, 4>{V(0, 0, 0), V(0.5, 1, 0), V(1.5, -1, 0), V(2, 0, 0)}, eps,
                         table, &visits);
        EXPECT_TRUE(std::isfinite(table.back())) << eps;
        // A sixteenth split d times over is a binary tree with 2^(d+1) - 1 pieces.
        EXPECT_LE(visits, 16 * ((std::uint64_t(2) << MaxBezierDepth) - 1)) << eps;
    }
    // A segment in no track measures with the default tolerance.
    RefT<Bezier2> loose(new Bezier2(V(2, 0, 0), V(0, 0, 1), V(1, 1, 0)));
    loose->update(V(), V(0, 0, 1));
    EXPECT_NEAR(loose->getLength(), trueLen, 4 * TrackSegment::DefaultEpsLen);
    // Coordinates that are no numbers end at once with a length that is none.
    RefT<Bezier2> broken(new Bezier2(V(nan, 0, 0), V(0, 0, 1), V(1, inf, 0)));
    broken->update(V(), V(0, 0, 1));
    EXPECT_FALSE(std::isfinite(broken->getLength()));
}

// Stored track lengths come from these tables: a faster measurement must
// give them bit for bit, visiting the same pieces.
TEST(TrackSegment, LengthTablesKeepTheirValues) {
    struct Case {
        const char* what;
        std::vector<V> points;
        double eps;
        // Pieces examined while the table is built. The value 32752 below is 16 * (2^11 - 1): a
        // full tree, ten splits deep, under each sixteenth. The loose curve needs just 24, the 16
        // pieces themselves and 8 more.
        std::uint64_t visits;
        // Running lengths at the 17 parameters k / 16, from 0 to the whole length, as hexadecimal
        // floats because these give the exact bits.
        std::vector<double> table;
    };
    const std::vector<Case> cases = {
        {"quadratic, tight",
         {V(0, 0, 0), V(1, 2, 0.5), V(3, -1, 2)},
         1e-5,
         158,
         {0x0p+0, 0x1.16f881f21ddb4p-2, 0x1.09de35a88f833p-1, 0x1.7d6c08836d3aap-1, 0x1.e91c9a34bcc8ap-1,
          0x1.284918d5f81ddp+0, 0x1.5bf0262c60cc3p+0, 0x1.918f6d33a799cp+0, 0x1.cafda6073842cp+0, 0x1.04de7c4223592p+1,
          0x1.277b4d156cd3cp+1, 0x1.4dc471368708cp+1, 0x1.780c25ee7691ep+1, 0x1.a68f79027a467p+1, 0x1.d97c3c07f6f78p+1,
          0x1.087aa76f8aa13p+2, 0x1.268ad75f96604p+2}},
        {"cubic, tight",
         {V(0, 0, 0), V(0.5, 1, 0), V(1.5, -1, 0), V(2, 0, 0)},
         1e-7,
         740,
         {0x0p+0, 0x1.77f70629727fep-3, 0x1.4f740f0146dfcp-2, 0x1.d015af01915cp-2, 0x1.28b7e17da83aap-1,
          0x1.6f31562f737cp-1, 0x1.bc9d0b054a508p-1, 0x1.07ce38f4134a3p+0, 0x1.32d053b76eb7cp+0, 0x1.5dd26e7aca255p+0,
          0x1.875221ec38474p+0, 0x1.ae07fc5723b18p+0, 0x1.d144b6b009523p+0, 0x1.f19b3bae79188p+0, 0x1.08e1d1d745dbcp+1,
          0x1.1b50e354d78fcp+1, 0x1.32d053b76eb7cp+1}},
        {"cubic, to the depth limit",
         {V(0, 0, 0), V(0.5, 1, 0), V(1.5, -1, 0), V(2, 0, 0)},
         1e-300,
         32752,
         {0x0p+0, 0x1.77f706296d4cfp-3, 0x1.4f740f014a35p-2, 0x1.d015af019cd8p-2, 0x1.28b7e17daabf6p-1,
          0x1.6f31562f5d6e7p-1, 0x1.bc9d0b05028b2p-1, 0x1.07ce38f373dd7p+0, 0x1.32d053b0872dfp+0, 0x1.5dd26e6d9a7e7p+0,
          0x1.875221de8d165p+0, 0x1.ae07fc495fa4bp+0, 0x1.d144b6a238fc4p+0, 0x1.f19b3ba0a725fp+0, 0x1.08e1d1d05de76p+1,
          0x1.1b50e34df0593p+1, 0x1.32d053b0872ep+1}},
        {"cubic with a loop, loose",
         {V(-3, 7, 1), V(10, -4, 2), V(-8, 5, -6), V(4, 4, 9)},
         0.01,
         24,
         {0x0p+0, 0x1.6436a30016621p+1, 0x1.33cf18f3deecap+2, 0x1.8c761ace3b6cep+2, 0x1.c3ffc528cb858p+2,
          0x1.e464bbcac14d4p+2, 0x1.fc7b0d8645ce8p+2, 0x1.0c843c6ced14cp+3, 0x1.1e09142d46e53p+3, 0x1.31bb78d3cfb56p+3,
          0x1.4713b70db3f61p+3, 0x1.5f6b5554b6967p+3, 0x1.7e513daddaaa3p+3, 0x1.a86f7b44dd07dp+3, 0x1.e2630414d24bep+3,
          0x1.18366f15bdd83p+4, 0x1.4b437494ece44p+4}},
    };
    for (const Case& c : cases) {
        std::vector<double> table;
        std::uint64_t visits = 0;
        if (c.points.size() == 3)
            buildBezierTable(std::array<V, 3>{c.points[0], c.points[1], c.points[2]}, c.eps, table, &visits);
        else
            buildBezierTable(std::array<V, 4>{c.points[0], c.points[1], c.points[2], c.points[3]}, c.eps, table,
                             &visits);
        // A difference here means the refinement took other decisions; equal visits with differing
        // table entries point to changed arithmetic.
        EXPECT_EQ(visits, c.visits) << c.what;
        ASSERT_EQ(table.size(), c.table.size()) << c.what;
        for (std::size_t k = 0; k < table.size(); ++k)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(table[k]), std::bit_cast<std::uint64_t>(c.table[k]))
                << c.what << " at " << k << ": " << table[k] << " for " << c.table[k];
    }
}

} // namespace
