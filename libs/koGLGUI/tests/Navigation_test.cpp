// The camera maths of the navigation, without a widget.
#include "Navigation.h"

#include <koMath3d/Degree.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Ko::Matrix4x4T;
using Ko::Vector3T;
using M = Matrix4x4T<double>;
using V = Vector3T<double>;
namespace nav = Ko::GL::GUI::detail;

// Compares element by element and names the index that differs. A tolerance of 0 demands equal
// values, which the tests use where a matrix must not have been touched.
void expectMatNear(const M& expected, const M& actual, double tolerance = 1e-9) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], actual.m[i], tolerance) << "element " << i;
}

// A camera at (1, 2, 3), turned 30° about the world's Y axis, so that its
// axes are not the world's.
M makeCamera() {
    // The rotation comes first and setTranslation() then fills in the position, so (1, 2, 3) is
    // the camera's place in the world and is not itself turned.
    M cam = M::makeRotation(V(0, 1, 0), Ko::DegreeT<double>(30));
    cam.setTranslation(V(1, 2, 3));
    return cam;
}

TEST(Navigation, DragModes) {
    struct Case {
        bool shift, ctrl, swap;
        nav::DragMode mode;
    };
    // Shift wins over everything and gives Dolly. Without it, ctrl and swap cancel each other: one
    // of them alone gives Pan, both together give Orbit again.
    const Case cases[] = {
        {false, false, false, nav::DragMode::Orbit}, {false, true, false, nav::DragMode::Pan},
        {false, false, true, nav::DragMode::Pan},    {false, true, true, nav::DragMode::Orbit},
        {true, false, false, nav::DragMode::Dolly},  {true, true, false, nav::DragMode::Dolly},
        {true, false, true, nav::DragMode::Dolly},   {true, true, true, nav::DragMode::Dolly},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mode, nav::getDragMode(c.shift, c.ctrl, c.swap)) << c.shift << c.ctrl << c.swap;
}

TEST(Navigation, QuarterWidthToTheRightTurnsMinus90AboutYcAroundTheCentre) {
    const M cam = makeCamera();
    const V center(0, 1, -2);
    const bool locks[3] = {true, true, true};
    M moved = cam;
    ASSERT_TRUE(nav::orbit(moved, center, 0.25, 0, locks));
    // A quarter of the width is a quarter turn, 0.25 * 360 = 90 degrees, negative for a drag to
    // the right. Column 1 is the camera's own Y axis in world coordinates.
    const M turn = M::makeRotation(cam.getColumn(1), Ko::DegreeT<double>(-90));
    // Read from the right: the centre is moved to the origin, the camera turned there, and
    // everything moved back. The product stands left of cam because the turn happens in world
    // space.
    expectMatNear(M::makeTranslation(center) * turn * M::makeTranslation(-center) * cam, moved);
    // The camera swings around the centre.
    EXPECT_NEAR((moved.getTranslation() - center).getLength(), (cam.getTranslation() - center).getLength(), 1e-9);
}

TEST(Navigation, AxisLocks) {
    const M cam; // axes are the world's: a horizontal drag turns about world Y
    const V center;
    struct Case {
        // One entry per component of the turn axis: true keeps the component, false drops it. The
        // axis of this drag has only a y part, so {true, false, false} leaves nothing to turn
        // about and orbit() returns false.
        bool locks[3];
        bool turns;
    };
    const Case cases[] = {
        {{true, true, true}, true},
        {{true, false, false}, false}, // X held: the axis has no x component
        {{false, true, false}, true},  // Y held
        {{false, false, true}, false}, // Z held
    };
    for (const Case& c : cases) {
        M moved = cam;
        EXPECT_EQ(c.turns, nav::orbit(moved, center, 0.25, 0, c.locks));
        // A refused step must leave the matrix exactly as it was, hence the tolerance 0.
        if (!c.turns) expectMatNear(cam, moved, 0);
    }
    // No drag at all: nothing to turn about.
    const bool all[3] = {true, true, true};
    M moved = cam;
    EXPECT_FALSE(nav::orbit(moved, center, 0, 0, all));
    expectMatNear(cam, moved, 0);
}

