// Picking without GL: one triangle, triangles and lines of a prototype
// placed by a matrix, the populations of the pick modes, the bodies of a
// prototype, the nearest-hit rule, and a differential test of the triangle
// test against a reference written here.
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/GState.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace KoKestGLTest;
using Ko::Tesu::BufferT;
using F = Ko::Vector3T<float>;
using Hit = KGL::Isect::Hit;
using IsectContext = KGL::Isect::Context;

// Stores the values as given, without normalising: dir has to be a unit vector for length to be a
// distance, which is how the tests below compare it.
KGL::Isect::Seg makeSeg(const V& start, const V& dir, double length) {
    KGL::Isect::Seg s;
    s.start = start;
    s.dir = dir;
    s.length = length;
    return s;
}

// A hit needs the ray to run against the counter-clockwise side, to meet the triangle with its
// edges and corners included, and to do so within the length.
TEST(IsectTri, FrontFacesEdgesCornersAndPlanes) {
    struct Case {
        const char* what;
        V start, dir;
        F a, b, c;
        bool hit;
    };
    // The triangle (0,0,0) (1,0,0) (0,1,0) is counter-clockwise from +z.
    const F a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    const V down(0, 0, -1);
    // In the two "k of" rows k is the product of normal and direction. Both rays reach the plane
    // after 0.1 (1e-7 / 1e-6 and 2e-7 / 2e-6) at about x = 0.35, inside the triangle and the
    // length, so the angle alone decides: the cut-off for grazing rays lies between the two
    // values.
    const Case cases[] = {
        {"front face", {0.25, 0.25, 1}, down, a, b, c, true},
        {"back face", {0.25, 0.25, -1}, {0, 0, 1}, a, b, c, false},
        {"wound the other way, from below", {0.25, 0.25, -1}, {0, 0, 1}, a, c, b, true},
        {"on an edge", {0.5, 0, 1}, down, a, b, c, true},
        {"on the diagonal edge", {0.5, 0.5, 1}, down, a, b, c, true},
        {"on a corner", {1, 0, 1}, down, a, b, c, true},
        {"just outside", {0.5, -1e-9, 1}, down, a, b, c, false},
        {"in the plane", {-1, 0.25, 0}, {1, 0, 0}, a, b, c, false},
        {"k of -1e-6", {0.25, 0.25, 1e-7}, V(std::sqrt(1 - 1e-12), 0, -1e-6), a, b, c, false},
        {"k of -2e-6", {0.25, 0.25, 2e-7}, V(std::sqrt(1 - 4e-12), 0, -2e-6), a, b, c, true},
        {"beyond the length", {0.25, 0.25, 3}, down, a, b, c, false},
        {"behind the start", {0.25, 0.25, -0.5}, down, a, b, c, false},
        {"degenerate", {0.25, 0.25, 1}, down, a, b, F(2, 0, 0), false},
    };
    for (const Case& k : cases) {
        // A fresh segment for each case, as a hit shortens it. Length 2 reaches the plane from
        // height 1 but not from height 3.
        KGL::Isect::Seg s = makeSeg(k.start, k.dir, 2);
        Hit hit;
        // Set to another mode beforehand, so that the check below proves that a hit overwrites it.
        hit.hlMode = KGL::HLModeSel;
        EXPECT_EQ(KGL::BodyProto::isectTri(s, k.a, k.b, k.c, hit), k.hit) << k.what;
        if (!k.hit) {
            // A miss must leave the length alone: it holds the nearest distance so far, and a
            // change would make later triangles win or lose wrongly.
            EXPECT_EQ(s.length, 2) << k.what;
            continue;
        }
        EXPECT_NEAR(hit.pos.z, 0, 1e-12) << k.what;
        EXPECT_NEAR(std::abs(hit.normal.z), 1, 1e-12) << k.what;
        // The normal points back towards the start of the ray.
        EXPECT_LT(hit.normal * k.dir, 0) << k.what;
        EXPECT_EQ(hit.hlMode, KGL::HLModeNone);
        // The length now ends at the hit, so a following triangle counts only if it is nearer.
        EXPECT_NEAR(s.length, (hit.pos - k.start).getLength(), 1e-12) << k.what;
    }
}

/// The prototype of the pick tests: in layout 0, triangles at heights 1 and
/// 2 over the same square under the states given (first in the index
/// buffer as given), and a line along x at height 0.5.
struct PickProto {
    // Declared first and therefore destroyed last, after the drawer and the data objects below.
    KGL::ClassMap map;
    RefT<Kest::GState> tris, lines;
    RefT<Kest::BodyProto> proto{new Kest::BodyProto()};
    RefT<KGL::BodyProto> drawer;

