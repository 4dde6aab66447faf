// The running process as the operating system names it.
#pragma once

#include <cstdint>

namespace Ko {

/// The id of the calling process (getpid; on Windows the C runtime's
/// _getpid). Clipboard and drag data carry it, so that a reader tells data
/// of its own process from data of another.
std::int32_t getProcessId() noexcept;

} // namespace Ko
