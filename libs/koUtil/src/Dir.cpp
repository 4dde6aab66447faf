/*
 * Lists a directory one name at a time: the first getNext reads all names at once, later calls
 * hand them out, and an empty string marks the end.
 */
#include <koUtil/FileSystem.h>

#include <koUtil/Path.h>

#include "platform/File.h"

#include <cerrno>

namespace Ko {

Dir::Dir(const char* dir) : dir_(dir != nullptr ? dir : "") {}

Dir::Dir(const std::string& dir) : dir_(dir) {}

std::string Dir::getNext() {
    if (!started_) {
        started_ = true;
        const std::string native = dir_.empty() ? std::string(".") : getLocFilePath(dir_);
        dir_.clear();
        // A failed listing looks like an empty directory, and errno keeps its earlier value.
        const int savedErrNo = errno;
        if (!Platform::listDir(native.c_str(), names_)) names_.clear();
        errno = savedErrNo;
    }
    if (next_ >= names_.size()) {
        names_.clear();
        names_.shrink_to_fit();
        next_ = 0;
        return {};
    }
    return std::move(names_[next_++]);
}

} // namespace Ko
