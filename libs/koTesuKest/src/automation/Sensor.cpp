#include <koTesuKest/automation/Sensor.h>

#include <koTesuKest/model/Object.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Sensor::classInfo = {&Class::classInfo, "TesuSensor"};
const char* const Sensor::FieldProjectBackFields[2] = {"sensors", nullptr};
const char* const Sensor::FieldObject = "object";
const char* const Sensor::FieldObjectBackFields[2] = {"sensors", nullptr};

Sensor::Sensor()
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      object(*this, FieldObject, FieldObjectBackFields, Field::FlagTransient) {
    init();
}

Sensor::Sensor(const Sensor& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      object(*this, FieldObject, FieldObjectBackFields, Field::FlagTransient) {
    init();
}

Sensor::~Sensor() = default;

void Sensor::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Sensor::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Sensor::clone() const {
    RefT<Ko::Kest::Object> obj(new Sensor(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Sensor::getClassId() const { return ClassId::Class; }

RefT<DataClass> Sensor::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
