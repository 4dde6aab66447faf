// The kinematics pass: spanning trees from the static kinematic bodies, the
// inverse kinematics of their targets and loops, and forward kinematics
// writing the "mat" states. The manager holds one and runs it in every step.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koUtil/Ptr.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
class Manager;
namespace IK {
class Loop;
}
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::Kin {

class Body;
class Joint;

/// The pass over the kinematic bodies of one manager's project, with the
/// working lists it keeps for their capacity. Made, run and destroyed on the
/// manager's thread.
class Pass {
public:
    /// The pass of `manager`, which outlives it.
    explicit Pass(Manager& manager);
    ~Pass();

    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    /// Places every static kinematic body on its target, grows spanning
    /// trees from the static bodies, solves the inverse kinematics of their
    /// targets and closed loops, brings moved track joints up to date with
    /// their groups and writes the "mat" of every body and joint that a
    /// static body reaches, at the manager's step. Throws Sim::Error (loops
    /// without a joint to cut or outside every model, unused split joints,
    /// static bodies away from their place, broken trees) and the math
    /// errors of singular frames; what was written stays.
    void solve();
    /// The same, setting `numLoops` to the loops found and `numLoopsSolved`
    /// to those of them that went into solved models (counted as the pass
    /// goes).
    void solve(std::uint64_t& numLoops, std::uint64_t& numLoopsSolved);

    /// The breadth-first tree search from static `s` through its joint `j0`,
    /// which stands in `s`'s joint list `side` (0 out, 1 in).
    void solveInvKin(Body& s, Joint& j0, std::size_t side);
    /// Forward kinematics from static `s`: writes the states.
    void solveForwKin(Body& s);

private:
    template <bool Counted>
    void solveT(std::uint64_t* numLoops, std::uint64_t* numLoopsSolved);

    /// A body the tree searches reach, with the joint they came through.
    struct InvKinEntry {
        Body* body;
        Joint* arrival;
        unsigned depth;
    };
    struct ForwKinEntry {
        Body* body;
        Joint* arrival;
        Matrix4x4T<double> mat;
    };

    /// Fetches what the visits of the entries after `head` will read.
    static void prefetchEntries(const std::vector<ForwKinEntry>& queue, std::size_t head);

    Manager& manager_;
    std::vector<InvKinEntry> invKinQueue_;
    std::vector<ForwKinEntry> forwKinQueue_;
    std::vector<std::pair<Body*, Joint*>> roots_;
    std::vector<std::pair<Body*, std::size_t>> targets_;
    std::vector<Joint*> splitJoints_;
    std::vector<RefT<IK::Loop>> loops_;
    std::vector<Body*> statics_;
    /// The project's kinematic bodies in list order as the last step's walk
    /// met them: where the walk of this step will go next, read ahead of it.
    std::vector<Body*> walked_;
    std::vector<Joint*> trackJoints_;
    std::uint32_t stampInvKin_ = 0;
    std::uint32_t stampForwKin_ = 0;
};

} // namespace Ko::Tesu::Sim::Kin
