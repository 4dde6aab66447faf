// The view's camera fitting and aligning, visibility, auxiliary scenes and
// drag pixmap, offscreen.
#include "support/TestView.h"
#include "support/TinyModel.h"

#include <koKestGUI/ItemLabel.h>
#include <koTest/QtApp.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Object.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Ko::PtrT;
using Ko::RefT;
using KoTesuKestGUITest::ptr;
using KoTesuKestGUITest::TestView;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

/// The projection of the frustum (l, r, b, t) at near 1, far 100.
M frustum(double l, double r, double b, double t) {
    // Fixed for all tests here; the expected depths, such as 50.5 for a sphere that is too large,
    // follow from these two values.
    const double n = 1, f = 100;
    // For (-1, 2, -1, 2) the scales are 2/3 and the offsets 1/3, and the depth terms are -101/99
    // and -200/99. A symmetric frustum has offsets of zero.
    return M(2 * n / (r - l), 0, (r + l) / (r - l), 0, 0, 2 * n / (t - b), (t + b) / (t - b), 0, 0, 0,
             -(f + n) / (f - n), -2 * f * n / (f - n), 0, 0, -1, 0);
}

// Drives a view without a window system: each test sets the projection and camera itself, asks for
// a move and reads the camera back.
struct ZoomTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestView view;
    // Identity puts the eye at the origin, looking along −Z with +Y up, so the spheres at z = -10
    // lie in front of it.
    ZoomTest() { view.matCam.set(M()); }
    // Returns the eye after fitting a sphere. The projection must be set first, since the distance
    // depends on it, and fireZoom() has to run before the camera is read.
    V fit(double l, double r, double b, double t, const V& c, double radius) {
        view.matProj.set(frustum(l, r, b, t));
        view.zoomToFit3D(Ko::BSphereT<double>(c, radius), Ko::Time());
        view.fireZoom();
        return view.matCam.get().getTranslation();
    }
};

TEST_F(ZoomTest, TheSphereTouchesBothSidesOfTheFrustum) {
    struct Case {
        double l, r, radius;
        V eye;
    };
    // The eye's z is -10 plus the distance: 2 gives -8, 1 + 0.1 gives -8.9, and (1 + 100) / 2 =
    // 50.5 gives 40.5.
    const V c(0, 0, -10);
    // Symmetric 90°: depth √2, no offset, but nearer than radius + near, so
    // moved out to 2. Asymmetric: the point at distance 1 from both sides,
    // (0.197, 1.217), moved out along its ray to depth 2.
    // A radius below dNear fits as dNear. Too large for the depth range:
    // halfway between near and far.
    for (const Case& k : {Case{-1, 1, 1, V(0, 0, -8)}, Case{-1, 2, 1, V(-0.32456, -0.32456, -8)},
                          Case{-1, 1, 0.05, V(0, 0, -8.9)}, Case{-1, 1, 60, V(0, 0, 40.5)}}) {
        // The side limits also serve as bottom and top, which is why x and y of the expected eye
        // agree. The camera is not reset between cases, so a result must not depend on where the
        // previous one left the eye.
        const V eye = fit(k.l, k.r, k.l, k.r, c, k.radius);
        EXPECT_NEAR(eye.x, k.eye.x, 1e-3) << k.r << " " << k.radius;
        EXPECT_NEAR(eye.y, k.eye.y, 1e-3) << k.r << " " << k.radius;
        EXPECT_NEAR(eye.z, k.eye.z, 1e-3) << k.r << " " << k.radius;
    }
    EXPECT_EQ(view.centerOrbit.get(), c);
    // The pan and zoom speed follows the sphere's radius, here the 60 of the last case.
    EXPECT_FLOAT_EQ(view.speedPanZoom.get(), 60.0f);
}

