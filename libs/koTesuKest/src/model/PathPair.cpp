// Each handler first writes its own path back normalised (the write
// re-enters it and stops at its guard), then derives the other path; the
// guards keep the derived write from being derived back.
#include <koTesuKest/model/PathPair.h>

#include <koTesuKest/model/Paths.h>
#include <koUtil/Path.h>
#include <koUtil/Prop.h>

namespace Ko::Tesu::Kest::detail {

using Ko::Kest::FieldString;

PathPair::PathPair(FieldString& filePath, FieldString& absFilePath, FieldPtrDblLink& project)
    : filePath_(filePath), absFilePath_(absFilePath), project_(project) {}

PtrT<FieldString> PathPair::findFileDir() const {
    const Ko::Kest::Object* owner = project_.get().get();
    return owner ? owner->findField<FieldString>("fileDir") : PtrT<FieldString>();
}

void PathPair::attach() {
    filePathConn_.disconnect();
    absFilePathConn_.disconnect();
    fileDirConn_.disconnect();
    if (!project_.get().getClass()) return;
    filePathConn_ = filePath_.sigSet.connect([this](const FieldString::SigSetData&) { onFilePathSigSet(); });
    absFilePathConn_ = absFilePath_.sigSet.connect([this](const FieldString::SigSetData&) { onAbsFilePathSigSet(); });
    if (const PtrT<FieldString> fileDir = findFileDir()) {
        fileDirConn_ = fileDir->sigSet.connect([this](const FieldString::SigSetData&) { onProjectFileDirSigSet(); });
        onFilePathSigSet();
    }
}

void PathPair::onFilePathSigSet() {
    if (inFilePath_) return;
    LockBool lock(inFilePath_);
    const std::string n = makeFilePath(filePath_.get());
    if (n != filePath_.get()) filePath_.set(n);
    // A saved path derived from the absolute one leaves that path as written.
    if (!project_.get().getClass() || inAbsFilePath_) return;
    if (Ko::isAbsFilePath(filePath_.get().c_str())) {
        absFilePath_.set(filePath_.get());
    } else if (const PtrT<FieldString> fileDir = findFileDir(); fileDir && !fileDir->get().empty()) {
        absFilePath_.set(addBaseDir(filePath_.get(), fileDir->get()));
    }
}

void PathPair::onAbsFilePathSigSet() {
    if (inAbsFilePath_) return;
    LockBool lock(inAbsFilePath_);
    const std::string n = makeFilePath(absFilePath_.get());
    if (n != absFilePath_.get()) absFilePath_.set(n);
    if (!project_.get().getClass()) return;
    if (const PtrT<FieldString> fileDir = findFileDir()) {
        const std::string r = clipBaseDir(absFilePath_.get(), fileDir->get());
        if (r != filePath_.get()) filePath_.set(r);
    } else {
        filePath_.set(absFilePath_.get());
    }
}

void PathPair::onProjectFileDirSigSet() {
    if (!absFilePath_.get().empty())
        onAbsFilePathSigSet();
    else
        onFilePathSigSet();
}

} // namespace Ko::Tesu::Kest::detail
