// The pool from which Ko::Class::newPooled hands out blocks.
#pragma once

#include <cstddef>

namespace Ko::detail {

/// A block of at least `size` bytes, aligned to 64, from chunks of 2 MiB
/// that movePooledToLargePages moves onto large pages; null where the pool does not
/// serve the size (over its largest class) or is off (under the address or
/// memory sanitizer, whose checks of the heap it would hide). Throws
/// std::bad_alloc when the system gives no more memory. Any thread.
void* allocatePooled(std::size_t size);
/// Hands back a block that allocatePooled gave for `size`. Any thread.
void freePooled(void* block, std::size_t size) noexcept;
/// Moves the chunks still on small pages onto large pages, in the calling
/// thread; at once when there are none. Any thread.
void movePooledToLargePages();
/// Puts the free blocks of each size in the order of their addresses, so
/// that the blocks handed out next follow one another as a first filling
/// of the chunks does. Any thread.
void orderFreePooled();
/// Gives the chunks that hold no block in use back to the heap. Any thread.
void releasePooled() noexcept;
/// Whether allocatePooled serves `size`.
bool servesPooled(std::size_t size) noexcept;

} // namespace Ko::detail
