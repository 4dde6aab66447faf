// The track drawer: the polyline uploaded once, its path and cone in the
// passes, spheres and picks of points on the path.
#include "support/SimGLTest.h"

#include <koMath3d/Error.h>
#include <koTest/GLRecorder.h>
#include <koTesuKestGL/Isect.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace KoSimGLTest;
using KoTest::RGBA;
using Pair = std::pair<std::size_t, double>;

const Pair noHit(std::numeric_limits<std::size_t>::max(), 0.0);

struct TrackDraw : ::testing::Test {
    Cell cell;
    View view;
    KoTest::GLRecorder rec;

    /// A shown track through `points` of segments `segs`, in red.
    RefT<Sim::Track> track(const std::vector<Sim::Track::SegType>& segs, const std::vector<V>& points,
                           const std::vector<Sim::Track::Helix>& helices = {}, const M& mat = M()) {
        std::vector<Sim::Track::Vtx> vtcs(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) vtcs[i].pos = points[i];
        if (!helices.empty()) vtcs.back().helix = 0;
        if (vtcs.size() == 3) {
            // A cubic on the line from the first point to the last, evenly
            // parametrised.
            vtcs[0].ctrlOut = points[0] + (points[2] - points[0]) / 3.0;
            vtcs[2].ctrlIn = points[0] + (points[2] - points[0]) * (2.0 / 3.0);
            vtcs.erase(vtcs.begin() + 1);
        }
        return RefT<Sim::Track>(new Sim::Track(
            cell.project, Sim::SrcRef(), "t", "t", segs, vtcs, helices, Sim::RoleResource, mat, V(0, 0, 0), false,
            false, Ko::Vector3T<float>(1, 0, 0), 1.0f, 1.0f, 1e-3, RefT<Kest::BodyProto>(), -1, true, true));
    }
    /// An arc of `degrees` about (0, 1, 0) from the origin.
    RefT<Sim::Track> arc(double degrees) {
        const Sim::Track::Helix h(V(0, 0, 0), V(0, 1, 0), V(0, 0, 1), Ko::DegreeT<double>(degrees), 0.0);
        return track({Sim::Track::Arc}, {V(0, 0, 0), V(1, 1, 0)}, {h});
    }
    RefT<Sim::Track> cubic() { return track({Sim::Track::Bezier3}, {V(0, 0, 0), V(), V(2, 0, 0)}); }
    void show() {
        view.project.set(RefT<Sim::Project>(&cell.project));
        view.project.update();
    }
    SGL::Track& glOf(const RefT<Sim::Track>& t) {
        return static_cast<SGL::Track&>(*view.project.find(static_cast<const Sim::Node*>(t.get())));
    }
    /// The vertex count of the one upload of a frame of `t` alone.
    std::size_t uploadedVertices(const RefT<Sim::Track>& t) {
        show();
        rec.clear();
        view.draw(Frame{0x2, 0, 0});
        cell.project.removeBody(t);
        if (rec.uploadedFloats().size() != 1) return 0;
        return rec.uploadedFloats()[0].size() / 3;
    }
    /// A pick narrow enough to meet one sub-edge of 1/8.
    Pair pairPick(SGL::Track& gl, double x, double y) {
        Pick p(x, y);
        p.frustum = Ko::FrustumT<double>(-0.001, 0.001, -0.001, 0.001, 1, 100, M::makeTranslation({x, y, 10}));
        SGL::Isect::Hit hit;
        return gl.isect(p.seg, p.frustum, hit);
    }
};

TEST_F(TrackDraw, PolylineVertices) {
    struct Case {
        const char* what;
        std::function<RefT<Sim::Track>()> make;
        std::size_t vertices;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"line",
         [&] {
             return track({Sim::Track::Line}, {V(0, 0, 0), V(10, 0, 0)});
         },
         2},
        {"90° arc", [&] { return arc(90); }, 20},
        {"4.9° arc", [&] { return arc(4.9); }, 2},
        {"5° arc", [&] { return arc(5); }, 3},
        {"cubic", [&] { return cubic(); }, 17},
        // The bound: no angle asks for more than 100 turns' worth.
        {"NaN arc", [&] { return arc(nan); }, 2},
        {"infinite arc", [&] { return arc(inf); }, 2},
        {"negative infinite arc", [&] { return arc(-inf); }, 2},
        {"1e300° arc", [&] { return arc(1e300); }, 7202},
        {"-1e300° arc", [&] { return arc(-1e300); }, 7202},
    };
    // The context makes its glyph buffers at its first frame.
    uploadedVertices(cubic());
    for (const Case& c : cases) EXPECT_EQ(uploadedVertices(c.make()), c.vertices) << c.what;
}

