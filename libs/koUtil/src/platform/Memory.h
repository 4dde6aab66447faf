// Memory advice to the operating system.
#pragma once

#include <cstddef>

namespace Ko::Platform {

/// Asks for large pages behind [data, data + size), which is aligned to
/// them. False, with errno set, when the system refuses.
bool adviseLargePages(void* data, std::size_t size);

} // namespace Ko::Platform
