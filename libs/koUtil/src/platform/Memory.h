// Memory advice to the operating system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Ko::Platform {

/// The size of a page of memory.
std::uintptr_t pageSize();
/// Asks for large pages behind [data, data + size), which is aligned to
/// them. False, with errno set, when the system refuses.
bool adviseLargePages(void* data, std::size_t size);
/// Has the pages of [data, data + size), which is aligned to large pages,
/// moved onto large pages now, in the calling thread (what the system's
/// background scan would do some time later), and later faults in it backed
/// by large pages. False, with errno set, when the system cannot; the
/// contents never change.
bool collapseLargePages(void* data, std::size_t size);
/// Maps the pages of [data, data + size), which is aligned to pages, for
/// writing, as first writes to each would. False, with errno set, when the
/// system cannot (the memory then is mapped by those writes).
bool mapPages(void* data, std::size_t size);

/// The end of the C library's heap of small blocks as the system grows it
/// (the program break); 0 where there is none to tell.
std::uintptr_t heapTop() noexcept;

/// A block of `size` bytes of the C library's heap at an address aligned to
/// `align` (a power of two; `size` a multiple of it); null when the heap
/// gives no more. Freed with freeAligned.
void* allocateAligned(std::size_t size, std::size_t align);
void freeAligned(void* block) noexcept;

/// Hands the whole pages of the allocator's free blocks back to the system.
void releaseFreedMemory();
/// Has the calling thread's arena merge the small blocks freed so far.
void mergeFreedBlocks();

} // namespace Ko::Platform
