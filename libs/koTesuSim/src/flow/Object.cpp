// Objects: the nodes that group bodies, sensors and controllers.
#include <koTesuKest/model/Object.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "internal/ArrayChange.h"
#include "internal/ExprConstImpl.h"
#include "internal/NodeImages.h"
#include "internal/PackedImpl.h"
#include "internal/StateArrayTImpl.h"
#include "internal/StateRegistration.h"

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim {

// Keeps the links between an object and its parent, children, bodies, sensors and controllers in
// step from both ends. Setting a parent leads to the child lists of the old and the new parent,
// and replacing a member list sets or clears the back link in the members concerned. The signal
// handlers connected by init() do this work. Each handler holds a guard bit on its object while it
// runs, and the opposite side tests that bit, so a change does not bounce back and forth.
// Whichever constructor runs, the object enters the list of its project or image.
const char* const Object::StateBodies = "bodies";
const char* const Object::StateChildren = "children";
const char* const Object::StateCtrls = "ctrls";
const char* const Object::StateParent = "parent";
const char* const Object::StateRole = "role";
const char* const Object::StateSensors = "sensors";

Object::Object(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, Role role)
    : Node(project, srcRef, id, name),
      stateParent_(*this, StateParent, true, PtrT<Object>()),
      stateChildren_(*this, StateChildren, true),
      stateBodies_(*this, StateBodies, true),
      stateSensors_(*this, StateSensors, true),
      stateCtrls_(*this, StateCtrls, true),
      stateRole_(*this, StateRole, true, role),
      stateOrigin_(*this, StateOrigin, true, PtrT<Object>()),
      stateInstance_(*this, StateInstance, true, 0) {
    // Last: an object whose states failed is in no list.
    project.getObjs().add(RefT<Object>(this));
    // The handlers are connected after the states and the list entry exist, so nothing done above
    // can reach them.
    init();
}

// Leaves init() out, unlike the constructor above: until it has run, a change of parent or of a
// member list relinks nothing from this object's side.
Object::Object(Project& project, const SrcRef& srcRef)
    : Node(project, srcRef),
      stateParent_(*this, StateParent, false, PtrT<Object>()),
      stateChildren_(*this, StateChildren, false),
      stateBodies_(*this, StateBodies, false),
      stateSensors_(*this, StateSensors, false),
      stateCtrls_(*this, StateCtrls, false),
      stateRole_(*this, StateRole, false, 0),
      stateOrigin_(*this, StateOrigin, true, PtrT<Object>()),
      stateInstance_(*this, StateInstance, true, 0) {
    project.getObjs().add(RefT<Object>(this));
}

// The states start empty or zero instead of with the values of `source`, and init() is not called,
// so filling the lists of an image does not set links in the members.
Object::Object(const Object& source, ProjectImg& image, unsigned index)
    : Node(source, image, index),
      stateParent_(*this, StateParent, true, PtrT<Object>()),
      stateChildren_(*this, StateChildren, true),
      stateBodies_(*this, StateBodies, true),
      stateSensors_(*this, StateSensors, true),
      stateCtrls_(*this, StateCtrls, true),
      stateRole_(*this, StateRole, true, 0),
      stateOrigin_(*this, StateOrigin, true, PtrT<Object>()),
      stateInstance_(*this, StateInstance, true, 0) {
    // The image goes into the list of the image project, not into that of the project `source`
    // belongs to.
    static_cast<Project&>(image).getObjs().add(RefT<Object>(this));
}

// Takes a non-const source because copying counts up the source's instance number. The copy starts
// without parent or members, has the role RoleProduct and points back to `source` as its origin.
// With a source at instance 3, the copy gets 3 and the source moves on to 4, so the next copy gets
// 4.
Object::Object(Object& source)
    : Node(static_cast<const Node&>(source)),
      stateParent_(*this, StateParent, true, PtrT<Object>()),
      stateChildren_(*this, StateChildren, true),
      stateBodies_(*this, StateBodies, true),
      stateSensors_(*this, StateSensors, true),
      stateCtrls_(*this, StateCtrls, true),
      stateRole_(*this, StateRole, true, RoleProduct),
      stateOrigin_(*this, StateOrigin, true, PtrT<Object>(&source)),
      stateInstance_(*this, StateInstance, true, source.stateInstance_.getValue()) {
    getProject().getObjs().add(RefT<Object>(this));
    // Must follow the initialiser list, which has read the number before this call raises it; the
    // returned old value is the one the copy already holds.
    source.addInstance();
    init();
}

Object::~Object() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Object>::isListed(*this)) getProject().getObjs().removeFailed(*this);
}

void Object::init() {
    // The handles are dropped: the handlers live as long as the states.
    stateParent_.sigSet.connect(*this, &Object::onParentSigSet);
    stateChildren_.getSigReplace().connect(*this, &Object::onChildrenSigReplace);
    stateBodies_.getSigReplace().connect(*this, &Object::onBodiesSigReplace);
    stateSensors_.getSigReplace().connect(*this, &Object::onSensorsSigReplace);
    stateCtrls_.getSigReplace().connect(*this, &Object::onCtrlsSigReplace);
}

// Stamps the changes made here with the step the manager is at.
const Step& Object::currentStep() const noexcept { return getProject().getManager().getStep(); }

// Returns the number before the increment. The counter is an unsigned 32-bit value, so it wraps to
// 0 after 4294967295.
unsigned Object::addInstance() {
    const std::uint32_t instance = stateInstance_.getValue();
    stateInstance_.set(currentStep(), instance + 1);
    return instance;
}

