// What the process keeps resident of the C library's heap, for the tests of
// memory given back to the system. Measured on glibc's own allocator only.
#pragma once

#include <koTest/Sanitizers.h>
#include <koTest/ScratchDir.h>

#include <cstdint>
#include <string>

/// Set where the process allocates through glibc's own allocator, which the
/// sanitizers replace: only there do the measures below tell anything.
#if defined(__GLIBC__) && !defined(KO_TEST_ASAN) && !defined(KO_TEST_TSAN)
#define KO_TEST_MEASURES_RESIDENT 1
#endif

namespace PlyTest {

/// Records in `dir` a trace of two short tracks of a cell with enough bodies
/// that its decoded cell takes many megabytes, more than the allocator's
/// pages of anything else a test makes meanwhile; gives its path.
std::string recordManyBodies(const ScratchDir& dir);

#if defined(__GLIBC__)

/// The resident anonymous bytes of the process.
std::int64_t residentAnonymous();

/// The bytes of the allocator's blocks in use, in its arenas and mapped of
/// their own.
std::int64_t heapInUse();

/// What is resident beyond the blocks in use: freed memory kept, and the
/// rest of the process (stacks, the allocator's own pages).
inline std::int64_t residentBeyondHeap() { return residentAnonymous() - heapInUse(); }

/// The heap as it stands once its freed pages went back to the system: what
/// a piece of work after it holds, and what it leaves resident of what it
/// freed.
class HeapBaseline {
public:
    HeapBaseline();

    /// The bytes of blocks in use beyond the baseline's.
    std::int64_t heldSince() const { return heapInUse() - heap_; }
    /// The resident bytes beyond the blocks in use, beyond the baseline's.
    std::int64_t keptSince() const { return residentBeyondHeap() - beyond_; }

private:
    std::int64_t beyond_ = 0;
    std::int64_t heap_ = 0;
};

#endif

} // namespace PlyTest
