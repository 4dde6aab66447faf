// Checked casts of fields to their typed classes, remembered per field class.
#pragma once

#include <koKest/Field.h>
#include <koUtil/Class.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace Ko::Tesu::Kest::detail {

/// What castField keeps: per field class met, the cast's outcome.
struct FieldCastMemo {
    static constexpr unsigned Bits = 4;
    struct Entry {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0; //!< from the field's address to the F's
        bool ok = false;
    };
    Entry entries[1u << Bits];
    std::uint32_t epoch = 0;
};

/// `field` as an F, null when it is none (or null): dynamic_cast, whose
/// outcome is kept per field class in a small table per thread and F. The
/// walks over an object's relations meet another field class at nearly
/// every position, which the memo of Ko::RefT (the two classes met last)
/// cannot keep, and a cast that is not kept compares type names along the
/// class hierarchy: 450 to 800 instructions. Forgotten when a loaded
/// module goes, as that memo is.
template <class F>
F* castField(Ko::Kest::Field* field) noexcept {
    if (!field) return nullptr;
    static thread_local FieldCastMemo memo;
    const std::type_info& type = typeid(*field);
    const std::uint32_t epoch = Ko::detail::g_typeEpoch.load(std::memory_order_relaxed);
    if (memo.epoch != epoch) {
        memo = FieldCastMemo{};
        memo.epoch = epoch;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(field);
    const auto key = std::uint64_t(reinterpret_cast<std::uintptr_t>(&type)) * 0x9E3779B97F4A7C15ull;
    FieldCastMemo::Entry& e = memo.entries[key >> (64 - FieldCastMemo::Bits)];
    if (e.type != &type) {
        F* result = dynamic_cast<F*>(field);
        e.type = &type;
        e.ok = result != nullptr;
        e.offset = result ? static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(result) - at) : 0;
    }
    return e.ok ? reinterpret_cast<F*>(at + static_cast<std::uintptr_t>(e.offset)) : nullptr;
}

} // namespace Ko::Tesu::Kest::detail