    // highFirst puts the triangles at height 2 ahead of those at height 1 in the index buffer;
    // withLine = false leaves only triangles to hit.
    explicit PickProto(bool highFirst = false, bool withLine = true)
        : tris(new Kest::GState()), lines(new Kest::GState()) {
        setGeometry(*proto, [&](Kest::BodyProto::GeoManager& m) {
            std::vector<float> v;
            std::vector<unsigned> low, high;
            // The last argument is the index of the quad's first vertex: 0 here and 4 for the next
            // one, which leaves 8 and 9 for the ends of the line.
            addQuad(v, low, Vertex::TypePos, -1, -1, 1, 1, 1, 0);
            addQuad(v, high, Vertex::TypePos, -1, -1, 1, 1, 2, 4);
            addVertex(v, Vertex::TypePos, -5, 0, 0.5);
            addVertex(v, Vertex::TypePos, 5, 0, 0.5);
            std::vector<unsigned> idcs = highFirst ? high : low;
            // Both operands of the conditional are lvalues of one type, so it yields the vector
            // itself and not a copy; begin and end thus belong to the same vector.
            idcs.insert(idcs.end(), (highFirst ? low : high).begin(), (highFirst ? low : high).end());
            idcs.push_back(0); // an incomplete triple is ignored
            m.getVtxBuffer(0) = BufferT<float>(std::move(v));
            m.getTriIndexBuffers()[Vertex::TypePos][tris] = BufferT<unsigned>(std::move(idcs));
            // The third index, 8, has no partner: only the pair 8, 9 forms a line.
            if (withLine)
                m.getLineIndexBuffers()[Vertex::TypePos][lines] = BufferT<unsigned>(std::vector<unsigned>{8, 9, 8});
        });
        drawer = RefT<KGL::BodyProto>(map.get(RefT<Kest::DataClass>(proto)));
    }
    // Goes through the same map as the prototype's drawer, so a highlight set on the result is the
    // one that the pick sees.
    RefT<KGL::GState> stateDrawer(const RefT<Kest::GState>& gs) {
        return RefT<KGL::GState>(map.get(RefT<Kest::DataClass>(gs)));
    }
};

TEST(PickPrototype, NearestTriangleThenLines) {
    // The two orders rule out that the first or the last triangle found wins merely by its place
    // in the buffer.
    for (const bool highFirst : {false, true}) {
        PickProto p(highFirst, false);
        Pick pick(0.25, 0.5);
        IsectContext ctx(KGL::HLModeNone, 1);
        Hit hit;
        ASSERT_TRUE(p.drawer->isect(pick.seg, pick.frustum, M(), ctx, hit)) << highFirst;
        EXPECT_NEAR(hit.pos.z, 2, 1e-12) << "the nearer of the two, whichever comes first";
        EXPECT_EQ(hit.normal, V(0, 0, 1));
        EXPECT_EQ(hit.dataClass.get(), p.drawer.get());
        EXPECT_EQ(hit.hlMode, KGL::HLModeNone);
        // Segment and frustum now end at the hit.
        EXPECT_NEAR(pick.frustum.zfar, 8, 1e-12);
        EXPECT_NEAR(pick.seg.p1.z, 2, 1e-12);
    }

    // A line crossing the frustum wins over the triangle hit of the same
    // prototype: the midpoint of its part inside, no normal.
    PickProto p;
    IsectContext ctx(KGL::HLModeNone, 1);
    // With the placement at (1, 2, 0) this pick passes the prototype's own (0.25, 0), over both
    // squares and across the line.
    Pick moved(1.25, 2, 100);
    Hit hit2;
    ASSERT_TRUE(p.drawer->isect(moved.seg, moved.frustum, M::makeTranslation({1, 2, 0}), ctx, hit2));
    // Only x depends on where the frustum cuts the line; y and z are constant along it and can be
    // held to a tighter bound.
    EXPECT_NEAR(hit2.pos.x, 1.25, 1e-3);
    EXPECT_NEAR(hit2.pos.y, 2, 1e-9);
    EXPECT_NEAR(hit2.pos.z, 0.5, 1e-9);
    EXPECT_EQ(hit2.normal, V(0, 0, 0));
    // From the eye at height 10 the line at 0.5 is 9.5 deep, farther than the triangles at 2 with
    // depth 8. The line wins all the same, and the far plane follows it.
    EXPECT_NEAR(moved.frustum.zfar, 9.5, 1e-9);

    // A segment shorter than 1e-6 finds no triangle, but still the line.
    Pick shortPick(0.25, 0, 100);
    shortPick.seg.p1 = shortPick.seg.p0 + V(0, 0, -1e-7);
    Hit hit3;
    ASSERT_TRUE(p.drawer->isect(shortPick.seg, shortPick.frustum, M(), ctx, hit3));
    EXPECT_NEAR(hit3.pos.z, 0.5, 1e-9);
    EXPECT_EQ(hit3.normal, V(0, 0, 0));
}

