#include <koUtil/Endian.h>

#include <atomic>
#include <cstring>

namespace Ko {

namespace {

// All bits set until the first call has looked.
constexpr uint32_t undetermined = ~uint32_t(0);
std::atomic<uint32_t> byteOrder{undetermined};

} // namespace

Endian getEndian() {
    uint32_t order = byteOrder.load(std::memory_order_relaxed);
    if (order == undetermined) {
        const uint32_t probe = 1;
        unsigned char first;
        std::memcpy(&first, &probe, 1);
        order = first == 1 ? EndianLittle : EndianBig;
        byteOrder.store(order, std::memory_order_relaxed);
    }
    return static_cast<Endian>(order);
}

} // namespace Ko
