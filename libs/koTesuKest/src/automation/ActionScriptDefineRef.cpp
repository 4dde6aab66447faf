/*
 * Keeps the fields of two script definitions consistent through handlers on the fields' signals:
 * sigCanSet handlers refuse a value by throwing, and sigSet handlers react to a change. In
 * ActionScriptDefineState, setting object or objectDefault drives the derived fields node, state,
 * nodeDefault and stateDefault, which then follow later renames and moves of the chosen state.
 * Flags such as nodeUpdating_ and stateEditable_ let the class write those fields itself while
 * other writes are refused once an action is attached. Every constructor here has to end with
 * init(), because the handlers are connected there.
 */
#include <koTesuKest/automation/ActionScriptDefineRef.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/StateBase.h>
#include <koUtil/Prop.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::ErrorFieldLocked;
using Ko::Kest::ErrorTypeMismatch;
using Ko::Kest::FieldPtr;
using Ko::Kest::FieldString;

const Ko::Kest::ClassInfo ActionScriptDefineNode::classInfo = {&ActionScriptDefine::classInfo,
                                                               "TesuActionScriptDefineNode"};
const char* const ActionScriptDefineNode::FieldType = "type";
const char* const ActionScriptDefineNode::FieldObject = "object";

ActionScriptDefineNode::ActionScriptDefineNode() : type(*this, FieldType), object(*this, FieldObject) { init(); }

// Takes over the type but leaves object unset. The type is handed over before init() connects its
// handler, so that handler does not run for it.
ActionScriptDefineNode::ActionScriptDefineNode(const ActionScriptDefineNode& src)
    : ActionScriptDefine(src), type(*this, FieldType, 0, src.type.get()), object(*this, FieldObject) {
    init();
}

ActionScriptDefineNode::~ActionScriptDefineNode() = default;

void ActionScriptDefineNode::init() {
    // An object accepted under the old type may not fit the new one, so it is cleared here;
    // sigCanSet on object alone would not notice a change of type.
    type.sigSet.connect([this](const FieldString::SigSetData&) {
        const RefT<Ko::Kest::Object> obj(object.FieldPtr::get());
        if (obj && !checkType(obj)) object.set(PtrT<Ko::Kest::Object>());
    });
    // A null value passes checkType, so clearing object, as the type handler does, is not refused
    // here.
    object.sigCanSet.connect([this](const FieldPtr::SigCanSetData& d) {
        const RefT<Ko::Kest::Object> obj(d.value);
        if (!checkType(obj)) throw ErrorTypeMismatch(object, obj, type.get());
    });
}

// No object fits any type, and an empty type accepts any object. Otherwise the object's class
// record decides whether it is of the named type.
bool ActionScriptDefineNode::checkType(const RefT<Ko::Kest::Object>& obj) const {
    return !obj || type.get().empty() || obj->getClassInfo().isType(std::string_view(type.get()));
}

const Ko::Kest::ClassInfo& ActionScriptDefineNode::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> ActionScriptDefineNode::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId ActionScriptDefineNode::getClassId() const { return ClassId::ActionScriptDefineNode; }

const Ko::Kest::ClassInfo ActionScriptDefineState::classInfo = {&ActionScriptDefine::classInfo,
                                                                "TesuActionScriptDefineState"};
const char* const ActionScriptDefineState::FieldTypeMask = "typeMask";
const char* const ActionScriptDefineState::FieldType = "type";
const char* const ActionScriptDefineState::FieldObject = "object";
const char* const ActionScriptDefineState::FieldNode = "node";
const char* const ActionScriptDefineState::FieldState = "state";
const char* const ActionScriptDefineState::FieldObjectDefault = "objectDefault";
const char* const ActionScriptDefineState::FieldNodeDefault = "nodeDefault";
const char* const ActionScriptDefineState::FieldStateDefault = "stateDefault";

ActionScriptDefineState::ActionScriptDefineState()
    : typeMask(*this, FieldTypeMask),
      type(*this, FieldType),
      object(*this, FieldObject),
      node(*this, FieldNode),
      state(*this, FieldState),
      objectDefault(*this, FieldObjectDefault),
      nodeDefault(*this, FieldNodeDefault),
      stateDefault(*this, FieldStateDefault) {
    init();
}

