#include <koTesuKest/kinematics/Body.h>

#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Frame.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo Body::classInfo = {&CoordSys::classInfo, "TesuBody"};

const char* const Body::FieldBodyProto = "bodyProto";
const char* const Body::FieldFrames = "frames";
const char* const Body::FieldProjectBackFields[2] = {"bodies", nullptr};
const char* const Body::FieldBodyProtoBackFields[2] = {"bodies", nullptr};
const char* const Body::FieldFramesBackFields[2] = {"refCS", nullptr};

Body::Body()
    : project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, 0),
      frames(*this, FieldFrames, FieldFramesBackFields, 0),
      states(*this, FieldStates, FieldStatesBackFields, 0) {
    init();
}

Body::Body(const Body& src)
    : CoordSys(src),
      project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, 0),
      frames(*this, FieldFrames, FieldFramesBackFields, 0),
      states(*this, FieldStates, FieldStatesBackFields, 0) {
    init();
}

Body::~Body() = default;

void Body::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Body::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Body::clone() const {
    RefT<Ko::Kest::Object> obj(new Body(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Body::getClassId() const { return ClassId::Body; }

RefT<DataClass> Body::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
