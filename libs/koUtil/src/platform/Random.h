// Random bytes from the operating system's generator.
#pragma once

#include <cstddef>

namespace Ko::Platform {

/// Fills `size` bytes at `buffer` with random bytes fit for identifiers.
/// False, with errno set, when the system cannot deliver them.
bool fillRandom(void* buffer, std::size_t size);

} // namespace Ko::Platform
