#include <koUtil/FileSystem.h>

#include <koUtil/Path.h>
#include <koUtil/Unicode.h>

#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace Ko {

namespace {

/// The directory and name start of the temporaries of the native path
/// `target`: a short hidden name of its own beside the target (the rename
/// stays within one file system, and any name the target may have leaves
/// room for it), derived from the target's name so that a later save of the
/// same file finds and removes those of saves that were killed.
std::string tempFilePrefix(const std::string& target) {
    std::string dir, name;
    splitFilePath(target.c_str(), dir, name);
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    static constexpr char Hex[] = "0123456789abcdef";
    std::string prefix = target.substr(0, target.size() - name.size()) + ".ko";
    for (int shift = 28; shift >= 0; shift -= 4) prefix += Hex[(hash >> shift) & 0xf];
    prefix += '.';
    return prefix;
}

/// The native path that saving `path` replaces, links followed; empty with
/// errno set when `path` is not UTF-8 or names no file.
std::string saveTarget(const std::string& path) {
    const char* bad = nullptr;
    if (!validateUtf8(path.c_str(), bad)) {
        errno = EILSEQ;
        return {};
    }
    std::string dir, name;
    splitFilePath(getLocFilePath(path).c_str(), dir, name);
    if (name.empty()) {
        errno = EISDIR;
        return {};
    }
    // Saving through a link writes the file it names, as writing into the
    // opened file would: renaming over the link would replace the link.
    std::string target = Platform::followLink(getLocFilePath(path));
    // Only a file is replaced: a rename would put the save in the place of a
    // FIFO, a device or a socket that someone reads or keeps there, and over
    // a folder it fails only after the whole file was written.
    Platform::FileStatus status;
    if (!Platform::statFile(target.c_str(), status)) return target;
    if (status.kind != Platform::FileKind::Regular) {
        errno = status.kind == Platform::FileKind::Directory ? EISDIR : ENOTSUP;
        return {};
    }
    // A file made read-only is kept from changes: the folder would let the
    // rename replace it, where writing into the file itself is refused.
    if (!Platform::canWriteFile(target.c_str())) {
        if (errno == EPERM) errno = EACCES;
        return {};
    }
    return target;
}

} // namespace

