/*
 * Builds the body node, keeps its links to its object and joints, and passes its changes on to the
 * kinematic body and the collision world. The four ways to construct a body each fill an Init and
 * delegate to one constructor, which creates the states and adds the body to the project's list.
 * Compiled bodies and copies then call init, which connects the handlers, and may enter the
 * collision world. From then on a write to a connected state runs a handler here, while guard
 * flags stop a link change from handling itself twice. The handlers reach the kinematic body
 * through a weak pointer and skip that work while it is empty.
 */
#include <koTesuKest/kinematics/Body.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/kinematics/vcd/World.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "internal/ArrayChange.h"
#include "internal/ExprConstImpl.h"
#include "internal/NodeImages.h"
#include "internal/PackedImpl.h"
#include "internal/Prefetch.h"
#include "internal/StateArrayTImpl.h"
#include "internal/StateRegistration.h"

#include <koUtil/LocText.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

// These constants name the states both where the constructor creates them and where
// initBuiltInStatesDB registers them, so that the two places share one spelling.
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

// The text goes through getLocText before compose puts the joint's name in place of %1, so a
// changed wording has to keep that placeholder.
const char* const _ErrorFixJointAttachment =
    "[Ko::Tesu::Sim::ErrorFixJointAttachment]Fix Joint '%1' cannot be attached!";

// What a constructor sets the states and fields to. The defaults are the
// starting values that the trace decoder's body and an image begin with.
struct Body::Init {
    // The compiler's body: the states that describe the body's structure and
    // identity are read-only.
    bool compiled = false;
    // An image's original: each state of the image is read-only where the
    // original's follows an expression, and the structure always is.
    const Body* source = nullptr;
    // The body that a copy is made of: the copied states are read-only where
    // its states follow an expression.
    const Body* copied = nullptr;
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
    std::uint8_t flagsTarget = 0;
    PtrT<Body> origin = PtrT<Body>();
    std::uint32_t instance = 0;
    RefT<Ko::Tesu::Kest::BodyProto> proto = nullptr;
    // True for a compiled body and for a copy: their matrix is set while the states are built,
    // before onMatSigSet is connected, so no signal could raise the flag for it.
    bool moved = false;
    // A negative index keeps a body out of the collision world: the constructors test it before
    // they register, and removeFromVCD returns early on it. The decoder's body and an image are
    // not given an index and stay at -1.
    int vcdMatIndex = -1;
    bool snap = false;
    bool snapAll = false;

    // The mark of a state of the body's structure (its joints, buffers, role
    // and origin).
    bool structure() const noexcept { return compiled || source || copied; }
    template <class S>
    bool bound(const Body* body, S Body::*state) const noexcept {
        // A null body yields false, so that plain can ask the original and the copied body in one
        // expression although no constructor sets both.
        return body && (body->*state).isBoundToExpr();
    }
    // The mark of the link to the body's object: a copy links anew.
    template <class S>
    bool link(S Body::*state) const noexcept {
        // An image follows the mark of its original. A compiled body and a copy have the link
        // read-only whatever the copied body's mark is, and the decoder's body leaves it writable.
        return source ? bound(source, state) : compiled || copied;
    }
    // The mark of a state that the compiler fixes and an image mirrors.
    template <class S>
    bool described(S Body::*state) const noexcept {
        // Three cases in order: an image looks at its original, a copy at the body it is made of,
        // and otherwise the compiler's flag decides. A copy of a compiled body whose matrix
        // follows no expression therefore gets a writable matrix, although the compiled one is
        // read-only.
        return source ? bound(source, state) : copied ? bound(copied, state) : compiled;
    }
    // The mark of a state that a copy takes over.
    template <class S>
    bool plain(S Body::*state) const noexcept {
        return bound(source, state) || bound(copied, state);
    }
    // The mark of a state that a copy starts afresh.
    template <class S>
    bool fresh(S Body::*state) const noexcept {
        // The copied body is left out on purpose of the test: for a copy source is null, so the
        // result is false and the state is writable even where the copied body's follows an
        // expression.
        return bound(source, state);
    }
};

