// What the process keeps resident of the C library's heap, for the tests of
// memory given back to the system. Measured on glibc's own allocator only.
#pragma once

#include <cstdint>

namespace PlyTest {

#if defined(__GLIBC__)

/// The resident anonymous bytes of the process.
std::int64_t residentAnonymous();

/// The bytes of the allocator's blocks in use, in its arenas and mapped of
/// their own.
std::int64_t heapInUse();

/// What is resident beyond the blocks in use: freed memory kept, and the
/// rest of the process (stacks, the allocator's own pages).
inline std::int64_t residentBeyondHeap() { return residentAnonymous() - heapInUse(); }

#endif

} // namespace PlyTest
