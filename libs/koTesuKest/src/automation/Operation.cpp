#include <koTesuKest/automation/Operation.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Operation::classInfo = {&Class::classInfo, "TesuOperation"};
const char* const Operation::FieldProjectBackFields[2] = {"operations", nullptr};
const char* const Operation::FieldParent = "parent";
const char* const Operation::FieldParentBackFields[3] = {"operations", "processes", nullptr};

Operation::Operation()
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      parent(*this, FieldParent, FieldParentBackFields, Field::FlagTransient) {
    init();
}

Operation::Operation(const Operation& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      parent(*this, FieldParent, FieldParentBackFields, Field::FlagTransient) {
    init();
}

Operation::~Operation() = default;

void Operation::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Operation::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Operation::clone() const {
    RefT<Ko::Kest::Object> obj(new Operation(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Operation::getClassId() const { return ClassId::Class; }

RefT<DataClass> Operation::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

const Ko::Kest::ClassInfo Process::classInfo = {&Operation::classInfo, "TesuProcess"};
const char* const Process::FieldOperations = "operations";
const char* const Process::FieldOperationsBackFields[2] = {"parent", nullptr};

Process::Process() : operations(*this, FieldOperations, FieldOperationsBackFields, 0) {}

Process::Process(const Process& src)
    : Operation(src), operations(*this, FieldOperations, FieldOperationsBackFields, 0) {}

Process::~Process() = default;

const Ko::Kest::ClassInfo& Process::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Process::clone() const {
    RefT<Ko::Kest::Object> obj(new Process(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Process::getClassId() const { return ClassId::Process; }

} // namespace Ko::Tesu::Kest
