// The rotation vector of a frame: the errors of inverse kinematics.
#pragma once

#include <koMath3d/Matrix4x4.h>

namespace Ko::Tesu::Sim::detail {

/// Writes the 3 components of the rotation vector of `m`'s 3×3 part: its
/// axis times its angle in radians, in [0, π]; zeros for no rotation.
void rotationVector(const Matrix4x4T<double>& m, double* out);

} // namespace Ko::Tesu::Sim::detail
