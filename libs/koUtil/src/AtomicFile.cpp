#include <koUtil/FileSystem.h>

#include <koUtil/Path.h>
#include <koUtil/Unicode.h>

#include "platform/File.h"

#include <cerrno>
#include <utility>

namespace Ko {

AtomicFile::AtomicFile(const std::string& path) { open(path); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      targetPath_(std::move(other.targetPath_)),
      tempPath_(std::exchange(other.tempPath_, {})),
      fd_(std::exchange(other.fd_, -1)),
      errNo_(std::exchange(other.errNo_, 0)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        targetPath_ = std::move(other.targetPath_);
        tempPath_ = std::exchange(other.tempPath_, {});
        fd_ = std::exchange(other.fd_, -1);
        errNo_ = std::exchange(other.errNo_, 0);
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    const int savedErrNo = errno; // the caller may still be reporting it
    discard();
    errno = savedErrNo;
}

bool AtomicFile::fail(int errNo) {
    if (errNo == 0) errNo = EIO;
    discard();
    errNo_ = errNo;
    errno = errNo;
    return false;
}

bool AtomicFile::open(const std::string& path) {
    discard();
    errNo_ = 0;
    path_ = path;
    const char* bad = nullptr;
    if (!validateUtf8(path.c_str(), bad)) return fail(EILSEQ);
    std::string dir, name;
    splitFilePath(getLocFilePath(path).c_str(), dir, name);
    if (name.empty()) return fail(EISDIR);
    // Saving through a link writes the file it names, as writing into the
    // opened file would: renaming over the link would replace the link.
    targetPath_ = Platform::followLink(getLocFilePath(path));
    const std::string& native = targetPath_;
    splitFilePath(native.c_str(), dir, name);
    // A hidden name beside the target: the rename stays within one file
    // system, and directory listings that skip dot files do not show it.
    const std::string prefix = native.substr(0, native.size() - name.size()) + "." + name + ".";
    fd_ = Platform::createUniqueFile(prefix, native.c_str(), tempPath_);
    if (fd_ < 0) return fail(errno);
    return true;
}

bool AtomicFile::isOpen() const { return fd_ >= 0; }

bool AtomicFile::write(const void* data, std::size_t size) {
    if (fd_ < 0) return fail(errNo_ != 0 ? errNo_ : EBADF);
    if (!Platform::writeAll(fd_, data, size)) return fail(errno);
    return true;
}

bool AtomicFile::commit() {
    if (fd_ < 0) return fail(errNo_ != 0 ? errNo_ : EBADF);
    if (!Platform::syncFile(fd_)) return fail(errno);
    const int fd = std::exchange(fd_, -1);
    if (!Platform::closeFile(fd)) return fail(errno);
    if (!Platform::renameReplace(tempPath_.c_str(), targetPath_.c_str())) return fail(errno);
    tempPath_.clear();
    std::string dir, name;
    splitFilePath(targetPath_.c_str(), dir, name);
    Platform::syncDir(dir.c_str());
    errno = 0;
    return true;
}

void AtomicFile::discard() {
    if (fd_ >= 0) Platform::closeFile(std::exchange(fd_, -1));
    if (!tempPath_.empty()) Platform::removeFile(std::exchange(tempPath_, {}).c_str());
}

bool writeFileAtomic(const std::string& path, std::string_view bytes) {
    AtomicFile file(path);
    return file.write(bytes) && file.commit();
}

bool writeFileAtomic(const std::string& path, const std::function<bool(AtomicFile&)>& writer) {
    AtomicFile file(path);
    if (!file.isOpen()) return false;
    errno = 0;
    if (!writer(file)) {
        // A writer that gave up without a failed write says why through errno.
        const int errNo = file.getErrNo() != 0 ? file.getErrNo() : (errno != 0 ? errno : EIO);
        file.discard();
        errno = errNo;
        return false;
    }
    return file.commit();
}

} // namespace Ko
