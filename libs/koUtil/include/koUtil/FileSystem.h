// The file system: current and program directories, the user's folders,
// file tests, deleting, renaming and creating, directory listings, shared
// libraries loaded by path, and saving a file without risking the old one.
//
// All paths in and out are UTF-8 (see Path.h). The functions report failure
// by their result and by errno, never by throwing; only the DynamicLibrary
// constructor throws. A path argument that is not valid UTF-8 fails with
// errno EILSEQ before the system is asked. Otherwise errno is 0 after
// success, and after a failed delete, rename, mkDir or chDir it holds one of
// the reduced set ENOENT, EACCES, EXDEV, EEXIST (the last two from renameFile
// and mkDir only) or EIO for anything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ko {

// ---- directories of the process and the user -------------------------------

/// The current directory, empty on failure.
std::string getCurDir();

/// The running program's file, empty when the system does not say.
std::string getApplFilePath();

/// The directory of the running program ("." when unknown). The argument
/// (callers pass argv[0]) is not used: the system's answer is more reliable.
std::string getApplDir(const char* argv0);

/// The user's documents folder ($XDG_DOCUMENTS_DIR, else ~/Documents when it
/// exists, else ~). Looked up on the first call of this or getUserConfigDir,
/// which is to happen before other threads use either; empty when unknown.
const std::string& getHomeDir();

/// The folder for the user's settings ($XDG_CONFIG_HOME, else ~/.config).
/// Looked up once, like getHomeDir.
const std::string& getUserConfigDir();

/// The path itself when isAbsFilePath accepts it, else the path joined to the
/// current directory with '/'.
std::string filePathExpand(const std::string& path);

/// The user's locale name for message catalogues, e.g. "de_DE", from
/// LC_ALL, LC_MESSAGES or LANG (encoding and modifier dropped); "C" when none
/// is set or it is "C" or "POSIX".
std::string getLocale();

// ---- tests and changes ---------------------------------------------------

namespace FileTest {
enum Flags : unsigned {
    IsRegular = 1, //!< exists and is a regular file
    IsDir = 4,     //!< exists and is a directory
    Exists = 16,   //!< exists
};
inline Flags operator|(Flags a, Flags b) {
    return static_cast<Flags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
} // namespace FileTest

/// The size of a file in bytes; -1 when it cannot be queried (errno 0 then,
/// or EILSEQ for a path that is not UTF-8).
long long getFileSize(const char* path);

/// Opens the regular file `path` for reading and returns its descriptor,
/// which the caller closes, with its size in `size`; -1 on failure. The
/// open never blocks and the file's kind is decided on the opened file: a
/// FIFO (with or without a writer), socket, device or directory, also one
/// reached through a symbolic link or put in the file's place after a
/// test, fails with errno EINVAL. Reads then block as on any file. Other
/// failures: EILSEQ for a path that is not UTF-8, or the system's reason.
int openRegularFile(const char* path, std::uint64_t& size);

/// Reads a whole regular file into `bytes` (emptied first). Whether the file
/// is regular is decided on the opened file, so a FIFO or device swapped in
/// after a test is never read. False on failure, with errno EINVAL for a file
/// that is not regular, EFBIG for one larger than `maxSize` (also when it
/// grows while being read), EILSEQ for a path that is not UTF-8, or the
/// system's reason.
bool readRegularFile(const char* path, std::size_t maxSize, std::string& bytes);

/// Reads the first `count` bytes of a regular file into `bytes` (emptied
/// first; fewer bytes when the file is shorter), for tests of a file's
/// signature. Regular files only, decided on the opened file like
/// readRegularFile; false on failure, with errno EINVAL for a file that is
/// not regular, EILSEQ for a path that is not UTF-8, or the system's reason.
bool readRegularFileHead(const char* path, std::size_t count, std::string& bytes);

/// True when the path exists and any one of the requested tests holds
/// (Exists | IsRegular on a directory is true). A missing path gives false
/// with errno 0. Symbolic links are followed.
bool fileTest(const char* path, FileTest::Flags flags);

/// Deletes a file, or an empty directory (a directory that is not empty
/// gives EIO). A symbolic link is deleted itself, never what it names.
bool unlinkFile(const char* path);

/// Renames `from` to `to`; never replaces an existing `to` (EEXIST then).
/// Moving to another file system fails with EXDEV.
bool renameFile(const char* from, const char* to);

/// Creates one directory (not its parents). The mode argument is kept for
/// the callers' sake; the directory gets 0777 less the umask.
bool mkDir(const char* path, unsigned int mode);

/// Changes the process's current directory, which every relative path,
/// getCurDir and filePathExpand depend on.
bool chDir(const char* path);

/// Shell-style match of the whole `text` against `pattern`, byte by byte and
/// case-sensitive: '*' any run, '?' one character, "[...]" a set ("[!...]"
/// its complement; the first member may be ']'; "a-z" a byte range; an
/// unclosed '[' matches itself), '\' makes the next character plain.
bool glob(const char* pattern, const char* text);

// ---- directory listing ---------------------------------------------------

/// The entries of one directory, one name after the other, sorted bytewise
/// and including "." and "..". The directory is read on the first getNext;
/// one that cannot be read lists nothing.
class Dir {
public:
    explicit Dir(const char* dir);
    explicit Dir(const std::string& dir);

