// The process's own identity.
#pragma once

#include <cstdint>

namespace Ko::Platform {

/// getpid.
std::int32_t processId() noexcept;

} // namespace Ko::Platform
