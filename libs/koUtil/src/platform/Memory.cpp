#include "platform/Memory.h"

#include <cerrno>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

namespace Ko::Platform {

std::uintptr_t pageSize() {
    static const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : 4096;
}

bool adviseLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    return ::madvise(data, size, MADV_HUGEPAGE) == 0;
#else
    (void)data;
    (void)size;
    errno = EOPNOTSUPP;
    return false;
#endif
}

bool collapseLargePages(void* data, std::size_t size) {
    // Linux 6.1 and later; the C library may not name it yet.
#ifndef MADV_COLLAPSE
    constexpr int MADV_COLLAPSE = 25;
#endif
    const bool advised = adviseLargePages(data, size);
    return ::madvise(data, size, MADV_COLLAPSE) == 0 && advised;
}

bool mapPages(void* data, std::size_t size) {
    // Linux 5.14 and later; the C library may not name it yet.
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    return ::madvise(data, size, MADV_POPULATE_WRITE) == 0;
}

std::uintptr_t heapTop() noexcept {
#if defined(__GLIBC__)
    // The C library keeps the break: no call into the system after the first.
    void* top = ::sbrk(0);
    return top == reinterpret_cast<void*>(-1) ? 0 : reinterpret_cast<std::uintptr_t>(top);
#else
    return 0;
#endif
}

void* allocateAligned(std::size_t size, std::size_t align) { return std::aligned_alloc(align, size); }

void freeAligned(void* block) noexcept { std::free(block); }

void mergeFreedBlocks() {
#if defined(__GLIBC__)
    // The C library merges its lists of freed small blocks at the next
    // request beyond the small sizes and beyond those the thread keeps
    // aside; it has no call of its own for that.
    void* large = std::malloc(std::size_t(1) << 14);
    // Kept from being folded away with the free below.
    asm volatile("" : : "r"(large) : "memory");
    std::free(large);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace Ko::Platform
