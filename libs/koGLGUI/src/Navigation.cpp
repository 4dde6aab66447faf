// The camera maths of the 3-D view's navigation.
#include "Navigation.h"

#include <koMath3d/Degree.h>

#include <cmath>

namespace Ko::GL::GUI::detail {

namespace {

// Changes only the translation, by a world-space offset, so the camera axes from which the callers
// take their directions stay as they are.
void movePosition(Matrix4x4T<double>& cam, const Vector3T<double>& d) { cam.setTranslation(cam.getTranslation() + d); }

} // namespace

// Shift is tested first and so wins over Ctrl. With swapOrbitPan set, a plain drag gives false !=
// true and pans, while Ctrl gives true != true and orbits.
DragMode getDragMode(bool shift, bool ctrl, bool swapOrbitPan) {
    if (shift) return DragMode::Dolly;
    if (ctrl != swapOrbitPan) return DragMode::Pan;
    return DragMode::Orbit;
}

bool orbit(Matrix4x4T<double>& cam, const Vector3T<double>& center, double dx, double dy, const bool locks[3]) {
    const Matrix4x4T<double>& c = cam;
    // The elements lie row by row: m[0], m[4], m[8] are Xc and m[1], m[5], m[9] are Yc. A
    // horizontal drag therefore turns about the camera's up axis and a vertical one about its
    // right axis.
    const Vector3T<double> axis((locks[0] ? 1.0 : 0.0) * (c.m[0] * dy + c.m[1] * dx),
                                (locks[1] ? 1.0 : 0.0) * (c.m[4] * dy + c.m[5] * dx),
                                (locks[2] ? 1.0 : 0.0) * (c.m[8] * dy + c.m[9] * dx));
    // makeRotation would raise on such an axis: the step that a modifier key
    // synthesises at the same position, or an axis that the locks masked.
    Vector3T<double> probe(axis);
    if (!probe.tryNormalize(1e-10)) return false;
    // A drag over a quarter of the width (dx = 0.25, dy = 0) gives −90 degrees.
    const double angle = -360.0 * std::sqrt(dx * dx + dy * dy);
    const Matrix4x4T<double> rot = Matrix4x4T<double>::makeRotation(axis, DegreeT<double>(angle));
    // Read from the right: the centre goes to the origin, the turn is applied, the centre goes
    // back. Multiplying from the left turns position and axes together, so the distance to the
    // centre stays the same.
    cam = Matrix4x4T<double>::makeTranslation(center) * rot * Matrix4x4T<double>::makeTranslation(-center) * cam;
    return true;
}

Vector3T<double> pan(Matrix4x4T<double>& cam, double dx, double dy, float speed) {
    const double sx = dx * double(speed);
    const double sy = dy * double(speed);
    // With dx = 0.1 and speed 10 the camera moves one unit along −Xc, so the scene appears to
    // follow the pointer.
    const Vector3T<double> d = cam.getColumn(1) * sy - cam.getColumn(0) * sx;
    movePosition(cam, d);
    return d;
}

void dolly(Matrix4x4T<double>& cam, double dy, float speed) {
    const double s = dy * double(speed);
    movePosition(cam, cam.getColumn(2) * -s);
}

void wheel(Matrix4x4T<double>& cam, int angleDeltaY, float speed) {
    const double x = double(angleDeltaY) / 1200.0 * double(speed);
    movePosition(cam, cam.getColumn(2) * x);
}

void kbdStep(Matrix4x4T<double>& cam, int bits, double dt, float speedKbd, float speedPanZoom, float speedRotKbd) {
    auto bit = [bits](int b) { return (bits & b) ? 1 : 0; };
    const float speed = speedKbd * speedPanZoom;
    const double s = double(speed) * dt;
    // Opposite keys held together cancel out (1 − 1 = 0).
    const double mx = bit(KbdRight) - bit(KbdLeft);
    const double my = bit(KbdUp) - bit(KbdDown);
    const double mz = bit(KbdBackward) - bit(KbdForward);
    // Moves along the axes as they are before this step's turn.
    movePosition(cam, (cam.getColumn(0) * mx + cam.getColumn(1) * my + cam.getColumn(2) * mz) * s);
    // At 15 degrees per second, a step of 0.05 s turns by 0.75 degrees.
    const double phi = double(float(bit(KbdTurnLeft) - bit(KbdTurnRight)) * speedRotKbd) * dt;
    cam = cam * Matrix4x4T<double>::makeRotation(Vector3T<double>(0, 1, 0), DegreeT<double>(phi));
}

Matrix4x4T<double> rigidInverse(const Matrix4x4T<double>& m) {
    Matrix4x4T<double> r;
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned col = 0; col < 3; ++col) r(row, col) = m(col, row);
    const Vector3T<double> t = m.getTranslation();
    for (unsigned row = 0; row < 3; ++row) {
        const Vector3T<double> axis = m.getColumn(row);
        // Row `row` of the inverse is column `row` of m, hence the dot product with that axis: an
        // unrotated camera at (0, 0, 5) gives the translation (0, 0, −5).
        r(row, 3) = -(axis.x * t.x + axis.y * t.y + axis.z * t.z);
    }
    return r;
}

Matrix4x4T<double> zoomStep(const Time& now, const Time& t0, const Time& t1, const Vector3T<double>& p0,
                            const Vector3T<double>& p1, const SlerpT<double>& slerp, bool& done) {
    QuaternionT<double> rotation;
    Vector3T<double> position;
    // The second test keeps the divisor t1 − t0 above zero.
    done = !(now < t1 && t0 < t1);
    if (!done) {
        // e is the share of time still left: with t0 = 0, t1 = 2 and now = 0.5, e is 0.75 and f is
        // 0.25.
        const double e = double(t1 - now) / double(t1 - t0);
        const double f = 1.0 - e;
        rotation = slerp(f);
        position = p0 * e + p1 * f;
    } else {
        rotation = slerp(1.0);
        position = p1;
    }
    Matrix4x4T<double> cam(rotation);
    cam.setTranslation(position);
    return cam;
}

} // namespace Ko::GL::GUI::detail
