/*
 * Offers file and directory operations on UTF-8 paths on top of the platform layer. Functions that
 * access a path share one frame: checkPath refuses a bad path, getLocFilePath converts it, the
 * platform call runs, and the outcome shows in the return value and errno. Operations that change
 * something send errno through failed, which maps it to a reduced set. getFileSize and fileTest
 * clear it instead, so a failed status query leaves 0 there. glob stands apart and compares plain
 * strings.
 */
#include <koUtil/FileSystem.h>

#include <koUtil/Path.h>
#include <koUtil/Unicode.h>

#include "platform/File.h"
#include "platform/KnownFolder.h"

#include <cerrno>

namespace Ko {

namespace {

// The frame of the file functions: refuse paths that are not UTF-8 before
// the system sees them, and start from a clear errno.
bool checkPath(const char* path) {
    const char* bad = nullptr;
    // Null is tested first, so validateUtf8 does not receive it, and is reported with the same
    // code as malformed text.
    if (path == nullptr || !validateUtf8(path, bad)) {
        errno = EILSEQ;
        return false;
    }
    return true;
}

// Maps the system's errno of a failed call to the reduced set.
bool failed(bool exdevAndExist) {
    // The constant false result lets callers write "ok || failed(...)", so the mapping runs only
    // after a failure, while errno still holds its code.
    errno = Platform::mapErrno(errno, exdevAndExist);
    return false;
}

struct KnownFolders {
    std::string home = Platform::documentsFolder();
    std::string userConfig = Platform::localAppDataFolder();
};

const KnownFolders& knownFolders() {
    // Both folders are queried together on first use, and the initialization is thread-safe. The
    // references handed out by getHomeDir and getUserConfigDir stay valid until program exit, but
    // later changes of the folders go unnoticed.
    static const KnownFolders folders;
    return folders;
}

} // namespace

std::string getCurDir() { return Platform::currentDir(); }

std::string getApplFilePath() { return Platform::executablePath(); }

std::string getApplDir(const char* /*argv0*/) {
    const std::string file = getApplFilePath();
    // With no known executable path, the current directory takes its place.
    if (file.empty()) return ".";
    std::string dir, name;
    splitFilePath(file.c_str(), dir, name);
    return dir;
}

const std::string& getHomeDir() { return knownFolders().home; }

const std::string& getUserConfigDir() { return knownFolders().userConfig; }

std::string filePathExpand(const std::string& path) {
    if (isAbsFilePath(path.c_str())) return path;
    // The current directory is read at this moment, so the result does not follow a later chDir.
    return catFilePaths(getCurDir(), path);
}

std::string getLocale() {
    std::string name = Platform::userLocaleName();
    return name.empty() ? std::string("C") : name;
}

long long getFileSize(const char* path) {
    if (!checkPath(path)) return -1;
    const std::string native = getLocFilePath(path);
    errno = 0;
    Platform::FileStatus status;
    if (!Platform::statFile(native.c_str(), status)) {
        // A result of -1 with errno 0 means the status could not be read; with EILSEQ, the path
        // was refused.
        errno = 0;
        return -1;
    }
    return status.size;
}

namespace {

/// A read of the platform layer behind a UTF-8 path, with its errno.
bool readThrough(int (*read)(const char*, std::size_t, std::string&), const char* path, std::size_t count,
                 std::string& bytes) {
    // Emptied before the path check, so a refused path does not leave old content behind.
    bytes.clear();
    if (!checkPath(path)) return false;
    const std::string native = getLocFilePath(path);
    const int err = read(native.c_str(), count, bytes);
    // The platform function returns its error code, so errno ends as 0 on success.
    errno = err;
    return err == 0;
}

} // namespace

int openRegularFile(const char* path, std::uint64_t& size) {
    if (!checkPath(path)) return -1;
    const std::string native = getLocFilePath(path);
    // Stays -1 if the platform call delivers no descriptor. On success the caller owns the
    // descriptor and has to close it.
    int fd = -1;
    errno = Platform::openRegularFile(native.c_str(), fd, size);
    return fd;
}

bool readRegularFile(const char* path, std::size_t maxSize, std::string& bytes) {
    return readThrough(Platform::readRegularFile, path, maxSize, bytes);
}

bool readRegularFileHead(const char* path, std::size_t count, std::string& bytes) {
    return readThrough(Platform::readRegularFileHead, path, count, bytes);
}

bool fileTest(const char* path, FileTest::Flags flags) {
    if (!checkPath(path)) return false;
    const std::string native = getLocFilePath(path);
    errno = 0;
    Platform::FileStatus status;
    if (!Platform::statFile(native.c_str(), status)) {
        errno = 0;
        return false;
    }
    // The flags are alternatives: Exists together with IsDir is true for a regular file as well.
    // Exists needs no test of its own, because the status query has succeeded.
    return (flags & FileTest::Exists) != 0 ||
           ((flags & FileTest::IsRegular) != 0 && status.kind == Platform::FileKind::Regular) ||
           ((flags & FileTest::IsDir) != 0 && status.kind == Platform::FileKind::Directory);
}

bool unlinkFile(const char* path) {
    if (!checkPath(path)) return false;
    const std::string native = getLocFilePath(path);
    errno = 0;
    Platform::FileStatus status;
    // If the status query fails, the path is handled as a file, and the error reported is that of
    // removeFile.
    const bool isDir = Platform::statFile(native.c_str(), status) && status.kind == Platform::FileKind::Directory;
    // Drops what the status query may have set, so the ENOTDIR test below sees only the code of
    // the removal.
    errno = 0;
    bool ok = isDir ? Platform::removeDir(native.c_str()) : Platform::removeFile(native.c_str());
    // A symbolic link to a directory tests as a directory but is removed as
    // a file (rmdir refuses it with ENOTDIR); the directory itself stays.
    if (!ok && isDir && errno == ENOTDIR) {
        errno = 0;
        ok = Platform::removeFile(native.c_str());
    }
    return ok || failed(false);
}

bool renameFile(const char* from, const char* to) {
    if (!checkPath(from) || !checkPath(to)) return false;
    const std::string nativeFrom = getLocFilePath(from);
    const std::string nativeTo = getLocFilePath(to);
    errno = 0;
    return Platform::renameNoReplace(nativeFrom.c_str(), nativeTo.c_str()) || failed(true);
}

bool mkDir(const char* path, unsigned int /*mode*/) {
    if (!checkPath(path)) return false;
    const std::string native = getLocFilePath(path);
    errno = 0;
    return Platform::makeDir(native.c_str()) || failed(true);
}

bool chDir(const char* path) {
    if (!checkPath(path)) return false;
    const std::string native = getLocFilePath(path);
    errno = 0;
    return Platform::changeDir(native.c_str()) || failed(false);
}

namespace {

// Matches one bracket expression starting at p ('[') against c. Returns the
// pattern position behind the closing ']', or null when the expression is
// not closed (the '[' then counts as a plain character).
const char* matchBracket(const char* p, unsigned char c, bool& matched) {
    const char* q = p + 1;
    bool negate = false;
    if (*q == '!') {
        negate = true;
        ++q;
    }
    bool member = false;
    for (bool first = true;; first = false) {
        const unsigned char lo = static_cast<unsigned char>(*q);
        if (lo == 0) return nullptr;
        // A ']' in first place is a member, not the end: "[]a]" matches ']' or 'a', and "[]" alone
        // is not closed.
        if (lo == ']' && !first) break;
        // A '-' just before the closing ']' is a plain member, as in "[a-]". A range whose lower
        // end lies above its upper end matches nothing.
        if (q[1] == '-' && q[2] != ']' && q[2] != 0) {
            const unsigned char hi = static_cast<unsigned char>(q[2]);
            if (lo <= c && c <= hi) member = true;
            q += 3;
        } else {
            if (lo == c) member = true;
            ++q;
        }
    }
    // For "[!a-c]" and 'b', member and negate are both true, so matched becomes false.
    matched = member != negate;
    return q + 1;
}

} // namespace

// Matches the whole text, byte by byte, so '?' takes one byte of a multi-byte character. On a
// mismatch only the latest '*' is retried; earlier ones need not grow, as the part behind them
// already matched at its earliest place. With "a*bc" and "abbc", "bc" first fails at index 1, the
// '*' takes one 'b', and "bc" matches at index 2.
bool glob(const char* pattern, const char* text) {
    if (pattern == nullptr || text == nullptr) return false;
    const char* p = pattern;
    const char* t = text;
    const char* starP = nullptr; // pattern behind the most recent '*'
    const char* starT = nullptr; // where that '*' stopped taking text
    for (;;) {
        if (*p == '*') {
            ++p;
            if (*p == 0) return true;
            starP = p;
            starT = t;
            continue;
        }
        bool matched = false;
        const char* nextP = p + 1;
        const unsigned char c = static_cast<unsigned char>(*t);
        // If text remains at the end of the pattern, matched stays false and the latest '*' gets
        // another try.
        if (*p == 0) {
            if (c == 0) return true;
        } else if (*p == '?') {
            matched = c != 0;
        } else if (*p == '[') {
            const char* behind = matchBracket(p, c, matched);
            if (behind != nullptr) {
                nextP = behind;
                // A negated expression would accept the terminating zero too; excluding it keeps t
                // from running past the end of the text.
                matched = matched && c != 0;
            } else {
                matched = c == '[';
            }
        } else if (*p == '\\' && p[1] != 0) {
            matched = c == static_cast<unsigned char>(p[1]);
            nextP = p + 2;
        } else {
            matched = c == static_cast<unsigned char>(*p);
        }
        if (matched) {
            p = nextP;
            ++t;
            continue;
        }
        // Let the most recent '*' take one more character and try again.
        if (starP == nullptr || *starT == 0) return false;
        ++starT;
        t = starT;
        p = starP;
    }
}

} // namespace Ko
