// The library tree. Each folder and entry follows its parent's library
// (detail::LibraryFollower): a node right below the library takes it, a node
// below a folder takes the folder's and follows its later changes, so a
// branch that moves re-points every node below it. An entry keeps its
// preview image paths in step with the library's folder as a file path of
// the model does.
#include <koTesuKest/model/LibraryTree.h>

#include <koKest/CloneOf.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Paths.h>
#include <koUtil/Prop.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

namespace detail {

// A parent that is set already is taken at once, because the signal reports later changes only.
LibraryFollower::LibraryFollower(FieldPtrDblLink& parent, Ko::Kest::FieldPtrT<Library>& library)
    : parent_(parent), library_(library) {
    if (parent_.get().getClass()) onParentSigSet();
    parentConn_ = parent_.sigSet.connect([this](const FieldPtrDblLink::SigSetData&) { onParentSigSet(); });
}

// Takes the library from the parent: null clears it, a library is used itself, and a folder lends
// its own `library` and is then watched. With folder A in a library, folder B in A and an entry in
// B, moving A to another library sets A's field, whose signal sets B's, whose signal sets the
// entry's.
void LibraryFollower::onParentSigSet() {
    // The old folder must be let go first, or it would go on pushing its library into a node that
    // has moved elsewhere.
    parentLibraryConn_ = Ko::Kest::ScopedConnection();
    Ko::Class* p = parent_.get().getClass();
    if (!p) {
        library_.set(PtrT<Ko::Kest::Object>());
        return;
    }
    if (auto* lib = dynamic_cast<Library*>(p)) {
        library_.set(PtrT<Ko::Kest::Object>(lib));
        return;
    }
    Ko::Kest::FieldPtrT<Library>* upper = nullptr;
    if (auto* folder = dynamic_cast<LibFolder*>(p)) upper = &folder->library;
    if (!upper) return; // another owner leaves the library as it is
    library_.set(upper->get());
    // A change at the top of the tree travels down to every node.
    parentLibraryConn_ =
        upper->sigSet.connect([this, upper](const Ko::Kest::FieldPtr::SigSetData&) { library_.set(upper->get()); });
}

} // namespace detail

const Ko::Kest::ClassInfo LibFolder::classInfo = {&DataClass::classInfo, "TesuLibFolder"};
const char* const LibFolder::FieldParent = "parent";
const char* const LibFolder::FieldFolders = "folders";
const char* const LibFolder::FieldEntries = "entries";
const char* const LibFolder::FieldLibrary = "library";
const char* const LibFolder::FieldFoldersBackFields[2] = {"parent", nullptr};
const char* const LibFolder::FieldEntriesBackFields[2] = {"parent", nullptr};

LibFolder::LibFolder(const std::string& aName)
    : parent(*this, FieldParent, nullptr, Field::FlagTransient),
      name(*this, FieldName, 0, aName),
      comment(*this, FieldComment, 0),
      folders(*this, FieldFolders, FieldFoldersBackFields, 0),
      entries(*this, FieldEntries, FieldEntriesBackFields, 0),
      library(*this, FieldLibrary, Field::FlagTransient),
      follower_(parent, library) {}

// Only the name and comment are taken over here. Parent, child lists and library start empty, so
// the new folder does not claim the source's children, which link back to one parent.
LibFolder::LibFolder(const LibFolder& src)
    : DataClass(src),
      parent(*this, FieldParent, nullptr, Field::FlagTransient),
      name(*this, FieldName, 0, src.name.get()),
      comment(*this, FieldComment, 0, src.comment.get()),
      folders(*this, FieldFolders, FieldFoldersBackFields, 0),
      entries(*this, FieldEntries, FieldEntriesBackFields, 0),
      library(*this, FieldLibrary, Field::FlagTransient),
      follower_(parent, library) {}

LibFolder::~LibFolder() = default;

const Ko::Kest::ClassInfo& LibFolder::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> LibFolder::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId LibFolder::getClassId() const { return ClassId::LibFolder; }

// The library serves as the project, so a folder outside a library has none.
RefT<DataClass> LibFolder::getProject() const { return RefT<DataClass>(library.get()); }

const Ko::Kest::ClassInfo LibEntry::classInfo = {&DataClass::classInfo, "TesuLibEntry"};
const char* const LibEntry::FieldParent = "parent";
const char* const LibEntry::FieldProducts = "products";
const char* const LibEntry::FieldProcesses = "processes";
const char* const LibEntry::FieldResources = "resources";
const char* const LibEntry::FieldImageFilePath = "imageFilePath";
const char* const LibEntry::FieldImageAbsFilePath = "imageAbsFilePath";
const char* const LibEntry::FieldLibrary = "library";
const char* const LibEntry::FieldTouchpoint = "touchpoint";
// Shared by the three object lists: an object in any of them links back through its "parent"
// field.
const char* const LibEntry::FieldObjectsBackFields[2] = {"parent", nullptr};