// The common target of the other constructors; nodeArgs go unchanged to the Node constructor that
// fits them. Once it returns, the language counts the object as constructed, so an exception in
// the remaining body of a delegating constructor runs ~Body, which has to cope with a body that is
// listed but not fully set up.
template <class... NodeArgs>
Body::Body(const Init& init, NodeArgs&&... nodeArgs)
    : Node(std::forward<NodeArgs>(nodeArgs)...),
      stateObject_(*this, StateObject, init.link(&Body::stateObject_), PtrT<Object>()),
      stateJoints_(*this, StateJoints, init.structure()),
      stateBuffers_(*this, StateBuffers, init.structure()),
      stateRole_(*this, StateRole, init.structure(), init.role),
      stateMat_(*this, StateMat, init.described(&Body::stateMat_), init.mat),
      moved_(init.moved),
      proto_(init.proto),
      stateCoG_(*this, StateCoG, init.described(&Body::stateCoG_), init.cog),
      stateFix_(*this, StateFix, init.plain(&Body::stateFix_), init.fix),
      stateHighlight_(*this, StateHighlight, init.plain(&Body::stateHighlight_), init.highlight),
      stateColorHighlight_(*this, StateColorHighlight, init.plain(&Body::stateColorHighlight_), init.colorHighlight),
      stateMixHighlight_(*this, StateMixHighlight, init.plain(&Body::stateMixHighlight_), init.mixHighlight),
      stateAlpha_(*this, StateAlpha, init.plain(&Body::stateAlpha_), init.alpha),
      stateVisible_(*this, StateVisible, init.plain(&Body::stateVisible_), init.visible),
      stateClickable_(*this, StateClickable, init.plain(&Body::stateClickable_), init.clickable),
      stateOrigin_(*this, StateOrigin, init.structure(), init.origin),
      stateInstance_(*this, StateInstance, init.structure(), init.instance),
      stateCollisions_(*this, StateCollisions, init.fresh(&Body::stateCollisions_)),
      stateCollisionHints_(*this, StateCollisionHints, init.fresh(&Body::stateCollisionHints_)),
      stateTouches_(*this, StateTouches, init.fresh(&Body::stateTouches_)),
      stateUntouches_(*this, StateUntouches, init.fresh(&Body::stateUntouches_)),
      stateTarget_(*this, StateTarget, init.fresh(&Body::stateTarget_), Matrix4x4T<double>()),
      stateFlagsTarget_(*this, StateFlagsTarget, init.plain(&Body::stateFlagsTarget_), init.flagsTarget),
      vcdMatIndex_(init.vcdMatIndex),
      snap_(init.snap),
      snapAll_(init.snapAll) {
    // Last: a body whose states failed is in no list.
    getProject().getBodies().add(RefT<Body>(this));
}

// The compiler's body. Its structure, object link, matrix and centre states are read-only from the
// start, while states such as fix, alpha or the collisions stay writable, since plain and fresh
// find neither an original nor a copied body to ask.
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
           project, srcRef, id, name) {
    // Connected only now, after the states hold their starting values, so building them triggers
    // no handler.
    init();
    // Three conditions must hold together: a material index that is not negative, a role from
    // RoleProduct on, and collision detection that the manager has not disabled.
    if (vcdMatIndex_ >= 0 && role >= RoleProduct && !getProject().getManager().isDisableVCD()) registerVCD();
}

// The trace decoder's body: no state is read-only, as Init has none of its three marks set. It
// neither calls init nor enters the collision world, so writes to its states change no object,
// joint or kinematic body through the handlers here.
Body::Body(Project& project, const SrcRef& srcRef, const RefT<Ko::Tesu::Kest::BodyProto>& proto, bool snap,
           bool snapAll)
    : Body(Init{.proto = proto, .snap = snap, .snapAll = snapAll}, project, srcRef) {}

// An image gets its read-only marks from the original but not its values: the states begin with
// the defaults of Init. Like the decoder's body it has no handlers connected.
Body::Body(const Body& source, ProjectImg& image, unsigned index)
    : Body(Init{.source = &source, .proto = source.proto_, .snap = source.snap_, .snapAll = source.snapAll_}, source,
           image, index) {}

