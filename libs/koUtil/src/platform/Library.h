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

/// Marks every loaded library whose file name ends in `nameEnd` to stay
/// loaded until the process ends (dlopen with RTLD_NODELETE; on Windows
/// GetModuleHandleEx with GET_MODULE_HANDLE_EX_FLAG_PIN). Returns how many.
int pinLibraries(const char* nameEnd);

} // namespace Ko::Platform
