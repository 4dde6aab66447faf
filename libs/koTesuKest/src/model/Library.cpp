#include <koTesuKest/model/Library.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo Library::classInfo = {&Project::classInfo, "TesuLibrary"};

Library::Library() = default;

Library::Library(const Library& src) : Project(src) {}

Library::~Library() = default;

const Ko::Kest::ClassInfo& Library::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Library::clone() const {
    RefT<Ko::Kest::Object> obj(new Library(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Library::getClassId() const { return ClassId::Library; }

} // namespace Ko::Tesu::Kest
