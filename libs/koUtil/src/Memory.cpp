// Large-page hints, rounded to whole large pages.
#include <koUtil/Memory.h>

#include "platform/Memory.h"

#include <cstdint>

namespace Ko {

void adviseLargePages(void* data, std::size_t size) {
    constexpr std::uintptr_t Page = std::uintptr_t(1) << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    if (!data || size < Page || begin > UINTPTR_MAX - size) return;
    // Only pages wholly inside the block: a neighbour's memory is left as
    // it is.
    const std::uintptr_t first = (begin + Page - 1) & ~(Page - 1);
    const std::uintptr_t last = (begin + size) & ~(Page - 1);
    if (last > first) Platform::adviseLargePages(reinterpret_cast<void*>(first), last - first);
}

} // namespace Ko
