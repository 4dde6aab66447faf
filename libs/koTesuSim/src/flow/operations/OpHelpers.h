// What the operations of the material flow share: the current step, and the
// wait test on a product joint.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include "internal/Prefetch.h"

#include <initializer_list>

namespace Ko::Tesu::Sim::detail {

/// The manager's current step, at which operations write.
inline const Step& opStep(const Node& op) { return op.getProject().getManager().getStep(); }

/// Whether `joint` was mounted on its body 1 in the current step. A joint
/// without a kinematic joint has no mount to wait for.
inline bool isMountedNow(const Node& op, const Joint& joint) {
    const Kin::Joint* kinJoint = joint.getKinJointPtr().get();
    return kinJoint && !kinJoint->getStepBody1Mounted().isOlderThan(opStep(op));
}

/// Operation::prefetchExec of an operation of the flow at `depth`: at 0
/// the operation and the values of the states its evaluation tests,
/// `states` and `buffers`, deeper what the buffers that `buffers` name read
/// one link less deep. The evaluation only reads those states: their
/// headers stay out, which left the lines for the requests that a run
/// waits for.
inline void prefetchFlowOp(const Operation& op, unsigned depth, std::initializer_list<const State*> states,
                           std::initializer_list<const StateT<TypePrimT<TypeIdBuffer>>*> buffers) noexcept {
    if (depth == 0) {
        prefetchOperation(&op);
        for (const State* state : states) prefetchValue(*state);
        for (const auto* buffer : buffers) prefetchValue(*buffer);
        return;
    }
    for (const auto* buffer : buffers)
        if (const Buffer* b = prefetchTarget(buffer->getValue())) b->prefetch(depth - 1);
}

} // namespace Ko::Tesu::Sim::detail
