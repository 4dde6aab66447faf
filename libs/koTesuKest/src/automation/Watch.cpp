/*
 * Keeps a watch, a pair of an object and a state name, in step with what it points at. When the
 * object is a StateBase, the node shown is its parent and the state name follows the object's
 * name; otherwise the node is the object itself and the name can be set freely. Signals drive
 * this: setting object reconnects the handlers and recomputes the derived fields, which are locked
 * against other writers by guard flags that the update methods raise while they write.
 */
#include <koTesuKest/automation/Watch.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/StateBase.h>
#include <koUtil/Prop.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::ErrorFieldLocked;
using Ko::Kest::Field;
using Ko::Kest::FieldPtr;

const Ko::Kest::ClassInfo Watch::classInfo = {nullptr, "TesuWatch"};
const char* const Watch::FieldObject = "object";
const char* const Watch::FieldNode = "node";
const char* const Watch::FieldState = "state";
const char* const Watch::FieldType = "type";
const char* const Watch::FieldN = "n";
const char* const Watch::FieldValue = "value";
const char* const Watch::FieldReadOnly = "readOnly";
const char* const Watch::FieldInKest = "inKest";

Watch::Watch(const RefT<Ko::Tesu::Kest::Class>& obj, const std::string& stateName)
    : object(*this, FieldObject),
      node(*this, FieldNode, Field::FlagTransient),
      state(*this, FieldState, 0, stateName),
      type(*this, FieldType, Field::FlagTransient),
      n(*this, FieldN, Field::FlagTransient),
      value(*this, FieldValue, Field::FlagTransient),
      readOnly(*this, FieldReadOnly, Field::FlagTransient),
      inKest(*this, FieldInKest, Field::FlagTransient) {
    init(obj);
}

// object is left empty here and set in init(), after the handlers are connected, so that the
// derived fields are worked out for the copy too.
Watch::Watch(const Watch& src)
    : Ko::Kest::Object(src),
      object(*this, FieldObject),
      node(*this, FieldNode, Field::FlagTransient),
      state(*this, src.state),
      type(*this, FieldType, Field::FlagTransient),
      n(*this, FieldN, Field::FlagTransient),
      value(*this, FieldValue, Field::FlagTransient),
      readOnly(*this, FieldReadOnly, Field::FlagTransient),
      inKest(*this, FieldInKest, Field::FlagTransient) {
    init(RefT<Ko::Tesu::Kest::Class>(src.object.get()));
}

Watch::~Watch() {
    // The watches on the state object go before the fields they call into.
    disconnectStateObject();
}

void Watch::init(const RefT<Ko::Tesu::Kest::Class>& obj) {
    object.sigSet.connect([this](const FieldPtr::SigSetData&) { onObjectSigSet(); });
    object.sigLost.connect([this](const SigVoidData&) { onObjectSigLost(); });
    // node and inKest are results, so a write from outside updateNode() or updateInKest() throws.
    node.sigCanSet.connect([this](const FieldPtr::SigCanSetData&) {
        if (!nodeGuard_) throw ErrorFieldLocked(node);
    });
    // The name is locked just while a state object supplies it; for other objects it is the user's
    // input.
    state.sigCanSet.connect([this](const Ko::Kest::FieldString::SigCanSetData&) {
        if (!stateGuard_ && RefT<StateBase>(object.FieldPtr::get())) throw ErrorFieldLocked(state);
    });
    state.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { updateInKest(); });
    inKest.sigCanSet.connect([this](const Ko::Kest::FieldBool::SigCanSetData&) {
        if (!inKestGuard_) throw ErrorFieldLocked(inKest);
    });
    // Has to stay last: the handlers above must be in place when the object arrives.
    object.set(PtrT<Ko::Kest::Object>(obj));
}

const Ko::Kest::ClassInfo& Watch::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Watch::clone() const { return Ko::Kest::cloneOf(*this); }

void Watch::disconnectStateObject() {
    parentSetConn_.disconnect();
    parentLostConn_.disconnect();
    nameSetConn_.disconnect();
}

void Watch::updateNode() {
    LockBool lock(nodeGuard_);
    const RefT<StateBase> sb(object.FieldPtr::get());
    // A state without a parent gives an empty node.
    node.set(sb ? sb->parent.FieldPtrDblLink::get() : object.FieldPtr::get());
}

void Watch::updateState() {
    const RefT<StateBase> sb(object.FieldPtr::get());
    if (!sb) return;
    // Without the guard the handler in init() would refuse this write, since object is a StateBase
    // here.
    LockBool lock(stateGuard_);
    state.set(sb->name.get());
}

void Watch::updateInKest() {
    LockBool lock(inKestGuard_);
    const RefT<Ko::Kest::Object> obj(object.FieldPtr::get());
    bool in = false;
    if (RefT<StateBase>(obj))
        in = true;
    else if (obj)
        in = obj->findField(state.get()) && BuiltInStatesDB::find(obj->getClassInfo(), state.get().c_str());
    inKest.set(in);
}

void Watch::onObjectSigSet() {
    // Drops the connections to the previous state object first, or its changes would go on
    // updating this watch.
    disconnectStateObject();
    updateNode();
    updateState();
    updateInKest();
    const RefT<StateBase> sb(object.FieldPtr::get());
    if (!sb) return;
    // From here on a new parent or a new name of the state object reaches node and state without
    // object being set again.
    parentSetConn_ = sb->parent.sigSet.connect([this](const FieldPtrDblLink::SigSetData&) { updateNode(); });
    parentLostConn_ = sb->parent.sigLost.connect([this](const SigVoidData&) { updateNode(); });
    nameSetConn_ = sb->name.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { updateState(); });
}

void Watch::onObjectSigLost() {
    disconnectStateObject();
    updateNode();
    updateState();
}

} // namespace Ko::Tesu::Kest
