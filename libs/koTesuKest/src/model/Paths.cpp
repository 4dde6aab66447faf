#include <koTesuKest/model/Paths.h>

#include <koUtil/FileSystem.h>
#include <koUtil/Path.h>
#include <koUtil/String.h>

#include <filesystem>

namespace Ko::Tesu {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A drive head ("C:") or a network head ("\\", "//") marks a path written on
// Windows.
bool isWindowsPath(const std::string& path) {
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') return true;
    return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && path[1] == path[0];
}

/// A path relative to the working directory as an absolute one, without
/// "." and with each ".." taken back over the name before it.
std::string fromWorkingDir(const std::string& path) {
    return std::filesystem::path(Ko::filePathExpand(path)).lexically_normal().generic_string();
}

} // namespace

std::string makeFilePath(std::string path) { return Ko::filePathDosToUnix(path); }

std::string makeDir(std::string dir) {
    std::string d = makeFilePath(std::move(dir));
    const std::size_t n = d.size();
    if (n > 1 && d[n - 1] == '/' && (n > 3 || (n == 3 && d[1] != ':'))) d.pop_back();
    return d;
}

std::string makeCmpFilePath(std::string path) {
    if (isWindowsPath(path)) Ko::toLower(path);
    return path;
}

std::string clipBaseDir(std::string path, std::string baseDir) {
    if (path.empty() || baseDir.empty()) return path;
    // Both sides compare case-insensitively when either is a Windows path.
    const bool windows = isWindowsPath(path) || isWindowsPath(baseDir);
    // A project opened under a path relative to the working directory has
    // such a directory, and the absolute paths of its files are relative to
    // the working directory too: both are taken from there, so that a file
    // below the directory gets its short form again and any other a path
    // that still finds it.
    if (!Ko::isAbsFilePath(path.c_str())) {
        if (windows || Ko::isAbsFilePath(baseDir.c_str())) return path;
        path = fromWorkingDir(path);
    }
    if (!windows && !Ko::isAbsFilePath(baseDir.c_str())) baseDir = fromWorkingDir(baseDir);
    std::string p = path;
    std::string b = baseDir;
    if (windows) {
        Ko::toLower(p);
        Ko::toLower(b);
    }
    if (p.size() < b.size()) return path;
    if (p.size() > b.size() && b.back() != '/' && (b.size() > 2 || (b.size() == 2 && b[1] != ':'))) {
        b.push_back('/');
        baseDir.push_back('/');
    }
    if (p.compare(0, b.size(), b) != 0) return path;
    return path.substr(baseDir.size());
}

std::string addBaseDir(std::string path, std::string baseDir) {
    if (baseDir.empty()) return path;
    if (!path.empty() && Ko::isAbsFilePath(path.c_str())) return path;
    if (baseDir.back() != '/' && !(baseDir.size() == 2 && baseDir[1] == ':')) baseDir.push_back('/');
    return baseDir + path;
}

} // namespace Ko::Tesu
