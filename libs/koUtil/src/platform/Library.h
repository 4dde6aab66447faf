// Loading shared libraries at run time (dlopen).
#pragma once

#include <string>

namespace Ko::Platform {

/// Loads the library at `path` with every symbol resolved now and kept local
/// to it. Null on failure, with the loader's text in `error`.
void* loadLibrary(const char* path, std::string& error);

/// Drops one load of the library.
void unloadLibrary(void* handle);

/// The address of the symbol `name` in the library, null when it has none.
void* librarySymbol(void* handle, const char* name);

} // namespace Ko::Platform
