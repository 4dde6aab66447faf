// Hints to the system about memory that the program is about to fill.
#pragma once

#include <cstddef>

namespace Ko {

/// Asks the system to back the whole large pages (2 MiB) inside
/// [data, data + size) with large pages when they are first written. Filling
/// a fresh block of tens of MiB (a saved text) otherwise takes a page fault
/// every 4 KiB, which on some machines costs more than making the text. A
/// hint only: where the system has no large pages or refuses, nothing
/// changes, and the block's contents never do.
void adviseLargePages(void* data, std::size_t size);

} // namespace Ko