TEST(Navigation, PanDollyAndWheel) {
    const M cam = makeCamera();
    // The camera's axes and position in world coordinates, taken before any move. The expected
    // moves are multiples of them, so they hold for a turned camera too.
    const V xc = cam.getColumn(0), yc = cam.getColumn(1), zc = cam.getColumn(2), t = cam.getTranslation();
    struct Case {
        const char* what;
        V expectedMove;
        std::function<void(M&)> apply;
    };
    // Drags are fractions of the view, scaled by the last argument: 0.25 * 10 = 2.5. Pan moves the
    // camera against the drag, so the scene follows the mouse: right becomes -xc, down becomes
    // +yc. A wheel delta of 120 moves a tenth of the 10, and smaller deltas move in proportion.
    const Case cases[] = {
        {"pan right 1/4", xc * -2.5, [](M& c) { nav::pan(c, 0.25, 0, 10); }},
        {"pan down 1/2", yc * 5.0, [](M& c) { nav::pan(c, 0, 0.5, 10); }},
        {"dolly down 1/2", zc * -5.0, [](M& c) { nav::dolly(c, 0.5, 10); }},
        {"dolly up 1/4", zc * 2.5, [](M& c) { nav::dolly(c, -0.25, 10); }},
        {"wheel +120", zc * 1.0, [](M& c) { nav::wheel(c, 120, 10); }},
        {"wheel -120", zc * -1.0, [](M& c) { nav::wheel(c, -120, 10); }},
        {"wheel +60", zc * 0.5, [](M& c) { nav::wheel(c, 60, 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        M moved = cam;
        c.apply(moved);
        M expected = cam;
        // Only the position may change in these steps; the rotation is kept from cam.
        expected.setTranslation(t + c.expectedMove);
        expectMatNear(expected, moved);
    }
    M moved = cam;
    // pan() also returns its move in world coordinates, here 0.5 * 10 = 5 along yc and -2.5 along
    // xc, so that a caller can shift the orbit centre by the same amount.
    const V d = nav::pan(moved, 0.25, 0.5, 10);
    EXPECT_NEAR(0, (d - (yc * 5.0 - xc * 2.5)).getLength(), 1e-12);
}

TEST(Navigation, KeyboardSteps) {
    const M cam = makeCamera();
    const V xc = cam.getColumn(0), yc = cam.getColumn(1), zc = cam.getColumn(2), t = cam.getTranslation();
    struct Case {
        const char* what;
        int bits;
        double dt;
        V move;
        double turn; // degrees about Yc at the new position
    };
    // Opposite keys cancel, other keys add up. At 10 units and 15 degrees per second, W for 0.05 s
    // goes 0.5 along -zc and D for 2 s turns by -30 degrees.
    const Case cases[] = {
        {"W 0.05 s", nav::KbdForward, 0.05, zc * -0.5, 0},
        {"S 1 s", nav::KbdBackward, 1, zc * 10.0, 0},
        {"W and S", nav::KbdForward | nav::KbdBackward, 1, V(), 0},
        {"A and D", nav::KbdTurnLeft | nav::KbdTurnRight, 1, V(), 0},
        {"A 1 s", nav::KbdTurnLeft, 1, V(), 15},
        {"D 2 s", nav::KbdTurnRight, 2, V(), -30},
        {"up, right", nav::KbdUp | nav::KbdRight, 0.5, yc * 5.0 + xc * 5.0, 0},
        {"down, left", nav::KbdDown | nav::KbdLeft, 0.1, yc * -1.0 + xc * -1.0, 0},
        {"W and A 1 s", nav::KbdForward | nav::KbdTurnLeft, 1, zc * -10.0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        M moved = cam;
        nav::kbdStep(moved, c.bits, c.dt, 1, 10, 15);
        M expected = cam;
        expected.setTranslation(t + c.move);
        // Multiplied from the right, the turn is about the camera's own Y axis and leaves the
        // position alone. For W with A, the move therefore follows the zc from before the turn.
        expected = expected * M::makeRotation(V(0, 1, 0), Ko::DegreeT<double>(c.turn));
        expectMatNear(expected, moved);
    }
}

TEST(Navigation, ZoomSteps) {
    M from;
    from.setTranslation(V(0, 0, 10));
    M to = M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(90));
    to.setTranslation(V(4, 0, 0));
    const Ko::SlerpT<double> slerp(Ko::QuaternionT<double>(from), Ko::QuaternionT<double>(to), 1e-6);
    const Ko::Time t0(100.0), t1(101.0);
    // Starts as true, so that the first check shows that zoomStep() clears it and does not merely
    // leave it.
    bool done = true;

    M half = nav::zoomStep(Ko::Time(100.5), t0, t1, from.getTranslation(), to.getTranslation(), slerp, done);
    EXPECT_FALSE(done);
    // At 100.5 half of the second from t0 to t1 has passed: the angle is half of 90 degrees, and
    // the position lies midway between (0, 0, 10) and (4, 0, 0).
    M expectedHalf = M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(45));
    expectedHalf.setTranslation(V(2, 0, 5));
    expectMatNear(expectedHalf, half);

    M start = nav::zoomStep(t0, t0, t1, from.getTranslation(), to.getTranslation(), slerp, done);
    EXPECT_FALSE(done);
    expectMatNear(from, start);

    // The end counts as reached at exactly t1. A late step at 102 must stay on the target and not
    // run on to twice the way.
    for (const Ko::Time now : {t1, Ko::Time(102.0)}) {
        const M end = nav::zoomStep(now, t0, t1, from.getTranslation(), to.getTranslation(), slerp, done);
        EXPECT_TRUE(done);
        expectMatNear(to, end, 1e-12);
    }
    // Duration 0: the target at once.
    const M at = nav::zoomStep(t0, t0, t0, from.getTranslation(), to.getTranslation(), slerp, done);
    EXPECT_TRUE(done);
    expectMatNear(to, at, 1e-12);
}

TEST(Navigation, RigidInverse) {
    const M cam = makeCamera();
    // The product with the inverse must be the identity, and inverting twice must lead back to the
    // camera. This covers the translation too, which has to be turned as well as negated.
    expectMatNear(M(), cam * nav::rigidInverse(cam));
    expectMatNear(cam, nav::rigidInverse(nav::rigidInverse(cam)));
}

} // namespace
