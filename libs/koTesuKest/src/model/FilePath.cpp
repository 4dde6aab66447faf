#include <koTesuKest/model/FilePath.h>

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
      absFilePath(*this, FieldAbsFilePath, Ko::Kest::Field::FlagTransient) {
    init();
}

FilePath::FilePath(const FilePath& src)
    : DataClass(src),
      project(*this, FieldProject, FieldProjectBackFields, Ko::Kest::Field::FlagTransient),
      filePath(*this, FieldFilePath, 0, src.filePath.get()),
      absFilePath(*this, FieldAbsFilePath, Ko::Kest::Field::FlagTransient, src.absFilePath.get()) {
    init();
}

FilePath::~FilePath() = default;

const Ko::Kest::ClassInfo& FilePath::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> FilePath::clone() const {
    RefT<Ko::Kest::Object> obj(new FilePath(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId FilePath::getClassId() const { return ClassId::FilePath; }

RefT<DataClass> FilePath::getProject() const {
    const RefT<DataClass> owner(project.get());
    return owner ? owner->getProject() : RefT<DataClass>();
}

void FilePath::init() {
    if (project.get().getClass()) attach(false);
    // The slot lives as long as the field, a member of this object.
    project.sigSet.connect([this](const FieldPtrDblLink::SigSetData& data) { onProjectSigSet(data); });
}

PtrT<Ko::Kest::FieldString> FilePath::findFileDir() const {
    const Ko::Kest::Object* owner = project.get().get();
    return owner ? owner->findField<Ko::Kest::FieldString>("fileDir") : PtrT<Ko::Kest::FieldString>();
}

void FilePath::onProjectSigSet(const FieldPtrDblLink::SigSetData& data) {
    if (data.oldValue.getClass() == project.get().getClass()) return;
    attach(data.oldValue.getClass() != nullptr);
}

void FilePath::attach(bool hadProject) {
    filePathConn_.disconnect();
    absFilePathConn_.disconnect();
    fileDirConn_.disconnect();
    if (project.get().getClass()) {
        filePathConn_ =
            filePath.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { onFilePathSigSet(); });
        absFilePathConn_ =
            absFilePath.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { onAbsFilePathSigSet(); });
        if (const PtrT<Ko::Kest::FieldString> fileDir = findFileDir()) {
            fileDirConn_ =
                fileDir->sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) { onProjectFileDirSigSet(); });
            onFilePathSigSet();
        }
    } else if (hadProject) {
        unlinkAll();
    }
}

void FilePath::onFilePathSigSet() {
    if (inFilePath_) return;
    LockBool lock(inFilePath_);
    const std::string n = makeFilePath(filePath.get());
    if (n != filePath.get()) filePath.set(n);
    // A saved path derived from "absFilePath" leaves that path as written.
    if (!project.get().getClass() || inAbsFilePath_) return;
    if (Ko::isAbsFilePath(filePath.get().c_str())) {
        absFilePath.set(filePath.get());
    } else if (const PtrT<Ko::Kest::FieldString> fileDir = findFileDir(); fileDir && !fileDir->get().empty()) {
        absFilePath.set(addBaseDir(filePath.get(), fileDir->get()));
    }
}

void FilePath::onAbsFilePathSigSet() {
    if (inAbsFilePath_) return;
    LockBool lock(inAbsFilePath_);
    const std::string n = makeFilePath(absFilePath.get());
    if (n != absFilePath.get()) absFilePath.set(n);
    if (!project.get().getClass()) return;
    if (const PtrT<Ko::Kest::FieldString> fileDir = findFileDir()) {
        const std::string r = clipBaseDir(absFilePath.get(), fileDir->get());
        if (r != filePath.get()) filePath.set(r);
    } else {
        filePath.set(absFilePath.get());
    }
}

void FilePath::onProjectFileDirSigSet() {
    if (!absFilePath.get().empty())
        onAbsFilePathSigSet();
    else
        onFilePathSigSet();
}

} // namespace Ko::Tesu::Kest
