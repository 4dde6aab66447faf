// Requests of the heap refused above a size, as an exhausted heap refuses
// them, for the tests of what a piece of work does where memory runs out.
// The header replaces the global operator new and delete: include it in
// exactly one source of a program, which then has a file of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace KoTest {

namespace detail {
inline std::atomic<std::size_t> largestGranted{~std::size_t(0)};

inline void* grant(std::size_t size) {
    if (size > largestGranted.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace detail

/// While it lives, no request of more than `bytes` is granted.
class HeapLimit {
public:
    explicit HeapLimit(std::size_t bytes) { detail::largestGranted = bytes; }
    ~HeapLimit() { detail::largestGranted = ~std::size_t(0); }
    HeapLimit(const HeapLimit&) = delete;
    HeapLimit& operator=(const HeapLimit&) = delete;
};

} // namespace KoTest

void* operator new(std::size_t size) { return KoTest::detail::grant(size); }
void* operator new[](std::size_t size) { return KoTest::detail::grant(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
