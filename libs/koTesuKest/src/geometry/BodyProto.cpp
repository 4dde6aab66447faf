#include <koTesuKest/geometry/BodyProto.h>

#include <koTesuKest/kinematics/Body.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo BodyProto::classInfo = {&Class::classInfo, "TesuBodyProto"};

const char* const BodyProto::FieldBodies = "bodies";
const char* const BodyProto::FieldProjectBackFields[2] = {"bodyProtos", nullptr};
const char* const BodyProto::FieldBodiesBackFields[2] = {"bodyProto", nullptr};

BodyProto::BodyProto()
    : project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      bodies(*this, FieldBodies, FieldBodiesBackFields, Ko::Kest::Field::FlagTransient) {
    init();
}

BodyProto::BodyProto(const BodyProto& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      bodies(*this, FieldBodies, FieldBodiesBackFields, Ko::Kest::Field::FlagTransient) {
    init();
}

BodyProto::~BodyProto() = default;

void BodyProto::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& BodyProto::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> BodyProto::clone() const {
    RefT<Ko::Kest::Object> obj(new BodyProto(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId BodyProto::getClassId() const { return ClassId::BodyProto; }

RefT<DataClass> BodyProto::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