AtomicFile::AtomicFile(const std::string& path) { open(path); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      targetPath_(std::move(other.targetPath_)),
      tempPath_(std::exchange(other.tempPath_, {})),
      prefix_(std::move(other.prefix_)),
      fd_(std::exchange(other.fd_, -1)),
      errNo_(std::exchange(other.errNo_, 0)),
      unnamed_(std::exchange(other.unnamed_, false)),
      written_(std::exchange(other.written_, 0)),
      writeback_(std::exchange(other.writeback_, 0)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        targetPath_ = std::move(other.targetPath_);
        tempPath_ = std::exchange(other.tempPath_, {});
        prefix_ = std::move(other.prefix_);
        fd_ = std::exchange(other.fd_, -1);
        errNo_ = std::exchange(other.errNo_, 0);
        unnamed_ = std::exchange(other.unnamed_, false);
        written_ = std::exchange(other.written_, 0);
        writeback_ = std::exchange(other.writeback_, 0);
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

bool AtomicFile::open(const std::string& path) { return open(path, nullptr); }

bool AtomicFile::open(const std::string& path, StaleTempFiles& stale) { return open(path, &stale); }

bool AtomicFile::open(const std::string& path, StaleTempFiles* stale) {
    discard();
    errNo_ = 0;
    written_ = writeback_ = 0;
    path_ = path;
    targetPath_ = saveTarget(path);
    if (targetPath_.empty()) return fail(errno);
    const std::string& native = targetPath_;
    std::string dir, name;
    splitFilePath(native.c_str(), dir, name);
    // Where the file system can, the temporary has no name at all until it
    // is complete, so a killed save leaves nothing.
    prefix_ = tempFilePrefix(native);
    if (!stale || !stale->remove(prefix_)) Platform::removeStaleFiles(prefix_);
    fd_ = Platform::createUnnamedFile(dir, native.c_str());
    if (fd_ >= 0) {
        unnamed_ = true;
        tempPath_ = "/proc/self/fd/" + std::to_string(fd_);
        return true;
    }
    fd_ = Platform::createUniqueFile(prefix_, native.c_str(), tempPath_);
    if (fd_ < 0) return fail(errno);
    return true;
}

bool AtomicFile::isOpen() const { return fd_ >= 0; }

bool AtomicFile::write(const void* data, std::size_t size) {
    if (fd_ < 0) return fail(errNo_ != 0 ? errNo_ : EBADF);
    if (!Platform::writeAll(fd_, data, size)) return fail(errno);
    written_ += size;
    // A file written piece by piece goes to the disk while its later pieces
    // are still being made, so that commit waits for the last ones only.
    // The first megabyte goes at once, so that a file of a few megabytes
    // (an annotation file) is on its way too before its end is made.
    constexpr std::uint64_t FirstWritebackStep = 1u << 20;
    constexpr std::uint64_t WritebackStep = 4u << 20;
    if (written_ - writeback_ >= (writeback_ == 0 ? FirstWritebackStep : WritebackStep)) {
        Platform::startWriteback(fd_, writeback_, written_ - writeback_);
        writeback_ = written_;
    }
    return true;
}

bool AtomicFile::sync() {
    if (fd_ < 0) return fail(errNo_ != 0 ? errNo_ : EBADF);
    if (!Platform::syncFile(fd_)) return fail(errno);
    return true;
}

bool AtomicFile::commit() {
    if (!sync()) return false;
    if (unnamed_) {
        std::string named;
        if (!Platform::linkUnnamedFile(fd_, prefix_, named)) return fail(errno);
        unnamed_ = false;
        tempPath_ = named;
    }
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
    // An unnamed temporary goes with its descriptor.
    if (!tempPath_.empty() && !unnamed_) Platform::removeFile(tempPath_.c_str());
    tempPath_.clear();
    unnamed_ = false;
}

StaleTempFiles::StaleTempFiles(const std::string& path) {
    // The folder as tempFilePrefix writes it: the part of the native path
    // before its file name.
    const std::string native = getLocFilePath(path);
    std::string dir, name;
    splitFilePath(native.c_str(), dir, name);
    dir_ = native.substr(0, native.size() - name.size());
    // ".ko", the eight hex digits of the target's name and ".".
    constexpr std::size_t HashAndDot = 9;
    std::vector<std::string> names = Platform::findStaleFiles(dir_ + ".ko", HashAndDot);
    std::sort(names.begin(), names.end());
    for (std::string& found : names) {
        const std::string start = found.substr(0, 3 + HashAndDot);
        if (byTarget_.empty() || byTarget_.back().first != start)
            byTarget_.emplace_back(start, std::vector<std::string>());
        byTarget_.back().second.push_back(std::move(found));
    }
}

bool StaleTempFiles::remove(const std::string& prefix) {
    if (prefix.size() < dir_.size() || prefix.compare(0, dir_.size(), dir_) != 0 ||
        prefix.find('/', dir_.size()) != std::string::npos)
        return false;
    const std::string start = prefix.substr(dir_.size());
    const auto found = std::lower_bound(byTarget_.begin(), byTarget_.end(), start,
                                        [](const auto& entry, const std::string& s) { return entry.first < s; });
    if (found == byTarget_.end() || found->first != start) return true;
    const int savedErrNo = errno;
    for (const std::string& name : found->second) Platform::removeFile((dir_ + name).c_str());
    found->second.clear();
    errno = savedErrNo;
    return true;
}

std::string createTempFile(const std::string& path) {
    const std::string target = saveTarget(path);
    if (target.empty()) return {};
    const std::string prefix = tempFilePrefix(target);
    Platform::removeStaleFiles(prefix);
    std::string tempPath;
    const int fd = Platform::createUniqueFile(prefix, target.c_str(), tempPath);
    if (fd < 0) return {};
    if (!Platform::closeFile(fd)) {
        const int errNo = errno;
        Platform::removeFile(tempPath.c_str());
        errno = errNo;
        return {};
    }
    errno = 0;
    return tempPath;
}

bool replaceByTempFile(const std::string& tempPath, const std::string& path) {
    const std::string target = saveTarget(path);
    if (target.empty()) return false;
    if (!Platform::syncFilePath(tempPath.c_str())) return false;
    if (!Platform::renameReplace(tempPath.c_str(), target.c_str())) return false;
    std::string dir, name;
    splitFilePath(target.c_str(), dir, name);
    Platform::syncDir(dir.c_str());
    errno = 0;
    return true;
}

bool canSaveOver(const std::string& path) {
    if (saveTarget(path).empty()) return false;
    errno = 0;
    return true;
}

SaveLock::SaveLock(SaveLock&& other) noexcept
    : lockPath_(std::move(other.lockPath_)), fd_(std::exchange(other.fd_, -1)) {}

SaveLock& SaveLock::operator=(SaveLock&& other) noexcept {
    if (this != &other) {
        unlock();
        lockPath_ = std::move(other.lockPath_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SaveLock::~SaveLock() { unlock(); }

bool SaveLock::lock(const std::string& path) {
    unlock();
    const int savedErrNo = errno;
    const std::string target = saveTarget(path);
    // What the target refuses, the save itself reports as it always did.
    if (target.empty()) {
        errno = savedErrNo;
        return true;
    }
    // "lock" never reads as the "<pid>-<n>.tmp" of a killed save's
    // temporary, which a save removes.
    const std::string lockPath = tempFilePrefix(target) + "lock";
    const int fd = Platform::lockFileExclusive(lockPath.c_str());
    if (fd < 0) {
        if (errno == EWOULDBLOCK || errno == EAGAIN) {
            errno = EBUSY;
            return false;
        }
        errno = savedErrNo;
        return true;
    }
    lockPath_ = lockPath;
    fd_ = fd;
    errno = savedErrNo;
    return true;
}

void SaveLock::unlock() noexcept {
    if (fd_ < 0) return;
    const int savedErrNo = errno;
    // Removed while still held: a save that opened it meanwhile sees that
    // the name went, and makes a new one.
    Platform::removeFile(lockPath_.c_str());
    Platform::closeFile(std::exchange(fd_, -1));
    lockPath_.clear();
    errno = savedErrNo;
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
