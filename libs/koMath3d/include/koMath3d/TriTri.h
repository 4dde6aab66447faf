// Distance of two triangles, for collision detection.
#pragma once

#include <koMath3d/Vector.h>

namespace Ko {

/// The distance between the triangles `s` and `t`, with `p` set to the
/// closest point on `s` and `q` to the closest point on `t`. Returns 0 when
/// the triangles intersect (then `p` and `q` carry no meaning). Degenerate
/// triangles (corners on a line or in one point) give the distance of their
/// segments. Raises nothing.
double isectTriTri(Vector3T<double>& p, Vector3T<double>& q, const Vector3T<double> s[3], const Vector3T<double> t[3]);

} // namespace Ko
