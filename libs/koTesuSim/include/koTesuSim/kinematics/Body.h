// Simulation bodies: the rigid parts that joints connect and move.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/kinematics/Role.h>
#include <koTesuSim/project/NodeList.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest {
class BodyProto;
}

namespace Ko::Tesu::Sim {

class Joint;

namespace Kin {
class Body;
}

namespace VCD {
class AABB;
}

/// "[Ko::Tesu::Sim::ErrorFixJointAttachment]Fix Joint '%1' cannot be
/// attached!", %1 the joint's name.
extern const char* const _ErrorFixJointAttachment;

/// The neighbours of a node in the kinematic graph, in the order in which
/// they attached themselves.
template <class R>
using NeighborNodesT = std::vector<R>;

/// A body node; values of type "body" (23) point to it. It carries the
/// body's world matrix, its display states, its geometry (a body prototype
/// of the model), its joints and its place in the kinematic graph.
class Body : public Node {
public:
    static const char* const StateAlpha;          //!< "alpha"
    static const char* const StateBuffers;        //!< "buffers"
    static const char* const StateClickable;      //!< "clickable"
    static const char* const StateCoG;            //!< "cog"
    static const char* const StateCollisionHints; //!< "collisionHints"
    static const char* const StateCollisions;     //!< "collisions"
    static const char* const StateColorHighlight; //!< "colorHighlight"
    static const char* const StateFix;            //!< "fix"
    static const char* const StateFlagsTarget;    //!< "flagsTarget"
    static const char* const StateHighlight;      //!< "highlight"
    static const char* const StateJoints;         //!< "joints"
    static const char* const StateMat;            //!< "mat"
    static const char* const StateMixHighlight;   //!< "mixHighlight"
    static const char* const StateObject;         //!< "object"
    static const char* const StateRole;           //!< "role"
    static const char* const StateTarget;         //!< "target"
    static const char* const StateTouches;        //!< "touches"
    static const char* const StateUntouches;      //!< "untouches"

    /// Handler-guard bits of the flags word: set while the handler of
    /// "object" or of "joints" runs.
    static constexpr std::uint32_t GuardObject = 1u << 0;
    static constexpr std::uint32_t GuardJoints = 1u << 1;

    /// Ordered by address: only ever searched.
    using SnapJoints = std::set<PtrT<Joint>>;

    /// The compiler's body, appended to the bodies of `project`. The states
    /// that describe the body's structure and identity are read-only.
    Body(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, Role role = RoleNone,
         const Matrix4x4T<double>& mat = Matrix4x4T<double>(), const Vector3T<double>& cog = Vector3T<double>(0, 0, 0),
         bool fix = false, bool highlight = false, const Vector3T<float>& colorHighlight = Vector3T<float>(0, 0, 0),
         float mixHighlight = 1.0f, float alpha = 0.0f,
         const RefT<Ko::Tesu::Kest::BodyProto>& proto = RefT<Ko::Tesu::Kest::BodyProto>(), int vcdMatIndex = -1,
         bool visible = false, bool clickable = false, bool snap = false, bool snapAll = false);
    /// The trace decoder's body: starting values, every state writable, no
    /// handlers.
    Body(Project& project, const SrcRef& srcRef, const RefT<Ko::Tesu::Kest::BodyProto>& proto, bool snap, bool snapAll);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// bodies: starting values, the bound marks of `source`'s states, its
    /// prototype and snap flags; the snap joints come with updateImg.
    Body(const Body& source, ProjectImg& image, unsigned index);
    ~Body() override;

    /// The next body of the project's body list.
    const RefT<Body>& getNext() const noexcept { return next_; }

