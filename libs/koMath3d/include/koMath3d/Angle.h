// Angles between vectors and the closest points of two lines.
#pragma once

#include <koMath3d/Error.h>
#include <koMath3d/Plane.h>
#include <koMath3d/Vector.h>

#include <koUtil/Numeric.h>

#include <algorithm>
#include <cmath>

namespace Ko {

/// Angle between a and b in radians, in [0, π]; 0 when either is not longer
/// than `threshold`. Near 0 and π it is taken from the sine, which keeps it
/// accurate there.
template <class T>
T getAngle(const Vector3T<T>& a, const Vector3T<T>& b, T threshold) {
    const T la = a.getLength(), lb = b.getLength();
    if (la <= threshold || lb <= threshold) return 0;
    const T l = la * lb;
    const T c = (a * b) / l;
    const T s = (a % b).getLength() / l;
    if (c > T(0.7071)) return std::max(T(0), std::asin(std::min(s, T(1))));
    if (c < T(-0.7071)) return std::min(static_cast<T>(Pi), static_cast<T>(Pi) - std::asin(std::min(s, T(1))));
    return std::acos(c);
}

/// Signed angle from a to b about n, measured between their parts
/// perpendicular to n; positive when n·(a × b) > 0, negative otherwise.
/// Without a usable n (shorter than `threshold`) it is getAngle(a, b).
template <class T>
T getPlaneAngle(const Vector3T<T>& n, const Vector3T<T>& a, const Vector3T<T>& b, T threshold) {
    const T ln = n.getLength();
    if (ln < threshold) return getAngle(a, b, threshold);
    Vector3T<T> m(n.x / ln, n.y / ln, n.z / ln);
    m.normalize(threshold);
    return PlaneT<T>{m, m * a}.getAngle(a, b, threshold);
}

/// Parameters t and u of the closest points of the lines p + t·d1 and
/// q + u·d2. A direction whose squared length is within ±e of 0 makes its
/// line a point (parameter 0); parallel lines raise ErrorBadParallelism.
template <class T>
void getClosestLineParams(const Vector3T<T>& p, const Vector3T<T>& d1, const Vector3T<T>& q, const Vector3T<T>& d2, T e,
                          T& t, T& u) {
    const T l1 = d1 * d1, l2 = d2 * d2;
    if (l1 >= -e && l1 <= e) {
        t = 0;
        u = (l2 >= -e && l2 <= e) ? T(0) : ((p - q) * d2) / l2;
        return;
    }
    if (l2 >= -e && l2 <= e) {
        u = 0;
        t = ((q - p) * d1) / l1;
        return;
    }
    const Vector3T<T> n = d1 % d2;
    const T nn = n * n;
    if (nn >= -e && nn <= e) throw ErrorBadParallelism();
    t = (((q - p) % d2) * n) / nn;
    u = (((q - p) % d1) * n) / nn;
}

} // namespace Ko
