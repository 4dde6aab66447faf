/*
 * Takes file paths apart, joins them and rewrites their separators purely as text, without asking
 * the file system. Slash and backslash both count as separators when a path is taken apart, and a
 * null C string is read as an empty path. The extension functions look for the dot only in the
 * tail that fileNamePart finds, which has to agree with the name splitFilePath gives.
 * filePathCanonize builds on filePathDosToUnix, then folds "." and ".." parts.
 */
#include <koUtil/Path.h>

#include "Ascii.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace Ko {

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

// Needs the separator too: "C:name" is relative to the current directory of that drive.
bool hasDriveHead(std::string_view p) { return p.size() >= 3 && Ascii::isAlpha(p[0]) && p[1] == ':' && isSep(p[2]); }

bool hasUncHead(std::string_view p) { return p.size() >= 3 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2]); }

// Only the backslash form counts: Windows treats "\\server" as a server name
// but "//" as an ordinary doubled separator.
bool hasBackslashUncHead(std::string_view p) { return p.size() >= 3 && p[0] == '\\' && p[1] == '\\' && !isSep(p[2]); }

// The file name part as splitFilePath gives it: the tail after the last
// separator, or after the colon of "C:name".
std::string_view fileNamePart(std::string_view p) {
    const std::size_t last = p.find_last_of("/\\");
    if (last != std::string_view::npos) {
        // In "\\host.dom" the whole text is the server, so there is no name and getFileExt finds
        // no extension.
        if (hasBackslashUncHead(p) && p.find_first_of("/\\", 2) == std::string_view::npos) return {};
        return p.substr(last + 1);
    }
    if (p.size() >= 2 && Ascii::isAlpha(p[0]) && p[1] == ':') return p.substr(2);
    return p;
}

// Turns null into an empty view, so callers have one case to test.
std::string_view view(const char* s) { return s != nullptr ? std::string_view(s) : std::string_view(); }

} // namespace

bool isAbsFilePath(const char* path) {
    const std::string_view p = view(path);
    return hasDriveHead(p) || hasUncHead(p) || (!p.empty() && p[0] == '/');
}

// Both outputs are cleared before the path is read, so path must not point into dir or name.
void splitFilePath(const char* path, std::string& dir, std::string& name) {
    dir.clear();
    name.clear();
    const std::string_view p = view(path);
    if (p.empty()) {
        dir = ".";
        return;
    }
    const std::size_t last = p.find_last_of("/\\");
    if (last == std::string_view::npos) {
        if (p.size() >= 2 && Ascii::isAlpha(p[0]) && p[1] == ':') {
            // "C:name" gives "C:." and "name"; the dot stands for the current directory on that
            // drive.
            dir.assign(p.substr(0, 2)).push_back('.');
            name = p.substr(2);
        } else {
            dir = ".";
            name = p;
        }
        return;
    }
    if (last == 0) {
        dir = p.substr(0, 1);
        name = p.substr(1);
        return;
    }
    // Keeps the separator, as in "C:/" for "C:/x", because "C:" alone would mean the drive's
    // current directory.
    if (last == 2 && Ascii::isAlpha(p[0]) && p[1] == ':') {
        dir = p.substr(0, 3);
        name = p.substr(3);
        return;
    }
    if (hasBackslashUncHead(p) && p.find_first_of("/\\", 2) == std::string_view::npos) {
        dir = p;
        return;
    }
    // Drops the whole run of separators between the two halves: for "a//b" cut goes from 2 to 1,
    // giving "a" and "b". Stopping at 1 leaves "/" as the directory of "//b".
    std::size_t cut = last;
    while (cut > 1 && isSep(p[cut - 1])) --cut;
    dir = p.substr(0, cut);
    std::size_t nameStart = cut;
    while (nameStart < p.size() && isSep(p[nameStart])) ++nameStart;
    name = p.substr(nameStart);
}

