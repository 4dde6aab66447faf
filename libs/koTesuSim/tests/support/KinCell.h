// The cell of the kinematics tests: static bodies, revolute joints about z,
// targets, and a step whose error is read as text.
#pragma once

#include <koTesuSim/core/Error.h>

#include "support/Cell.h"

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim::TestSupport {

struct KinCell : Cell {
    /// A compiled body with "fix" set.
    RefT<Body> fixed(const std::string& name, const Matrix4x4T<double>& mat = Matrix4x4T<double>()) {
        RefT<Body> b = body(name, RoleResource, mat);
        b->getStateFix().set(Step(), true);
        return b;
    }
    /// A revolute joint about z with its frame at `at`.
    RefT<JointRevolute> rev(const std::string& name, const Vector3T<double>& at, const RefT<Body>& b1,
                            const RefT<Body>& b2, bool active = false, bool split = false) {
        return jointAt<JointRevolute>(name, Matrix4x4T<double>::makeTranslation(at), b1, b2, Vector3T<double>(0, 0, 1),
                                      0.0, 0.0, 0.0, active, split);
    }
    /// Gives `b` a target at the current step.
    void aim(const RefT<Body>& b, const Matrix4x4T<double>& target, std::uint8_t flags) {
        b->getStateTarget().set(manager.getStep(), target);
        b->getStateFlagsTarget().set(manager.getStep(), flags);
    }
    /// One step; the text of the Sim::Error that ended it, empty for none.
    std::string errorOfStep() {
        try {
            manager.step();
        } catch (const Error& e) {
            return e.text;
        }
        return "";
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
