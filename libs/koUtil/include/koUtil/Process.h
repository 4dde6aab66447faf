// The running process as the operating system names it.
#pragma once

#include <cstdint>

namespace Ko {

/// The id of the calling process (getpid; on Windows the C runtime's
/// _getpid). Clipboard and drag data carry it, so that a reader tells data
/// of its own process from data of another.
std::int32_t getProcessId() noexcept;

/// Keeps every shared library of the process whose file name ends in
/// `nameEnd` loaded until the process ends, however often it is unloaded
/// later; returns how many were found. For a library that keeps memory for
/// the process in its globals: unloaded before the leak check of a
/// sanitizer run at exit, its blocks would read as leaked, from a module no
/// suppression can name.
int keepLibrariesLoaded(const char* nameEnd);

} // namespace Ko
