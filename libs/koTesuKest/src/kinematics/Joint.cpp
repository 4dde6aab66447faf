#include <koTesuKest/kinematics/Joint.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo Joint::classInfo = {&CoordSys::classInfo, "TesuJoint"};
const char* const Joint::FieldProjectBackFields[2] = {"joints", nullptr};

Joint::Joint() : project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient) { init(); }

Joint::Joint(const Joint& src)
    : CoordSys(src), project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient) {
    init();
}

Joint::~Joint() = default;

void Joint::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Joint::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Joint::clone() const {
    RefT<Ko::Kest::Object> obj(new Joint(*this));
    obj->copyFields(*this);
    return obj;
}

RefT<DataClass> Joint::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