// Works in two phases: the constructor builds a copy without links and connects its handlers, then
// copyStates() runs on the finished object. A parent or member list set in that second phase
// therefore goes through the handlers.
RefT<Object> Object::clone() {
    RefT<Object> copy(new Object(*this));
    copy->copyStates(*this);
    return copy;
}

// Runs after the state has taken its new value, so the old parent comes from `data` and the new
// one from the state. Either may be null, for an object that had no parent or loses it.
// GuardChildren is the bit a parent's own list handler holds while it runs.
void Object::onParentSigSet(const StateT<TypePrimT<TypeIdObject>>::SigSetData& data) {
    if (testFlags(GuardParent)) return;
    Flags::Guard guard(*this, GuardParent);
    // Both parents are held by a reference for the whole move, since changing the lists runs
    // further handlers.
    const RefT<Object> previous(data.oldValue);
    const RefT<Object> current(stateParent_.getValue());
    detail::moveMember(
        previous.get(), current.get(), GuardChildren, currentStep(), *this,
        [](Object & o) -> auto& { return o.stateChildren_; });
}

namespace {

/// The members that left `state` lose `owner`, those that arrived get it,
/// through their state `link`, unless their guard bit `guard` tells that
/// their handler of that state runs.
template <unsigned N, class X, class L>
void relinkMembers(StateArrayT<TypePrimT<N>>& state, const typename StateArrayT<TypePrimT<N>>::SigReplaceData& data,
                   Object& owner, const Step& step, std::uint32_t guard, L link) {
    // Replacing {a, b, c} by {b, d} gives a and c as left and d as arrived; b is in neither group,
    // so its link is not set again.
    const detail::NodeChangeT<X> change(state, data);
    const std::vector<X*>& left = change.left();
    // The guard matters when a child moves from P to Q through its own parent state: P's list then
    // loses the child while the child's link already names Q, and clearing it here would wipe out
    // the new parent.
    for (auto it = left.rbegin(); it != left.rend(); ++it)
        if (!(*it)->testFlags(guard)) link(**it).set(step, PtrT<Object>());
    // An arrival whose guard bit is set started the change itself, so its link already names the
    // owner.
    for (X* member : change.arrived())
        if (!member->testFlags(guard)) link(*member).set(step, PtrT<Object>(&owner));
}

} // namespace

// For a child that arrives from another parent, setting its link starts the child's
// onParentSigSet(), which deals with the former parent's list. That parent's handler then finds
// GuardParent set on the child and leaves the new link alone.
void Object::onChildrenSigReplace(const StateArrayT<TypePrimT<TypeIdObject>>::SigReplaceData& data) {
    if (testFlags(GuardChildren)) return;
    Flags::Guard guard(*this, GuardChildren);
    relinkMembers<TypeIdObject, Object>(
        stateChildren_, data, *this, currentStep(), GuardParent,
        [](Object & child) -> auto& { return child.stateParent_; });
}

// The back link lives in the body, so the bit tested on the members is Body::GuardObject, not one
// of this class.
void Object::onBodiesSigReplace(const StateArrayT<TypePrimT<TypeIdBody>>::SigReplaceData& data) {
    if (testFlags(GuardBodies)) return;
    Flags::Guard guard(*this, GuardBodies);
    relinkMembers<TypeIdBody, Body>(
        stateBodies_, data, *this, currentStep(), Body::GuardObject,
        [](Body & body) -> auto& { return body.getStateObject(); });
}

// Has a guard bit of its own: a sensor list that changes while the body or child handler runs is
// still relinked.
void Object::onSensorsSigReplace(const StateArrayT<TypePrimT<TypeIdSensor>>::SigReplaceData& data) {
    if (testFlags(GuardSensors)) return;
    Flags::Guard guard(*this, GuardSensors);
    relinkMembers<TypeIdSensor, Sensor>(
        stateSensors_, data, *this, currentStep(), Sensor::GuardObject,
        [](Sensor & sensor) -> auto& { return sensor.getStateObject(); });
}

void Object::onCtrlsSigReplace(const StateArrayT<TypePrimT<TypeIdCtrl>>::SigReplaceData& data) {
    if (testFlags(GuardCtrls)) return;
    Flags::Guard guard(*this, GuardCtrls);
    relinkMembers<TypeIdCtrl, Ctrl>(
        stateCtrls_, data, *this, currentStep(), Ctrl::GuardObject,
        [](Ctrl & ctrl) -> auto& { return ctrl.getStateObject(); });
}

RefT<Node> Object::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<Object>(*this, image, index);
}

// Takes over just the step; the state values are not copied here.
void Object::updateImg(const Node& source) { setStep(source.getStep()); }

TypeId Object::getTypeId() const { return TypeIdObject; }

// The static local makes the registration run once, even with several threads calling. If it
// throws, the next call tries again. A new state of this class needs an entry in this table as
// well as its initialiser in all four constructors.
void Object::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Object::classInfo, &Node::initBuiltInStatesDB,
                               {
                                   {StateParent, &Object::stateParent_},
                                   {StateChildren, &Object::stateChildren_},
                                   {StateBodies, &Object::stateBodies_},
                                   {StateSensors, &Object::stateSensors_},
                                   {StateCtrls, &Object::stateCtrls_},
                                   {StateRole, &Object::stateRole_},
                                   {StateOrigin, &Object::stateOrigin_},
                                   {StateInstance, &Object::stateInstance_},
                               });
}

// The cases of the library's templates that cast to Object, instantiated where
// the class is complete.
template struct Packed<PtrT<Object>>;
template class StateArrayT<TypePrimT<TypeIdObject>>;
template RefT<Expr> detail::newNodeConst<TypeIdObject>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
