// Large-page hints, rounded to whole pages; freed pages given back.
#include <koUtil/Memory.h>

#include "BlockPool.h"
#include "platform/Memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace Ko {

void adviseLargePages(void* data, std::size_t size) {
    constexpr std::uintptr_t Large = std::uintptr_t(1) << 21;
    const std::uintptr_t small = Platform::pageSize();
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    if (!data || size < Large || begin > UINTPTR_MAX - size - Large) return;
    const std::uintptr_t end = begin + size;
    // Large pages only where they lie wholly inside the block.
    const std::uintptr_t first = (begin + Large - 1) & ~(Large - 1);
    const std::uintptr_t last = end & ~(Large - 1);
    if (last > first) Platform::adviseLargePages(reinterpret_cast<void*>(first), last - first);
    // The small pages at the ends, each in one call instead of a fault per
    // page. Mapping a page changes nothing in it, so the pages shared with
    // memory around the block are mapped too.
    const std::uintptr_t head = begin & ~(small - 1);
    const std::uintptr_t tail = (end + small - 1) & ~(small - 1);
    if (last > first) {
        if (first > head) Platform::mapPages(reinterpret_cast<void*>(head), first - head);
        if (tail > last) Platform::mapPages(reinterpret_cast<void*>(last), tail - last);
    } else {
        Platform::mapPages(reinterpret_cast<void*>(head), tail - head);
    }
}

namespace {

constexpr std::uintptr_t LargePage = std::uintptr_t(1) << 21;

/// Where the heap began when the library was loaded, on a large page's
/// bound: what lies below is the start-up's.
const std::uintptr_t g_heapBase = (Platform::heapTop() + LargePage - 1) & ~(LargePage - 1);
/// Up to where the heap has been moved onto large pages.
std::atomic<std::uintptr_t> g_heapMoved{0};

/// The whole large pages of the heap that grew since the last call go onto
/// large pages: the small blocks that objects keep beside them (signal
/// records, lists) are met by the same walks as the pooled objects.
void moveHeapToLargePages() {
    const std::uintptr_t top = Platform::heapTop() & ~(LargePage - 1);
    std::uintptr_t moved = g_heapMoved.load(std::memory_order_relaxed);
    if (g_heapBase == 0 || top <= std::max(moved, g_heapBase)) return;
    // One thread moves each piece.
    if (!g_heapMoved.compare_exchange_strong(moved, top, std::memory_order_relaxed)) return;
    const std::uintptr_t first = std::max(moved, g_heapBase);
    Platform::collapseLargePages(reinterpret_cast<void*>(first), top - first);
}

} // namespace

void movePooledToLargePages() {
    detail::movePooledToLargePages();
    moveHeapToLargePages();
}

void orderPooledFreeBlocks() { detail::orderFreePooled(); }

void mergeFreedBlocks() { Platform::mergeFreedBlocks(); }

void releaseFreedMemory() {
    // The pool's empty chunks first, so that their pages go back with the
    // heap's.
    detail::releasePooled();
    Platform::releaseFreedMemory();
}

} // namespace Ko