    /// The next entry name, empty once the listing is over (and ever after).
    std::string getNext();

private:
    std::string dir_; //!< emptied once the listing has started
    std::vector<std::string> names_;
    std::size_t next_ = 0;
    bool started_ = false;
};

// ---- shared libraries ----------------------------------------------------

/// One loaded shared library, unloaded when the object ends.
class DynamicLibrary {
public:
    using Handle = void*;           //!< the system's module handle
    using ProcAddress = void (*)(); //!< cast to the agreed type before calling

    /// Loads the library at `path` (an absolute path, or a name the system's
    /// library search finds). Throws Ko::ErrorSystem "Could not load library
    /// '<path>'" with the loader's message when that fails.
    explicit DynamicLibrary(const std::string& path);

    /// Takes over a module handle that was loaded elsewhere.
    explicit DynamicLibrary(Handle handle) : handle_(handle) {}

    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete; // one owner per load
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    ~DynamicLibrary();

    /// The address of the exported function `name`, null when there is none.
    ProcAddress getProcAddress(const char* name) const;

    Handle getHandle() const { return handle_; }

private:
    Handle handle_ = nullptr;
};

// ---- saving without risking the old file -----------------------------------

/// Writes a file through a temporary file beside it that replaces the old file
/// by a rename only after every byte was written and flushed to the disk. A
/// failed, interrupted or abandoned save leaves the old file as it was and
/// removes the temporary. The temporary has no name until it is complete
/// where the file system allows that; otherwise a short hidden name derived
/// from the target's (".ko<hash>.<pid>-<n>.tmp"), so that it fits beside any
/// target and a later save of the same file removes those of killed saves.
///
///     Ko::AtomicFile file(path);
///     ok = file.write(header) && file.write(body) && file.commit();
///     if (!ok) throw Ko::ErrorSaveFile(path, Ko::CheckErrNo);
///
/// Failures are sticky: after the first one every call returns false, and
/// errno as well as getErrNo() tell the C library's reason (ENOSPC, EACCES,
/// ...), not the reduced set of the file functions above. The permissions of
/// an existing file are kept. A path that is a symbolic link saves the file
/// the link names, and the link stays (a link that leads nowhere is replaced
/// by the file). A path that names something other than a regular file (a
/// folder, a FIFO, a device, a socket, also through a link) is refused before
/// anything is written, with errno EISDIR for a folder and ENOTSUP for the
/// others, and stays as it was. So does a file that the process may not
/// write (one made read-only), with errno EACCES, although its folder would
/// let the rename replace it.
class StaleTempFiles;

class AtomicFile {
public:
    AtomicFile() = default;
    /// Calls open.
    explicit AtomicFile(const std::string& path);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    /// Discards a save that was not committed.
    ~AtomicFile();

    /// Starts saving `path` (discarding a save in progress): creates the
    /// temporary file. False when that fails.
    bool open(const std::string& path);
    /// open, with the temporaries of killed saves of `path` taken from
    /// `stale` instead of a reading of the folder.
    bool open(const std::string& path, StaleTempFiles& stale);

    bool write(const void* data, std::size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }

    /// Flushes what was written to the disk, leaving the target as it is:
    /// for a saver that replaces several files, so that the renames follow
    /// one another with no writing between them. commit then has little
    /// left to flush.
    bool sync();

    /// Flushes the temporary file to the disk, closes it and renames it over
    /// the target. True when the new file is in place.
    bool commit();

    /// Drops the temporary file; the target stays untouched.
    void discard();

    bool isOpen() const;
    /// The errno of the first failure, 0 when none happened.
    int getErrNo() const { return errNo_; }
    const std::string& getFilePath() const { return path_; }
    /// A path that reads the temporary file while it is open (it may name it
    /// through /proc when the file has no name yet).
    const std::string& getTempFilePath() const { return tempPath_; }

private:
    bool fail(int errNo);
    bool open(const std::string& path, StaleTempFiles* stale);

