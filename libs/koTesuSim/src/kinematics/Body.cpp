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

#include <utility>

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

// What a constructor sets the states and fields to. The defaults are the
// starting values that the trace decoder's body and an image begin with.
struct Body::Init {
    // The compiler's body: the states that describe the body's structure and
    // identity are read-only.
    bool compiled = false;
    // An image's original: each state of the image is read-only where the
    // original's follows an expression, and the structure always is.
    const Body* source = nullptr;
    Role role = RoleNone;
    Matrix4x4T<double> mat = Matrix4x4T<double>();
    Vector3T<double> cog{0, 0, 0};
    bool fix = false;
    bool highlight = false;
    Vector3T<float> colorHighlight{0, 0, 0};
    float mixHighlight = 1.0f;
    float alpha = 0.0f;
    bool visible = false;
    bool clickable = false;
    RefT<Ko::Tesu::Kest::BodyProto> proto = nullptr;
    bool moved = false;
    int vcdMatIndex = -1;
    bool snap = false;
    bool snapAll = false;

    // The mark of a state of the body's structure (its joints, buffers, role
    // and origin).
    bool structure() const noexcept { return compiled || source; }
    // The mark of a state that the compiler fixes and an image mirrors.
    template <class S>
    bool described(S Body::*state) const noexcept {
        return source ? (source->*state).isBoundToExpr() : compiled;
    }
    // The mark of any other state.
    template <class S>
    bool plain(S Body::*state) const noexcept {
        return source && (source->*state).isBoundToExpr();
    }
};

template <class... NodeArgs>
Body::Body(const Init& init, NodeArgs&&... nodeArgs)
    : Node(std::forward<NodeArgs>(nodeArgs)...),
      stateObject_(*this, StateObject, init.described(&Body::stateObject_), PtrT<Object>()),
      stateJoints_(*this, StateJoints, init.structure()),
      stateBuffers_(*this, StateBuffers, init.structure()),
      stateRole_(*this, StateRole, init.structure(), init.role),
      stateMat_(*this, StateMat, init.described(&Body::stateMat_), init.mat),
      stateCoG_(*this, StateCoG, init.described(&Body::stateCoG_), init.cog),
      stateFix_(*this, StateFix, init.plain(&Body::stateFix_), init.fix),
      stateHighlight_(*this, StateHighlight, init.plain(&Body::stateHighlight_), init.highlight),
      stateColorHighlight_(*this, StateColorHighlight, init.plain(&Body::stateColorHighlight_), init.colorHighlight),
      stateMixHighlight_(*this, StateMixHighlight, init.plain(&Body::stateMixHighlight_), init.mixHighlight),
      stateAlpha_(*this, StateAlpha, init.plain(&Body::stateAlpha_), init.alpha),
      stateVisible_(*this, StateVisible, init.plain(&Body::stateVisible_), init.visible),
      stateClickable_(*this, StateClickable, init.plain(&Body::stateClickable_), init.clickable),
      stateOrigin_(*this, StateOrigin, init.structure(), PtrT<Body>()),
      stateInstance_(*this, StateInstance, init.structure(), 0),
      stateCollisions_(*this, StateCollisions, init.plain(&Body::stateCollisions_)),
      stateCollisionHints_(*this, StateCollisionHints, init.plain(&Body::stateCollisionHints_)),
      stateTouches_(*this, StateTouches, init.plain(&Body::stateTouches_)),
      stateUntouches_(*this, StateUntouches, init.plain(&Body::stateUntouches_)),
      stateTarget_(*this, StateTarget, init.plain(&Body::stateTarget_), Matrix4x4T<double>()),
      stateFlagsTarget_(*this, StateFlagsTarget, init.plain(&Body::stateFlagsTarget_), 0),
      proto_(init.proto),
      moved_(init.moved),
      vcdMatIndex_(init.vcdMatIndex),
      snap_(init.snap),
      snapAll_(init.snapAll) {
    // Last: a body whose states failed is in no list.
    getProject().getBodies().add(RefT<Body>(this));
}

Body::Body(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, Role role,
           const Matrix4x4T<double>& mat, const Vector3T<double>& cog, bool fix, bool highlight,
           const Vector3T<float>& colorHighlight, float mixHighlight, float alpha,
           const RefT<Ko::Tesu::Kest::BodyProto>& proto, int vcdMatIndex, bool visible, bool clickable, bool snap,
           bool snapAll)
    : Body(Init{.compiled = true,
                .role = role,
                .mat = mat,
                .cog = cog,
                .fix = fix,
                .highlight = highlight,
                .colorHighlight = colorHighlight,
                .mixHighlight = mixHighlight,
                .alpha = alpha,
                .visible = visible,
                .clickable = clickable,
                .proto = proto,
                .moved = true,
                .vcdMatIndex = vcdMatIndex,
                .snap = snap,
                .snapAll = snapAll},
           project, srcRef, id, name) {}

Body::Body(Project& project, const SrcRef& srcRef, const RefT<Ko::Tesu::Kest::BodyProto>& proto, bool snap,
           bool snapAll)
    : Body(Init{.proto = proto, .snap = snap, .snapAll = snapAll}, project, srcRef) {}

Body::Body(const Body& source, ProjectImg& image, unsigned index)
    : Body(Init{.source = &source, .proto = source.proto_, .snap = source.snap_, .snapAll = source.snapAll_}, source,
           image, index) {}

Body::~Body() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Body>::isListed(*this)) getProject().getBodies().removeFailed(*this);
}

TypeId Body::getTypeId() const { return TypeIdBody; }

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
