/*
 * Links an action to the project and the object that list it, each link paired with the "actions"
 * list on the other side. Both links are transient, and a copy starts with them empty while
 * keeping "disable".
 */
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
      object(*this, FieldObject, FieldObjectBackFields, Field::FlagTransient),
      disable(*this, FieldDisable) {
    init();
}

Action::Action(const Action& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      object(*this, FieldObject, FieldObjectBackFields, Field::FlagTransient),
      disable(*this, FieldDisable, 0, src.disable.get()) {
    init();
}

Action::~Action() = default;

// Both constructors must call this before a derived constructor runs: ActionScriptFile::init
// counts on this slot being connected ahead of its own.
void Action::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Action::getClassInfo() const { return classInfo; }

RefT<DataClass> Action::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
