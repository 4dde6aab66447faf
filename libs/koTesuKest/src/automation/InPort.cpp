#include <koTesuKest/automation/InPort.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo InPort::classInfo = {&Class::classInfo, "TesuInPort"};

InPort::InPort() = default;

InPort::InPort(const InPort& src) : Class(src) {}

InPort::~InPort() = default;

const Ko::Kest::ClassInfo& InPort::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> InPort::clone() const {
    RefT<Ko::Kest::Object> obj(new InPort(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId InPort::getClassId() const { return ClassId::InPort; }

} // namespace Ko::Tesu::Kest
