// The trace writer over a file of its own: written through a temporary that
// takes the file's place after the geometry or at commit, with the
// annotation file beside it.
#include <koTesuSim/trace/Writer.h>

#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Project.h>
#include <koUtil/Check.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>

#include <cerrno>
#include <iostream>

namespace Ko::Tesu::Sim::Trace {

OFStreamWrapper::OFStreamWrapper(const std::string& path) {
    if (!lock_.lock(path)) throw ErrorSaveFile(path, CheckErrNo);
    errno = 0;
    tempPath_ = createTempFile(path);
    if (tempPath_.empty()) {
        if (errno != 0) throw ErrorOpenFile(path, CheckErrNo);
        throw ErrorOpenFile(path);
    }
    errno = 0;
    file_.open(tempPath_, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
    if (!file_.is_open()) {
        const int errNo = errno;
        unlinkFile(tempPath_.c_str());
        errno = errNo;
        if (errno != 0) throw ErrorOpenFile(path, CheckErrNo);
        throw ErrorOpenFile(path);
    }
}

OFStreamWrapper::~OFStreamWrapper() {
    // A writer that failed to construct goes while its error is caught: the
    // reason of a failed write must survive the clean-up.
    const int errNo = errno;
    try {
        file_.close();
    } catch (...) {
        // The stream raises on failure; a failed close changes nothing here.
    }
    if (!tempPath_.empty()) unlinkFile(tempPath_.c_str());
    errno = errNo;
}

void OFStreamWrapper::replaceTarget(const std::string& path) {
    file_.flush();
    if (!replaceByTempFile(tempPath_, path)) throw ErrorSaveFile(path, CheckErrNo);
    tempPath_.clear();
}

FileWriter::FileWriter(const std::string& path, Version version, bool embed, const std::string& dataFilePath,
                       const Ko::Tesu::Kest::Project& project, const KestObjMap& objMap, Placing placing)
    : OFStreamWrapper(path),
      Writer(file_, version, embed, dataFilePath, project, objMap),
      path_(path),
      placing_(placing) {
    if (placing_ == Placing::AfterGeometry)
        replaceTarget(path_);
    else
        keepFramesBetweenBatches(); // a temporary until commit
}

FileWriter::~FileWriter() = default;

void FileWriter::closeTrack() {
    closeTrackBlock();
    // Placed at commit, the annotation file beside the path is still that
    // of the old trace.
    if (placing_ == Placing::AtCommit) return;
    RefT<Ko::Tesu::Trace::Kest::Project> trace = makeTraceProject();
    Ko::Log log;
    Ko::connectStreamToLog(log, std::cout);
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    Ko::Tesu::Trace::Kest::save(*trace, path_ + ".a", errors, progress);
}

void FileWriter::commit(const RefT<Ko::Tesu::Trace::Kest::Project>& annotations) {
    KO_CHECK(placing_ == Placing::AtCommit);
    closeTrackBlock();
    file_.flush();
    const RefT<Ko::Tesu::Trace::Kest::Project> trace = annotations ? annotations : makeTraceProject();
    const std::string annotationPath = path_ + ".a";
    Ko::Log log;
    Ko::connectStreamToLog(log, std::cout);
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    // What can fail for want of room fails before either file is replaced:
    // writing the annotations and flushing them and the trace to the disk.
    // The two renames follow, the trace first: should the second fail, the
    // old annotations are still there, beside a trace that is complete. The
    // annotations are on the disk before the trace is renamed, so that a
    // save killed between the renames (which would leave the new trace
    // beside the old annotations) has to be killed in the few system calls
    // between them, not while the annotations are being written out.
    Ko::AtomicFile annotationFile(annotationPath);
    if (!annotationFile.write(Ko::Tesu::Trace::Kest::saveText(*trace, annotationPath, errors, progress)) ||
        !annotationFile.sync()) {
        errno = annotationFile.getErrNo();
        // The trace is kept back with its annotations: the message names it
        // first, so that it does not pass for saved.
        throw ErrorSaveFile(path_, ErrorSaveFile(annotationPath, CheckErrNo).text);
    }
    replaceTarget(path_);
    if (!annotationFile.commit()) {
        errno = annotationFile.getErrNo();
        throw ErrorSaveFile(annotationPath, CheckErrNo);
    }
}

} // namespace Ko::Tesu::Sim::Trace
