#include <koTesuKest/automation/Buffer.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo Buffer::classInfo = {&Class::classInfo, "TesuBuffer"};

const char* const Buffer::FieldResource = "resource";
const char* const Buffer::FieldProjectBackFields[2] = {"buffers", nullptr};
const char* const Buffer::FieldResourceBackFields[3] = {"buffers", "buffers", nullptr};

Buffer::Buffer()
    : project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      resource(*this, FieldResource, FieldResourceBackFields, 0) {
    init();
}

Buffer::Buffer(const Buffer& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      resource(*this, FieldResource, FieldResourceBackFields, 0) {
    init();
}

Buffer::~Buffer() = default;

void Buffer::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Buffer::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Buffer::clone() const {
    RefT<Ko::Kest::Object> obj(new Buffer(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Buffer::getClassId() const { return ClassId::Buffer; }

RefT<DataClass> Buffer::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
