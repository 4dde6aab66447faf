// Axis ids and the orders of three axis rotations.
#pragma once

#include <cstdint>

namespace Ko {

/// Axis number; also indexes the components of a vector.
enum AxisId : std::int32_t { AxisX = 0, AxisY = 1, AxisZ = 2 };

/// Order of three axis rotations: first axis + 3 × second + 9 × third. The
/// order "ABC" stands for R(A, α0)·R(B, α1)·R(C, α2), so C is applied first.
enum EulerAngle : std::int32_t {
    RotXYX = 3,
    RotXYZ = 21,
    RotXZX = 6,
    RotXZY = 15,
    RotYXY = 10,
    RotYXZ = 19,
    RotYZX = 7,
    RotYZY = 16,
    RotZXY = 11,
    RotZXZ = 20,
    RotZYX = 5,
    RotZYZ = 23,
};

/// The axes of an order code (any code from 0 to 26).
inline constexpr AxisId getEulerAxis0(std::int32_t code) { return AxisId(code % 3); }
inline constexpr AxisId getEulerAxis1(std::int32_t code) { return AxisId((code / 3) % 3); }
inline constexpr AxisId getEulerAxis2(std::int32_t code) { return AxisId(code / 9); }

} // namespace Ko
