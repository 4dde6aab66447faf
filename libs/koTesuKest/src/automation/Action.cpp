#include <koTesuKest/automation/Action.h>

#include <koTesuKest/model/Object.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Action::classInfo = {&Class::classInfo, "TesuAction"};
const char* const Action::FieldProjectBackFields[2] = {"actions", nullptr};
const char* const Action::FieldObject = "object";
const char* const Action::FieldObjectBackFields[2] = {"actions", nullptr};

Action::Action()
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      object(*this, FieldObject, FieldObjectBackFields, Field::FlagTransient) {
    init();
}

Action::Action(const Action& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      object(*this, FieldObject, FieldObjectBackFields, Field::FlagTransient) {
    init();
}

Action::~Action() = default;

void Action::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Action::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Action::clone() const {
    RefT<Ko::Kest::Object> obj(new Action(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Action::getClassId() const { return ClassId::Class; }

RefT<DataClass> Action::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
