// One-byte truth value of the model's bool fields.
#pragma once

#include <cstdint>

namespace Ko {

/// A bool stored in exactly one byte, so that a vector of them is a plain
/// byte vector with one value per byte (unlike std::vector<bool>).
struct Bool {
    std::uint8_t value = 0;

    constexpr Bool() noexcept = default;
    constexpr Bool(bool v) noexcept : value(v ? 1 : 0) {}

    constexpr operator bool() const noexcept { return value != 0; }

    friend constexpr bool operator==(Bool a, Bool b) noexcept { return bool(a) == bool(b); }
};

static_assert(sizeof(Bool) == 1);

} // namespace Ko