// Returns the text after the last dot, without the dot: "a.tar.gz" gives "gz" and ".rc" gives
// "rc", while "a" and "a." both give an empty string.
std::string getFileExt(const char* path) {
    const std::string_view name = fileNamePart(view(path));
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string fileNameAddExt(const char* path, const char* ext) {
    const std::string_view p = view(path);
    std::string result(p);
    // Any dot in the name, even a leading one, counts as an extension already present.
    if (fileNamePart(p).find('.') != std::string_view::npos) return result;
    const std::string_view e = view(ext);
    if (e.empty() || e[0] != '.') result.push_back('.');
    result.append(e);
    return result;
}

std::string fileNameReplaceExt(const char* path, const char* ext) {
    const std::string_view p = view(path);
    const std::string_view name = fileNamePart(p);
    // A path that ends in a separator, or whose name is ".", has nothing to rename and comes back
    // unchanged.
    if (name.empty() || name == ".") return std::string(p);
    std::string newExt;
    const std::string_view e = view(ext);
    if (!e.empty()) {
        if (e[0] != '.') newExt.push_back('.');
        newExt.append(e);
    }
    const std::size_t dot = name.rfind('.');
    std::string result(p);
    // A dot at index 0 starts a hidden name, so ".rc" with "o" becomes ".rc.o". For "a/b.txt" the
    // size kept is 7 - 5 + 1 = 3, which is "a/b".
    if (dot != std::string_view::npos && dot != 0)
        result.resize(p.size() - name.size() + dot); // the name is the path's tail
    result += newExt;
    return result;
}

std::string fileNameReplaceExt(const std::string& path, const char* ext) {
    return fileNameReplaceExt(path.c_str(), ext);
}

std::string catFilePaths(const char* a, const char* b, char separator) {
    const std::string_view first = view(a);
    const std::string_view second = view(b);
    // No separator is added next to an empty side, or joining "" and "x" would turn a relative
    // path into "/x".
    if (first.empty()) return std::string(second);
    if (second.empty()) return std::string(first);
    std::string result;
    result.reserve(first.size() + second.size() + 1);
    result.append(first);
    if (!isSep(first.back()) && !isSep(second.front())) result.push_back(separator);
    result.append(second);
    return result;
}

std::string catFilePaths(const std::string& a, const std::string& b) { return catFilePaths(a.c_str(), b.c_str(), '/'); }

std::string filePathDosToUnix(const char* path) {
    std::string result(view(path));
    std::size_t start = 0;
    // Leaves the leading pair of a server path alone: "\\srv\d" becomes "\\srv/d".
    if (result.size() >= 3 && result[0] == '\\' && result[1] == '\\' && !isSep(result[2])) start = 2;
    for (std::size_t i = start; i < result.size(); ++i) {
        if (result[i] == '\\') result[i] = '/';
    }
    return result;
}

std::string filePathDosToUnix(const std::string& path) { return filePathDosToUnix(path.c_str()); }

std::string filePathUnixToDos(const char* path) {
    const std::string_view p = view(path);
    std::string result;
    result.reserve(p.size());
    std::size_t i = 0;
    // A leading run of slashes shrinks to one backslash, so "//srv/x" does not turn into a server
    // path. Later runs are kept.
    if (!p.empty() && p[0] == '/') {
        result.push_back('\\');
        while (i < p.size() && p[i] == '/') ++i;
    }
    for (; i < p.size(); ++i) result.push_back(p[i] == '/' ? '\\' : p[i]);
    return result;
}

std::string filePathCanonize(std::string path) {
    // Must be read before the conversion below, and it accepts either slash form.
    const bool unc = path.size() >= 2 && isSep(path[0]) && isSep(path[1]);
    path = filePathDosToUnix(path);

    // The head is never folded away. A bare "/" gets no head and comes out empty, which
    // loadPlugIns maps back to "/".
    std::string head;
    if (unc) {
        head = "\\\\";
    } else if (path.size() > 3 && Ascii::isAlpha(path[0]) && path[1] == ':' && path[2] == '/') {
        head = path.substr(0, 3);
    } else if (path.size() > 1 && path[0] == '/') {
        head = "/";
    }

    // These are views into path, which must stay unchanged until the result is built.
    std::vector<std::string_view> parts;
    const std::string_view rest = std::string_view(path).substr(head.size());
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        std::size_t end = rest.find('/', pos);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(pos, end - pos);
        // Skipping empty parts collapses doubled separators and drops a trailing one.
        if (!part.empty() && part != ".") parts.push_back(part);
        pos = end + 1;
    }

    for (std::size_t i = 1; i < parts.size();) {
        if (parts[i] == ".." && parts[i - 1] != "..") {
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i - 1),
                        parts.begin() + static_cast<std::ptrdiff_t>(i + 1));
            // Steps back because the next ".." may now meet an earlier part: "a/b/../../c" shrinks
            // to "a/../c", then to "c". It stays at 1 or above since parts[i - 1] is read.
            i = i - 1 >= 1 ? i - 1 : 1;
        } else {
            ++i;
        }
    }

    std::string result = head;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result.push_back('/');
        result.append(parts[i]);
    }
    return result;
}

// Unlike filePathDosToUnix, this also converts the leading pair of a server path.
std::string getLocFilePath(const std::string& path) {
    std::string result = path;
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

} // namespace Ko
