#include <koTesuKest/automation/StateBase.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo StateBase::classInfo = {&Class::classInfo, "TesuStateBase"};
const Ko::Kest::ClassInfo State::classInfo = {&StateBase::classInfo, "TesuState"};

const char* const StateBase::FieldParent = "parent";

StateBase::StateBase() : parent(*this, FieldParent, nullptr, Ko::Kest::Field::FlagTransient) {}

StateBase::StateBase(const StateBase& src)
    : Class(src), parent(*this, FieldParent, nullptr, Ko::Kest::Field::FlagTransient) {}

StateBase::~StateBase() = default;

const Ko::Kest::ClassInfo& StateBase::getClassInfo() const { return classInfo; }

RefT<DataClass> StateBase::getProject() const {
    const RefT<DataClass> owner(parent.FieldPtrDblLink::get());
    return owner ? owner->getProject() : RefT<DataClass>();
}

State::State() = default;

State::State(const State& src) : StateBase(src) {}

State::~State() = default;

const Ko::Kest::ClassInfo& State::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> State::clone() const {
    RefT<Ko::Kest::Object> obj(new State(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId State::getClassId() const { return ClassId::State; }

} // namespace Ko::Tesu::Kest
