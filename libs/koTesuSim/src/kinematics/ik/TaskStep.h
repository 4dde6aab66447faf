// The limit on one task's step of the inverse-kinematics solve.
#pragma once

#include <Eigen/Core>

namespace Ko::Tesu::Sim::detail {

/// Scales `delta` so that its largest absolute component is at most
/// IK::MaxTaskStep, keeping its direction.
void limitTaskStep(Eigen::VectorXd& delta);

} // namespace Ko::Tesu::Sim::detail
