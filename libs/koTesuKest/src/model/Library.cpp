#include <koTesuKest/model/Library.h>

#include <koKest/Error.h>
#include <koTesuKest/model/LibFilePath.h>
#include <koUtil/Prop.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Library::classInfo = {&Project::classInfo, "TesuLibrary"};
const char* const Library::FieldLibFilePath = "libFilePath";
const char* const Library::FieldFolders = "folders";
const char* const Library::FieldEntries = "entries";
const char* const Library::FieldFoldersBackFields[2] = {"parent", nullptr};
const char* const Library::FieldEntriesBackFields[2] = {"parent", nullptr};

Library::Library(const std::string& aName)
    : libFilePath(*this, FieldLibFilePath, Field::FlagTransient),
      folders(*this, FieldFolders, FieldFoldersBackFields, 0),
      entries(*this, FieldEntries, FieldEntriesBackFields, 0) {
    name.set(aName);
    init();
}

Library::Library(const Library& src)
    : Project(src),
      libFilePath(*this, FieldLibFilePath, Field::FlagTransient),
      folders(*this, FieldFolders, FieldFoldersBackFields, 0),
      entries(*this, FieldEntries, FieldEntriesBackFields, 0) {
    libFilePath.set(src.libFilePath.get());
    init();
}

Library::~Library() = default;

const Ko::Kest::ClassInfo& Library::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Library::clone() const {
    RefT<Ko::Kest::Object> obj(new Library(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Library::getClassId() const { return ClassId::Library; }

void Library::setLibFilePath(const RefT<LibFilePath>& path) {
    LockBool unlock(unlockLibFilePath_);
    libFilePath.set(PtrT<Ko::Kest::Object>(path));
}

void Library::init() {
    // The slot lives as long as the field, a member of this object.
    libFilePath.sigCanSet.connect([this](const Ko::Kest::FieldPtr::SigCanSetData&) {
        if (!unlockLibFilePath_) throw Ko::Kest::ErrorFieldLocked(libFilePath);
    });
}

} // namespace Ko::Tesu::Kest
