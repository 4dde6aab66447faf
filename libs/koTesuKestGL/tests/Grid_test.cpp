// The editor grid drawer without GL: intersecting and snapping on the
// cartesian and the polar plane, and picking.
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Grid.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace KoKestGLTest;
using Deg = Ko::DegreeT<double>;

// Drives isectCart directly, first through a table of segments in the default frame, then once in
// a turned and moved frame. It covers three things: whether the plane is met, whether snapping
// acts in the grid's own axes, and how the world and the grid result relate.
TEST(GridDrawer, Cartesian) {
    KGL::ClassMap map;
    RefT<KGL::Grid> grid(new KGL::Grid(map));
    EXPECT_EQ(grid->getType(), KGL::Grid::TypeNone);
    EXPECT_EQ(grid->getNormal(), Ko::AxisZ);
    EXPECT_EQ(grid->getD(), 1.0);
    grid->setPivot(V(0, 0, 2));
    // The box spans x and y from 5 to 6, away from the segment at (1.2, 3.7), so the hits in the
    // table show that it does not bound the plane.
    grid->setBox(Ko::BBoxT<double>(V(5, 5, 0), V(6, 6, 0)));
    const Ko::Segment3T<double> down(V(1.2, 3.7, 10), V(1.2, 3.7, -10));
    struct Case {
        const char* what;
        Ko::Segment3T<double> seg;
        V pivot;
        bool snap;
        double step;
        bool hit;
        V point;
    };
    // Snapping rounds each in-plane coordinate to the nearest multiple of the step: with 0.5, 1.2
    // is 2.4 steps and gives 1.0, 3.7 is 7.4 steps and gives 3.5. A tie goes outwards, so −0.25
    // (−0.5 steps) becomes −0.5, while 0.24 (0.48 steps) becomes 0.
    const Case cases[] = {
        {"snapped, whatever the box", down, V(0, 0, 2), true, 0.5, true, V(1.0, 3.5, 2)},
        {"unsnapped", down, V(0, 0, 2), false, 0.5, true, V(1.2, 3.7, 2)},
        {"the plane beyond the segment", down, V(0, 0, 20), false, 0.5, false, V()},
        {"lying in the plane: its start", Ko::Segment3T<double>(V(1, 1, 2), V(3, 4, 2)), V(0, 0, 2), false, 0.5, true,
         V(1, 1, 2)},
        {"parallel off the plane", Ko::Segment3T<double>(V(1, 1, 3), V(3, 4, 3)), V(0, 0, 2), false, 0.5, false, V()},
        {"halves away from zero", Ko::Segment3T<double>(V(-0.25, 0.24, 1), V(-0.25, 0.24, -1)), V(), true, 0.5, true,
         V(-0.5, 0, 0)},
        {"the pivot's x and y do not count", Ko::Segment3T<double>(V(0.3, 0.3, 1), V(0.3, 0.3, -1)), V(7, 7, 0), true,
         0.5, true, V(0.5, 0.5, 0)},
    };
    for (const Case& c : cases) {
        grid->setPivot(c.pivot);
        // Both outputs start at a value that no case expects, so a hit that failed to write them
        // would show up.
        V world(9, 9, 9), point(9, 9, 9);
        EXPECT_EQ(grid->isectCart(c.seg, c.snap, c.step, world, point), c.hit) << c.what;
        // After a miss the outputs are not looked at; only the return value counts.
        if (!c.hit) continue;
        EXPECT_NEAR((point - c.point).getLength(), 0, 1e-12) << c.what;
        // No frame has been set yet, so world and grid coordinates coincide and may be compared
        // exactly.
        EXPECT_EQ(world, point) << c.what;
    }

    // In a turned and moved frame, with normal x: the plane x = 1 of the
    // grid, snapped in y and z.
    const M orig = M::makeTranslation({10, 0, 0}) * M::makeRotation({0, 0, 1}, Deg(90));
    // The frame maps grid (x, y, z) to world (10 − y, x, z); the segment below is given in world
    // coordinates and has to be taken back through it before it meets the plane.
    grid->setOrig(orig);
    grid->setNormal(Ko::AxisX);
    grid->setPivot(V(1, 0, 0));
    EXPECT_EQ(grid->getUAxis(), Ko::AxisY);
    EXPECT_EQ(grid->getVAxis(), Ko::AxisZ);
    // Grid (1, 2.2, 0.4) lies at world (10 − 2.2, 1, 0.4).
    const Ko::Segment3T<double> across(V(7.8, -5, 0.4), V(7.8, 5, 0.4));
    V world, point;
    // With step 1 the in-plane coordinates 2.2 and 0.4 become 2 and 0, while the coordinate along
    // the normal stays at the plane's 1.
    ASSERT_TRUE(grid->isectCart(across, true, 1, world, point));
    EXPECT_NEAR((point - V(1, 2, 0)).getLength(), 0, 1e-12);
    // The world result is the snapped point carried through the frame, here (8, 1, 0), and not the
    // raw intersection at (7.8, 1, 0.4).
    EXPECT_NEAR((world - orig.transformAffPos(V(1, 2, 0))).getLength(), 0, 1e-12);
}

