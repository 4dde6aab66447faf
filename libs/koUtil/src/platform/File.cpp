#include "platform/File.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ko::Platform {

bool statFile(const char* path, FileStatus& status) {
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    status.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
    status.size = static_cast<long long>(st.st_size);
    return true;
}

bool canWriteFile(const char* path) { return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0; }

int mapErrno(int nativeErrNo, bool exdevAndExist) {
    switch (nativeErrNo) {
        case 0: return 0;
        case ENOENT:
        case ENOTDIR: // a path through a file: "path not found" on Windows
            return ENOENT;
        case EACCES:
        case EPERM: return EACCES;
        case EXDEV: return exdevAndExist ? EXDEV : EIO;
        case EEXIST: return exdevAndExist ? EEXIST : EIO;
        default: return EIO;
    }
}

bool removeFile(const char* path) { return ::unlink(path) == 0; }

bool removeDir(const char* path) { return ::rmdir(path) == 0; }

bool makeDir(const char* path) { return ::mkdir(path, 0777) == 0; }

bool makeDirs(const std::string& path, const std::string& privateFrom) {
    // Each prefix that ends before a '/' (and the whole path) is one level.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string level = path.substr(0, end);
        const bool isPrivate = level.size() >= privateFrom.size();
        struct stat st;
        // Levels that exist are left alone, even where we could not write.
        if (::stat(level.c_str(), &st) != 0 && ::mkdir(level.c_str(), isPrivate ? 0700 : 0777) != 0 && errno != EEXIST)
            return false;
        if (end == std::string::npos) break;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    errno = 0;
    return true;
}

bool changeDir(const char* path) { return ::chdir(path) == 0; }

std::string followLink(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

bool renameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // The file system cannot rename without replacing. A hard link fails on
    // an existing target, so link + unlink keeps that promise for files.
    if (::link(from, to) == 0) {
        if (::unlink(from) == 0) return true;
        const int saved = errno;
        ::unlink(to);
        errno = saved;
        return false;
    }
    if (errno != EPERM) return false;
    // Directories cannot be linked: check the target, then rename.
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from, to) == 0;
}

bool renameReplace(const char* from, const char* to) { return ::rename(from, to) == 0; }

std::string currentDir() {
    std::string buf(256, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size()) != nullptr) {
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            return buf;
        }
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
}

