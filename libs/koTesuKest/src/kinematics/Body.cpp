#include <koTesuKest/kinematics/Body.h>

#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Object.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo Body::classInfo = {&CoordSys::classInfo, "TesuBody"};

const char* const Body::FieldBodyProto = "bodyProto";
const char* const Body::FieldFrames = "frames";
const char* const Body::FieldObject = "object";
const char* const Body::FieldMat = "mat";
const char* const Body::FieldRole = "role";
const char* const Body::FieldObjectBackFields[2] = {"bodies", nullptr};

namespace {
const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
const char* const Body::FieldProjectBackFields[2] = {"bodies", nullptr};
const char* const Body::FieldBodyProtoBackFields[2] = {"bodies", nullptr};
const char* const Body::FieldFramesBackFields[2] = {"refCS", nullptr};

Body::Body()
    : project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      object(*this, FieldObject, FieldObjectBackFields, Ko::Kest::Field::FlagTransient),
      bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, 0),
      frames(*this, FieldFrames, FieldFramesBackFields, 0),
      states(*this, FieldStates, FieldStatesBackFields, 0),
      mat(*this, FieldMat, Ko::Kest::Field::FlagFix, identity),
      visible(*this, FieldVisible, 0, true),
      role(*this, FieldRole, 0, 0) {
    init();
}

Body::Body(const Body& src)
    : CoordSys(src),
      project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      object(*this, FieldObject, FieldObjectBackFields, Ko::Kest::Field::FlagTransient),
      bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, 0),
      frames(*this, FieldFrames, FieldFramesBackFields, 0),
      states(*this, FieldStates, FieldStatesBackFields, 0),
      mat(*this, FieldMat, Ko::Kest::Field::FlagFix, src.mat.get()),
      visible(*this, FieldVisible, 0, src.visible.get()),
      role(*this, FieldRole, 0, src.role.get()) {
    init();
}

Body::~Body() = default;

void Body::init() {
    unlinkOnLeave(project);
    // The slots live as long as the fields, members of this object.
    bodyProto.sigSet.connect([this](const FieldPtrDblLink::SigSetData&) { onBodyProtoSigSet(); });
    mat.sigReplace.connect([this](const Ko::Kest::MFieldReals::SigReplaceData&) { onBodyProtoSigGeo(SigVoidData()); });
}

void Body::onBodyProtoSigSet() {
    protoGeoConn_.disconnect();
    if (const PtrT<BodyProto> proto = bodyProto.get())
        protoGeoConn_ = proto->sigGeo.connect([this](const SigVoidData& d) { onBodyProtoSigGeo(d); });
    onBodyProtoSigGeo(SigVoidData());
}

void Body::onBodyProtoSigGeo(const SigVoidData&) {
    if (boundsChanged_) return;
    boundsChanged_ = true;
    sigBoundSet.emit(SigVoidData());
}

BSphereT<float>& Body::getBSphere() {
    if (boundsChanged_) {
        bSphere_ = BSphereT<float>();
        if (const PtrT<BodyProto> proto = bodyProto.get(); proto && proto->getBBox().valid) {
            BSphereT<float> local;
            local.add(proto->getBBox());
            bSphere_ = local.getTransformed(getMatF(mat));
        }
        boundsChanged_ = false;
    }
    return bSphere_;
}

const Ko::Kest::ClassInfo& Body::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Body::clone() const {
    RefT<Ko::Kest::Object> obj(new Body(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Body::getClassId() const { return ClassId::Body; }

RefT<DataClass> Body::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
