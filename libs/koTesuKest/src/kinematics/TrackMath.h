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

/// De Casteljau split of a Bézier curve with N control points at t = 1/2.
template <std::size_t N>
void splitBezier(const std::array<Vec3, N>& q, std::array<Vec3, N>& left, std::array<Vec3, N>& right) {
    std::array<Vec3, N> w = q;
    left[0] = w[0];
    right[N - 1] = w[N - 1];
    for (std::size_t level = 1; level < N; ++level) {
        for (std::size_t i = 0; i + level < N; ++i) w[i] = (w[i] + w[i + 1]) * 0.5;
        left[level] = w[0];
        right[N - 1 - level] = w[N - 1 - level];
    }
}

} // namespace Ko::Tesu::Kest::detail
