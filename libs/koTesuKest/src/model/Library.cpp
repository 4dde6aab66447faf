// A library's record, its locked file path and its "modified" flag, which
// follows the library's modify manager both ways: a change the manager sees
// sets the field, and a write of the field sets the manager (a re-entry
// guard stops the echo).
#include <koTesuKest/model/Library.h>

#include <koKest/CloneOf.h>
#include <koKest/Error.h>
#include <koTesuKest/model/LibFilePath.h>
#include <koUtil/Prop.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Library::classInfo = {&Project::classInfo, "TesuLibrary"};
const char* const Library::FieldLibFilePath = "libFilePath";
const char* const Library::FieldFolders = "folders";
const char* const Library::FieldEntries = "entries";
const char* const Library::FieldModified = "modified";
const char* const Library::FieldFoldersBackFields[2] = {"parent", nullptr};
const char* const Library::FieldEntriesBackFields[2] = {"parent", nullptr};

Library::Library(const std::string& aName)
    : libFilePath(*this, FieldLibFilePath, Field::FlagTransient),
      folders(*this, FieldFolders, FieldFoldersBackFields, 0),
      entries(*this, FieldEntries, FieldEntriesBackFields, 0),
      modified(*this, FieldModified, Field::FlagTransient) {
    name.set(aName);
    init();
}

Library::Library(const Library& src)
    : Project(src),
      libFilePath(*this, FieldLibFilePath, Field::FlagTransient),
      folders(*this, FieldFolders, FieldFoldersBackFields, 0),
      entries(*this, FieldEntries, FieldEntriesBackFields, 0),
      modified(*this, FieldModified, Field::FlagTransient) {
    libFilePath.set(src.libFilePath.get());
    modified.set(src.modified.get());
    init();
}

Library::~Library() = default;

const Ko::Kest::ClassInfo& Library::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Library::clone() const { return Ko::Kest::cloneOf(*this); }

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
    modified.sigSet.connect([this](const Ko::Kest::FieldBool::SigSetData& data) { onModifiedSigSet(data.oldValue); });
    // The manager lives inside this library: it watches it without counting
    // it, which also makes starting it here, before anyone holds the library,
    // safe.
    modifyManager_.setOwner(*this, modified.get());
    modifyManager_.sigChange.connect([this](const SigVoidData&) { onModifyManagerSigChange(); });
}

void Library::onModifyManagerSigChange() { modified.set(modifyManager_.getModified()); }

void Library::onModifiedSigSet(bool oldValue) {
    const bool value = modified.get();
    if (value == oldValue || inModifiedSigSet_) return;
    LockBool lock(inModifiedSigSet_);
    modifyManager_.setModified(value);
}

} // namespace Ko::Tesu::Kest
