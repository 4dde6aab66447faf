// Helix segments of tracks.
#pragma once

#include <koMath3d/Degree.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

namespace Ko {

/// Helix from `start` turning by `angle` about the line through `center`
/// along `axis` (unit) while rising by `height` along the axis over the whole
/// segment. `radius` is the distance of `start` from the axis line.
template <class T, class Angle = DegreeT<T>>
struct HelixT {
    Vector3T<T> start;
    Vector3T<T> center;
    Vector3T<T> axis;
    Angle angle;
    T height = 0;
    T radius = 0;

    HelixT() = default;
    /// Raises ErrorBadNullVector for an axis shorter than 1e-10.
    HelixT(const Vector3T<T>& aStart, const Vector3T<T>& aCenter, const Vector3T<T>& aAxis, Angle aAngle, T aHeight)
        : start(aStart), center(aCenter), axis(aAxis), angle(aAngle), height(aHeight) {
        this->axis.normalize(T(1e-10));
        const Vector3T<T> d = aStart - aCenter;
        radius = (d - this->axis * (d * this->axis)).getLength();
    }

    /// The point at parameter u (0 at the start, 1 at the end).
    Vector3T<T> getPos(T u) const {
        const Matrix4x4T<T> r = Matrix4x4T<T>::makeRotation(axis, angle * u);
        return center + r.transformAffDir(start - center) + axis * (u * height);
    }
};

} // namespace Ko