// A copy is always a product and names the copied body itself as its origin, not that body's own
// origin. Joints, buffers, collisions, touches and the target matrix are not taken over here,
// whereas the target flags are. The cast to Node selects the base constructor that takes a node.
Body::Body(Body& source)
    : Body(Init{.copied = &source,
                .role = RoleProduct,
                .mat = source.stateMat_.getValue(),
                .cog = source.stateCoG_.getValue(),
                .fix = source.stateFix_.getValue(),
                .highlight = source.stateHighlight_.getValue(),
                .colorHighlight = source.stateColorHighlight_.getValue(),
                .mixHighlight = source.stateMixHighlight_.getValue(),
                .alpha = source.stateAlpha_.getValue(),
                .visible = source.stateVisible_.getValue(),
                .clickable = source.stateClickable_.getValue(),
                .flagsTarget = source.stateFlagsTarget_.getValue(),
                .origin = PtrT<Body>(&source),
                .instance = source.stateInstance_.getValue(),
                .proto = source.proto_,
                .moved = true,
                .vcdMatIndex = source.vcdMatIndex_,
                .snap = source.snap_,
                .snapAll = source.snapAll_},
           static_cast<const Node&>(source)) {
    // Init has already read the source's counter as the copy's instance number, so the counter may
    // only advance here. With the source at 0, the first copy gets 0 and the source moves to 1;
    // the second copy gets 1. Advancing earlier would shift every number by one.
    source.addInstance();
    snapJoints_ = source.snapJoints_;
    init();
    // No test of the role is needed, as a copy is always RoleProduct.
    if (vcdMatIndex_ >= 0) registerVCD();
}

Body::~Body() {
    // Still in the collision world only when a derived constructor failed:
    // no pass has seen the body.
    if (aabb_) getProject().getManager().getVCDWorld().remove(*this);
    // The weak pointer is empty when the kinematic body is already gone; otherwise that body must
    // drop its reference to this one before the memory is released.
    if (Kin::Body* kinBody = kinBody_.get()) kinBody->removeSimBody(this);
    // Still listed only when a derived constructor failed.
    if (NodeListT<Body>::isListed(*this)) getProject().getBodies().removeFailed(*this);
}

// Ties the signals of the states to the handlers below. Only the compiled body and the copy call
// it, once each, at the end of their state setup.
void Body::init() {
    // The handles are dropped: the handlers live as long as the states.
    stateObject_.sigSet.connect(*this, &Body::onObjectSigSet);
    stateJoints_.getSigReplace().connect(*this, &Body::onJointsSigReplace);
    stateMat_.sigSet.connect(*this, &Body::onMatSigSet);
    stateTarget_.sigSet.connect(*this, &Body::onTargetSigSet);
    stateFlagsTarget_.sigSet.connect(*this, &Body::onFlagsTargetSigSet);
    stateFix_.sigSet.connect(*this, &Body::onFixSigSet);
}

const Step& Body::currentStep() const noexcept { return getProject().getManager().getStep(); }

// Returns the number before the increase: at 3 it stores 4 and returns 3. The write goes through
// the state with the current step, so it is seen like any other change of the state.
unsigned Body::addInstance() {
    const std::uint32_t instance = stateInstance_.getValue();
    stateInstance_.set(currentStep(), instance + 1);
    return instance;
}

// The reference holds the copy while copyStates runs, so a failure there releases it instead of
// leaving a bare pointer behind.
RefT<Body> Body::clone() {
    RefT<Body> copy(new Body(*this));
    copy->copyStates(*this);
    return copy;
}

void Body::onObjectSigSet(const StateT<TypePrimT<TypeIdObject>>::SigSetData& data) {
    // A set guard means that a change of this link is already being handled, so the nested write
    // must not move the body a second time.
    if (testFlags(GuardObject)) return;
    Flags::Guard guard(*this, GuardObject);
    // Both objects are held by strong references, as moving the body between their lists could
    // otherwise let one of them go in the middle of the work.
    const RefT<Object> previous(data.oldValue);
    const RefT<Object> current(stateObject_.getValue());
    detail::moveMember(
        previous.get(), current.get(), Object::GuardBodies, currentStep(), *this,
        [](Object & o) -> auto& { return o.getStateBodies(); });
}

