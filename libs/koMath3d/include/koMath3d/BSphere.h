// Bounding spheres and plain spheres.
#pragma once

#include <koMath3d/BBox.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

#include <algorithm>
#include <cmath>

namespace Ko {

/// Plain sphere: centre, then radius.
template <class T>
struct SphereT {
    Vector3T<T> centre;
    T radius = 0;
};

/// Bounding sphere. A default sphere is empty (not valid); a radius below 0
/// also marks an empty sphere.
template <class T>
struct BSphereT {
    Vector3T<T> centre;
    T radius = -1;
    bool valid = false;

    constexpr BSphereT() = default;
    constexpr BSphereT(const Vector3T<T>& aCentre, T aRadius) : centre(aCentre), radius(aRadius), valid(aRadius >= 0) {}
    template <class U>
    constexpr explicit BSphereT(const BSphereT<U>& s)
        : centre(s.centre), radius(static_cast<T>(s.radius)), valid(s.valid) {}

    bool isEmpty() const { return !valid || !(radius >= 0); }
    void clear() {
        valid = false;
        radius = -1;
    }

    /// Grows to enclose `s`. An empty `s` adds nothing; an empty sphere
    /// becomes a copy of `s`.
    BSphereT& add(const BSphereT& s) {
        if (!(s.radius >= 0) || !s.valid) return *this;
        if (!valid) {
            *this = s;
            valid = s.radius >= 0;
            return *this;
        }
        Vector3T<T> u = centre - s.centre;
        const T d = u.getLength();
        if (radius >= s.radius + d) return *this;
        if (s.radius >= radius + d) return *this = s;
        const T r = (radius + d + s.radius) / T(2);
        // Centres closer than the guard: the direction hardly matters.
        u.tryNormalize(T(1e-10));
        centre = s.centre + u * (r - s.radius);
        radius = r;
        return *this;
    }

    /// Grows to enclose the point; raises ErrorBadNullVector only when the
    /// point lies outside yet within 1e-10 of the centre (not for finite data).
    BSphereT& add(const Vector3T<T>& p) {
        if (!valid) {
            centre = p;
            radius = 0;
            valid = true;
            return *this;
        }
        Vector3T<T> u = centre - p;
        const T dd = u.getSqrLength();
        if (dd <= radius * radius) return *this;
        const T r = (std::sqrt(dd) + radius) / T(2);
        u.normalize(T(1e-10));
        centre = p + u * r;
        radius = r;
        return *this;
    }

    /// An empty sphere becomes the box's circumsphere; otherwise the eight
    /// corners are added in turn (x varies fastest). An empty box adds nothing.
    BSphereT& add(const BBoxT<T>& b) {
        if (!b.valid) return *this;
        if (!valid) {
            centre = (b.min + b.max) * T(0.5);
            radius = (b.max - b.min).getLength() / T(2);
            valid = true;
            return *this;
        }
        for (unsigned i = 0; i < 8; ++i)
            add(Vector3T<T>((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z));
        return *this;
    }

    /// Moves the centre through the matrix; the radius becomes the largest of
    /// |m(i,0)·r + m(i,1)·r + m(i,2)·r| over the rows (never below the
    /// radius for a rotation, since R·(1, 1, 1) has length √3; meant for
    /// rigid and uniformly scaled placements). The valid flag is kept.
    BSphereT getTransformed(const Matrix4x4T<T>& m) const {
        BSphereT s;
        s.centre = m.transformAffPos(centre);
        s.radius = 0;
        for (unsigned i = 0; i < 3; ++i)
            s.radius = std::max(s.radius, std::fabs(m(i, 0) * radius + m(i, 1) * radius + m(i, 2) * radius));
        s.valid = valid;
        return s;
    }
};

} // namespace Ko
