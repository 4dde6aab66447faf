// Joints: their bodies, role and kinematic joint, and the states every joint
// has.
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "internal/ArrayChange.h"
#include "internal/ExprConstImpl.h"
#include "internal/HeldNode.h"
#include "internal/PackedImpl.h"
#include "internal/Prefetch.h"
#include "internal/StateArrayTImpl.h"
#include "internal/StateRegistration.h"

namespace Ko::Tesu::Sim {

const char* const Joint::StateBody1 = "body1";
const char* const Joint::StateBody2 = "body2";
const char* const Joint::StateLockMat1 = "lockMat1";
const char* const Joint::StateLockMat2 = "lockMat2";
const char* const Joint::StateMat = "mat";
const char* const Joint::StateRole = "role";

namespace {
std::int32_t roleOfBody2(const PtrT<Body>& body) {
    const Body* b = body.get();
    return b ? b->getStateRole().getValue() : std::int32_t(RoleNone);
}
} // namespace

Joint::Joint(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
             const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2, bool lockMat1,
             bool lockMat2)
    : Node(project, srcRef, id, name),
      stateBody1_(*this, StateBody1, false, body1),
      stateBody2_(*this, StateBody2, false, body2),
      stateRole_(*this, StateRole, true, roleOfBody2(body2)),
      stateLockMat1_(*this, StateLockMat1, false, lockMat1),
      stateLockMat2_(*this, StateLockMat2, false, lockMat2),
      stateMat_(*this, StateMat, false, mat),
      stateOrigin_(*this, StateOrigin, true, PtrT<Joint>()),
      stateInstance_(*this, StateInstance, true, 0) {
    // Last: a joint whose states failed is in no list.
    project.getJoints().add(RefT<Joint>(this));
    init();
}

Joint::Joint(Project& project, const SrcRef& srcRef)
    : Node(project, srcRef),
      stateBody1_(*this, StateBody1, false, PtrT<Body>()),
      stateBody2_(*this, StateBody2, false, PtrT<Body>()),
      stateRole_(*this, StateRole, false, 0),
      stateLockMat1_(*this, StateLockMat1, false, false),
      stateLockMat2_(*this, StateLockMat2, false, false),
      stateMat_(*this, StateMat, false, Matrix4x4T<double>()),
      stateOrigin_(*this, StateOrigin, false, PtrT<Joint>()),
      stateInstance_(*this, StateInstance, false, 0) {
    project.getJoints().add(RefT<Joint>(this));
}

Joint::Joint(Joint& source)
    : Node(static_cast<const Node&>(source)),
      stateBody1_(*this, StateBody1, false, PtrT<Body>()),
      stateBody2_(*this, StateBody2, false, PtrT<Body>()),
      stateRole_(*this, StateRole, true, RoleProduct),
      stateLockMat1_(*this, source.stateLockMat1_),
      stateLockMat2_(*this, source.stateLockMat2_),
      stateMat_(*this, source.stateMat_),
      stateOrigin_(*this, StateOrigin, true, PtrT<Joint>(&source)),
      stateInstance_(*this, StateInstance, true, source.stateInstance_.getValue()),
      type_(source.type_) {
    getProject().getJoints().add(RefT<Joint>(this));
    source.addInstance();
    init();
}

Joint::Joint(const Joint& source, ProjectImg& image, unsigned index)
    : Node(source, image, index),
      stateBody1_(*this, StateBody1, source.stateBody1_.isBoundToExpr(), PtrT<Body>()),
      stateBody2_(*this, StateBody2, source.stateBody2_.isBoundToExpr(), PtrT<Body>()),
      stateRole_(*this, StateRole, true, 0),
      stateLockMat1_(*this, StateLockMat1, source.stateLockMat1_.isBoundToExpr(), false),
      stateLockMat2_(*this, StateLockMat2, source.stateLockMat2_.isBoundToExpr(), false),
      stateMat_(*this, StateMat, source.stateMat_.isBoundToExpr(), Matrix4x4T<double>()),
      stateOrigin_(*this, StateOrigin, true, PtrT<Joint>()),
      stateInstance_(*this, StateInstance, true, 0),
      type_(source.type_) {
    static_cast<Project&>(image).getJoints().add(RefT<Joint>(this));
}

Joint::~Joint() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Joint>::isListed(*this)) getProject().getJoints().removeFailed(*this);
}

TypeId Joint::getTypeId() const { return TypeIdJoint; }

void Joint::updateImg(const Node& source) { setStep(source.getStep()); }

const Step& Joint::currentStep() const noexcept { return getProject().getManager().getStep(); }

void Joint::init() {
    // Each body's handler sees the guard bit and takes the joint into its
    // list of that side.
    const Step& step = currentStep();
    if (const RefT<Body> body1{stateBody1_.getValue()}) {
        Flags::Guard guard(*this, GuardBody1);
        detail::appendNode(body1->getStateJoints(), step, *this);
    }
    if (const RefT<Body> body2{stateBody2_.getValue()}) {
        Flags::Guard guard(*this, GuardBody2);
        detail::appendNode(body2->getStateJoints(), step, *this);
    }
    // The handles are dropped: the handlers live as long as the states.
    stateBody1_.sigSet.connect(*this, &Joint::onBody1SigSet);
    stateBody2_.sigSet.connect(*this, &Joint::onBody2SigSet);
}