/// A track of arcs about the y axis, arc i of radius radii[i] turning by
/// `degrees`.
RefT<Sim::Track> arcTrack(Cell& cell, const std::vector<double>& radii, double degrees) {
    std::vector<Sim::Track::SegType> segs(radii.size(), Sim::Track::Arc);
    std::vector<Sim::Track::Vtx> vtcs(radii.size() + 1);
    std::vector<Sim::Track::Helix> helices;
    for (std::size_t i = 0; i < radii.size(); ++i) {
        const V start(radii[i], 0, 0);
        helices.emplace_back(start, V(0, 0, 0), V(0, 1, 0), Ko::DegreeT<double>(degrees), 0.0);
        vtcs[i].pos = vtcs[i + 1].pos = start;
        vtcs[i + 1].helix = i;
    }
    return RefT<Sim::Track>(new Sim::Track(
        cell.project, Sim::SrcRef(), "t", "t", segs, vtcs, helices, Sim::RoleResource, M(), V(0, 0, 0), false, false,
        Ko::Vector3T<float>(1, 0, 0), 1.0f, 1.0f, 1e-3, RefT<Kest::BodyProto>(), -1, true, true));
}

TEST_F(TrackDraw, HostilePathsStayWithinTheirBound) {
    const double turns = 1e300; // each arc asks for 7 201 vertices
    // The context makes its glyph buffers at its first frame.
    uploadedVertices(cubic());

    // 1 000 arcs, radii 1 and 3 in turn: 8 192 vertices beyond the origin
    // (one per segment, the rest by length), the longer arcs three times as
    // many beyond their ends.
    std::vector<double> radii(1000);
    for (std::size_t i = 0; i < radii.size(); ++i) radii[i] = i % 2 ? 3.0 : 1.0;
    {
        RefT<Sim::Track> t = arcTrack(cell, radii, turns);
        show();
        rec.clear();
        view.draw(Frame{0x2, 0, 0});
        ASSERT_EQ(rec.uploadedFloats().size(), 1u);
        const std::vector<float>& v = rec.uploadedFloats()[0];
        const std::size_t n = v.size() / 3;
        EXPECT_EQ(n, 1u + 8192u);
        double near = 0, far = 0;
        for (std::size_t i = 3; i < v.size(); i += 3) {
            const double r = std::hypot(v[i], v[i + 2]);
            (r < 2 ? near : far) += 1;
        }
        const double ends = double(radii.size() / 2);
        EXPECT_NEAR((far - ends) / (near - ends), 3.0, 0.01) << near << " " << far;
        cell.project.removeBody(t);
    }
    // More segments than that: one vertex each.
    EXPECT_EQ(uploadedVertices(arcTrack(cell, std::vector<double>(20000, 1.0), turns)), 20001u);

    // Many tracks: together no more than the project's share beyond one
    // vertex per segment.
    constexpr std::size_t numTracks = 300; // 300 * 7 200 asked for
    std::vector<RefT<Sim::Track>> many;
    for (std::size_t i = 0; i < numTracks; ++i) many.push_back(arcTrack(cell, {1.0}, turns));
    show();
    rec.clear();
    view.draw(Frame{0x2, 0, 0});
    std::size_t total = 0;
    for (const std::vector<float>& v : rec.uploadedFloats()) total += v.size() / 3;
    EXPECT_EQ(rec.uploadedFloats().size(), numTracks);
    EXPECT_EQ(total, 2 * numTracks + SGL::Project::MaxTrackDetail);
    // Their drawers gone, the share is back: a track draws as it asks.
    for (const RefT<Sim::Track>& t : many) cell.project.removeBody(t);
    many.clear();
    show();
    EXPECT_EQ(uploadedVertices(arc(turns)), 7202u);
}

TEST_F(TrackDraw, NoSegments) {
    RefT<Sim::Track> t = track({}, {V(0, 0, 0)});
    show();
    SGL::Track& gl = glOf(t);
    rec.clear();
    view.draw(Frame{0x2, 0x2, 0x2});
    EXPECT_TRUE(rec.uploadedFloats().empty());
    EXPECT_EQ(view.gl.pixel(32, 32), rgba(Background));
    EXPECT_FALSE(gl.getBSphere(view.ctx, 0x2, 0x2, 0x2).valid);
    EXPECT_EQ(pairPick(gl, 0, 0), noHit);
}

