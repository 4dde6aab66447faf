// Counts the program's allocations, so that the benchmarks can show that
// solving allocates nothing. The replacements forward to malloc.
#include "ExprTrees.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Running total shared by all threads: the operator new forms below add to it through the two
// helpers, and no delete subtracts. Its constant initialization lets allocations made during other
// files' static initialization count too.
std::atomic<std::uint64_t> numAllocations{0};

void* allocate(std::size_t size) {
    // Counted before the attempt, so a request that ends in bad_alloc counts as well.
    numAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for failure here, so an empty request takes one
    // byte.
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    numAllocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc wants a multiple of the alignment.
    std::size_t rounded = (size + a - 1) / a * a;
    // Size 100 at alignment 64 rounds to 128, but size 0 stays 0 and needs one whole unit.
    if (rounded == 0) rounded = a;
    if (void* block = std::aligned_alloc(a, rounded)) return block;
    throw std::bad_alloc();
}
} // namespace

namespace koBench {
// Relaxed order suffices for a bare count; it orders no other memory between threads.
std::uint64_t allocations() noexcept { return numAllocations.load(std::memory_order_relaxed); }
} // namespace koBench

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
// free accepts blocks from malloc and aligned_alloc alike, so the delete forms can ignore size and
// alignment.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