TEST(GridDrawer, Polar) {
    KGL::ClassMap map;
    RefT<KGL::Grid> grid(new KGL::Grid(map));
    // The pivot lies off the plane: the polar plane goes through the origin.
    grid->setPivot(V(0, 0, 5));
    struct Case {
        V at;
        bool snap;
        double step, angle;
    };
    const Case cases[] = {
        {V(0, 1, 0), false, 15, 90}, {V(0, -1, 0), false, 15, -90}, {V(-1, 0, 0), false, 15, 180},
        {V(0, 0, 0), false, 15, 0},  {V(1, 0, 0), false, 15, 0},    {V(-1, -1e-9, 0), false, 15, -180},
        {V(3, 3, 0), false, 15, 45},
    };
    // Each segment runs from z = 1 to z = −1 and would miss a plane at the pivot's height 5, so a
    // hit means the plane z = 0. Angles are signed: the negative x axis itself gives 180, a hair
    // below it gives −180, and the origin, which has no direction, gives 0.
    for (const Case& c : cases) {
        const auto [hit, angle] =
            grid->isectPolar(Ko::Segment3T<double>(c.at + V(0, 0, 1), c.at - V(0, 0, 1)), c.snap, Deg(c.step));
        EXPECT_TRUE(hit);
        EXPECT_NEAR(angle.value, c.angle, 1e-6) << c.at.x << " " << c.at.y;
    }
    const auto at = [](double degrees) {
        const double r = degrees * Ko::DegToRad;
        return Ko::Segment3T<double>(V(std::cos(r), std::sin(r), 1), V(std::cos(r), std::sin(r), -1));
    };
    // Snapped to the nearest multiple of 15: 100 is 6.67 steps and goes up to 105, 97 is 6.47
    // steps and goes down to 90.
    EXPECT_NEAR(grid->isectPolar(at(100), true, Deg(15)).second.value, 105, 1e-9);
    EXPECT_NEAR(grid->isectPolar(at(97), true, Deg(15)).second.value, 90, 1e-9);
    // This segment ends at z = 0.5, short of the polar plane.
    EXPECT_FALSE(grid->isectPolar(Ko::Segment3T<double>(V(1, 1, 1), V(1, 1, 0.5)), false, Deg(15)).first);
    // The cartesian plane is the pivot's.
    V world, point;
    ASSERT_TRUE(grid->isectCart(Ko::Segment3T<double>(V(1, 1, 10), V(1, 1, -10)), false, 1, world, point));
    EXPECT_EQ(point.z, 5);
}

TEST(GridDrawer, Pick) {
    KGL::ClassMap map;
    RefT<KGL::Grid> grid(new KGL::Grid(map));
    grid->setD(0.5);
    grid->setPivot(V(0, 0, 1));
    Pick pick(0.3, 0.4);
    // Copies of the frustum and the segment, to compare with after the picks, which take the
    // originals.
    const Ko::FrustumT<double> before = pick.frustum;
    const Ko::Segment3T<double> seg = pick.seg;
    KGL::Isect::Hit hit;
    KGL::Isect::Context plain(KGL::HLModeSel, 0);
    EXPECT_FALSE(grid->isect(pick.seg, pick.frustum, plain, hit)) << "no grid";
    // Both types are picked on the pivot's plane at z = 1, the polar one too, although isectPolar
    // works on the plane through the origin.
    for (const KGL::Grid::Type type : {KGL::Grid::TypeCart, KGL::Grid::TypePolar}) {
        grid->setType(type);
        // Neither the draw mode nor the pick's mode count; the point is not
        // snapped, the pick not narrowed.
        ASSERT_TRUE(grid->isect(pick.seg, pick.frustum, plain, hit)) << type;
        EXPECT_NEAR((hit.pos - V(0.3, 0.4, 1)).getLength(), 0, 1e-12);
        EXPECT_EQ(hit.normal, V(0, 0, 0));
        EXPECT_EQ(hit.dataClass.get(), grid.get());
        // The context asks for HLModeSel, yet the hit reports no highlight mode.
        EXPECT_EQ(hit.hlMode, KGL::HLModeNone);
        EXPECT_EQ(pick.frustum.zfar, before.zfar);
        EXPECT_EQ(pick.seg.p1, seg.p1);
    }
    // The type is still the polar one from the loop, which was just hit, so only the rejecting
    // filter can cause this miss.
    KGL::Isect::Context filtered(KGL::HLModeNone, ~0u, KGL::Isect::FlagsNone, [](KGL::DataClass&) { return false; });
    EXPECT_FALSE(grid->isect(pick.seg, pick.frustum, filtered, hit));
    KGL::Context ctx;
    // Even with every bit of all three draw masks set the sphere stays invalid.
    EXPECT_FALSE(grid->getBSphere(ctx, ~0u, ~0u, ~0u).valid) << "the grid does not enlarge the scene";
}

} // namespace
