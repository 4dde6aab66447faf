#include <koTesuKest/kinematics/Frame.h>

#include <koTesuKest/kinematics/Body.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo Frame::classInfo = {&Class::classInfo, "TesuFrame"};

const char* const Frame::FieldRefCS = "refCS";
const char* const Frame::FieldRefCSBackFields[2] = {"frames", nullptr};

Frame::Frame() : refCS(*this, FieldRefCS, FieldRefCSBackFields, Ko::Kest::Field::FlagTransient) {}

Frame::Frame(const Frame& src)
    : Class(src), refCS(*this, FieldRefCS, FieldRefCSBackFields, Ko::Kest::Field::FlagTransient) {}

Frame::~Frame() = default;

const Ko::Kest::ClassInfo& Frame::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Frame::clone() const {
    RefT<Ko::Kest::Object> obj(new Frame(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Frame::getClassId() const { return ClassId::Frame; }

RefT<DataClass> Frame::getProject() const {
    const RefT<Body> body(refCS.get());
    return body ? body->getProject() : RefT<DataClass>();
}

} // namespace Ko::Tesu::Kest
