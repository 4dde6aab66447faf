#include <koUtil/FileSystem.h>

#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include "platform/Library.h"

#include <cerrno>
#include <utility>

namespace Ko {

DynamicLibrary::DynamicLibrary(const std::string& path) {
    std::string loaderText;
    errno = 0;
    handle_ = Platform::loadLibrary(getLocFilePath(path).c_str(), loaderText);
    if (handle_ == nullptr) {
        const int errNo = errno;
        // The text has no catalogue key. The loader's own message says more
        // than the errno text, so it takes that place in the system-error form.
        const std::string text = compose("Could not load library '%1'", path);
        ErrorSystem error(text, errNo);
        error.text = compose(getLocText(_ErrorSystem_1_Errno_2_3), text, errNo, loaderText);
        throw error;
    }
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Platform::unloadLibrary(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() { Platform::unloadLibrary(handle_); }

DynamicLibrary::ProcAddress DynamicLibrary::getProcAddress(const char* name) const {
    return reinterpret_cast<ProcAddress>(Platform::librarySymbol(handle_, name));
}

} // namespace Ko
