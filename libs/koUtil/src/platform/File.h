// POSIX file-system calls behind the file-system functions of koUtil.
//
// Every function here takes native paths (UTF-8, '/' separators) and leaves
// the C library's own errno behind on failure; mapping it to the reduced set
// the rest of the system understands is mapErrno's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Platform {

enum class FileKind { Regular, Directory, Other };

struct FileStatus {
    FileKind kind = FileKind::Other;
    long long size = 0;
};

/// stat (symbolic links followed). False with errno set when the path cannot
/// be queried.
bool statFile(const char* path, FileStatus& status);

/// The reduced errno set of the file-system functions: ENOENT (also for a
/// path through something that is not a directory), EACCES (for EACCES and
/// EPERM), EXDEV and EEXIST (only when `exdevAndExist` is set, otherwise they
/// count as EIO), everything else EIO. 0 stays 0.
int mapErrno(int nativeErrNo, bool exdevAndExist);

/// Whether the process may write into the existing file `path` as an open
/// for writing would decide it (faccessat with the effective ids). False
/// with errno set otherwise.
bool canWriteFile(const char* path);

bool removeFile(const char* path); // unlink
bool removeDir(const char* path);  // rmdir: empty directories only
bool makeDir(const char* path);    // mkdir with 0777 (less the umask)
bool changeDir(const char* path);  // chdir

/// Creates the directory `path` with every missing directory above it. Those
/// from `privateFrom` (`path` itself or a directory above it) down to `path`
/// get the mode 0700, those above 0777; both less the umask. True when `path`
/// is a directory afterwards; false with errno set otherwise.
bool makeDirs(const std::string& path, const std::string& privateFrom);

/// The file that `path` names once every symbolic link on the way and at its
/// end is followed (realpath), or `path` itself when it is no symbolic link or
/// the link leads nowhere.
std::string followLink(const std::string& path);

/// Renames without ever replacing an existing target (EEXIST then):
/// renameat2 with RENAME_NOREPLACE, or link + unlink where the file system
/// cannot do that.
bool renameNoReplace(const char* from, const char* to);

/// Renames, replacing an existing target in one step.
bool renameReplace(const char* from, const char* to);

/// The current directory, empty on failure.
std::string currentDir();

/// The running program's file (readlink of /proc/self/exe), empty on failure.
std::string executablePath();

/// The names in a directory ("." and ".." included), sorted bytewise. False
/// with errno set when the directory cannot be read.
bool listDir(const char* path, std::vector<std::string>& names);

/// Creates a new file for writing named `prefix`, the process id, a number
/// unique in this process and ".tmp" ("<prefix><pid>-<n>.tmp"), and returns
/// its descriptor (-1 on failure) and its name in `path`. Taken names are
/// skipped. The permissions are those of the file `modeFrom` when that
/// exists, else 0666 less the umask.
int createUniqueFile(const std::string& prefix, const char* modeFrom, std::string& path);

/// Creates a file without a name in the directory `dir` (O_TMPFILE) that
/// linkTempFile can give a name once it is complete; a process that dies
/// before leaves nothing behind. -1 with errno set where the file system or
/// the system cannot do that. Permissions as for createUniqueFile.
int createUnnamedFile(const std::string& dir, const char* modeFrom);

/// Gives the file of createUnnamedFile a name as createUniqueFile makes
/// them, returned in `path`.
bool linkUnnamedFile(int fd, const std::string& prefix, std::string& path);

/// Removes the files of createUniqueFile with this prefix (a directory and
/// the start of a name) whose process no longer runs.
void removeStaleFiles(const std::string& prefix);

/// The names (without the directory) of the files that removeStaleFiles
/// would remove for a prefix that goes on for `skip` more characters of any
/// kind after `prefix`.
std::vector<std::string> findStaleFiles(const std::string& prefix, std::size_t skip);

/// Opens the file `path` (creating it empty) and locks it whole for this
/// descriptor alone (flock), without waiting: the system drops the lock when
/// the descriptor is closed or the process dies. A file that another lock
/// holder removed meanwhile is opened again under its new name. -1 with
/// errno set (EWOULDBLOCK when another descriptor holds the lock).
int lockFileExclusive(const char* path);

/// Writes all bytes, resuming after interrupted or partial writes.
bool writeAll(int fd, const void* data, std::size_t size);

/// Flushes the file's data and metadata to the disk.
bool syncFile(int fd);
/// Flushes the data and metadata of the file at `path` to the disk (for a
/// file that was written through another descriptor).
bool syncFilePath(const char* path);
/// Starts writing the bytes [from, from + size) of the file to the disk and
/// returns at once; a hint, which syncFile does not replace.
void startWriteback(int fd, std::uint64_t from, std::uint64_t size);

/// Closes the descriptor (it is released even when this reports an error).
bool closeFile(int fd);

/// Flushes a directory's entries (after a rename into it); failures are
/// ignored, as some file systems cannot sync directories.
void syncDir(const char* path);

/// Opens `path` for reading when it is a regular file: without blocking
/// (a FIFO without a writer would wait for one), and tested on the opened
/// descriptor, so that a FIFO or device put in the file's place after a test
/// is never opened for reading. Reads then block as they do on any file.
/// Returns 0 with the descriptor in `fd` (the caller closes it) and the size
/// in `size`, or EINVAL for a file that is not regular (also a socket,
/// which cannot be opened), or the system's errno, with `fd` -1.
int openRegularFile(const char* path, int& fd, std::uint64_t& size);

/// Reads a whole regular file into `bytes`. The file is opened without
/// blocking and tested on the opened descriptor, so a FIFO or device put in
/// the file's place between a test and the open is never read. Returns 0, or
/// EINVAL for a file that is not regular, EFBIG for one larger than
/// `maxSize` (also when it grows while being read), or the system's errno.
int readRegularFile(const char* path, std::size_t maxSize, std::string& bytes);

/// Reads the first `count` bytes of a regular file (fewer when the file is
/// shorter) into `bytes`, opened and tested like readRegularFile. Returns 0,
/// EINVAL for a file that is not regular, or the system's errno.
int readRegularFileHead(const char* path, std::size_t count, std::string& bytes);

} // namespace Ko::Platform