TEST_F(TrackDraw, PairPicks) {
    RefT<Sim::Track> line = track({Sim::Track::Line}, {V(0, 0, 0), V(2, 0, 0)}, {}, M::makeTranslation({-1, 0, 0}));
    // Two edges under x = 0, at heights 0 and 2, in either order (a path
    // starts at its track's origin).
    const std::vector<Sim::Track::SegType> three{Sim::Track::Line, Sim::Track::Line, Sim::Track::Line};
    RefT<Sim::Track> up =
        track(three, {V(0, 0, 0), V(2, 0, 0), V(2, 0, 2), V(0, 0, 2)}, {}, M::makeTranslation({-1, 1, 0}));
    RefT<Sim::Track> down =
        track(three, {V(0, 0, 0), V(2, 0, 0), V(2, 0, -2), V(0, 0, -2)}, {}, M::makeTranslation({-1, 1, 2}));
    RefT<Sim::Track> bezier =
        track({Sim::Track::Bezier3}, {V(0, 0, 0), V(), V(2, 0, 0)}, {}, M::makeTranslation({0, -1, 0}));
    show();
    const Pair halfway = pairPick(glOf(line), 0, 0);
    EXPECT_EQ(halfway.first, 0u);
    EXPECT_NEAR(halfway.second, 0.5, 1e-9);
    const Pair nearUp = pairPick(glOf(up), 0, 1);
    EXPECT_EQ(nearUp.first, 2u);
    EXPECT_NEAR(nearUp.second, 0.5, 1e-9);
    const Pair nearDown = pairPick(glOf(down), 0, 1);
    EXPECT_EQ(nearDown.first, 0u);
    EXPECT_NEAR(nearDown.second, 0.5, 1e-9);
    // The middle of the fifth of the 16 sub-edges.
    const double x = (bezier->getPos(0, 4.0 / 16).x + bezier->getPos(0, 5.0 / 16).x) / 2;
    const Pair fifth = pairPick(glOf(bezier), x, -1);
    EXPECT_EQ(fifth.first, 0u);
    EXPECT_NEAR(fifth.second, 4.5 / 16, 1e-9);

    // Through the node table: the hit's node and mode.
    Pick p(0, 1);
    KGL::Isect::Context ictx(KGL::HLModeNone, 0x2);
    SGL::Isect::Hit hit;
    glOf(up).isect(p.seg, p.frustum, ictx, hit);
    EXPECT_EQ(hit.node.get(), &glOf(up));
    EXPECT_LE((hit.pos - V(0, 1, 2)).getLength(), 1e-9);
    EXPECT_EQ(hit.normal, V(0, 0, 0));
}

TEST_F(TrackDraw, HighlightAndVisibility) {
    RefT<Sim::Track> t = track({Sim::Track::Line}, {V(0, 0, 0), V(2, 0, 0)}, {}, M::makeTranslation({-1, 0, 0}));
    show();
    SGL::Track& gl = glOf(t);
    const RGBA red{255, 0, 0, 255}, bg = rgba(Background);
    // The cone: apex at the end (1, 0, 0), base at x = 0.5.
    const auto cone = [&] { return view.gl.pixel(44, 32); };
    view.draw(Frame{0x2, 0x2, 0x2});
    EXPECT_TRUE(nearRGB(cone(), red)) << str(cone());
    EXPECT_EQ(view.gl.pixel(44, 40), bg);

    const auto pickedPlain = [&] {
        Pick p(0, 0);
        KGL::Isect::Context ictx(KGL::HLModeNone, 0x2);
        SGL::Isect::Hit hit;
        gl.isect(p.seg, p.frustum, ictx, hit);
        return hit.node.get() == &gl;
    };
    EXPECT_TRUE(pickedPlain());

    // Selected: out of the plain pass, halfway to HL0 in the mode-0 passes.
    gl.setHighlight(KGL::HLModeSel, true, false);
    view.draw(Frame{0x2, 0, 0});
    EXPECT_EQ(cone(), bg);
    view.draw(Frame{0, 0, 0x2});
    EXPECT_TRUE(nearRGB(cone(), mix(0.5, red, 0.5, rgba(ColorHL0)))) << str(cone());
    // A highlight-mode pick finds it, with mode −1 on the hit.
    {
        Pick p(0, 0);
        KGL::Isect::Context ictx(KGL::HLModeSel, 0x2);
        SGL::Isect::Hit hit;
        gl.isect(p.seg, p.frustum, ictx, hit);
        EXPECT_EQ(hit.node.get(), &gl);
        EXPECT_EQ(hit.hlMode, KGL::HLModeNone);
    }

    // Hidden: not picked, not in the plain pass; selected, still in the
    // highlight passes.
    cell.write(t->getStateVisible(), false);
    EXPECT_FALSE(pickedPlain());
    view.draw(Frame{0, 0, 0x2});
    EXPECT_TRUE(nearRGB(cone(), mix(0.5, red, 0.5, rgba(ColorHL0)))) << str(cone());
    gl.setHighlight(KGL::HLModeSel, false, false);
    view.draw(Frame{0x2, 0x2, 0x2});
    EXPECT_EQ(cone(), bg);
}

TEST_F(TrackDraw, DegenerateFrame) {
    RefT<Sim::Track> t = track({Sim::Track::Line}, {V(0, 0, 0), V(2, 0, 0)});
    show();
    SGL::Track& gl = glOf(t);
    gl.setHighlight(KGL::HLModeSel, true, false);
    cell.write(t->getStateMat(), M(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0));
    Pick p(0, 0);
    KGL::Isect::Context ictx(KGL::HLModeSel, 0x2);
    SGL::Isect::Hit hit;
    EXPECT_THROW(gl.isect(p.seg, p.frustum, ictx, hit), Ko::ErrorBadMatrix);
    EXPECT_FALSE(ictx.isHighlight());
}

} // namespace
