// Path functions of the model: normalising paths and relating them to the
// project directory.
//
// Paths in the model are UTF-8 with '/' as separator. Paths in the POSIX
// form compare case-sensitively; Windows-style paths (a drive letter head
// such as "C:", or a "\\" or "//" network head), which older project files
// hold, compare without regard to the case of ASCII letters. None of these
// functions fails: input they cannot relate comes back unchanged.
#pragma once

#include <string>

namespace Ko::Tesu {

/// Every '\' turned into '/', except the two of a network head.
std::string makeFilePath(std::string path);

/// makeFilePath, then one trailing '/' removed, except from a drive root
/// ("C:/") and from paths of one or two characters.
std::string makeDir(std::string dir);

/// The form in which two paths in makeFilePath form are compared: ASCII
/// letters lower-cased in a Windows-style path, a POSIX path unchanged.
std::string makeCmpFilePath(std::string path);

/// An absolute path below (or equal to) `baseDir` made relative to it;
/// anything else unchanged. A path equal to the base gives "".
std::string clipBaseDir(std::string path, std::string baseDir);

/// A relative path (or "") joined to `baseDir`; an absolute path, or any path
/// with an empty base, unchanged.
std::string addBaseDir(std::string path, std::string baseDir);

} // namespace Ko::Tesu
