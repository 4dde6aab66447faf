/*
 * Compares a path's lower-cased extension with a null-terminated list; entries must be lower case
 * to match, and a null list matches nothing.
 */
#include "PlugInList.h"

#include <koUtil/String.h>

#include <cstring>

namespace Ko::Image::detail {

bool hasFileExt(const std::string& filePath, const char* const* exts) {
    std::string ext = getFileExt(filePath.c_str());
    toLower(ext);
    for (; exts && *exts; ++exts)
        if (ext.size() == std::strlen(*exts) && ext.compare(*exts) == 0) return true;
    return false;
}

} // namespace Ko::Image::detail