void Body::onJointsSigReplace(const StateArrayT<TypePrimT<TypeIdJoint>>::SigReplaceData& data) {
    // If a write to Body1 or Body2 below leads back to this state, the nested change returns here,
    // because the outer run keeps joints_ itself.
    if (testFlags(GuardJoints)) return;
    Flags::Guard guard(*this, GuardJoints);
    // The joints stay alive while their links change.
    const detail::NodeChangeT<Joint> change(stateJoints_, data);
    const std::vector<Joint*>& left = change.left();
    const Step& step = currentStep();
    for (auto it = left.rbegin(); it != left.rend(); ++it) {
        Joint& joint = **it;
        // A joint that has this body on both sides and leaves one of them
        // tells which by its guard bit.
        const std::size_t atOut = findJoint(joints_[0], joint), atIn = findJoint(joints_[1], joint);
        const bool inOut = atOut < joints_[0].size();
        const bool inIn = atIn < joints_[1].size();
        // Each pass undoes one side. For a joint that has this body on both, Body1 is the choice
        // unless only GuardBody2 is set. When such a joint moves its Body2 elsewhere, GuardBody2
        // is set and GuardBody1 is not: the condition fails, side 1 is unlinked and the entry in
        // joints_[0] stays.
        if (inOut && !(inIn && joint.testFlags(Joint::GuardBody2) && !joint.testFlags(Joint::GuardBody1))) {
            // The kinematic side is undone before Body1 is emptied, while the joint still points
            // to this body.
            if (Kin::Body* kinBody = kinBody_.get()) {
                // A joint with a kinematic joint is taken off as side 0. One without it that has a
                // kinematic body is treated as a fix joint, so the cast relies on no other kind of
                // joint having one. The branch for side 1 has no such case.
                if (const PtrT<Kin::Joint>& kinJoint = joint.getKinJointPtr(); kinJoint.get())
                    kinBody->removeKinJoint(kinJoint, 0);
                else if (joint.getKinBody().get())
                    kinBody->removeSimFixJoint(static_cast<JointFix&>(joint));
            }
            // With the guard set the change came from the joint's own write to Body1, which must
            // not be overwritten. Without it the joint was taken out of this body's list, and its
            // end has to be emptied here.
            if (!joint.testFlags(Joint::GuardBody1)) joint.getStateBody1().set(step, PtrT<Body>());
            eraseJointAt(joints_[0], joint, atOut);
        } else if (inIn) {
            if (Kin::Body* kinBody = kinBody_.get())
                if (const PtrT<Kin::Joint>& kinJoint = joint.getKinJointPtr(); kinJoint.get())
                    kinBody->removeKinJoint(kinJoint, 1);
            if (!joint.testFlags(Joint::GuardBody2)) joint.getStateBody2().set(step, PtrT<Body>());
            eraseJointAt(joints_[1], joint, atIn);
        }
    }
    for (Joint* joint : change.arrived()) {
        // The side is both the index into joints_ and the number handed to the kinematic body: 0
        // for Body1, 1 for Body2. The guard bit of the joint tells which of its ends is being set
        // to this body.
        std::size_t side;
        if (joint->testFlags(Joint::GuardBody1))
            side = 0;
        else if (joint->testFlags(Joint::GuardBody2))
            side = 1;
        else
            continue; // placed by someone else: no link
        joints_[side].emplace_back(joint);
        Kin::Body* kinBody = kinBody_.get();
        if (!kinBody) continue;
        // A fix joint can only be linked while the body has no kinematic body yet; later the
        // attempt ends in an error that names the joint.
        if (joint->getType() == JointTypeFix)
            throw Error(getSrcRef(),
                        compose(Ko::getLocText(_ErrorFixJointAttachment), joint->getStateName().getValue()));
        // A joint that has no kinematic joint yet is only recorded in joints_.
        if (const PtrT<Kin::Joint>& kinJoint = joint->getKinJointPtr(); kinJoint.get())
            kinBody->insertKinJoint(kinJoint, side);
    }
}

