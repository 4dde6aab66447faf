// The camera maths of the 3-D view's navigation, as pure functions of the
// camera pose C (matCam: columns 0, 1, 2 the camera axes Xc right, Yc up,
// Zc backward; column 3 the position). The view applies their results
// through its properties; the tests call them without a widget.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koMath3d/Vector.h>
#include <koUtil/Time.h>

namespace Ko::GL::GUI::detail {

/// What a right-button drag does.
enum class DragMode { Orbit, Pan, Dolly };

/// Shift dollies; otherwise Ctrl XOR swapOrbitPan pans; otherwise orbit.
DragMode getDragMode(bool shift, bool ctrl, bool swapOrbitPan);

/// The keyboard navigation bits.
enum KbdBits : int {
    KbdForward = 1,   //!< W
    KbdBackward = 2,  //!< S
    KbdTurnLeft = 4,  //!< A
    KbdTurnRight = 8, //!< D
    KbdUp = 16,       //!< arrow up
    KbdDown = 32,     //!< arrow down
    KbdLeft = 64,     //!< arrow left
    KbdRight = 128,   //!< arrow right
};

/// Orbit by the drag (dx, dy) in widget widths and heights: about the world
/// axis dy·Xc + dx·Yc, each component multiplied by its lock (0 or 1),
/// by −360·√(dx² + dy²) degrees around `center`. False, with `cam`
/// unchanged, when that axis is shorter than 1e-10 (nothing to turn about).
bool orbit(Matrix4x4T<double>& cam, const Vector3T<double>& center, double dx, double dy, const bool locks[3]);

/// Pan by the drag: the position moves by d = dy·speed·Yc − dx·speed·Xc;
/// returns d (the orbit centre moves alike).
Vector3T<double> pan(Matrix4x4T<double>& cam, double dx, double dy, float speed);

/// Dolly by the drag: the position moves by −dy·speed·Zc (down is forward).
void dolly(Matrix4x4T<double>& cam, double dy, float speed);

/// The wheel: the position moves by angleDeltaY / 1200 · speed along Zc, so
/// a notch of 120 away from the user moves backward by a tenth of the speed.
void wheel(Matrix4x4T<double>& cam, int angleDeltaY, float speed);

/// One keyboard step of `dt` seconds with the navigation bits: the position
/// moves by (speedKbd·speedPanZoom in single precision)·dt along
/// (Right − Left)·Xc + (Up − Down)·Yc + (S − W)·Zc, then the camera turns
/// about its own Y axis by (A − D)·speedRotKbd·dt degrees.
void kbdStep(Matrix4x4T<double>& cam, int bits, double dt, float speedKbd, float speedPanZoom, float speedRotKbd);

/// The inverse of a rigid pose: rotation transposed, translation −Rᵀ·t,
/// last row (0, 0, 0, 1); scaling is not inverted.
Matrix4x4T<double> rigidInverse(const Matrix4x4T<double>& m);

/// One step of the animated move that started at t0 and ends at t1, from
/// the position p0 to p1 with the rotations of `slerp`: linear in time,
/// exactly the target (rebuilt from the quaternion, scale dropped) from t1
/// on, where `done` is set. A duration of zero or less ends at once.
Matrix4x4T<double> zoomStep(const Time& now, const Time& t0, const Time& t1, const Vector3T<double>& p0,
                            const Vector3T<double>& p1, const SlerpT<double>& slerp, bool& done);

} // namespace Ko::GL::GUI::detail