    StateT<TypePrimT<TypeIdObject>>& getStateObject() noexcept { return stateObject_; }
    StateArrayT<TypePrimT<TypeIdJoint>>& getStateJoints() noexcept { return stateJoints_; }
    const StateArrayT<TypePrimT<TypeIdJoint>>& getStateJoints() const noexcept { return stateJoints_; }
    StateArrayT<TypePrimT<TypeIdBuffer>>& getStateBuffers() noexcept { return stateBuffers_; }
    StateT<TypePrimT<TypeIdInt32>>& getStateRole() noexcept { return stateRole_; }
    const StateT<TypePrimT<TypeIdInt32>>& getStateRole() const noexcept { return stateRole_; }
    StateT<TypePrimT<TypeIdMat4x4>>& getStateMat() noexcept { return stateMat_; }
    const StateT<TypePrimT<TypeIdMat4x4>>& getStateMat() const noexcept { return stateMat_; }
    StateT<TypePrimT<TypeIdVec3>>& getStateCoG() noexcept { return stateCoG_; }
    StateT<TypePrimT<TypeIdBool>>& getStateFix() noexcept { return stateFix_; }
    const StateT<TypePrimT<TypeIdBool>>& getStateFix() const noexcept { return stateFix_; }
    StateT<TypePrimT<TypeIdBool>>& getStateHighlight() noexcept { return stateHighlight_; }
    StateT<TypePrimT<TypeIdVec3F>>& getStateColorHighlight() noexcept { return stateColorHighlight_; }
    StateT<TypePrimT<TypeIdFloat>>& getStateMixHighlight() noexcept { return stateMixHighlight_; }
    StateT<TypePrimT<TypeIdFloat>>& getStateAlpha() noexcept { return stateAlpha_; }
    StateT<TypePrimT<TypeIdBool>>& getStateVisible() noexcept { return stateVisible_; }
    StateT<TypePrimT<TypeIdBool>>& getStateClickable() noexcept { return stateClickable_; }
    StateT<TypePrimT<TypeIdBody>>& getStateOrigin() noexcept { return stateOrigin_; }
    StateT<TypePrimT<TypeIdUInt32>>& getStateInstance() noexcept { return stateInstance_; }
    StateArrayT<TypePrimT<TypeIdBody>>& getStateCollisions() noexcept { return stateCollisions_; }
    const StateArrayT<TypePrimT<TypeIdBody>>& getStateCollisions() const noexcept { return stateCollisions_; }
    StateArrayT<TypePrimT<TypeIdVec3>>& getStateCollisionHints() noexcept { return stateCollisionHints_; }
    const StateArrayT<TypePrimT<TypeIdVec3>>& getStateCollisionHints() const noexcept { return stateCollisionHints_; }
    StateArrayT<TypePrimT<TypeIdBody>>& getStateTouches() noexcept { return stateTouches_; }
    StateArrayT<TypePrimT<TypeIdBody>>& getStateUntouches() noexcept { return stateUntouches_; }
    StateT<TypePrimT<TypeIdMat4x4>>& getStateTarget() noexcept { return stateTarget_; }
    StateT<TypePrimT<TypeIdUInt8>>& getStateFlagsTarget() noexcept { return stateFlagsTarget_; }

    /// The out-joints and the in-joints.
    const NeighborNodesT<PtrT<Joint>> (&getJoints() const noexcept)[2] { return joints_; }
    /// The joints whose "body1" (index 0) or "body2" (index 1) this body is.
    const NeighborNodesT<PtrT<Joint>>& getJoints(unsigned index) const noexcept { return joints_[index]; }
    /// The joints whose "body1" this body is.
    const NeighborNodesT<PtrT<Joint>>& getOutJoints() const noexcept { return joints_[0]; }
    /// The joints whose "body2" this body is.
    const NeighborNodesT<PtrT<Joint>>& getInJoints() const noexcept { return joints_[1]; }

    /// The prototype that gives the body its geometry; may be empty.
    const RefT<Ko::Tesu::Kest::BodyProto>& getProto() const noexcept { return proto_; }
    const RefT<Ko::Tesu::Kest::BodyProto>& getBodyProto() const noexcept { return proto_; }

    /// The kinematic body that the body is a member of; empty until the
    /// kinematic graph is built.
    const PtrT<Kin::Body>& getKinBody() const noexcept { return kinBody_; }
    /// Asks the caches for what a joint that joins or leaves the body reads:
    /// at `depth` 0 the body's states and links, deeper what they hold (the
    /// joint lists' elements, the kinematic body, the slots that a change of
    /// the "joints" state calls). Changes nothing.
    void prefetchJoints(unsigned depth) const noexcept;
    void setKinBody(const PtrT<Kin::Body>& kinBody) noexcept { kinBody_ = kinBody; }
    /// The body's matrix relative to its kinematic body.
    Matrix4x4T<double>& getMatKinBody() noexcept { return matKinBody_; }
    const Matrix4x4T<double>& getMatKinBody() const noexcept { return matKinBody_; }
    void setMatKinBody(const Matrix4x4T<double>& mat) noexcept { matKinBody_ = mat; }

    /// The body's row and column in the collision matrix; -1 when it takes
    /// no part in collision detection.
    int getVCDMatIndex() const noexcept { return vcdMatIndex_; }
    /// Whether the world matrix changed since the collision pass looked.
    bool isMoved() const noexcept { return moved_; }
    /// Called by the collision pass once it has looked.
    void clearMoved() noexcept { moved_ = false; }
    /// The body's proxy in the manager's broad phase; null while the body is
    /// not in the collision world.
    VCD::AABB* getAABB() const noexcept { return aabb_; }
    void setAABB(VCD::AABB* aabb) noexcept { aabb_ = aabb; }

    /// The position of `body` in "collisions"; all bits set when absent.
    std::size_t getCollisionIdx(const PtrT<Body>& body) const noexcept;
    /// The position at which `body` stands, or would stand, in
    /// "collisions", which the collision pass keeps sorted by creation
    /// number (an element whose body is gone first).
    std::size_t findCollision(const Body& body) const noexcept;
    /// Takes the body out of the manager's collision world, and out of the
    /// "collisions" of the bodies that may record it or that it may record
    /// (into their "untouches"). Nothing happens for a body that is not in
    /// the collision world.
    void removeFromVCD();

