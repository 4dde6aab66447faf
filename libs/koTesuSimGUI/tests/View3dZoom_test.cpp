// Zoom to fit of the simulation view: the zoom-to-fit port drivers followed
// at every tick (sphere, minimum size, line of sight and up vector, moves
// only on a change, values that are not numbers), and the fit on request.
#include "support/SimGUITest.h"

#include <koTest/QtApp.h>
#include <koTesuSim/kinematics/Body.h>

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <cmath>
#include <limits>
#include <vector>

namespace {

namespace Sim = Ko::Tesu::Sim;
using Ko::RefT;
using KoSimGUITest::boxProto;
using KoSimGUITest::Engine;
using KoSimGUITest::SimView;
using M = Ko::Matrix4x4T<double>;
using V = KoSimGUITest::V;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// The projection of a 90° frustum at near 1, far 100.
M frustum() {
    // The 1s on the diagonal mean a view as wide and as high as twice the depth: at depth 2 it
    // reaches 2 to each side. The fitted distances checked below rest on this.
    const double n = 1, f = 100;
    return M(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -2 * f * n / (f - n), 0, 0, -1, 0);
}

// Leaves out the bottom row. For a camera matrix, columns 0, 1 and 2 are its right, up and
// backward axes in world space, so looking along +x gives (-1, 0, 0) in column 2.
V column(const M& m, unsigned c) { return V(m(0, c), m(1, c), m(2, c)); }

bool isFinite(const M& m) {
    for (double v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// A NaN component fails here too, since no comparison with NaN holds.
void expectNear(const V& a, const V& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

// The order of the members matters: the application has to exist before the view, which is a
// widget, and the box prototype before the two bodies that use it.
struct ZoomTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    Engine engine;
    RefT<Ko::Tesu::Kest::BodyProto> small = boxProto(0.1f); // a 0.2 box
    RefT<Sim::Body> a = engine.body("a", small, M::makeTranslation(V(0, 0, -10)));
    RefT<Sim::Body> b = engine.body("b", small, M::makeTranslation(V(4, 0, -10)));
    SimView view;

    ZoomTest() {
        view.matProj.set(frustum());
        view.timeZoomTo.set(0.0);
    }
    // Drivers and state writes have to come before this call, because the refresh is what carries
    // them into the image that the view reads. Later writes need a refresh of their own.
    void bind() {
        engine.refresh();
        view.set(engine.viewerRef());
        view.sim.set(true);
    }
    /// A tick, then the camera move to its end when one started.
    bool tick() {
        view.update(0, Sim::ManagerImg::Stats());
        // Read before fireZoom(), which ends the move and with it the zooming state.
        const bool moved = view.isZooming();
        if (moved) view.fireZoom();
        return moved;
    }
};

TEST_F(ZoomTest, NoDriverOnKeepsTheCamera) {
    engine.zoomDrv("off", false, {a});
    bind();
    EXPECT_FALSE(tick());
    EXPECT_FALSE(view.zoomSphere.valid);
    EXPECT_EQ(view.matCam.get(), M());
}

TEST_F(ZoomTest, ASmallBodyIsFittedWithRadiusOne) {
    engine.zoomDrv("z", true, {a});
    bind();
    EXPECT_TRUE(tick());
    ASSERT_TRUE(view.zoomSphere.valid);
    // The box reaches only about 0.17 from its centre (0.1 times √3), so the minimum of 1 applies,
    // and the comparison can be exact.
    EXPECT_EQ(view.zoomSphere.radius, 1.0);
    expectNear(view.zoomSphere.centre, V(0, 0, -10));
    // Radius 1 in a 90° frustum: √2 away, nearer than radius plus near, so
    // at depth 2; the rotation stays.
    expectNear(view.matCam.get().getTranslation(), V(0, 0, -8));
    expectNear(column(view.matCam.get(), 2), V(0, 0, 1));
}

TEST_F(ZoomTest, TwoDriversFitBothWithTheLaterDirection) {
    engine.zoomDrv("z1", true, {a}, V(0, 0, -1), V(0, 1, 0));
    engine.zoomDrv("z2", true, {b}, V(1, 0, 0), V(0, 0, 1));
    bind();
    EXPECT_TRUE(tick());
    expectNear(view.zoomSphere.centre, V(2, 0, -10));
    // The centres lie 4 apart, which alone gives a radius of 2; the extent of the boxes adds the
    // rest.
    EXPECT_GT(view.zoomSphere.radius, 2.0);
    EXPECT_EQ(view.zoomLOS, V(1, 0, 0));
    EXPECT_EQ(view.zoomUp, V(0, 0, 1));
    // Looking along +x with z up.
    expectNear(column(view.matCam.get(), 2), V(-1, 0, 0));
    expectNear(column(view.matCam.get(), 1), V(0, 0, 1));
    expectNear(column(view.matCam.get(), 0), V(0, -1, 0));
}

TEST_F(ZoomTest, ZeroOrParallelDirectionsKeepTheRotation) {
    const M turned = M::makeRotation(V(0, 1, 0), Ko::DegreeT<double>(30.0));
    for (const auto& [los, up] : {std::pair{V(0, 0, 0), V(0, 0, 0)}, std::pair{V(0, 1, 0), V(0, 2, 0)}}) {
        // Each pair gets its own engine and view, so the second starts from the turned camera and
        // not from the pose that the first one left.
        Engine local;
        auto body = local.body("a", small, M::makeTranslation(V(0, 0, -10)));
        local.zoomDrv("z", true, {body}, los, up);
        local.refresh();
        SimView v;
        v.matProj.set(frustum());
        v.timeZoomTo.set(0.0);
        v.matCam.set(turned);
        v.set(local.viewerRef());
        v.sim.set(true);
        v.update(0, Sim::ManagerImg::Stats());
        ASSERT_TRUE(v.isZooming());
        v.fireZoom();
        for (unsigned c = 0; c < 3; ++c) expectNear(column(v.matCam.get(), c), column(turned, c));
        // Shows that the fit did move the camera; an untouched camera would pass the rotation
        // check as well.
        EXPECT_NE(v.matCam.get().getTranslation(), V(0, 0, 0));
    }
}

TEST_F(ZoomTest, MovesOnlyWhenSomethingChanged) {
    engine.zoomDrv("z", true, {a});
    bind();
    EXPECT_TRUE(tick());
    EXPECT_FALSE(tick());
    view.update();
    EXPECT_FALSE(view.isZooming());
    // Only the centre shifts while the radius stays at its minimum, and that already counts as a
    // change.
    engine.write(a->getStateMat(), M::makeTranslation(V(1, 0, -10)));
    engine.refresh();
    EXPECT_TRUE(tick());
    expectNear(view.zoomSphere.centre, V(1, 0, -10));
}

TEST_F(ZoomTest, ValuesThatAreNotNumbersAreSkipped) {
    auto drv = engine.zoomDrv("z", true, {a, b});
    engine.write(drv->getStatePoints(), std::vector<V>{V(NaN, 0, 0), V(0, 0, -12)});
    // One bad component discards the whole vector: the −1 in z is not kept, and the direction
    // reads as zero below.
    engine.write(drv->getStateLOS(), V(NaN, 0, -1));
    engine.write(drv->getStateUp(), V(0, std::numeric_limits<double>::infinity(), 0));
    M bad = M::makeTranslation(V(4, 0, -10));
    bad(0, 0) = NaN;
    engine.write(b->getStateMat(), bad);
    bind();
    EXPECT_TRUE(tick());
    ASSERT_TRUE(view.zoomSphere.valid);
    EXPECT_TRUE(std::isfinite(view.zoomSphere.radius));
    // Body a and the point at z = −12 only.
    EXPECT_NEAR(view.zoomSphere.centre.x, 0.0, 1e-9);
    EXPECT_LT(view.zoomSphere.centre.z, -10.0);
    EXPECT_EQ(view.zoomLOS, V(0, 0, 0));
    EXPECT_EQ(view.zoomUp, V(0, 0, 0));
    EXPECT_TRUE(isFinite(view.matCam.get()));
    // Nothing changed since: no new move.
    EXPECT_FALSE(tick());
}

TEST_F(ZoomTest, PointsAloneBeyondAnyRangeStartNoMove) {
    auto drv = engine.zoomDrv("z", true, {});
    // Each value is finite, but their distance of 2e308 exceeds the largest double, about 1.8e308,
    // and overflows to infinity.
    engine.write(drv->getStatePoints(), std::vector<V>{V(-1e308, 0, 0), V(1e308, 0, 0)});
    bind();
    EXPECT_FALSE(tick());
    EXPECT_FALSE(view.zoomSphere.valid);
    EXPECT_EQ(view.matCam.get(), M());
}

TEST_F(ZoomTest, OnRequestTheSelectionOrEverything) {
    bind();
    // This tick creates the drawers that the fit measures and that find() looks up below.
    view.update(0, Sim::ManagerImg::Stats());
    view.zoomToFit3D(Ko::Time());
    view.fireZoom();
    const V all = view.centerOrbit.get();
    EXPECT_NEAR(all.x, 2.0, 1e-6);

    const RefT<Sim::GL::Node> drawer = view.glProject.find(engine.imageOf(*b));
    ASSERT_TRUE(drawer);
    // The fit takes the selection from the highlight of the drawers; simSel stays empty here. With
    // b alone marked, the centre goes from 2, the middle of both bodies, to 4.
    drawer->setHighlight(Ko::Tesu::Kest::GL::HLModeSel, true, false);
    view.zoomToFit3D(Ko::Time());
    view.fireZoom();
    EXPECT_NEAR(view.centerOrbit.get().x, 4.0, 1e-6);
}

} // namespace
