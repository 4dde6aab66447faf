#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/kinematics/Body.h>

#include "core/PackedImpl.h"
#include "core/StateArrayTImpl.h"
#include "expr/ExprConstImpl.h"
#include "project/NodeImages.h"

namespace Ko::Tesu::Sim {

const char* const Body::StateAlpha = "alpha";
const char* const Body::StateBuffers = "buffers";
const char* const Body::StateClickable = "clickable";
const char* const Body::StateCoG = "cog";
const char* const Body::StateCollisionHints = "collisionHints";
const char* const Body::StateCollisions = "collisions";
const char* const Body::StateColorHighlight = "colorHighlight";
const char* const Body::StateFix = "fix";
const char* const Body::StateFlagsTarget = "flagsTarget";
const char* const Body::StateHighlight = "highlight";
const char* const Body::StateJoints = "joints";
const char* const Body::StateMat = "mat";
const char* const Body::StateMixHighlight = "mixHighlight";
const char* const Body::StateObject = "object";
const char* const Body::StateRole = "role";
const char* const Body::StateTarget = "target";
const char* const Body::StateTouches = "touches";
const char* const Body::StateUntouches = "untouches";

Body::Body(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, Role role,
           const Matrix4x4T<double>& mat, const Vector3T<double>& cog, bool fix, bool highlight,
           const Vector3T<float>& colorHighlight, float mixHighlight, float alpha,
           const RefT<Ko::Tesu::Kest::BodyProto>& proto, int vcdMatIndex, bool visible, bool clickable, bool snap,
           bool snapAll)
    : Node(project, srcRef, id, name),
      stateObject_(*this, StateObject, true, PtrT<Object>()),
      stateJoints_(*this, StateJoints, true),
      stateBuffers_(*this, StateBuffers, true),
      stateRole_(*this, StateRole, true, role),
      stateMat_(*this, StateMat, true, mat),
      stateCoG_(*this, StateCoG, true, cog),
      stateFix_(*this, StateFix, false, fix),
      stateHighlight_(*this, StateHighlight, false, highlight),
      stateColorHighlight_(*this, StateColorHighlight, false, colorHighlight),
      stateMixHighlight_(*this, StateMixHighlight, false, mixHighlight),
      stateAlpha_(*this, StateAlpha, false, alpha),
      stateVisible_(*this, StateVisible, false, visible),
      stateClickable_(*this, StateClickable, false, clickable),
      stateOrigin_(*this, StateOrigin, true, PtrT<Body>()),
      stateInstance_(*this, StateInstance, true, 0),
      stateCollisions_(*this, StateCollisions, false),
      stateCollisionHints_(*this, StateCollisionHints, false),
      stateTouches_(*this, StateTouches, false),
      stateUntouches_(*this, StateUntouches, false),
      stateTarget_(*this, StateTarget, false, Matrix4x4T<double>()),
      stateFlagsTarget_(*this, StateFlagsTarget, false, 0),
      proto_(proto),
      moved_(true),
      vcdMatIndex_(vcdMatIndex),
      snap_(snap),
      snapAll_(snapAll) {
    // Last: a body whose states failed is in no list.
    project.getBodies().add(RefT<Body>(this));
}

Body::Body(Project& project, const SrcRef& srcRef, const RefT<Ko::Tesu::Kest::BodyProto>& proto, bool snap,
           bool snapAll)
    : Node(project, srcRef),
      stateObject_(*this, StateObject, false, PtrT<Object>()),
      stateJoints_(*this, StateJoints, false),
      stateBuffers_(*this, StateBuffers, false),
      stateRole_(*this, StateRole, false, 0),
      stateMat_(*this, StateMat, false, Matrix4x4T<double>()),
      stateCoG_(*this, StateCoG, false, Vector3T<double>(0, 0, 0)),
      stateFix_(*this, StateFix, false, false),
      stateHighlight_(*this, StateHighlight, false, false),
      stateColorHighlight_(*this, StateColorHighlight, false, Vector3T<float>(0, 0, 0)),
      stateMixHighlight_(*this, StateMixHighlight, false, 1.0f),
      stateAlpha_(*this, StateAlpha, false, 0.0f),
      stateVisible_(*this, StateVisible, false, false),
      stateClickable_(*this, StateClickable, false, false),
      stateOrigin_(*this, StateOrigin, false, PtrT<Body>()),
      stateInstance_(*this, StateInstance, false, 0),
      stateCollisions_(*this, StateCollisions, false),
      stateCollisionHints_(*this, StateCollisionHints, false),
      stateTouches_(*this, StateTouches, false),
      stateUntouches_(*this, StateUntouches, false),
      stateTarget_(*this, StateTarget, false, Matrix4x4T<double>()),
      stateFlagsTarget_(*this, StateFlagsTarget, false, 0),
      proto_(proto),
      moved_(false),
      vcdMatIndex_(-1),
      snap_(snap),
      snapAll_(snapAll) {
    project.getBodies().add(RefT<Body>(this));
}

Body::Body(const Body& source, ProjectImg& image, unsigned index)
    : Node(source, image, index),
      stateObject_(*this, StateObject, source.stateObject_.isBoundToExpr(), PtrT<Object>()),
      stateJoints_(*this, StateJoints, true),
      stateBuffers_(*this, StateBuffers, true),
      stateRole_(*this, StateRole, true, RoleNone),
      stateMat_(*this, StateMat, source.stateMat_.isBoundToExpr(), Matrix4x4T<double>()),
      stateCoG_(*this, StateCoG, source.stateCoG_.isBoundToExpr(), Vector3T<double>(0, 0, 0)),
      stateFix_(*this, StateFix, source.stateFix_.isBoundToExpr(), false),
      stateHighlight_(*this, StateHighlight, source.stateHighlight_.isBoundToExpr(), false),
      stateColorHighlight_(*this, StateColorHighlight, source.stateColorHighlight_.isBoundToExpr(),
                           Vector3T<float>(0, 0, 0)),
      stateMixHighlight_(*this, StateMixHighlight, source.stateMixHighlight_.isBoundToExpr(), 1.0f),
      stateAlpha_(*this, StateAlpha, source.stateAlpha_.isBoundToExpr(), 0.0f),
      stateVisible_(*this, StateVisible, source.stateVisible_.isBoundToExpr(), false),
      stateClickable_(*this, StateClickable, source.stateClickable_.isBoundToExpr(), false),
      stateOrigin_(*this, StateOrigin, true, PtrT<Body>()),
      stateInstance_(*this, StateInstance, true, 0),
      stateCollisions_(*this, StateCollisions, source.stateCollisions_.isBoundToExpr()),
      stateCollisionHints_(*this, StateCollisionHints, source.stateCollisionHints_.isBoundToExpr()),
      stateTouches_(*this, StateTouches, source.stateTouches_.isBoundToExpr()),
      stateUntouches_(*this, StateUntouches, source.stateUntouches_.isBoundToExpr()),
      stateTarget_(*this, StateTarget, source.stateTarget_.isBoundToExpr(), Matrix4x4T<double>()),
      stateFlagsTarget_(*this, StateFlagsTarget, source.stateFlagsTarget_.isBoundToExpr(), 0),
      proto_(source.proto_),
      moved_(false),
      vcdMatIndex_(-1),
      snap_(source.snap_),
      snapAll_(source.snapAll_) {
    static_cast<Project&>(image).getBodies().add(RefT<Body>(this));
}

Body::~Body() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Body>::isListed(*this)) getProject().getBodies().removeFailed(*this);
}

