// Hints to the system about memory that the program is about to fill, and
// memory handed back to it.
#pragma once

#include <cstddef>

namespace Ko {

/// Prepares a fresh block of `size` bytes at `data` that is about to be
/// written whole: the large pages (2 MiB) that lie wholly inside it are
/// asked to be backed by large pages when first written, and the pieces at
/// its ends that they do not cover are mapped at once. Filling a fresh block
/// of tens of MiB (a saved text) otherwise takes a page fault every 4 KiB,
/// which on some machines costs more than making the text. Blocks under a
/// large page are left as they are. A hint only: where the system cannot do
/// either, nothing changes, and the contents of the block (and of memory
/// around it) never do.
void adviseLargePages(void* data, std::size_t size);

/// Moves the objects that Ko::Class::newPooled packs onto large pages,
/// where they are not yet, and with them the whole large pages of the C
/// library's heap of small blocks that grew since the last call (the blocks
/// that such objects keep beside them: signal records, lists): for the
/// start of work that walks them over and over (a run of a simulation), not
/// for the work that makes them. A cell of thousands of objects on pages of
/// 4 KiB misses the address translations of nearly every object a walk
/// meets; moving costs a few milliseconds per 2 MiB where the system must
/// first compact its free memory, and nothing when every chunk has moved
/// and the heap has not grown. Any thread; the contents of the objects and
/// of the heap never change, and where the system cannot move them they
/// stay where they are.
void movePooledToLargePages();

/// Has the heap merge the small blocks that the calling thread freed, for
/// the end of a teardown of thousands of objects that is followed by the
/// making of as many: the C library hands freed small blocks out again the
/// last freed first until it merges them, so that the objects made next
/// would lie in the reverse order of the old ones' freeing, scattered over
/// their memory, instead of one after the other. Costs what the next
/// request of a kilobyte or more would cost anyway; nothing else changes.
void mergeFreedBlocks();

/// Puts the free blocks of the objects that Ko::Class::newPooled packs in
/// the order of their addresses, for the start of a making of thousands of
/// them that is then walked in that order (a compile): the pool hands out
/// the last freed first, so that after a teardown the new objects would lie
/// in the reverse order of the old ones' deaths, all over their memory. A
/// walk over the free blocks; the blocks in use never change. Any thread.
void orderPooledFreeBlocks();

/// Gives the pages of the heap's free blocks back to the system, in every
/// arena of the C library's allocator. Its arenas keep what was freed in
/// the middle of them for later blocks, and a thread's arena serves that
/// thread alone: a large structure built and dropped by one thread stays
/// in the process's memory though no block uses it. For the end of such
/// work, not for a hot path: it walks every free block, each arena under
/// its lock. The chunks of the objects that Ko::Class::newPooled packs go
/// back to the heap first once none of their blocks is in use. The contents
/// of blocks in use never change; where the allocator cannot do it, nothing
/// happens.
void releaseFreedMemory();

} // namespace Ko
