// Large-page hints, rounded to whole pages; freed pages given back.
#include <koUtil/Memory.h>

#include "BlockPool.h"
#include "platform/Memory.h"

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

void movePooledToLargePages() { detail::movePooledToLargePages(); }

void orderPooledFreeBlocks() { detail::orderFreePooled(); }

void mergeFreedBlocks() { Platform::mergeFreedBlocks(); }

void releaseFreedMemory() {
    // The pool's empty chunks first, so that their pages go back with the
    // heap's.
    detail::releasePooled();
    Platform::releaseFreedMemory();
}

} // namespace Ko
