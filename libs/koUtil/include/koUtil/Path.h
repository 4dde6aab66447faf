// File paths as UTF-8 strings: pure string operations, no file-system access.
//
// Both '/' and '\' separate the parts of a path in every operation here, so
// paths written into files on Windows keep working. Paths the system builds
// are joined with '/'. A path may start with one of these heads:
//  - drive head: an ASCII letter, ':' and a separator ("C:\", "c:/");
//  - UNC head: two separators and a character that is neither NUL nor a
//    separator ("\\server");
//  - root head: a single leading separator ("/data").
#pragma once

#include <string>

namespace Ko {

/// True for a path with a drive head, a UNC head or a leading '/'. A path
/// starting with a single '\' ("\data") is relative to the current drive on
/// Windows and counts as relative.
bool isAbsFilePath(const char* path);

/// Splits a path into its directory and its file name (both emptied first).
///
///   path            dir         name
///   ""              "."         ""
///   "c.txt"         "."         "c.txt"
///   "a/b/c.txt"     "a/b"       "c.txt"
///   "a//b"          "a"         "b"
///   "a/"            "a"         ""
///   "/a", "//a"     "/"         "a"
///   "C:\x"          "C:\"       "x"
///   "C:x"           "C:."       "x"
///   "\\server"      "\\server"  ""      (a bare server name is a directory)
///   "\\server\s"    "\\server"  "s"
///
/// A non-empty name is always the tail of the path.
void splitFilePath(const char* path, std::string& dir, std::string& name);

/// The extension of the file name (after its last '.', without the dot);
/// empty when the name has no '.'. Dots in the directory part do not count;
/// a leading dot does (".profile" gives "profile").
std::string getFileExt(const char* path);

/// The path unchanged when its file name holds a '.' anywhere; otherwise the
/// path, a '.' unless `ext` starts with one, and `ext`.
std::string fileNameAddExt(const char* path, const char* ext);

/// Replaces the extension of the file name by `ext` (a '.' is put in front
/// unless `ext` starts with one); a null or empty `ext` removes it. A name
/// without an extension (none or only a leading '.') gets `ext` appended. A
/// path with an empty name (ending with a separator) or the name "." comes
/// back unchanged.
std::string fileNameReplaceExt(const char* path, const char* ext);
std::string fileNameReplaceExt(const std::string& path, const char* ext);

/// Joins two paths: an empty `a` gives `b`, an empty `b` gives `a`; else `a`,
/// `separator` unless `a` ends or `b` starts with a separator, and `b`.
/// Doubled separators stay ("a/" + "/b" gives "a//b").
std::string catFilePaths(const char* a, const char* b, char separator);

/// catFilePaths with the separator '/'.
std::string catFilePaths(const std::string& a, const std::string& b);

/// Turns every '\' into '/', except the two backslashes of a UNC head.
std::string filePathDosToUnix(const char* path);
std::string filePathDosToUnix(const std::string& path);

/// Turns every '/' into '\', a run of '/' at the start into one '\'.
std::string filePathUnixToDos(const char* path);

/// The canonical form: the head kept (a UNC head written as two
/// backslashes), empty and "." parts dropped, "part/.." pairs resolved
/// (leading ".." parts stay), the parts joined with '/', no trailing
/// separator. A head alone gives no head: "/" gives "", "C:/" gives "C:".
///
///   "C:\a\.\b\..\c.txt"   "C:/a/c.txt"
///   "\\srv\share\x\..\y"  "\\srv/share/y"
///   "./a//b/"             "a/b"
///   "a/../../b"           "../b"
std::string filePathCanonize(std::string path);

/// The form in which file operations hand a path to the system: the native
/// UTF-8 path with every '\' turned into '/'. No prefix, no canonisation
/// (symbolic links make "dir/.." differ from the parent of "dir" on disk).
std::string getLocFilePath(const std::string& path);

} // namespace Ko
