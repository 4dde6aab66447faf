// Thread identity for the per-object locks of Ko::Class.
#pragma once

#include <cstdint>

namespace Ko::Platform {

/// A small number that names the calling thread for the life of the process:
/// threads are numbered from 1 in the order they first ask, 0 names no thread.
std::uint32_t thisThreadId() noexcept;

} // namespace Ko::Platform