// Meant to be called in rounds over many bodies: depth 0 asks for the lines of the body itself,
// any other depth for what they point to. The second round reads vector headers and the kinematic
// pointer, so without the first it would wait for those very lines. The order affects speed only.
void Body::prefetchJoints(unsigned depth) const noexcept {
    if (depth == 0) {
        detail::prefetchNode(*this);
        detail::prefetchState(stateJoints_);
        __builtin_prefetch(&stateJoints_.getSigReplace());
        __builtin_prefetch(&joints_);
        __builtin_prefetch(&kinBody_);
        // A product placed or snapped here is rebased by the whole matrix,
        // which spans three lines.
        detail::prefetchWhole(matKinBody_);
        return;
    }
    __builtin_prefetch(stateJoints_.getValues().data());
    stateJoints_.getSigReplace().prefetch(0);
    for (const auto& list : joints_) __builtin_prefetch(list.data());
    if (const Kin::Body* kinBody = detail::prefetchTarget(kinBody_)) {
        __builtin_prefetch(kinBody);
        __builtin_prefetch(&kinBody->getJoints());
        // A joint that hangs from the body anew takes its frame from it.
        detail::prefetchWhole(kinBody->getMat());
    }
}

// Returns the list's size when the joint is not in it, so callers test the result against the
// size; for an empty list that is 0.
std::size_t Body::findJoint(const NeighborNodesT<PtrT<Joint>>& list, const Joint& joint) noexcept {
    // By the target as it is held: every entry points to a joint, and the
    // cast of each to one would cost more than the comparison.
    const Ko::Class* target = &joint;
    std::size_t i = 0;
    while (i < list.size() && list[i].getClass() != target) ++i;
    return i;
}

void Body::eraseJointAt(NeighborNodesT<PtrT<Joint>>& list, const Joint& joint, std::size_t at) {
    // The position was found before the write to the joint's end, whose slots may run other code.
    // It is used only if the joint still stands there; otherwise the list is searched again, and a
    // joint no longer listed erases nothing.
    if (at >= list.size() || list[at].getClass() != static_cast<const Ko::Class*>(&joint)) at = findJoint(list, joint);
    if (at < list.size()) list.erase(list.begin() + std::ptrdiff_t(at));
}

void Body::onMatSigSet(const StateT<TypePrimT<TypeIdMat4x4>>::SigSetData&) { moved_ = true; }

void Body::onTargetSigSet(const StateT<TypePrimT<TypeIdMat4x4>>::SigSetData&) { setTargetDirty(); }

void Body::onFlagsTargetSigSet(const StateT<TypePrimT<TypeIdUInt8>>::SigSetData&) { setTargetDirty(); }

// Shared by the target matrix and its flags, as a change of either makes the kinematic body look
// at its target again. Without a kinematic body there is nothing to mark.
void Body::setTargetDirty() {
    if (Kin::Body* kinBody = kinBody_.get()) kinBody->setTargetDirty();
}

void Body::onFixSigSet(const StateT<TypePrimT<TypeIdBool>>::SigSetData& data) {
    Kin::Body* kinBody = kinBody_.get();
    if (!kinBody) return;
    // The new value is counted before the old one is taken off. If both are true, a count of 1
    // goes to 2 and back to 1 and never touches 0 in between; a change from false to true adds
    // one, the reverse takes one away.
    if (stateFix_.getValue()) kinBody->incNFixBodies();
    if (data.oldValue) kinBody->decNFixBodies();
}

TypeId Body::getTypeId() const { return TypeIdBody; }

RefT<Node> Body::cloneImg(ProjectImg& image, unsigned index) { return detail::makeImage<Body>(*this, image, index); }

// Brings over what is not a state: the joints that the body may snap to, replaced by their images,
// and the step.
void Body::updateImg(const Node& source) {
    if (const auto* body = dynamic_cast<const Body*>(&source))
        detail::takeSnapImages(*this, snapJoints_, body->snapJoints_);
    // Runs whatever the class of the source, as the step belongs to every node.
    setStep(source.getStep());
}