TEST(PickPrototype, PopulationsOfThePickModes) {
    struct Case {
        const char* what;
        bool stateHL, inherited;
        KGL::HLMode mode;
        bool hit;
    };
    const Case cases[] = {
        {"plain pick, nothing highlighted", false, false, KGL::HLModeNone, true},
        {"plain pick, state highlighted in mode 0", true, false, KGL::HLModeNone, false},
        {"plain pick inside a highlighted drawer", false, true, KGL::HLModeNone, false},
        {"mode 0, nothing highlighted", false, false, KGL::HLModeSel, false},
        {"mode 0, state highlighted", true, false, KGL::HLModeSel, true},
        {"mode 0 inside a highlighted drawer", false, true, KGL::HLModeSel, true},
    };
    for (const Case& c : cases) {
        // Without the line, the state of the triangles alone decides each case.
        PickProto p(false, false);
        p.drawer->getGLTris();
        if (c.stateHL) p.stateDrawer(p.tris)->setHighlight(KGL::HLModeSel, true, false);
        Pick pick(0.25, 0.5);
        IsectContext ctx(c.mode, 1);
        // Stands for the highlight of an enclosing drawer. It counts like the state's own: it
        // takes the triangles out of the plain pick and puts them into that of mode 0.
        ctx.setHighlight(c.inherited);
        Hit hit;
        EXPECT_EQ(p.drawer->isect(pick.seg, pick.frustum, M(), ctx, hit), c.hit) << c.what;
        EXPECT_EQ(ctx.isHighlight(), c.inherited) << c.what << ": the flag is given back";
        if (c.hit) {
            EXPECT_EQ(hit.hlMode, c.mode) << c.what;
        }
    }

    // Through the bodies: with mode 0 only a highlighted prototype's.
    PickProto p(false, false);
    // The overload without a matrix goes through the prototype's bodies, so it needs at least one.
    RefT<Kest::Body> body = makeBody(*p.proto);
    Pick pick(0.25, 0.5);
    IsectContext sel(KGL::HLModeSel, 1);
    Hit hit;
    EXPECT_FALSE(p.drawer->isect(pick.seg, pick.frustum, sel, hit));
    p.drawer->setHighlight(KGL::HLModeSel, true, false);
    ASSERT_TRUE(p.drawer->isect(pick.seg, pick.frustum, sel, hit));
    // Through the bodies the hit names the body's drawer, where the overload with a matrix names
    // the prototype's.
    EXPECT_EQ(hit.dataClass.get(), p.drawer->getBody(0).get());
    EXPECT_EQ(hit.hlMode, KGL::HLModeSel);
    // The prototype's highlight is passed down through the context during the pick and has to be
    // taken back, or whatever is picked next would inherit it.
    EXPECT_FALSE(sel.isHighlight());
}

