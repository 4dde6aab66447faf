// Nearest-point searches on the segments of a track path: the model's
// segments and the simulation's tracks answer with the same code.
#pragma once

#include <koMath3d/Vector.h>

namespace Ko::Tesu::Kest {

/// The real roots of c[0] + c[1]·u + c[2]·u² + c[3]·u³ + c[4]·u⁴ = 0, up to
/// the third degree: a quartic (|c[4]| > eps) gives none. Leading
/// coefficients within `eps` of 0 count as 0; a quadratic gives Q/c2 and
/// then c0/Q, a cubic with three roots m·cos(φ/3), m·cos((φ − 2π)/3) and
/// m·cos((φ − 4π)/3) (each − a/3), in that order. Returns the number of
/// roots written to `roots`.
unsigned solvePolynomial(const double (&c)[5], double eps, double (&roots)[3]);

/// The angle between `v` and `w` in degrees, in [0, 180]; 0 when either is
/// not longer than `eps`.
double angleBetween(const Vector3T<double>& v, const Vector3T<double>& w, double eps);

/// The parameter in [0, 1] of the point of the line from `p0` to `p1`
/// nearest to `q`; 0 for a line shorter than 1e-10.
double closestOnLine(const Vector3T<double>& q, const Vector3T<double>& p0, const Vector3T<double>& p1);

/// The parameter in [0, 1] of the point nearest to `q` on the helix that
/// starts at `start` (the segment's first vertex) and turns by `angle`
/// degrees about the axis through `center` along `axis` while rising by
/// `height`. Angles are measured from `start` and rises from its foot on the
/// axis, so a helix stored from its other end with the angle and height
/// negated gives the same points. Flat arcs and arcs of radius 0 take their
/// own closed forms; an arc of angle 0 answers 0 for a point on its axis.
/// Throws Ko::ErrorBadNullVector for an axis shorter than `eps`.
double closestOnHelix(const Vector3T<double>& q, const Vector3T<double>& start, const Vector3T<double>& center,
                      const Vector3T<double>& axis, double angle, double height, double eps);

/// The parameter in [0, 1] of the point nearest to `q` on the quadratic
/// Bézier curve `p0`, `p1`, `p2`: the roots of the distance's derivative,
/// then 0 and 1; the first nearest wins.
double closestOnBezier2(const Vector3T<double>& q, const Vector3T<double>& p0, const Vector3T<double>& p1,
                        const Vector3T<double>& p2, double eps);

/// The parameter in [0, 1] of the point nearest to `q` on the cubic Bézier
/// curve `p0` … `p3`: Newton's method from the nearest point of the control
/// polygon, then a second search from the nearest of the 17 points at k/16,
/// taken only where strictly nearer. Coinciding control points give 0.
double closestOnBezier3(const Vector3T<double>& q, const Vector3T<double>& p0, const Vector3T<double>& p1,
                        const Vector3T<double>& p2, const Vector3T<double>& p3, double eps);

} // namespace Ko::Tesu::Kest
