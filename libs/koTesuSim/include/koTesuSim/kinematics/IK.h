// Kinematic loops and the constants and messages of the inverse kinematics.
#pragma once

#include <koUtil/Class.h>

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim::Kin {
class Body;
class Joint;
} // namespace Ko::Tesu::Sim::Kin

namespace Ko::Tesu::Sim::IK {

class Model;

/// The largest change of the joint values in one iteration, 45 degrees in
/// radians: a larger change is scaled down so that its largest component
/// equals this limit.
extern const double MaxTaskStep;

/// "[Ko::Tesu::Sim::ErrorIKJoint_1]Internal error in inverse kinematics near
/// joint '%1'!", %1 the loop joint's name.
extern const char* const _ErrorIKJoint_1;
/// "[Ko::Tesu::Sim::ErrorSplitJoint_1]Could not split closed loop
/// kinematics at joint '%1'!"
extern const char* const _ErrorSplitJoint_1;
/// "[Ko::Tesu::Sim::ErrorIKLoopJoint_1]The kinematic loop containing joint
/// '%1' is invalid! There must be at least one active joint and one passive
/// joint"
extern const char* const _ErrorIKLoopJoint_1;
/// "[Ko::Tesu::Sim::ErrorIKLoopBody_1_Body_2]Invalid kinematic chain between
/// static bodies '%1' and '%2'. There must be at least one active joint and
/// one passive joint"
extern const char* const _ErrorIKLoopBody_1_Body_2;
/// "[Ko::Tesu::Sim::ErrorUnusedSplitJoint_1]Joint '%1' has split flag but is
/// not used to split a kinematic loop!"
extern const char* const _ErrorUnusedSplitJoint_1;
/// "[Ko::Tesu::Sim::ErrorFixBodyWrongMat]Static Body '%1' has wrong
/// position!"
extern const char* const _ErrorFixBodyWrongMat;

/// A place where forward propagation starts: a body and the one joint
/// through which to leave it (null: only its unconnected joints).
using Root = std::pair<Kin::Body*, Kin::Joint*>;

/// A kinematic loop of one step: a joint that closed a cycle of the spanning
/// tree, or that reached a second static body. It chooses where the loop is
/// cut, decides whether something drives it and enters its joints into an
/// inverse-kinematics model. Every error is a Sim::Error at the named
/// joint's simulation joint.
class Loop : public Ko::Class {
public:
    /// The loop closed by `joint`; `staticChain` when the body it reached is
    /// static.
    Loop(Kin::Joint* joint, bool staticChain);
    ~Loop() override;

    /// The joint that cuts the loop now.
    Kin::Joint* getJoint() const noexcept { return joint_; }
    /// The upper ends on body 1's and body 2's side: the static roots of a
    /// chain, or both the lowest common ancestor of a closed loop.
    Kin::Body* getTop1() const noexcept { return top1_; }
    Kin::Body* getTop2() const noexcept { return top2_; }
    /// The static root of each side's path and the last joint walked to it
    /// (null when that side's body is static).
    const Root& getRoot1() const noexcept { return root1_; }
    const Root& getRoot2() const noexcept { return root2_; }
    bool isInModel() const noexcept { return inModel_; }
    bool isStaticChain() const noexcept { return staticChain_; }

    /// Computes the ends and roots from the current tree. Throws
    /// ErrorIKJoint_1 for a broken tree.
    void findEnds();
    /// findEnds, then moves the cut to the preferred joint, turning the tree
    /// edges between. Throws ErrorIKLoopJoint_1 or ErrorIKLoopBody_1_Body_2
    /// when no joint can cut it, ErrorSplitJoint_1 or ErrorIKJoint_1 for a
    /// broken tree.
    void split();
    /// Whether a target or a joint of a model or an active joint drives the
    /// loop; false once it is in a model.
    bool needsSolve();
    /// Enters the loop's joints into `model`, which is model `index`; the
    /// indices of other models that held any of its unknowns are added to
    /// `modelsToMerge`.
    void addToModel(Model& model, std::size_t index, std::set<std::size_t>& modelsToMerge);

private:
    /// The bodies from `b` up to its static root and the last joint walked.
    std::pair<std::vector<Kin::Body*>, Kin::Joint*> pathToRoot(Kin::Body* b) const;
    /// The cut candidate on the way from `s` up to `top`.
    Kin::Joint* search(Kin::Body* s, const Kin::Body* top) const;
    /// The name of the simulation body at the root of one side.
    std::string rootBodyName(const Root& root) const;
    [[noreturn]] void throwAt(const char* message) const;

    Kin::Joint* joint_;
    Kin::Body* top1_ = nullptr;
    Kin::Body* top2_ = nullptr;
    Root root1_{nullptr, nullptr};
    Root root2_{nullptr, nullptr};
    bool inModel_ = false;
    bool staticChain_;
};

} // namespace Ko::Tesu::Sim::IK
