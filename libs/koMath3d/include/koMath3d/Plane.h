// Planes: pick-frustum faces and the reference plane of signed angles.
#pragma once

#include <koMath3d/Vector.h>

namespace Ko {

template <class T>
T getAngle(const Vector3T<T>& a, const Vector3T<T>& b, T threshold);

/// Plane n·x = d with unit normal n; the signed distance n·x − d is positive
/// on the outer side.
template <class T>
struct PlaneT {
    Vector3T<T> n;
    T d = 0;

    T getDistance(const Vector3T<T>& p) const { return n * p - d; }

    /// The foot of `p` on the plane: p − t·n with t = n·(p − n·d).
    Vector3T<T> project(const Vector3T<T>& p) const {
        const T t = n.x * (p.x - n.x * d) + n.y * (p.y - n.y * d) + n.z * (p.z - n.z * d);
        return p - n * t;
    }

    /// Signed angle in radians from a to b turned about n: the angle between
    /// the parts of a and b perpendicular to n, positive when n·(a × b) > 0
    /// (a right-handed turn about n), else negative, so collinear vectors
    /// give −0 or −π.
    T getAngle(const Vector3T<T>& a, const Vector3T<T>& b, T threshold) const {
        const Vector3T<T> pa = project(a) - n * d;
        const Vector3T<T> pb = project(b) - n * d;
        const T angle = Ko::getAngle(pa, pb, threshold);
        return n * (a % b) > 0 ? angle : -angle;
    }
};

} // namespace Ko
