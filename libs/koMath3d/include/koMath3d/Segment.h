// Segments (pick rays) and planes.
#pragma once

#include <koMath3d/Angle.h>
#include <koMath3d/Plane.h>
#include <koMath3d/Vector.h>

#include <cmath>

namespace Ko {

/// Segment from p0 to p1; [0] and [1] give the ends.
template <class T>
struct Segment3T {
    Vector3T<T> p0, p1;

    constexpr Segment3T() = default;
    constexpr Segment3T(const Vector3T<T>& aP0, const Vector3T<T>& aP1) : p0(aP0), p1(aP1) {}

    Vector3T<T>& operator[](unsigned i) { return i == 0 ? p0 : p1; }
    const Vector3T<T>& operator[](unsigned i) const { return i == 0 ? p0 : p1; }

    Vector3T<T> getDir() const { return p1 - p0; }
    T getLength() const { return (p1 - p0).getLength(); }
    Vector3T<T> getPoint(T t) const { return p0 + (p1 - p0) * t; }

    /// Parameter of the point of the line nearest to `p` (0 for a segment of
    /// squared length within 1e-20 of 0).
    T getParam(const Vector3T<T>& p) const {
        const Vector3T<T> d = p1 - p0;
        const T dd = d * d;
        if (dd <= T(1e-20)) return 0;
        return ((p - p0) * d) / dd;
    }
    /// The point of the segment nearest to `p`.
    Vector3T<T> getNearestPoint(const Vector3T<T>& p) const {
        const T t = getParam(p);
        return t < 0 ? p0 : t > 1 ? p1 : getPoint(t);
    }
    /// True when the segment passes through the sphere (boundary included).
    bool isectSphere(const Vector3T<T>& centre, T radius) const {
        return (getNearestPoint(centre) - centre).getSqrLength() <= radius * radius;
    }

    /// Parameter where the line crosses the plane; false when the segment is
    /// parallel to it (n·direction within ±tolerance of 0).
    bool isectPlane(const PlaneT<T>& plane, T& t, T tolerance = T(1e-10)) const {
        const T dn = plane.n * (p1 - p0);
        if (dn >= -tolerance && dn <= tolerance) return false;
        t = (plane.d - plane.n * p0) / dn;
        return true;
    }

    /// Parameters of the closest points of the lines through two segments
    /// (see getClosestLineParams).
    static void closestPoints(const Segment3T& a, const Segment3T& b, T tolerance, T& t, T& u) {
        getClosestLineParams(a.p0, a.p1 - a.p0, b.p0, b.p1 - b.p0, tolerance, t, u);
    }
};

} // namespace Ko