    std::string path_;
    std::string targetPath_; //!< native path the rename replaces, links followed
    std::string tempPath_;
    std::string prefix_; //!< directory and start of the temporary's name
    int fd_ = -1;
    int errNo_ = 0;
    bool unnamed_ = false;        //!< the temporary has no name yet
    std::uint64_t written_ = 0;   //!< bytes written to the temporary
    std::uint64_t writeback_ = 0; //!< bytes whose writeback to the disk was started
};

/// The temporaries that killed saves (AtomicFile, createTempFile) left in
/// one folder, found with one reading of it: a saver of many files in the
/// folder opens each AtomicFile with it, so that the opens do not read the
/// whole folder each. Temporaries of saves that are killed after the
/// listing are left to later saves.
class StaleTempFiles {
public:
    /// Lists the folder of the file `path` (which need not exist).
    explicit StaleTempFiles(const std::string& path);

private:
    friend class AtomicFile;
    /// Removes the listed temporaries of the temporary-name prefix `prefix`;
    /// false (removing nothing) when it names another folder.
    bool remove(const std::string& prefix);

    std::string dir_; //!< the native folder as a temporary's prefix starts with it
    /// File names by the start that AtomicFile gives the temporaries of one target.
    std::vector<std::pair<std::string, std::vector<std::string>>> byTarget_;
};

/// For a saver that writes through a stream of its own (one that goes back
/// to patch what it wrote): creates an empty temporary file beside `path`,
/// named as AtomicFile names its temporaries, so that a later save of
/// `path` removes those of killed saves, and returns its path. Empty, with
/// errno set, when it cannot be created (EISDIR for a path without a file
/// name). The caller removes it (unlinkFile) unless replaceByTempFile
/// succeeds.
std::string createTempFile(const std::string& path);

/// Flushes the file `tempPath` to the disk and renames it over `path` (over
/// the file that a symbolic link `path` names, as AtomicFile does). False
/// with errno set; the temporary then stays.
bool replaceByTempFile(const std::string& tempPath, const std::string& path);

/// Whether a save of `path` through AtomicFile, createTempFile or
/// replaceByTempFile would be let replace what is there: nothing, a regular
/// file or a link to one (or a link that leads nowhere) that the process may
/// write. False with errno set as AtomicFile::open sets it (EISDIR, ENOTSUP,
/// EILSEQ, EACCES) otherwise; for a saver of several files, so that it
/// refuses before it writes any.
bool canSaveOver(const std::string& path);

/// Keeps other saves of one file out while a save that writes it in several
/// steps or files (a trace and the annotation file beside it, a layer and
/// the files it refers to) runs, in this process and in others: two such
/// saves at once would each report success over files that mix both. The
/// lock is a hidden empty file beside the target, named as AtomicFile names
/// its temporaries, which unlock removes; the system lets go of the lock of
/// a save that was killed, and the next save of the file takes over the file
/// it left and removes it in turn.
///
///     Ko::SaveLock lock;
///     if (!lock.lock(path)) throw Ko::ErrorSaveFile(path, Ko::CheckErrNo);
class SaveLock {
public:
    SaveLock() = default;
    SaveLock(SaveLock&& other) noexcept;
    SaveLock& operator=(SaveLock&& other) noexcept;
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    /// Calls unlock.
    ~SaveLock();

    /// Takes the lock of saves of `path` (links followed), without waiting,
    /// after letting go of one held. False, with errno EBUSY, while another
    /// save holds it. Where no lock can be had for other reasons (a folder
    /// that refuses the file, a file system without locks) true without a
    /// lock: the save then fails or succeeds as it would have without.
    bool lock(const std::string& path);
    /// Removes the lock file and lets go of the lock, if held.
    void unlock() noexcept;

    bool isLocked() const { return fd_ >= 0; }

private:
    std::string lockPath_;
    int fd_ = -1;
};

/// Saves `bytes` as the file `path` through an AtomicFile. False with errno
/// set when the save failed; the old file is then unchanged.
bool writeFileAtomic(const std::string& path, std::string_view bytes);

/// Saves the file `path` with the bytes that `writer` writes into the
/// AtomicFile it is given. When `writer` returns false or throws, the old
/// file stays and the exception passes on; a writer that returns false
/// without a failed write leaves errno at what it set (EIO when 0).
bool writeFileAtomic(const std::string& path, const std::function<bool(AtomicFile&)>& writer);

} // namespace Ko