unsigned Joint::addInstance() {
    const std::uint32_t instance = stateInstance_.getValue();
    stateInstance_.set(currentStep(), instance + 1);
    return instance;
}

void Joint::onBody1SigSet(const StateT<TypePrimT<TypeIdBody>>::SigSetData& data) { onBodySigSet(0, data.oldValue); }

void Joint::onBody2SigSet(const StateT<TypePrimT<TypeIdBody>>::SigSetData& data) { onBodySigSet(1, data.oldValue); }

void Joint::onBodySigSet(unsigned side, const PtrT<Body>& oldValue) {
    const std::uint32_t bit = side == 0 ? GuardBody1 : GuardBody2;
    if (testFlags(bit)) return;
    Flags::Guard guard(*this, bit);
    // The bodies are read in place: their project's list, or whoever took
    // one out of it, holds each for the whole write, and what the write sets
    // off relinks nodes but removes none. The kinematic joint is owned by
    // the lists of its kinematic bodies alone, and the move may take it out
    // of the last of them (the old body's) before the new body's list takes
    // it in: a count holds it meanwhile.
    Body* previous = oldValue.get();
    Body* current = (side == 0 ? stateBody1_ : stateBody2_).getValue().get();
    if (previous && !detail::isOwnable(*previous)) previous = nullptr;
    if (current && !detail::isOwnable(*current)) current = nullptr;
    const detail::HeldNodeT<Kin::Joint> kinJoint(getKinJointPtr().get());
    // The kinematic joint first, while the bodies' lists still show the
    // old link.
    if (Kin::Joint* k = kinJoint.get()) {
        if (side == 0)
            k->setBody1(current, previous, stateLockMat1_.getValue());
        else
            k->setBody2(current, previous, stateLockMat2_.getValue());
    }
    const Step& step = currentStep();
    if (previous && !previous->testFlags(Body::GuardJoints)) detail::eraseNode(previous->getStateJoints(), step, *this);
    if (current && !current->testFlags(Body::GuardJoints)) detail::appendNode(current->getStateJoints(), step, *this);
}

void Joint::prefetchBody1(unsigned depth) const noexcept {
    if (depth == 0) {
        // No test of the kind here: the kind lies on a line of its own, and
        // the test would wait for it in the middle of the requests. The line
        // is asked for instead, since the move reads the kind; an attach
        // joint's link to its kinematic joint follows it there.
        detail::prefetchNode(*this);
        detail::prefetchState(stateBody1_);
        detail::prefetchState(stateLockMat1_);
        __builtin_prefetch(&stateBody1_.sigSet);
        __builtin_prefetch(&stateLockMat1_.sigSet);
        __builtin_prefetch(&type_);
        return;
    }
    if (type_ != JointTypeAttach) return;
    const PtrT<Kin::Joint>& kinJointPtr = static_cast<const JointAttach&>(*this).getKinJointPtr();
    // A move writes both states, and their slots run.
    stateBody1_.sigSet.prefetch(0);
    stateLockMat1_.sigSet.prefetch(0);
    if (const Kin::Joint* kinJoint = detail::prefetchTarget(kinJointPtr)) {
        __builtin_prefetch(kinJoint);
        __builtin_prefetch(&kinJoint->getBody1());
        detail::prefetchWhole(kinJoint->getMat());
        detail::prefetchWhole(kinJoint->getMatBody1());
        detail::prefetchWhole(kinJoint->getInvMatBody1());
    }
}

PtrT<Kin::Joint> Joint::getKinJoint() const { return getKinJointPtr(); }

const PtrT<Kin::Joint>& Joint::getKinJointPtr() const noexcept {
    static const PtrT<Kin::Joint> none;
    switch (type_) {
        case JointTypeAttach: return static_cast<const JointAttach&>(*this).getKinJointPtr();
        case JointTypeRevolute:
        case JointTypePrismatic: return static_cast<const JointAxis&>(*this).getKinJointPtr();
        case JointTypeTrack: return static_cast<const JointTrack&>(*this).getKinJointPtr();
        default: return none;
    }
}

PtrT<Kin::Body> Joint::getKinBody() const {
    if (type_ == JointTypeFix) return static_cast<const JointFix&>(*this).getKinBody();
    return PtrT<Kin::Body>();
}

void Joint::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Joint::classInfo, &Node::initBuiltInStatesDB,
                               {
                                   {StateBody1, &Joint::stateBody1_},
                                   {StateBody2, &Joint::stateBody2_},
                                   {StateRole, &Joint::stateRole_},
                                   {StateLockMat1, &Joint::stateLockMat1_},
                                   {StateLockMat2, &Joint::stateLockMat2_},
                                   {StateMat, &Joint::stateMat_},
                                   {StateOrigin, &Joint::stateOrigin_},
                                   {StateInstance, &Joint::stateInstance_},
                               });
}

// The cases of the library's templates that cast to Joint, instantiated where
// the class is complete.
template struct Packed<PtrT<Joint>>;
template class StateArrayT<TypePrimT<TypeIdJoint>>;
template RefT<Expr> detail::newNodeConst<TypeIdJoint>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
