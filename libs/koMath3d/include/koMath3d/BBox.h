// Axis-aligned bounding boxes.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

namespace Ko {

/// Box between its lowest and highest corner. A default box is empty: its
/// valid flag is clear and its corners carry no meaning.
template <class T>
struct BBoxT {
    Vector3T<T> min;
    Vector3T<T> max;
    bool valid = false;

    constexpr BBoxT() = default;
    constexpr BBoxT(const Vector3T<T>& aMin, const Vector3T<T>& aMax) : min(aMin), max(aMax), valid(true) {}
    /// Conversion from the other precision; keeps the flag.
    template <class U>
    constexpr explicit BBoxT(const BBoxT<U>& b) : min(b.min), max(b.max), valid(b.valid) {}

    /// Min above max on some axis.
    bool isInverted() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    Vector3T<T> getCenter() const { return (min + max) * T(0.5); }
    Vector3T<T> getSize() const { return max - min; }
    void clear() { valid = false; }

    /// The first point sets both corners; later points lower the min or
    /// raise the max per axis.
    BBoxT& add(const Vector3T<T>& p) {
        if (!valid) {
            min = max = p;
            valid = true;
            return *this;
        }
        for (unsigned i = 0; i < 3; ++i) {
            if (p[i] < min[i])
                min[i] = p[i];
            else if (p[i] > max[i])
                max[i] = p[i];
        }
        return *this;
    }

    /// Union: an empty or inverted box adds nothing; into an empty box the
    /// other is copied.
    BBoxT& add(const BBoxT& b) {
        if (!b.valid || b.isInverted()) return *this;
        if (!valid) return *this = b;
        add(b.min);
        add(b.max);
        return *this;
    }

    /// Adds centre ± radius on every axis.
    BBoxT& addSphere(const Vector3T<T>& centre, T radius) {
        add(centre - Vector3T<T>(radius, radius, radius));
        add(centre + Vector3T<T>(radius, radius, radius));
        return *this;
    }

    /// The box around the eight corners placed by the affine matrix `m`; an
    /// empty box stays empty.
    BBoxT getTransformed(const Matrix4x4T<T>& m) const {
        if (!valid) return *this;
        BBoxT r;
        for (unsigned i = 0; i < 8; ++i)
            r.add(m.transformAffPos({(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z}));
        return r;
    }

    bool operator==(const BBoxT& b) const { return valid == b.valid && min == b.min && max == b.max; }
};

} // namespace Ko