TypeId Body::getTypeId() const { return TypeId(23); }

RefT<Node> Body::cloneImg(ProjectImg& image, unsigned index) { return detail::makeImage<Body>(*this, image, index); }

void Body::updateImg(const Node& source) {
    if (const auto* body = dynamic_cast<const Body*>(&source))
        detail::takeSnapImages(*this, snapJoints_, body->snapJoints_);
    setStep(source.getStep());
}

std::size_t Body::getCollisionIdx(const PtrT<Body>& body) const noexcept {
    // A search by identity: the collision pass keeps no order yet.
    const Body* target = body.get();
    if (!target) return std::size_t(-1);
    const std::vector<PtrT<Body>>& collisions = stateCollisions_.getValues();
    for (std::size_t i = 0; i < collisions.size(); ++i)
        if (collisions[i].get() == target) return i;
    return std::size_t(-1);
}

void Body::removeFromVCD() {
    // A body enters the collision world only with the manager's collision
    // pass; until then there is nothing to take out.
}

bool Body::acceptsSnapJoint(const Joint& joint) const {
    if (!snap_ || joint.getStateRole().getValue() != RoleResource) return false;
    return snapAll_ || snapJoints_.count(PtrT<Joint>(const_cast<Joint*>(&joint))) != 0;
}

bool Body::canSnap(const RefT<Joint>& joint) const {
    if (!joint) return false;
    const JointType type = joint->getType();
    return (type == JointTypeAttach || type == JointTypeTrack) && acceptsSnapJoint(*joint);
}

void Body::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Node::initBuiltInStatesDB(Ko::Tesu::Kest::Body::classInfo);
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateObject, "object");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateJoints, "joint[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateBuffers, "buffer[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateRole, "int32");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateMat, "mat4x4");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateCoG, "vec3");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateFix, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateHighlight, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateColorHighlight, "vec3f");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateMixHighlight, "float");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateAlpha, "float");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Node::StateVisible, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateClickable, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Node::StateOrigin, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Node::StateInstance, "uint32");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateCollisions, "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateCollisionHints, "vec3[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateTouches, "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateUntouches, "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateTarget, "mat4x4");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Body::classInfo, Body::StateFlagsTarget, "uint8");
        return true;
    }();
    (void)done;
}

// The cases of the library's templates that cast to Body, instantiated where
// the class is complete.
template struct Packed<PtrT<Body>>;
template class StateArrayT<TypePrimT<TypeIdBody>>;
template RefT<Expr> detail::newNodeConst<TypeIdBody>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