TEST_F(ZoomTest, AFrustumWithoutWidthKeepsTheEye) {
    // Near 0: every side line runs through the eye and has no direction.
    M proj = frustum(-1, 1, -1, 1);
    // Entry 11 is the depth offset, -2fn / (f - n). Setting it to 0 gives a near distance of 0 and
    // leaves the side slopes as they were.
    proj.m[11] = 0;
    view.matProj.set(proj);
    view.matCam.set(M::makeTranslation(V(1, 2, 3)));
    const V c(5, 0, -10);
    view.zoomToFit3D(Ko::BSphereT<double>(c, 2), Ko::Time());
    view.fireZoom();
    // No eye position can be solved for, so the camera stays, yet the orbit centre and the speed
    // still take the sphere's values.
    EXPECT_EQ(view.matCam.get(), M::makeTranslation(V(1, 2, 3)));
    EXPECT_EQ(view.centerOrbit.get(), c);
    EXPECT_FLOAT_EQ(view.speedPanZoom.get(), 2.0f);
}

TEST_F(ZoomTest, OrbitCentreAndSpeedFollowTheirSwitches) {
    // Both switches are turned off, so the fit may move the camera but must leave the orbit centre
    // and the speed alone.
    view.orbitOnFit.set(false);
    view.autoSpeedPanZoom.set(false);
    const V before = view.centerOrbit.get();
    const float speed = view.speedPanZoom.get();
    fit(-1, 1, -1, 1, V(3, 0, -10), 2);
    EXPECT_EQ(view.centerOrbit.get(), before);
    EXPECT_EQ(view.speedPanZoom.get(), speed);
    // Taken after the fit, so the comparison below is with a camera that has already moved.
    const M cam = view.matCam.get();
    view.zoomToFit3D(Ko::BSphereT<double>(), Ko::Time());
    // The second overload gets its sphere from the objects. A body without a shape yields none,
    // which must behave like the invalid sphere above.
    view.zoomToFit3D(std::vector<PtrT<Kest::DataClass>>{ptr(RefT<Kest::Body>(new Kest::Body()))}, Ko::Time());
    view.fireZoom();
    EXPECT_EQ(view.matCam.get(), cam) << "an invalid sphere moves nothing";
}

TEST_F(ZoomTest, AlignTurnsTheCameraOntoTheNearestAxesOfTheFrame) {
    const double a = 0.2;
    // Right mostly along −X, up along +Z, the eye on the axis the camera
    // turns about.
    view.matCam.set(M(-std::cos(a), 0, -std::sin(a), 0, -std::sin(a), 0, std::cos(a), 0, 0, 1, 0, 5, 0, 0, 0, 1));
    view.centerOrbit.set(V(0, 0, 0));
    view.align(M(), Ko::Time());
    view.fireZoom();
    const M cam = view.matCam.get();
    // Right snaps to −X and back to +Y. The turn is about Z through the orbit centre, so the eye
    // at (0, 0, 5) does not move.
    const M expected(-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 5, 0, 0, 0, 1);
    // The first twelve entries hold the rotation and the eye; the last row is constant and left
    // out.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(cam.m[i], expected.m[i], 1e-9) << i;
}

TEST_F(ZoomTest, VisibilityOfGroupsAndSelections) {
    RefT<Kest::Object> group(new Kest::Object()), child(new Kest::Object());
    RefT<Kest::Body> b1(new Kest::Body()), b2(new Kest::Body());
    // b1 hangs directly on the group and b2 one level deeper, so hiding the group has to descend
    // through its children.
    group->children.add(ptr(child));
    group->bodies.add(ptr(b1));
    child->bodies.add(ptr(b2));
    view.setVisible(group, false);
    EXPECT_FALSE(b1->visible.get());
    EXPECT_FALSE(b2->visible.get());

    RefT<Kest::JointFix> joint(new Kest::JointFix());
    // A joint has no bodies below it, so showing the selection must not bring back b1.
    view.setSelection(RefT<Kest::DataClass>(joint));
    view.setVisibleSelected(true);
    EXPECT_FALSE(b1->visible.get());
    // Showing the child reaches b2 but does not climb to the parent, whose b1 stays hidden.
    view.setSelection(RefT<Kest::DataClass>(child));
    view.setVisibleSelected(true);
    EXPECT_TRUE(b2->visible.get());
    EXPECT_FALSE(b1->visible.get());
}

