// An allocator of the standard library's containers that takes its blocks
// from the pool of Ko::Class::newPooled: for node-based containers that each
// of thousands of objects fills while it is made (a node's map of its states
// by name), whose small entries would otherwise cost a call of the general
// heap each, made and freed, and lie scattered over it. From the pool they
// follow the object that was made just before them.
#pragma once

#include <cstddef>
#include <new>

namespace Ko {

/// A block of at least `size` bytes from the pool of Ko::Class::newPooled,
/// or from operator new where the pool does not serve the size. Throws
/// std::bad_alloc when the system gives no more memory. Any thread.
void* allocatePooledBlock(std::size_t size);
/// Hands back a block that allocatePooledBlock gave for `size`. Any thread.
void freePooledBlock(void* block, std::size_t size) noexcept;

template <class T>
struct PoolAllocator {
    using value_type = T;

    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocatePooledBlock(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { freePooledBlock(block, n * sizeof(T)); }

    template <class U>
    bool operator==(const PoolAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace Ko
