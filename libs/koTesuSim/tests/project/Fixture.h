// A small cell shared by the tests of requests and queries: a manager with
// three image slots, bodies, joints, a straight track of two segments of
// lengths 2 and 3, and two buffers.
#pragma once

#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/project/Project.h>

#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace Ko::Tesu::Sim::TestSupport {

struct Cell : ::testing::Test {
    TestManager manager{3};
    Project& project = manager.getProject();

    /// A compiled body.
    RefT<Body> body(const std::string& name, Role role = RoleResource) {
        return RefT<Body>(new Body(project, SrcRef(), name, name, role));
    }
    /// A compiled joint of kind J from `b1` to `b2`; its role is b2's. The
    /// joint enters the "joints" of both bodies, as its own handlers will do.
    template <class J = JointFix, class... Args>
    RefT<J> joint(const std::string& name, const RefT<Body>& b1, const RefT<Body>& b2, Args... args) {
        RefT<J> j(new J(project, SrcRef(), name, name, Matrix4x4T<double>(), PtrT<Body>(b1), PtrT<Body>(b2), false,
                        false, args...));
        for (const RefT<Body>& b : {b1, b2})
            if (b) {
                std::vector<PtrT<Joint>> joints = b->getStateJoints().getValues();
                joints.emplace_back(j.get());
                b->getStateJoints().set(Step(), joints);
            }
        return j;
    }
    /// The straight track from (0,0,0) over (2,0,0) to (2,3,0).
    RefT<Track> track(const std::string& name = "track") {
        std::vector<Track::Vtx> vtcs(3);
        vtcs[1].pos = Vector3T<double>(2, 0, 0);
        vtcs[2].pos = Vector3T<double>(2, 3, 0);
        return RefT<Track>(new Track(project, SrcRef(), name, name, {Track::Line, Track::Line}, vtcs, RoleResource));
    }
    RefT<Buffer> buffer(const std::string& name, const RefT<Body>& resource) {
        return RefT<Buffer>(new Buffer(project, SrcRef(), name, name, PtrT<Body>(resource)));
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
