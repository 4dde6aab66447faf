// Simulation joints: the links between two bodies.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/kinematics/Role.h>
#include <koTesuSim/project/NodeList.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim {

class Body;

namespace Kin {
class Body;
class Joint;
} // namespace Kin

/// The kind of a joint, as getType tells it.
enum JointType : std::int32_t {
    JointTypeNone = 0,      //!< a plain joint
    JointTypeFix = 1,       //!< JointFix
    JointTypeAttach = 2,    //!< JointAttach
    JointTypeRevolute = 3,  //!< JointRevolute
    JointTypePrismatic = 4, //!< JointPrismatic
    JointTypeTrack = 5,     //!< JointTrack
};

/// A joint node between two bodies; values of type "joint" (24) point to
/// it. Body 1 is the carrying side, body 2 the carried one.
class Joint : public Node {
public:
    static const char* const StateBody1;    //!< "body1"
    static const char* const StateBody2;    //!< "body2"
    static const char* const StateLockMat1; //!< "lockMat1"
    static const char* const StateLockMat2; //!< "lockMat2"
    static const char* const StateMat;      //!< "mat"
    static const char* const StateRole;     //!< "role"

    /// Handler-guard bits of the flags word: set while the handler of
    /// "body1" or of "body2" runs, and while the joint attaches itself.
    static constexpr std::uint32_t GuardBody1 = 1u << 0;
    static constexpr std::uint32_t GuardBody2 = 1u << 1;

    /// The next joint of the project's joint list.
    const RefT<Joint>& getNext() const noexcept { return next_; }
    JointType getType() const noexcept { return type_; }
    /// Asks the caches for what a move to another body 1 reads: at `depth` 0
    /// the joint's states, deeper its kinematic joint and the signals of the
    /// states that the move writes. Changes nothing.
    void prefetchBody1(unsigned depth) const noexcept;
    /// The kinematic joint; empty for a fix joint and until the kinematic
    /// graph is built.
    PtrT<Kin::Joint> getKinJoint() const;
    /// The joint's own pointer to its kinematic joint, not a copy: a copy
    /// links into the kinematic joint's pointer list and out again, which
    /// costs two locks and the misses of a neighbour record.
    const PtrT<Kin::Joint>& getKinJointPtr() const noexcept;
    /// The kinematic body that a fix joint was merged into; empty for every
    /// other joint.
    PtrT<Kin::Body> getKinBody() const;

    StateT<TypePrimT<TypeIdBody>>& getStateBody1() noexcept { return stateBody1_; }
    const StateT<TypePrimT<TypeIdBody>>& getStateBody1() const noexcept { return stateBody1_; }
    StateT<TypePrimT<TypeIdBody>>& getStateBody2() noexcept { return stateBody2_; }
    const StateT<TypePrimT<TypeIdBody>>& getStateBody2() const noexcept { return stateBody2_; }
    StateT<TypePrimT<TypeIdInt32>>& getStateRole() noexcept { return stateRole_; }
    const StateT<TypePrimT<TypeIdInt32>>& getStateRole() const noexcept { return stateRole_; }
    StateT<TypePrimT<TypeIdBool>>& getStateLockMat1() noexcept { return stateLockMat1_; }
    const StateT<TypePrimT<TypeIdBool>>& getStateLockMat1() const noexcept { return stateLockMat1_; }
    StateT<TypePrimT<TypeIdBool>>& getStateLockMat2() noexcept { return stateLockMat2_; }
    const StateT<TypePrimT<TypeIdBool>>& getStateLockMat2() const noexcept { return stateLockMat2_; }
    StateT<TypePrimT<TypeIdMat4x4>>& getStateMat() noexcept { return stateMat_; }
    const StateT<TypePrimT<TypeIdMat4x4>>& getStateMat() const noexcept { return stateMat_; }
    StateT<TypePrimT<TypeIdJoint>>& getStateOrigin() noexcept { return stateOrigin_; }
    const StateT<TypePrimT<TypeIdJoint>>& getStateOrigin() const noexcept { return stateOrigin_; }
    StateT<TypePrimT<TypeIdUInt32>>& getStateInstance() noexcept { return stateInstance_; }

    TypeId getTypeId() const override;
    /// Takes over the step stamp of `source`.
    void updateImg(const Node& source) override;
    /// A product made from this joint: attached to nothing, role 2,
    /// "origin" this joint, the next instance number of this joint, the
    /// states added at run time copied.
    virtual RefT<Joint> clone() = 0;
    /// Whether the joint is driven.
    virtual bool isActive() const = 0;
    /// The motion of body 2's frame relative to the joint frame at the
    /// current value.
    virtual const Matrix4x4T<double>& getJntMat() = 0;
    /// Its inverse.
    virtual const Matrix4x4T<double>& getInvJntMat() = 0;

protected:
    /// The compiler's joint, appended to the joints of `project`; its role
    /// is that of `body2`. It enters the "joints" of its bodies.
    Joint(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
          const Matrix4x4T<double>& mat = Matrix4x4T<double>(), const PtrT<Body>& body1 = PtrT<Body>(),
          const PtrT<Body>& body2 = PtrT<Body>(), bool lockMat1 = false, bool lockMat2 = false);
    /// The trace decoder's joint: starting values, every state writable, no
    /// handlers.
    Joint(Project& project, const SrcRef& srcRef);
    /// The copy of `source` that clone makes, appended to the joints of
    /// `source`'s project; counts the copy in `source`'s "instance".
    explicit Joint(Joint& source);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// joints: starting values, the bound marks of `source`'s states and its
    /// type.
    Joint(const Joint& source, ProjectImg& image, unsigned index);
    ~Joint() override;

    void setType(JointType type) noexcept { type_ = type; }
    /// The manager's current step, at which handlers write.
    const Step& currentStep() const noexcept;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

private:
    template <class, class>
    friend class NodeListT;

    /// Attaches the joint to its bodies and connects its handlers.
    void init();
    /// The current "instance", which goes up by one.
    unsigned addInstance();
    void onBody1SigSet(const StateT<TypePrimT<TypeIdBody>>::SigSetData& data);
    void onBody2SigSet(const StateT<TypePrimT<TypeIdBody>>::SigSetData& data);
    /// The work of both handlers for side 0 (body 1) or 1 (body 2).
    void onBodySigSet(unsigned side, const PtrT<Body>& previous);

    StateT<TypePrimT<TypeIdBody>> stateBody1_;
    StateT<TypePrimT<TypeIdBody>> stateBody2_;
    StateT<TypePrimT<TypeIdInt32>> stateRole_;
    StateT<TypePrimT<TypeIdBool>> stateLockMat1_;
    StateT<TypePrimT<TypeIdBool>> stateLockMat2_;
    StateT<TypePrimT<TypeIdMat4x4>> stateMat_;
    StateT<TypePrimT<TypeIdJoint>> stateOrigin_;
    StateT<TypePrimT<TypeIdUInt32>> stateInstance_;

    RefT<Joint> next_;
    PtrT<Joint> prev_;
    JointType type_ = JointTypeNone;
};

} // namespace Ko::Tesu::Sim