    /// Whether joints may snap onto this body at all.
    bool canSnap() const noexcept { return snap_; }
    /// Whether every joint may, or only those of getSnapJoints.
    bool canSnapAll() const noexcept { return snapAll_; }
    const SnapJoints& getSnapJoints() const noexcept { return snapJoints_; }
    SnapJoints& getSnapJoints() noexcept { return snapJoints_; }
    /// Whether `joint`, an attach or track joint of a resource, may snap
    /// onto this body.
    virtual bool canSnap(const RefT<Joint>& joint) const;

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    TypeId getTypeId() const override;
    void updateImg(const Node& source) override;
    /// A product made from this body: role 2, "origin" this body, the next
    /// instance number of this body, the states added at run time copied; in
    /// no kinematic body and attached to nothing.
    virtual RefT<Body> clone();

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// The copy of `source` that clone makes, appended to the bodies of
    /// `source`'s project; counts the copy in `source`'s "instance".
    Body(Body& source);

    /// Whether `joint` is a joint of a resource that is in the snap joints
    /// or may snap as one of all; the joint's kind is the caller's test.
    bool acceptsSnapJoint(const Joint& joint) const;

private:
    template <class, class>
    friend class NodeListT;

    struct Init;
    /// The constructors' one list of states: the node part made of
    /// `nodeArgs`, the states and fields from `init`.
    template <class... NodeArgs>
    Body(const Init& init, NodeArgs&&... nodeArgs);

    /// Connects the handlers of the body's states.
    void init();
    /// Enters the body into the manager's collision world.
    void registerVCD();
    /// The current "instance", which goes up by one.
    unsigned addInstance();
    const Step& currentStep() const noexcept;

    void onObjectSigSet(const StateT<TypePrimT<TypeIdObject>>::SigSetData& data);
    void onJointsSigReplace(const StateArrayT<TypePrimT<TypeIdJoint>>::SigReplaceData& data);
    void onMatSigSet(const StateT<TypePrimT<TypeIdMat4x4>>::SigSetData& data);
    void onTargetSigSet(const StateT<TypePrimT<TypeIdMat4x4>>::SigSetData& data);
    void onFlagsTargetSigSet(const StateT<TypePrimT<TypeIdUInt8>>::SigSetData& data);
    void onFixSigSet(const StateT<TypePrimT<TypeIdBool>>::SigSetData& data);
    void setTargetDirty();
    /// Where `joint` first stands in `list`; the list's size when nowhere.
    static std::size_t findJoint(const NeighborNodesT<PtrT<Joint>>& list, const Joint& joint) noexcept;
    /// Erases the first entry of `joint` in `list`, which findJoint found at
    /// `at` (searched again when what ran since moved it); nothing when
    /// there is none.
    static void eraseJointAt(NeighborNodesT<PtrT<Joint>>& list, const Joint& joint, std::size_t at);

    StateT<TypePrimT<TypeIdObject>> stateObject_;
    StateArrayT<TypePrimT<TypeIdJoint>> stateJoints_;
    StateArrayT<TypePrimT<TypeIdBuffer>> stateBuffers_;
    StateT<TypePrimT<TypeIdInt32>> stateRole_;
    StateT<TypePrimT<TypeIdMat4x4>> stateMat_;
    // Beside "mat": forward kinematics writes the state from this matrix in
    // every step, the state's handler sets the mark, and a conveyor's
    // accumulation test reads the geometry of every product it carries.
    Matrix4x4T<double> matKinBody_;
    bool moved_;
    RefT<Ko::Tesu::Kest::BodyProto> proto_;
    StateT<TypePrimT<TypeIdVec3>> stateCoG_;
    StateT<TypePrimT<TypeIdBool>> stateFix_;
    StateT<TypePrimT<TypeIdBool>> stateHighlight_;
    StateT<TypePrimT<TypeIdVec3F>> stateColorHighlight_;
    StateT<TypePrimT<TypeIdFloat>> stateMixHighlight_;
    StateT<TypePrimT<TypeIdFloat>> stateAlpha_;
    StateT<TypePrimT<TypeIdBool>> stateVisible_;
    StateT<TypePrimT<TypeIdBool>> stateClickable_;
    StateT<TypePrimT<TypeIdBody>> stateOrigin_;
    StateT<TypePrimT<TypeIdUInt32>> stateInstance_;
    StateArrayT<TypePrimT<TypeIdBody>> stateCollisions_;
    StateArrayT<TypePrimT<TypeIdVec3>> stateCollisionHints_;
    StateArrayT<TypePrimT<TypeIdBody>> stateTouches_;
    StateArrayT<TypePrimT<TypeIdBody>> stateUntouches_;
    StateT<TypePrimT<TypeIdMat4x4>> stateTarget_;
    StateT<TypePrimT<TypeIdUInt8>> stateFlagsTarget_;

    RefT<Body> next_;
    PtrT<Body> prev_;
    NeighborNodesT<PtrT<Joint>> joints_[2];
    PtrT<Kin::Body> kinBody_;
    VCD::AABB* aabb_ = nullptr;
    int vcdMatIndex_;
    bool snap_;
    bool snapAll_;
    SnapJoints snapJoints_;
};

} // namespace Ko::Tesu::Sim
