// Joints: their bodies, role and kinematic joint, and the states every joint
// has.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/kinematics/Joint.h>

#include "core/PackedImpl.h"
#include "core/StateArrayTImpl.h"
#include "expr/ExprConstImpl.h"

namespace Ko::Tesu::Sim {

const char* const Joint::StateBody1 = "body1";
const char* const Joint::StateBody2 = "body2";
const char* const Joint::StateLockMat1 = "lockMat1";
const char* const Joint::StateLockMat2 = "lockMat2";
const char* const Joint::StateMat = "mat";
const char* const Joint::StateRole = "role";

namespace {
std::int32_t roleOf(const PtrT<Body>& body) {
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
      stateRole_(*this, StateRole, true, roleOf(body2)),
      stateLockMat1_(*this, StateLockMat1, false, lockMat1),
      stateLockMat2_(*this, StateLockMat2, false, lockMat2),
      stateMat_(*this, StateMat, false, mat),
      stateOrigin_(*this, StateOrigin, true, PtrT<Joint>()),
      stateInstance_(*this, StateInstance, true, 0) {
    // Last: a joint whose states failed is in no list.
    project.getJoints().add(RefT<Joint>(this));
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

PtrT<Kin::Joint> Joint::getKinJoint() const {
    switch (type_) {
        case JointTypeAttach: return static_cast<const JointAttach&>(*this).getKinJoint();
        case JointTypeRevolute:
        case JointTypePrismatic: return static_cast<const JointAxis&>(*this).getKinJoint();
        case JointTypeTrack: return static_cast<const JointTrack&>(*this).getKinJoint();
        default: return PtrT<Kin::Joint>();
    }
}

void Joint::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Node::initBuiltInStatesDB(Ko::Tesu::Kest::Joint::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateBody1, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateBody2, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateRole, "int32");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateLockMat1, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateLockMat2, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Joint::StateMat, "mat4x4");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Node::StateOrigin, "joint");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Joint::classInfo, Node::StateInstance, "uint32");
        return true;
    }();
    (void)done;
}

// The cases of the library's templates that cast to Joint, instantiated where
// the class is complete.
template struct Packed<PtrT<Joint>>;
template class StateArrayT<TypePrimT<TypeIdJoint>>;
template RefT<Expr> detail::newNodeConst<TypeIdJoint>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
