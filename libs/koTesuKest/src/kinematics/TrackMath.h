// Shared numerics of the track segments: guarded normalisation and the
// Bézier split.
#pragma once

#include <koMath3d/Vector.h>
#include <koTesuKest/kinematics/BezierTable.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::Tesu::Kest::detail {

using Vec3 = Vector3T<double>;

/// The three coordinates as the value list of a real-list field.
inline std::vector<double> toValues(const Vec3& v) { return {v.x, v.y, v.z}; }

/// Divided by its length when that is at least 1e-10, else unchanged.
inline Vec3 normalizedIfLong(Vec3 v) {
    v.tryNormalize(1e-10);
    return v;
}

/// Sets `to` to `from` coordinate by coordinate: instrumented builds make a
/// library call of each copy of a whole vector, and the length tables split
/// pieces by the thousand.
inline void setPoint(Vec3& to, const Vec3& from) noexcept {
    to.x = from.x;
    to.y = from.y;
    to.z = from.z;
}

/// De Casteljau split of a Bézier curve with N control points at t = 1/2.
/// `left` may be `q` itself; `right` is where the levels are computed.
template <std::size_t N>
void splitBezier(const std::array<Vec3, N>& q, std::array<Vec3, N>& left, std::array<Vec3, N>& right) {
    for (std::size_t i = 0; i < N; ++i) setPoint(right[i], q[i]);
    setPoint(left[0], right[0]);
    // Level `level` leaves its first point to the left half and its last to
    // the right half, which the later, shorter levels no longer touch.
    for (std::size_t level = 1; level < N; ++level) {
        for (std::size_t i = 0; i + level < N; ++i) {
            Vec3& a = right[i];
            const Vec3& b = right[i + 1];
            a.x = (a.x + b.x) * 0.5;
            a.y = (a.y + b.y) * 0.5;
            a.z = (a.z + b.z) * 0.5;
        }
        setPoint(left[level], right[0]);
    }
}

} // namespace Ko::Tesu::Kest::detail
