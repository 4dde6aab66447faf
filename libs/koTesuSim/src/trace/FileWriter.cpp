// The trace writer over a file of its own: created through a temporary,
// with the annotation file rewritten after each track.
#include <koTesuSim/trace/Writer.h>

#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Project.h>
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
    try {
        file_.close();
    } catch (...) {
        // The stream raises on failure; a failed close changes nothing here.
    }
    if (!tempPath_.empty()) unlinkFile(tempPath_.c_str());
}

void OFStreamWrapper::replaceTarget(const std::string& path) {
    file_.flush();
    if (!replaceByTempFile(tempPath_, path)) throw ErrorSaveFile(path, CheckErrNo);
    tempPath_.clear();
}

FileWriter::FileWriter(const std::string& path, Version version, bool embed, const std::string& dataFilePath,
                       const Ko::Tesu::Kest::Project& project, const KestObjMap& objMap)
    : OFStreamWrapper(path), Writer(file_, version, embed, dataFilePath, project, objMap), path_(path) {
    replaceTarget(path_);
}

FileWriter::~FileWriter() = default;

void FileWriter::closeTrack() {
    closeTrackBlock();
    RefT<Ko::Tesu::Trace::Kest::Project> trace = makeTraceProject();
    Ko::Log log;
    Ko::connectStreamToLog(log, std::cout);
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    Ko::Tesu::Trace::Kest::save(*trace, path_ + ".a", errors, progress);
}

} // namespace Ko::Tesu::Sim::Trace
