// Constants of the inverse kinematics.
#pragma once

namespace Ko::Tesu::Sim::IK {

/// The largest change of the joint values in one iteration, 45 degrees in
/// radians: a larger change is scaled down so that its largest component
/// equals this limit.
extern const double MaxTaskStep;

} // namespace Ko::Tesu::Sim::IK