TEST(PickPrototype, BodiesOfThePrototype) {
    PickProto p(false, false);
    RefT<Kest::Body> b0 = makeBody(*p.proto), b1 = makeBody(*p.proto, M::makeTranslation({10, 0, 0}));
    RefT<KGL::Body> d0 = p.drawer->getBody(0), d1 = p.drawer->getBody(1);
    // Builds a new pick for each call, since a hit shortens segment and frustum and would hide the
    // bodies from the next call.
    const auto pickAt = [&](double x, IsectContext& ctx, Hit& hit) {
        Pick pick(x, 0.5);
        return p.drawer->isect(pick.seg, pick.frustum, ctx, hit);
    };
    IsectContext plain(KGL::HLModeNone, 1);
    Hit hit;
    // The second body stands at x = 10, so 10.25 falls on the prototype's own 0.25; the first body
    // is out of reach.
    ASSERT_TRUE(pickAt(10.25, plain, hit));
    EXPECT_EQ(hit.dataClass.get(), d1.get());
    EXPECT_NEAR(hit.pos.x, 10.25, 1e-12);

    IsectContext noBodies(KGL::HLModeNone, 0x100);
    EXPECT_FALSE(pickAt(10.25, noBodies, hit)) << "draw-mode bit 0 off";
    d1->setVisible(false);
    EXPECT_FALSE(pickAt(10.25, plain, hit)) << "invisible";
    // Made visible again, so that the next miss is due to the filter and not to this.
    d1->setVisible(true);
    IsectContext filtered(KGL::HLModeNone, 1, KGL::Isect::FlagsNone, [&](KGL::DataClass& d) { return &d != d1.get(); });
    EXPECT_FALSE(pickAt(10.25, filtered, hit)) << "filtered";
    // The filter drops one body only; its neighbour at the origin is still found.
    EXPECT_TRUE(pickAt(0.25, filtered, hit));
    // The filter is asked about the prototype as well, and rejecting it takes all its bodies with
    // it.
    IsectContext rejectProto(KGL::HLModeNone, 1, KGL::Isect::FlagsNone,
                             [&](KGL::DataClass& d) { return &d != p.drawer.get(); });
    EXPECT_FALSE(pickAt(0.25, rejectProto, hit)) << "the prototype itself filtered";
    IsectContext sel(KGL::HLModeSel, 1);
    EXPECT_FALSE(pickAt(10.25, sel, hit)) << "mode 0 without an inherited highlight";

    // After release the drawer builds its lists again before it picks.
    p.drawer->release();
    EXPECT_TRUE(pickAt(0.25, plain, hit));
}

TEST(PickPrototype, NearestOfTwoPlacementsInEitherOrder) {
    PickProto p(false, false);
    // The squares at 1 and 2 placed 4 and 5 higher: depths 5 and 3 from the
    // eye at height 10 (the nearer square of each placement).
    const M at5 = M::makeTranslation({0, 0, 3}), at3 = M::makeTranslation({0, 0, 5});
    for (const bool farFirst : {true, false}) {
        // One pick serves both calls, so the second one sees segment and frustum as the first left
        // them. The upper square ends at height 5 or 7, that is at depth 5 or 3: far first, the
        // far plane goes to 5 and then to 3; near first, it stands at 3 and the square at depth 5
        // is cut off.
        Pick pick(0.25, 0.5);
        IsectContext ctx(KGL::HLModeNone, 1);
        Hit hit;
        const bool first = p.drawer->isect(pick.seg, pick.frustum, farFirst ? at5 : at3, ctx, hit);
        const bool second = p.drawer->isect(pick.seg, pick.frustum, farFirst ? at3 : at5, ctx, hit);
        EXPECT_TRUE(first) << farFirst;
        EXPECT_EQ(second, farFirst) << "the farther candidate lies outside the clipped pick";
        // In the near-first order this also shows that the failed second call did not touch the
        // hit.
        EXPECT_NEAR(hit.pos.z, 7, 1e-12) << farFirst;
        EXPECT_NEAR(pick.frustum.zfar, 3, 1e-12) << farFirst;
    }
}

// Comparisons with NaN are false, so a test that only rejects what lies outside would let such
// points through. The prototype has its line here, so both the triangle and the line path are
// covered.
TEST(PickPrototype, NaNPlacementHitsNothing) {
    PickProto p;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    M m;
    m(0, 3) = nan;
    m(1, 1) = nan;
    Pick pick(0.25, 0, 100);
    IsectContext ctx(KGL::HLModeNone, 1);
    Hit hit;
    // Starts as true, so the false expected below can only come from the call.
    bool result = true;
    EXPECT_NO_THROW(result = p.drawer->isect(pick.seg, pick.frustum, m, ctx, hit));
    EXPECT_FALSE(result);
    EXPECT_FALSE(hit.dataClass);
    // The far plane is where it was: a NaN depth must not reach the frustum, as it would spoil the
    // picks that follow.
    EXPECT_EQ(pick.frustum.zfar, 100);
}

TEST(PickPrototype, LineClipping) {
    Ko::FrustumT<double> f = Pick(0, 0, 100).frustum;
    struct Case {
        const char* what;
        F p0, p1;
        Ko::FrustumT<double>::ClipResult result;
    };
    const Case cases[] = {
        {"outside", {5, 5, 0}, {6, 5, 0}, Ko::FrustumT<double>::Outside},
        {"crossing", {-5, 0, 0}, {5, 0, 0}, Ko::FrustumT<double>::Clipped},
        {"inside", {0, 0, 0}, {0, 0, 5}, Ko::FrustumT<double>::Inside},
    };
    // isectLine has to agree with the frustum's own clip: a line partly or wholly inside is a hit,
    // and only one that lies outside is not.
    for (const Case& c : cases) {
        Ko::Segment3T<double> seg(V(c.p0), V(c.p1));
        EXPECT_EQ(f.clip(seg), c.result) << c.what;
        Ko::Segment3T<double> out;
        EXPECT_EQ(KGL::BodyProto::isectLine(out, f, c.p0, c.p1), c.result != Ko::FrustumT<double>::Outside) << c.what;
    }
}

