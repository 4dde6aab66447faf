// A small cell shared by the tests of nodes, requests and queries: a manager
// with three image slots, and factories of compiled bodies, joints, tracks
// and buffers.
#pragma once

#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/Project.h>

#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

struct Cell : ::testing::Test {
    TestManager manager{3};
    Project& project = manager.getProject();

    /// A compiled body.
    RefT<Body> body(const std::string& name, Role role = RoleResource,
                    const Matrix4x4T<double>& mat = Matrix4x4T<double>()) {
        return RefT<Body>(new Body(project, SrcRef(), name, name, role, mat));
    }
    /// A compiled joint of kind J from `b1` to `b2`; its role is b2's. The
    /// joint enters the "joints" of both bodies itself.
    template <class J = JointFix, class... Args>
    RefT<J> joint(const std::string& name, const RefT<Body>& b1, const RefT<Body>& b2, Args... args) {
        return RefT<J>(new J(project, SrcRef(), name, name, Matrix4x4T<double>(), PtrT<Body>(b1), PtrT<Body>(b2), false,
                             false, args...));
    }
    /// A compiled track of resources through `vtcs`, at `mat`.
    RefT<Track> track(const std::string& name, const std::vector<Track::SegType>& segs,
                      const std::vector<Track::Vtx>& vtcs, const std::vector<Track::Helix>& helices = {},
                      const Matrix4x4T<double>& mat = Matrix4x4T<double>(), double epsLen = 1e-3) {
        return RefT<Track>(new Track(project, SrcRef(), name, name, segs, vtcs, helices, RoleResource, mat,
                                     Vector3T<double>(0, 0, 0), false, false, Vector3T<float>(0, 0, 0), 1.0f, 0.0f,
                                     epsLen));
    }
    /// The straight track from (0,0,0) over (2,0,0) to (2,3,0).
    RefT<Track> track(const std::string& name = "track") {
        std::vector<Track::Vtx> vtcs(3);
        vtcs[1].pos = Vector3T<double>(2, 0, 0);
        vtcs[2].pos = Vector3T<double>(2, 3, 0);
        return track(name, {Track::Line, Track::Line}, vtcs);
    }
    RefT<Buffer> buffer(const std::string& name, const RefT<Body>& resource) {
        return RefT<Buffer>(new Buffer(project, SrcRef(), name, name, PtrT<Body>(resource)));
    }

    /// Lets `body` accept `joints` for snapping, as the compiler fills the
    /// snap sets once all nodes exist.
    static void accept(Body& body, std::initializer_list<RefT<Joint>> joints) {
        for (const RefT<Joint>& j : joints) body.getSnapJoints().insert(PtrT<Joint>(j));
    }
    /// Lets an attach or track joint accept `bodies`.
    template <class J>
    static void accept(J& joint, std::initializer_list<RefT<Body>> bodies) {
        for (const RefT<Body>& b : bodies) {
            if constexpr (std::is_same_v<J, JointAttach>)
                joint.getSnapBodies().insert(PtrT<Body>(b));
            else
                joint.getSnapTracks().insert(PtrT<Body>(b));
        }
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
