/*
 * A path object that belongs to an owner through `project` and hands its stored path, its absolute
 * path and that owner field to `paths_`, which ties them together. A change of owner re-attaches
 * the paths, and losing the owner also cuts the object's other relations.
 */
#include <koTesuKest/model/FilePath.h>

#include <koKest/CloneOf.h>
#include <koTesuKest/model/Paths.h>
#include <koUtil/Path.h>
#include <koUtil/Prop.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo FilePath::classInfo = {&DataClass::classInfo, "TesuFilePath"};

const char* const FilePath::FieldFilePath = "filePath";
const char* const FilePath::FieldAbsFilePath = "absFilePath";
const char* const FilePath::FieldProjectBackFields[1] = {nullptr};

FilePath::FilePath(const std::string& path)
    : project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      filePath(*this, FieldFilePath, 0, path),
      absFilePath(*this, FieldAbsFilePath, Ko::Kest::Field::FlagTransient),
      paths_(filePath, absFilePath, project) {
    init();
}

FilePath::FilePath(const FilePath& src)
    : DataClass(src),
      project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      filePath(*this, FieldFilePath, 0, src.filePath.get()),
      absFilePath(*this, FieldAbsFilePath, Ko::Kest::Field::FlagTransient, src.absFilePath.get()),
      paths_(filePath, absFilePath, project) {
    init();
}

FilePath::~FilePath() = default;

const Ko::Kest::ClassInfo& FilePath::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> FilePath::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId FilePath::getClassId() const { return ClassId::FilePath; }

// Asks the owner for its project instead of returning the owner itself; without an owner the
// result is null.
RefT<DataClass> FilePath::getProject() const {
    const RefT<DataClass> owner(project.get());
    return owner ? owner->getProject() : RefT<DataClass>();
}

void FilePath::init() {
    if (project.get().getClass()) attach(false);
    // The slot lives as long as the field, a member of this object.
    project.sigSet.connect([this](const FieldPtrDblLink::SigSetData& data) { onProjectSigSet(data); });
}

// Writing the same owner again is no change and must not re-attach the paths.
void FilePath::onProjectSigSet(const FieldPtrDblLink::SigSetData& data) {
    if (data.oldValue.getClass() == project.get().getClass()) return;
    attach(data.oldValue.getClass() != nullptr);
}

// Going from owner A to B only re-attaches the paths; going from A to null also unlinks
// everything. `hadProject` keeps an object that had no owner before from being unlinked.
void FilePath::attach(bool hadProject) {
    paths_.attach();
    if (!project.get().getClass() && hadProject) unlinkAll();
}

} // namespace Ko::Tesu::Kest