/// Möller–Trumbore in double, both faces, as the reference.
bool referenceHit(const V& o, const V& d, double len, const V& a, const V& b, const V& c, double& t) {
    // Here % is the cross product and * between vectors the dot product.
    const V e1 = b - a, e2 = c - a, p = d % e2;
    const double det = e1 * p;
    // The determinant vanishes for a ray parallel to the plane and for a triangle without area. t
    // is then left unset.
    if (std::abs(det) < 1e-12) return false;
    const V s = o - a;
    const double u = (s * p) / det;
    const V q = s % e1;
    const double v = (d * q) / det;
    // Written before the range checks, so t also holds the plane's distance when the result is
    // false because of u, v or the length.
    t = (e2 * q) / det;
    return u >= 0 && v >= 0 && u + v <= 1 && t >= 0 && t <= len;
}

/// Distance of p from the triangle's edges, in its plane.
double edgeDistance(const V& p, const V& a, const V& b, const V& c) {
    double dist = std::numeric_limits<double>::max();
    // The nearest point is sought on each edge as a bounded segment, and the smallest of the three
    // distances counts.
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
        const Ko::Segment3T<double> e(x, y);
        dist = std::min(dist, (e.getNearestPoint(p) - p).getLength());
    }
    return dist;
}

TEST(IsectTri, AgreesWithAReference) {
    // A fixed seed repeats the same rays from run to run, so the index printed on failure finds
    // the case again. The distribution may still differ between standard libraries, which is why
    // the counts at the end are only lower bounds.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(-1, 1);
    int hits = 0, compared = 0;
    for (int i = 0; i < 20000; ++i) {
        const F a(coord(rng), coord(rng), coord(rng)), b(coord(rng), coord(rng), coord(rng)),
            c(coord(rng), coord(rng), coord(rng));
        // Starts are spread over three times the triangle's range, so some targets lie farther
        // than the length of 4 and test that limit too.
        const V o(3 * coord(rng), 3 * coord(rng), 3 * coord(rng));
        // Aimed near the triangle, so that about half of the rays hit.
        const double u = 0.7 * coord(rng) + 0.5, v = 0.7 * coord(rng) + 0.5;
        V d = V(a) + (V(b) - V(a)) * u + (V(c) - V(a)) * v - o;
        // Too short to give a reliable direction when divided by its length.
        if (d.getLength() < 1e-3) continue;
        d = d / d.getLength();
        const double len = 4;
        const V A(a), B(b), C(c);
        const V n = (B - A) % (C - A);
        // Leaves out slivers and grazing rays: isectTri has a cut-off for the angle between 1e-6
        // and 2e-6 which the reference lacks, so the two may rightly differ there.
        if (n.getLength() < 1e-6 || std::abs(n / n.getLength() * d) <= 2e-6) continue;
        double t = 0;
        // The reference accepts both faces; the sign of n * d keeps the front ones, as isectTri
        // does.
        bool expected = referenceHit(o, d, len, A, B, C, t) && n * d < 0;
        // Asked again with a practically unlimited length, so that t is also known for hits beyond
        // it. Hits within 1e-9 of an edge are dropped, because rounding decides them.
        if (referenceHit(o, d, 1e9, A, B, C, t) && edgeDistance(o + d * t, A, B, C) < 1e-9) continue;
        KGL::Isect::Seg s = makeSeg(o, d, len);
        Hit hit;
        ++compared;
        ASSERT_EQ(KGL::BodyProto::isectTri(s, a, b, c, hit), expected) << i;
        if (expected) {
            ++hits;
            // The shortened length must equal the reference's distance, which holds because d was
            // normalised.
            EXPECT_NEAR(s.length, t, 1e-9) << i;
        }
    }
    // Guards the test itself: if the skips above swallowed most rays, or hardly any ray hit, the
    // comparison would pass without proving much.
    EXPECT_GT(compared, 15000);
    EXPECT_GT(hits, 500);
}

} // namespace