// The constraints and both state names are taken over, but the four object and node links start
// unset. A copy can therefore hold a state name while it has no object.
ActionScriptDefineState::ActionScriptDefineState(const ActionScriptDefineState& src)
    : ActionScriptDefine(src),
      typeMask(*this, FieldTypeMask, 0, src.typeMask.get()),
      type(*this, FieldType, 0, src.type.get()),
      object(*this, FieldObject),
      node(*this, FieldNode),
      state(*this, FieldState, 0, src.state.get()),
      objectDefault(*this, FieldObjectDefault),
      nodeDefault(*this, FieldNodeDefault),
      stateDefault(*this, FieldStateDefault, 0, src.stateDefault.get()) {
    init();
}

ActionScriptDefineState::~ActionScriptDefineState() = default;

void ActionScriptDefineState::init() {
    typeMask.sigSet.connect([this](const Ko::Kest::FieldInt::SigSetData&) { onConstraintSigSet(); });
    type.sigSet.connect([this](const FieldString::SigSetData&) { onConstraintSigSet(); });
    object.sigCanSet.connect([this](const FieldPtr::SigCanSetData& d) { onObjectSigCanSet(d); });
    object.sigSet.connect([this](const FieldPtr::SigSetData& d) { onObjectSigSet(d); });
    // The lock holds only while attached, so a detached definition can have its node filled in
    // directly. Once attached, only updateNode() gets through.
    node.sigCanSet.connect([this](const FieldPtr::SigCanSetData&) {
        if (isAttached() && !nodeUpdating_) throw ErrorFieldLocked(node);
    });
    state.sigCanSet.connect([this](const FieldString::SigCanSetData& d) { onStateSigCanSet(d); });
    objectDefault.sigCanSet.connect([this](const FieldPtr::SigCanSetData& d) { onObjectDefaultSigCanSet(d); });
    objectDefault.sigSet.connect([this](const FieldPtr::SigSetData& d) { onObjectDefaultSigSet(d); });
    nodeDefault.sigCanSet.connect([this](const FieldPtr::SigCanSetData&) {
        if (isAttached() && !nodeDefaultUpdating_) throw ErrorFieldLocked(nodeDefault);
    });
    stateDefault.sigCanSet.connect([this](const FieldString::SigCanSetData&) {
        if (isAttached() && !stateDefaultUpdating_) throw ErrorFieldLocked(stateDefault);
    });
}

const Ko::Kest::ClassInfo& ActionScriptDefineState::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> ActionScriptDefineState::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId ActionScriptDefineState::getClassId() const { return ClassId::ActionScriptDefineState; }

// Being attached means that the action link points to something. The locks on derived fields and
// the clearing on a constraint change depend on this.
bool ActionScriptDefineState::isAttached() const { return action.get().getClass() != nullptr; }

// Checks a new object against typeMask first and then against type. Null is accepted at once, so
// the object can be cleared whatever the constraints are.
void ActionScriptDefineState::onObjectSigCanSet(const FieldPtr::SigCanSetData& d) {
    Ko::Class* obj = d.value.getClass();
    if (!obj) return;
    const int mask = typeMask.get();
    // Whatever is neither an InPort nor an OutPort needs MaskState, and that includes objects that
    // are not states at all.
    int bit = MaskState;
    if (dynamic_cast<InPort*>(obj))
        bit = MaskInPort;
    else if (dynamic_cast<OutPort*>(obj))
        bit = MaskOutPort;
    if (!(mask & bit)) throw ErrorTypeMismatch(object);
    if (auto* sb = dynamic_cast<StateBase*>(obj)) {
        if (!type.get().empty() && sb->type.get() != type.get()) throw ErrorTypeMismatch(object);
    }
}

// Derives node and state anew from the object. Setting the same object again returns early, which
// keeps a state name chosen by hand.
void ActionScriptDefineState::onObjectSigSet(const FieldPtr::SigSetData& d) {
    if (d.oldValue.getClass() == object.get().getClass()) return;
    // These go first, or the previous state would keep calling followObject() when it is renamed
    // or moved.
    objectNameConn_.disconnect();
    objectParentConn_.disconnect();
    Ko::Class* obj = object.get().getClass();
    if (!obj) {
        updateNode(PtrT<Ko::Kest::Object>());
        updateState(std::string(), false);
        return;
    }
    if (auto* sb = dynamic_cast<StateBase*>(obj)) {
        followObject();
        objectNameConn_ = sb->name.sigSet.connect([this](const FieldString::SigSetData&) { followObject(); });
        objectParentConn_ = sb->parent.sigSet.connect([this](const FieldPtrDblLink::SigSetData&) { followObject(); });
        return;
    }
    updateNode(object.get());
    // A name chosen for the previous object is cleared, but with no previous object the present
    // text stays, such as one brought along by the copy constructor.
    if (d.oldValue.getClass()) updateState(std::string(), true);
    // The state of any other node is chosen by name.
    stateEditable_ = true;
}