TEST_F(ZoomTest, AuxiliaryScenesTakeTheLowestFreeSlot) {
    RefT<Kest::BodyProto> proto = KoTesuKestGUITest::makeSquareProto();
    RefT<Kest::Body> body = KoTesuKestGUITest::makeBody(*proto);
    const RefT<Kest::GL::DataClass> drawer = view.getKestGLMap().get(RefT<Kest::DataClass>(body));
    ASSERT_TRUE(drawer);
    // Each scene holds one reference on its drawer, so the difference from this count tells how
    // many scenes still use it.
    const auto refs = drawer->getNumGLRefs();
    const auto scene = [&] { return std::vector<RefT<Kest::GL::DataClass>>{drawer}; };

    // A scene without drawers takes no slot; its key has index 0, which means no scene.
    KGUI::View3d::UniqueGLAuxSceneKey empty = view.addGLAuxScene({});
    EXPECT_EQ(empty.getIndex(), 0u);
    std::vector<RefT<Kest::GL::DataClass>> drawers = scene();
    // The list is passed by move and comes back empty, as the check below requires.
    KGUI::View3d::UniqueGLAuxSceneKey k1 = view.addGLAuxScene(std::move(drawers));
    EXPECT_TRUE(drawers.empty());
    KGUI::View3d::UniqueGLAuxSceneKey k2 = view.addGLAuxScene(scene());
    EXPECT_EQ(k1.getIndex(), 1u);
    EXPECT_EQ(k2.getIndex(), 2u);
    EXPECT_EQ(drawer->getNumGLRefs(), refs + 2);
    // Removing resets the key to index 0, so the second removal with the same key does nothing and
    // the count drops only once, from refs + 2 to refs + 1.
    view.removeGLAuxScene(k1);
    EXPECT_EQ(k1.getIndex(), 0u);
    view.removeGLAuxScene(k1);
    EXPECT_EQ(drawer->getNumGLRefs(), refs + 1);
    // Slot 1 has become free while 2 is still in use, so the new scene gets 1 and not 3.
    KGUI::View3d::UniqueGLAuxSceneKey k3 = view.addGLAuxScene(scene());
    EXPECT_EQ(k3.getIndex(), 1u);

    // Moving a key onto another removes the target's scene at once.
    k2 = std::move(k3);
    EXPECT_EQ(k2.getIndex(), 1u);
    EXPECT_EQ(k3.getIndex(), 0u);
    EXPECT_EQ(drawer->getNumGLRefs(), refs + 1);
    { KGUI::View3d::UniqueGLAuxSceneKey gone = std::move(k2); }
    EXPECT_EQ(drawer->getNumGLRefs(), refs);
}

TEST_F(ZoomTest, TheDragPixmapShowsAtMostSixteenObjects) {
    std::vector<RefT<Ko::Kest::Object>> objects;
    for (int i = 0; i < 20; ++i) {
        RefT<Kest::Body> body(new Kest::Body());
        body->name.set("b" + std::to_string(i));
        objects.emplace_back(body);
    }
    // Painted from twenty objects, to be compared with a second pixmap of the first sixteen.
    const QPixmap all = view.makeDragPixmap(objects);
    objects.resize(16);
    const QPixmap sixteen = view.makeDragPixmap(objects);
    // The list has been cut to sixteen by now, so the pixmap of twenty must have the size of a
    // sixteen-item layout.
    EXPECT_EQ(all.size(), Ko::Kest::GUI::layoutItemList(objects, view.fieldName.get(), view.typeName.get(), false,
                                                        view.font(), view.labelMarginX.get(), view.labelMarginY.get(),
                                                        view.labelIconSize.get()));
    EXPECT_FALSE(all.isNull());
    EXPECT_EQ(all.toImage(), sixteen.toImage()) << "the last four are not painted";
    // The bottom right corner lies beyond every label's text.
    const QColor corner = all.toImage().pixelColor(all.width() - 1, all.height() - 1);
    // Red and green may be off by one, because premultiplying by alpha 128 rounds: 192 is stored
    // as 96 and comes back as 191. Blue at 255 survives exactly.
    EXPECT_NEAR(corner.red(), 192, 1);
    EXPECT_NEAR(corner.green(), 224, 1);
    EXPECT_EQ(corner.blue(), 255);
    EXPECT_EQ(corner.alpha(), 128);
}

} // namespace
