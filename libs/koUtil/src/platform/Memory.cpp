#include "platform/Memory.h"

#include <cerrno>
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

bool mapPages(void* data, std::size_t size) {
    // Linux 5.14 and later; the C library may not name it yet.
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    return ::madvise(data, size, MADV_POPULATE_WRITE) == 0;
}

void* mapAligned(std::size_t size, std::size_t align) {
    // Mapped with room for the alignment, and the ends beyond it unmapped.
    const std::size_t mapped = size + align - pageSize();
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + align - 1) & ~(std::uintptr_t(align) - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = start + mapped - (aligned + size);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    return reinterpret_cast<void*>(aligned);
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace Ko::Platform