std::string executablePath() {
    std::string buf(1024, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // A result that fills the buffer may have been cut: try a larger one.
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

bool listDir(const char* path, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        names.emplace_back(entry->d_name);
    }
    const int readErr = errno;
    ::closedir(dir);
    if (readErr != 0) {
        names.clear();
        errno = readErr;
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

namespace {

/// fchmod to the permissions of `modeFrom`; on failure the default ones stay.
void copyMode(int fd, const char* modeFrom) {
    struct stat st;
    if (modeFrom != nullptr && ::stat(modeFrom, &st) == 0) ::fchmod(fd, st.st_mode & 07777);
}

std::string uniqueName(const std::string& prefix) {
    static std::atomic<unsigned long> counter{0};
    return prefix + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

} // namespace

int createUniqueFile(const std::string& prefix, const char* modeFrom, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = uniqueName(prefix);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            copyMode(fd, modeFrom);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    path.clear();
    return -1;
}

int lockFileExclusive(const char* path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Read-only is enough for the lock, and lets a user take the lock
        // file that another user's save left; a link there is not followed.
        const int fd = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int errNo = errno;
            ::close(fd);
            errno = errNo;
            return -1;
        }
        // The holder before removes the file as it lets go: a lock on the
        // file it removed would keep out nobody who comes after.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::lstat(path, &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

int createUnnamedFile(const std::string& dir, const char* modeFrom) {
#ifdef O_TMPFILE
    // The name is given through /proc, which must be there to use it.
    if (::access("/proc/self/fd", X_OK) != 0) return -1;
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    copyMode(fd, modeFrom);
    return fd;
#else
    (void)dir;
    (void)modeFrom;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool linkUnnamedFile(int fd, const std::string& prefix, std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = uniqueName(prefix);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    path.clear();
    return false;
}

std::vector<std::string> findStaleFiles(const std::string& prefix, std::size_t skip) {
    std::vector<std::string> found;
    const std::size_t slash = prefix.rfind('/');
    // The names found are joined to the folder: a bare prefix means "./".
    const std::string dir = slash == std::string::npos ? "./" : prefix.substr(0, slash + 1);
    const std::string start = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return found;
    const int savedErrNo = errno;
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(start) || !name.ends_with(".tmp") || name.size() < start.size() + skip) continue;
        // "<pid>-<n>.tmp" after the prefix.
        long long pid = 0;
        const std::size_t from = start.size() + skip;
        std::size_t i = from;
        for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < (1ll << 31); ++i)
            pid = 10 * pid + (name[i] - '0');
        if (i == from || i >= name.size() || name[i] != '-' || pid <= 0 || pid >= (1ll << 31)) continue;
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        found.emplace_back(name);
    }
    ::closedir(d);
    errno = savedErrNo;
    return found;
}

void removeStaleFiles(const std::string& prefix) {
    const std::size_t slash = prefix.rfind('/');
    const std::string dir = slash == std::string::npos ? "./" : prefix.substr(0, slash + 1);
    const int savedErrNo = errno;
    for (const std::string& name : findStaleFiles(prefix, 0)) ::unlink((dir + name).c_str());
    errno = savedErrNo;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool syncFile(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool syncFilePath(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncFile(fd);
    const int errNo = errno;
    ::close(fd);
    errno = errNo;
    return ok;
}

void startWriteback(int fd, std::uint64_t from, std::uint64_t size) {
    // Failures only mean that syncFile has more to do.
    ::sync_file_range(fd, static_cast<off64_t>(from), static_cast<off64_t>(size), SYNC_FILE_RANGE_WRITE);
}

bool closeFile(int fd) {
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    return ::close(fd) == 0;
}

void syncDir(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int openRegularFile(const char* path, int& fd, std::uint64_t& size) {
    // Opening a FIFO without O_NONBLOCK waits for a writer.
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // ENXIO: a socket, or a device without its driver; no regular file.
    if (fd < 0) return errno == ENXIO ? EINVAL : errno;
    struct stat st {};
    const int err = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (err == 0) {
        size = static_cast<std::uint64_t>(st.st_size);
        // Regular files never block; reads go on in the ordinary mode.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return 0;
    }
    ::close(fd);
    fd = -1;
    return err;
}

namespace {

/// A descriptor that closes itself.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

int readRegularFile(const char* path, std::size_t maxSize, std::string& bytes) {
    bytes.clear();
    Descriptor file;
    std::uint64_t size = 0;
    if (const int err = openRegularFile(path, file.fd, size)) return err;
    if (size > maxSize) return EFBIG;
    // Read straight into the result, up to one byte beyond the limit, which
    // tells a file that grew past it while being read.
    const std::size_t cap = maxSize < SIZE_MAX ? maxSize + 1 : maxSize;
    std::size_t got = 0;
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(size) + 1, cap));
    for (;;) {
        if (got == bytes.size()) {
            if (got == cap) break;
            bytes.resize(std::min<std::size_t>(cap, got + std::max<std::size_t>(got / 2, 1 << 16)));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            bytes.clear();
            return err;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > maxSize) {
        bytes.clear();
        return EFBIG;
    }
    bytes.resize(got);
    return 0;
}

int readRegularFileHead(const char* path, std::size_t count, std::string& bytes) {
    bytes.clear();
    Descriptor file;
    std::uint64_t size = 0;
    if (const int err = openRegularFile(path, file.fd, size)) return err;
    bytes.resize(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(file.fd, bytes.data() + got, count - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            bytes.clear();
            return err;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return 0;
}

} // namespace Ko::Platform