// The comma expression in the last initializer connects onLibrarySigSet before `follower_` is
// built and then passes `parent` on. The follower may write `library` in its own constructor, and
// a slot connected later would miss that.
LibEntry::LibEntry(const std::string& aName)
    : parent(*this, FieldParent, nullptr, Field::FlagTransient),
      name(*this, FieldName, 0, aName),
      comment(*this, FieldComment, 0),
      products(*this, FieldProducts, FieldObjectsBackFields, 0),
      processes(*this, FieldProcesses, FieldObjectsBackFields, 0),
      resources(*this, FieldResources, FieldObjectsBackFields, 0),
      imageFilePath(*this, FieldImageFilePath, 0),
      imageAbsFilePath(*this, FieldImageAbsFilePath, Field::FlagTransient),
      library(*this, FieldLibrary, Field::FlagTransient),
      follower_((library.sigSet.connect([this](const Ko::Kest::FieldPtr::SigSetData&) { onLibrarySigSet(); }), parent),
                library) {}

// Both image paths are copied, while the object lists, the parent and the library start empty. The
// slot is connected ahead of the follower for the same reason as above.
LibEntry::LibEntry(const LibEntry& src)
    : DataClass(src),
      parent(*this, FieldParent, nullptr, Field::FlagTransient),
      name(*this, FieldName, 0, src.name.get()),
      comment(*this, FieldComment, 0, src.comment.get()),
      products(*this, FieldProducts, FieldObjectsBackFields, 0),
      processes(*this, FieldProcesses, FieldObjectsBackFields, 0),
      resources(*this, FieldResources, FieldObjectsBackFields, 0),
      imageFilePath(*this, FieldImageFilePath, 0, src.imageFilePath.get()),
      imageAbsFilePath(*this, FieldImageAbsFilePath, Field::FlagTransient, src.imageAbsFilePath.get()),
      library(*this, FieldLibrary, Field::FlagTransient),
      follower_((library.sigSet.connect([this](const Ko::Kest::FieldPtr::SigSetData&) { onLibrarySigSet(); }), parent),
                library) {}

LibEntry::~LibEntry() = default;

const Ko::Kest::ClassInfo& LibEntry::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> LibEntry::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId LibEntry::getClassId() const { return ClassId::LibEntry; }

RefT<DataClass> LibEntry::getProject() const { return RefT<DataClass>(library.get()); }

// Moves the three path connections to the new library. Without a library they stay cut, so the
// image paths keep their last values and are no longer matched to each other.
void LibEntry::onLibrarySigSet() {
    // `attached_` names the library the connections belong to; a signal that brings the same one
    // again leaves them alone.
    if (attached_ == library.get()) return;
    attached_ = library.get();
    imageFilePathConn_ = Ko::Kest::ScopedConnection();
    imageAbsFilePathConn_ = Ko::Kest::ScopedConnection();
    fileDirConn_ = Ko::Kest::ScopedConnection();
    Library* lib = library.get().get();
    if (!lib) return;
    imageFilePathConn_ =
        imageFilePath.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { onImageFilePathSigSet(); });
    imageAbsFilePathConn_ = imageAbsFilePath.sigSet.connect(
        [this](const Ko::Kest::FieldString::SigSetData&) { onImageAbsFilePathSigSet(); });
    fileDirConn_ =
        lib->fileDir.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { onLibraryFileDirSigSet(); });
    // On joining a library the relative path leads: the absolute one is rebuilt from it, provided
    // the library has a folder.
    onImageFilePathSigSet();
}

// Relative to absolute. Writing the absolute path starts the opposite handler, which may write
// this field again; the guard ends the round there.
void LibEntry::onImageFilePathSigSet() {
    if (inImageFilePath_) return;
    LockBool lock(inImageFilePath_);
    const std::string norm = makeFilePath(imageFilePath.get());
    // This write signals too, but the guard is held, so the handler does not start over. The code
    // below reads the normalised path back from the field.
    if (norm != imageFilePath.get()) imageFilePath.set(norm);
    Library* lib = library.get().get();
    // Without a folder there is no base to build on, and the absolute path stays as it is.
    if (!lib || lib->fileDir.get().empty()) return;
    imageAbsFilePath.set(addBaseDir(imageFilePath.get(), lib->fileDir.get()));
}

// Absolute to relative, under a guard of its own. When the relative path changes, its handler runs
// in full and writes the absolute path once more from the library's folder; that second signal
// stops at this guard.
void LibEntry::onImageAbsFilePathSigSet() {
    if (inImageAbsFilePath_) return;
    LockBool lock(inImageAbsFilePath_);
    const std::string norm = makeFilePath(imageAbsFilePath.get());
    if (norm != imageAbsFilePath.get()) imageAbsFilePath.set(norm);
    Library* lib = library.get().get();
    if (!lib) return;
    const std::string rel = clipBaseDir(imageAbsFilePath.get(), lib->fileDir.get());
    // Writing only a differing value keeps an already matching pair from setting off another
    // round.
    if (rel != imageFilePath.get()) imageFilePath.set(rel);
}

// When the library's folder changes, a known absolute path leads, so the entry starts from the
// same image file and gets a new relative path to it. Only an entry without an absolute path has
// one built from its relative path.
void LibEntry::onLibraryFileDirSigSet() {
    if (!imageAbsFilePath.get().empty())
        onImageAbsFilePathSigSet();
    else
        onImageFilePathSigSet();
}

} // namespace Ko::Tesu::Kest
