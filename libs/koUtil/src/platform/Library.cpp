#include "platform/Library.h"

#include <koUtil/Ptr.h>

#include <dlfcn.h>

namespace Ko::Platform {

void* loadLibrary(const char* path, std::string& error) {
    ::dlerror(); // forget an older failure
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        error = text != nullptr ? text : "";
    }
    return handle;
}

void unloadLibrary(void* handle) {
    if (handle == nullptr) return;
    ::dlclose(handle);
    Ko::detail::g_typeEpoch.fetch_add(1, std::memory_order_relaxed);
}

void* librarySymbol(void* handle, const char* name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    return ::dlsym(handle, name);
}

} // namespace Ko::Platform
