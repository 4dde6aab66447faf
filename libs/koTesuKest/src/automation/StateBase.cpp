/*
 * Holds the common fields of a state and the concrete State built on them. A state keeps no
 * project of its own: getProject() goes through the parent link, so it answers whatever the parent
 * answers. That link is not copied, and a cloned state therefore has no project until it gets a
 * parent.
 */
#include <koTesuKest/automation/StateBase.h>

#include <koKest/CloneOf.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo StateBase::classInfo = {&Class::classInfo, "TesuStateBase"};
const Ko::Kest::ClassInfo State::classInfo = {&StateBase::classInfo, "TesuState"};

const char* const StateBase::FieldParent = "parent";
const char* const StateBase::FieldType = "type";
const char* const StateBase::FieldValue = "value";
const char* const StateBase::FieldReadOnly = "readOnly";
const char* const StateBase::FieldForce = "force";

StateBase::StateBase()
    : parent(*this, FieldParent, nullptr, Field::FlagTransient),
      disable(*this, FieldDisable),
      type(*this, FieldType),
      value(*this, FieldValue),
      readOnly(*this, FieldReadOnly) {}

// The fields are made anew under their own names and take just the current values of src; parent
// stays empty.
StateBase::StateBase(const StateBase& src)
    : Class(src),
      parent(*this, FieldParent, nullptr, Field::FlagTransient),
      disable(*this, FieldDisable, 0, src.disable.get()),
      type(*this, FieldType, 0, src.type.get()),
      value(*this, FieldValue, 0, src.value.get()),
      readOnly(*this, FieldReadOnly, 0, src.readOnly.get()) {}

StateBase::~StateBase() = default;

const Ko::Kest::ClassInfo& StateBase::getClassInfo() const { return classInfo; }

RefT<DataClass> StateBase::getProject() const {
    const RefT<DataClass> owner(parent.FieldPtrDblLink::get());
    // Without a parent there is no project, and the result is empty.
    return owner ? owner->getProject() : RefT<DataClass>();
}

State::State() = default;

State::State(const State& src) : StateBase(src) {}

State::~State() = default;

const Ko::Kest::ClassInfo& State::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> State::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId State::getClassId() const { return ClassId::State; }

} // namespace Ko::Tesu::Kest
