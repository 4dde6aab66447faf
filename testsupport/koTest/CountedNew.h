// The bytes that operator new hands out in a test program, counted, for the
// tests that bound what a piece of work holds at its peak. The header
// replaces the global operator new and delete: include it in exactly one
// source of a program, which then has a file of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace KoTest {

namespace detail {
inline std::atomic<std::size_t> liveBytes{0};
inline std::atomic<std::size_t> peakBytes{0};

// Each block carries its size in front, kept at the alignment that new
// promises.
inline constexpr std::size_t SizeHead = alignof(std::max_align_t);

inline void countBlock(std::size_t size) {
    const std::size_t now = liveBytes += size;
    for (std::size_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {}
}

inline void* countedAlloc(std::size_t size) {
    auto* p = static_cast<unsigned char*>(std::malloc(size + SizeHead));
    if (!p) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(p) = size;
    countBlock(size);
    return p + SizeHead;
}

inline void countedFree(void* ptr) noexcept {
    if (!ptr) return;
    unsigned char* p = static_cast<unsigned char*>(ptr) - SizeHead;
    liveBytes -= *reinterpret_cast<std::size_t*>(p);
    std::free(p);
}

// A block aligned beyond that has a head of its alignment, its size in the
// head's last word.
inline std::size_t alignedHead(std::align_val_t align) {
    return static_cast<std::size_t>(align) > SizeHead ? static_cast<std::size_t>(align) : SizeHead;
}

inline void* countedAllocAligned(std::size_t size, std::align_val_t align) {
    const std::size_t head = alignedHead(align);
    auto* p = static_cast<unsigned char*>(std::aligned_alloc(head, (size + 2 * head - 1) / head * head));
    if (!p) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(p + head - sizeof(std::size_t)) = size;
    countBlock(size);
    return p + head;
}

inline void countedFreeAligned(void* ptr, std::align_val_t align) noexcept {
    if (!ptr) return;
    const std::size_t head = alignedHead(align);
    unsigned char* p = static_cast<unsigned char*>(ptr) - head;
    liveBytes -= *reinterpret_cast<std::size_t*>(p + head - sizeof(std::size_t));
    std::free(p);
}
} // namespace detail

/// The bytes allocated and not yet freed.
inline std::size_t liveBytes() noexcept { return detail::liveBytes; }

/// The most bytes that `f()` held at once beyond what was held before it.
template <class F>
std::size_t peakBytesOf(F&& f) {
    const std::size_t before = detail::liveBytes;
    detail::peakBytes = before;
    f();
    return detail::peakBytes - before;
}

} // namespace KoTest

void* operator new(std::size_t size) { return KoTest::detail::countedAlloc(size); }
void* operator new[](std::size_t size) { return KoTest::detail::countedAlloc(size); }
void operator delete(void* p) noexcept { KoTest::detail::countedFree(p); }
void operator delete[](void* p) noexcept { KoTest::detail::countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { KoTest::detail::countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { KoTest::detail::countedFree(p); }
void* operator new(std::size_t size, std::align_val_t align) {
    return KoTest::detail::countedAllocAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return KoTest::detail::countedAllocAligned(size, align);
}
void operator delete(void* p, std::align_val_t align) noexcept { KoTest::detail::countedFreeAligned(p, align); }
void operator delete[](void* p, std::align_val_t align) noexcept { KoTest::detail::countedFreeAligned(p, align); }
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
    KoTest::detail::countedFreeAligned(p, align);
}
void operator delete[](void* p, std::size_t, std::align_val_t align) noexcept {
    KoTest::detail::countedFreeAligned(p, align);
}
