/*
 * Wraps the dynamic loader: opens and closes libraries, looks up symbols, and pins libraries that
 * are already loaded by walking the loader's list. Handles pass through as the loader's own
 * pointers, and a null one is ignored on unload and gives a null symbol.
 */
#include "platform/Library.h"

#include <koUtil/Ptr.h>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace Ko::Platform {

void* loadLibrary(const char* path, std::string& error) {
    ::dlerror(); // forget an older failure
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Reading the text also clears it, so it is fetched once and kept.
        const char* text = ::dlerror();
        error = text != nullptr ? text : "";
    }
    return handle;
}

void unloadLibrary(void* handle) {
    if (handle == nullptr) return;
    ::dlclose(handle);
    // Counted after the library is closed, whatever dlclose returned. Relaxed order makes only the
    // count atomic; it orders no other memory.
    Ko::detail::g_typeEpoch.fetch_add(1, std::memory_order_relaxed);
}

void* librarySymbol(void* handle, const char* name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    return ::dlsym(handle, name);
}

int pinLibraries(const char* nameEnd) {
    struct Search {
        const char* end;
        std::size_t endSize;
        int pinned;
    } search{nameEnd, std::strlen(nameEnd), 0};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            const char* const name = info->dlpi_name;
            const std::size_t size = name ? std::strlen(name) : 0;
            // The length test comes first, since a shorter name would put the comparison's start
            // before the name. Returning 0 lets the walk go on; another value would end it.
            if (size < s.endSize || std::strcmp(name + size - s.endSize, s.end) != 0) return 0;
            // NOLOAD loads nothing: the flag goes onto the library there.
            if (::dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) ++s.pinned;
            return 0;
        },
        &search);
    return search.pinned;
}

} // namespace Ko::Platform
