#pragma once
// Random bytes from the operating system's generator.

#include <cstddef>

namespace Ko::Platform {

// Fills size bytes at buffer with random bytes fit for identifiers. Raises
// Ko::ErrorSystem when the system cannot deliver them.
void fillRandom(void* buffer, std::size_t size);

} // namespace Ko::Platform