// Binary search that needs the collisions in ascending order of creation number. The result is the
// first position whose number is not below the body's, which is a place to insert and no proof of
// a hit: with 4, 9 and 12 listed, 9 gives 1, 10 gives 2 and 20 gives 3, the size.
std::size_t Body::findCollision(const Body& body) const noexcept {
    const std::uint64_t key = body.getCreationNumber();
    const std::vector<PtrT<Body>>& collisions = stateCollisions_.getValues();
    // An element whose body is gone counts as number 0, below every node.
    auto it = std::lower_bound(collisions.begin(), collisions.end(), key, [](const PtrT<Body>& e, std::uint64_t k) {
        const Body* b = e.get();
        return (b ? b->getCreationNumber() : 0) < k;
    });
    return std::size_t(it - collisions.begin());
}

// Index of the body among the collisions, or the largest size_t when the pointer is empty or the
// body is not listed.
std::size_t Body::getCollisionIdx(const PtrT<Body>& body) const noexcept {
    const Body* target = body.get();
    if (!target) return std::size_t(-1);
    const std::size_t i = findCollision(*target);
    const std::vector<PtrT<Body>>& collisions = stateCollisions_.getValues();
    // The position from findCollision has to be checked for the body itself: with 4, 9 and 12
    // listed, body 10 gets position 2, where 12 stands, and so counts as absent.
    return i < collisions.size() && collisions[i].get() == target ? i : std::size_t(-1);
}

void Body::registerVCD() { getProject().getManager().getVCDWorld().add(*this); }

void Body::removeFromVCD() {
    if (vcdMatIndex_ < 0) return;
    // Unlike the removal in the destructor, this one also ends the contacts and therefore needs
    // the step.
    getProject().getManager().getVCDWorld().removeWithContacts(*this, currentStep());
}

// Three tests: the body must snap at all, the joint must be a resource's at this moment, and it
// must be listed unless every joint is accepted. snapAll_ has no effect without snap_.
bool Body::acceptsSnapJoint(const Joint& joint) const {
    if (!snap_ || joint.getStateRole().getValue() != RoleResource) return false;
    // The cast only serves to build the key of the lookup; the joint is not changed.
    return snapAll_ || snapJoints_.count(PtrT<Joint>(const_cast<Joint*>(&joint))) != 0;
}

// An empty reference is refused, and only attach and track joints are considered before the body's
// own rules in acceptsSnapJoint apply.
bool Body::canSnap(const RefT<Joint>& joint) const {
    if (!joint) return false;
    const JointType type = joint->getType();
    return (type == JointTypeAttach || type == JointTypeTrack) && acceptsSnapJoint(*joint);
}

// The static runs the registration once for the class, in the order of the list. The type text
// comes from each member's type, so a changed state type needs no edit here, but a new state needs
// a line of its own.
void Body::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Body::classInfo, &Node::initBuiltInStatesDB,
                               {
                                   {StateObject, &Body::stateObject_},
                                   {StateJoints, &Body::stateJoints_},
                                   {StateBuffers, &Body::stateBuffers_},
                                   {StateRole, &Body::stateRole_},
                                   {StateMat, &Body::stateMat_},
                                   {StateCoG, &Body::stateCoG_},
                                   {StateFix, &Body::stateFix_},
                                   {StateHighlight, &Body::stateHighlight_},
                                   {StateColorHighlight, &Body::stateColorHighlight_},
                                   {StateMixHighlight, &Body::stateMixHighlight_},
                                   {StateAlpha, &Body::stateAlpha_},
                                   {StateVisible, &Body::stateVisible_},
                                   {StateClickable, &Body::stateClickable_},
                                   {StateOrigin, &Body::stateOrigin_},
                                   {StateInstance, &Body::stateInstance_},
                                   {StateCollisions, &Body::stateCollisions_},
                                   {StateCollisionHints, &Body::stateCollisionHints_},
                                   {StateTouches, &Body::stateTouches_},
                                   {StateUntouches, &Body::stateUntouches_},
                                   {StateTarget, &Body::stateTarget_},
                                   {StateFlagsTarget, &Body::stateFlagsTarget_},
                               });
}

// The cases of the library's templates that cast to Body, instantiated where
// the class is complete.
template struct Packed<PtrT<Body>>;
template class StateArrayT<TypePrimT<TypeIdBody>>;
template RefT<Expr> detail::newNodeConst<TypeIdBody>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
