#include <koTesuKest/automation/PortDrv.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo PortDrv::classInfo = {&Class::classInfo, "TesuPortDrv"};
const char* const PortDrv::FieldProjectBackFields[2] = {"portDrvs", nullptr};

PortDrv::PortDrv() : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient) { init(); }

PortDrv::PortDrv(const PortDrv& src)
    : Class(src), project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient) {
    init();
}

PortDrv::~PortDrv() = default;

void PortDrv::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& PortDrv::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> PortDrv::clone() const {
    RefT<Ko::Kest::Object> obj(new PortDrv(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId PortDrv::getClassId() const { return ClassId::PortDrv; }

RefT<DataClass> PortDrv::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
