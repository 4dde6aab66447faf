// The test cell with bodies that carry a prototype and a collision-matrix
// index, for the collision tests.
#pragma once

#include "support/Cell.h"
#include "support/VCDShapes.h"

#include <string>

namespace Ko::Tesu::Sim::TestSupport {

struct VCDCell : Cell {
    /// A compiled body of `proto` at `mat`; it enters the collision world
    /// when `index` ≥ 0 and the role is 2 or more.
    RefT<Body> protoBody(const std::string& name, const ProtoRef& proto, const Matrix4x4T<double>& mat, int index = -1,
                         Role role = RoleResource) {
        return RefT<Body>(new Body(project, SrcRef(), name, name, role, mat, Vector3T<double>(0, 0, 0), false, false,
                                   Vector3T<float>(0, 0, 0), 1.0f, 0.0f, proto, index));
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