void ActionScriptDefineState::followObject() {
    const RefT<StateBase> sb(object.get());
    if (!sb) return;
    updateNode(sb->parent.FieldPtrDblLink::get());
    updateState(sb->name.get(), false);
}

// Refuses a state name only while attached. A StateBase object or an empty name needs no lookup;
// for other objects the name has to be a built-in state of the object's class.
void ActionScriptDefineState::onStateSigCanSet(const FieldString::SigCanSetData& d) {
    if (!isAttached()) return;
    if (!stateEditable_) throw ErrorFieldLocked(state);
    const RefT<Ko::Kest::Object> obj(object.get());
    if (!obj || dynamic_cast<StateBase*>(obj.get()) || d.value.empty()) return;
    const BuiltInStatesDB::Entry* e = BuiltInStatesDB::find(obj->getClassInfo(), d.value.c_str());
    // The types must be equal here, so an empty type matches only entries whose type is empty too,
    // whereas in onObjectSigCanSet() it accepts every state.
    if (!e || e->type != type.get()) throw ErrorTypeMismatch(state);
}

void ActionScriptDefineState::onObjectDefaultSigCanSet(const FieldPtr::SigCanSetData& d) {
    const RefT<State> st(d.value);
    if (!st) return;
    if (!type.get().empty() && st->type.get() != type.get()) throw ErrorTypeMismatch(objectDefault);
}

// Works like onObjectSigSet(), but with states only, so stateDefault is never opened for choosing
// a name by hand.
void ActionScriptDefineState::onObjectDefaultSigSet(const FieldPtr::SigSetData& d) {
    if (d.oldValue.getClass() == objectDefault.get().getClass()) return;
    defaultNameConn_.disconnect();
    defaultParentConn_.disconnect();
    const RefT<State> st(objectDefault.get());
    if (!st) {
        updateNodeDefault(PtrT<Ko::Kest::Object>());
        updateStateDefault(std::string());
        return;
    }
    followObjectDefault();
    defaultNameConn_ = st->name.sigSet.connect([this](const FieldString::SigSetData&) { followObjectDefault(); });
    defaultParentConn_ =
        st->parent.sigSet.connect([this](const FieldPtrDblLink::SigSetData&) { followObjectDefault(); });
}

void ActionScriptDefineState::followObjectDefault() {
    const RefT<State> st(objectDefault.get());
    if (!st) return;
    updateNodeDefault(st->parent.FieldPtrDblLink::get());
    updateStateDefault(st->name.get());
}

// Any change of typeMask or type while attached drops both objects, even ones that would still
// fit. Their sigSet handlers then empty the derived node and state fields.
void ActionScriptDefineState::onConstraintSigSet() {
    if (!isAttached()) return;
    object.set(PtrT<Ko::Kest::Object>());
    objectDefault.set(PtrT<Ko::Kest::Object>());
}

void ActionScriptDefineState::updateNode(const PtrT<Ko::Kest::Object>& value) {
    LockBool lock(nodeUpdating_);
    node.set(value);
}

// The flag has to be true during the set, or onStateSigCanSet() would refuse the write. Afterwards
// it takes the value of editable, also when the set throws, so the field is not left open by
// accident.
void ActionScriptDefineState::updateState(const std::string& value, bool editable) {
    stateEditable_ = true;
    try {
        state.set(value);
    } catch (...) {
        stateEditable_ = editable;
        throw;
    }
    stateEditable_ = editable;
}

void ActionScriptDefineState::updateNodeDefault(const PtrT<Ko::Kest::Object>& value) {
    LockBool lock(nodeDefaultUpdating_);
    nodeDefault.set(value);
}

void ActionScriptDefineState::updateStateDefault(const std::string& value) {
    // While this flag is raised, the sigCanSet handler of stateDefault lets the write through.
    LockBool lock(stateDefaultUpdating_);
    stateDefault.set(value);
}

} // namespace Ko::Tesu::Kest
