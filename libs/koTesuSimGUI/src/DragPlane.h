// Where the pointer's pick segment meets the plane of a direct drag.
#pragma once

#include <koMath3d/Vector.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Ko::Tesu::Sim::GUI {

/// The point where the segment p0–p1 meets the plane through `touch` with
/// the unit normal `axis`, with a tolerance of 1e-10: a segment parallel to
/// the plane counts only when it lies in it (its start is the point), and a
/// crossing may lie that far beyond either end (clamped to it). Nothing
/// otherwise.
inline std::optional<Vector3T<double>> intersectDragPlane(const Vector3T<double>& axis, const Vector3T<double>& touch,
                                                          const Vector3T<double>& p0, const Vector3T<double>& p1) {
    constexpr double eps = 1e-10;
    const double dist = axis * touch;
    const double d = axis * (p1 - p0);
    double t = 0.0;
    if (std::abs(d) <= eps) {
        if (std::abs(axis * p0 - dist) > eps) return std::nullopt;
    } else {
        t = (dist - axis * p0) / d;
    }
    if (t < -eps || t > 1.0 + eps) return std::nullopt;
    t = std::clamp(t, 0.0, 1.0);
    return p0 * (1.0 - t) + p1 * t;
}

} // namespace Ko::Tesu::Sim::GUI
