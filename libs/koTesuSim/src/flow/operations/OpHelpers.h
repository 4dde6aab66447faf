// What the operations of the material flow share: the current step, and the
// wait test on a product joint.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

namespace Ko::Tesu::Sim::detail {

/// The manager's current step, at which operations write.
inline const Step& opStep(const Node& op) { return op.getProject().getManager().getStep(); }

/// Whether `joint` was mounted on its body 1 in the current step. A joint
/// without a kinematic joint has no mount to wait for.
inline bool isMountedNow(const Node& op, const Joint& joint) {
    const PtrT<Kin::Joint> kinJoint = joint.getKinJoint();
    return kinJoint && !kinJoint->getStepBody1Mounted().isOlderThan(opStep(op));
}

} // namespace Ko::Tesu::Sim::detail
