// The conversion rules of the cast nodes, one small function each. They
// give the same result on every platform: a floating value is range-tested
// before it is converted to an integer, where C++ leaves an out-of-range
// conversion undefined.
#pragma once

#include <koUtil/Bool.h>
#include <koUtil/Class.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Ko::Tesu::Sim::detail {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the casts round and overflow as IEEE 754 binary32 and binary64 do");
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to float, not to a wider type");

inline constexpr double castTwo31 = 2147483648.0;
inline constexpr double castTwo63 = 9223372036854775808.0;
inline constexpr double castTwo64 = 18446744073709551616.0;

/// nz: an integer is true when any of its bits is set.
template <class I>
Bool castNz(I v) {
    return v != 0;
}

/// fz: false for +0 and -0 alone; NaN is true. A float widens exactly.
inline Bool castFz(double v) { return v != 0.0; }

/// live: true while the node that the pointer designates exists and is of
/// the pointer's kind.
template <class K>
Bool castLive(const PtrT<K>& node) {
    return node.get() != nullptr;
}

/// 0/1: false gives 0, true 1.
template <class To>
To castZeroOne(Bool v) {
    return To(v ? 1 : 0);
}

/// sext, zext and low: C++20 converts between integer types modulo the
/// target's width, reading a signed source sign-extended.
template <class To, class From>
To castLow(From v) {
    return static_cast<To>(v);
}

/// t32: truncated toward zero into an Int32; NaN and every value whose
/// truncation does not fit give -2^31. A float widens exactly.
inline std::int32_t castT32(double v) {
    // Above -2^31 - 1 and below 2^31 the truncation fits (-2147483648.9 gives
    // -2^31); NaN fails both tests.
    return v > -castTwo31 - 1.0 && v < castTwo31 ? static_cast<std::int32_t>(v)
                                                 : std::numeric_limits<std::int32_t>::min();
}

/// t64, also rule T: truncated toward zero into an Int64; NaN and every
/// value from 2^63 up or below -2^63 give -2^63.
inline std::int64_t castT64(double v) {
    // No double lies between -2^63 - 1 and -2^63, which itself fits.
    return v >= -castTwo63 && v < castTwo63 ? static_cast<std::int64_t>(v) : std::numeric_limits<std::int64_t>::min();
}

/// Rule U: below 2^63 (NaN included) the bits of rule T; up to 2^64 the
/// exact truncation; from 2^64 up 2^63.
inline std::uint64_t castU(double v) {
    constexpr std::uint64_t top = std::uint64_t(1) << 63;
    if (!(v >= castTwo63)) return static_cast<std::uint64_t>(castT64(v));
    // The difference is exact and below 2^63.
    if (v < castTwo64) return static_cast<std::uint64_t>(static_cast<std::int64_t>(v - castTwo63)) + top;
    return top;
}

/// Rule R: the Int64 of the same bits rounded to F, plus 2^64 in F for a
/// value of 2^63 or more, which rounds a second time (2^63 + 1025 gives the
/// double 2^63). A correctly rounding conversion of the unsigned value would
/// differ there.
template <class F>
F castR(std::uint64_t v) {
    const F rounded = static_cast<F>(static_cast<std::int64_t>(v));
    return v >> 63 ? rounded + static_cast<F>(castTwo64) : rounded;
}

template <class T>
inline constexpr bool isNodePtr = false;
template <class K>
inline constexpr bool isNodePtr<PtrT<K>> = true;

/// Stores the conversion of `from` into `to` by the rule of the pair of
/// value types.
template <class To, class From>
void castInto(To& to, const From& from) {
    if constexpr (std::is_same_v<To, Bool>) {
        if constexpr (std::is_integral_v<From>)
            to = castNz(from);
        else if constexpr (std::is_floating_point_v<From>)
            to = castFz(from);
        else
            to = castLive(from);
    } else if constexpr (std::is_integral_v<To>) {
        if constexpr (std::is_same_v<From, Bool>)
            to = castZeroOne<To>(from);
        else if constexpr (std::is_integral_v<From>)
            to = castLow<To>(from);
        else if constexpr (std::is_same_v<To, std::int64_t>)
            to = castT64(from);
        else if constexpr (std::is_same_v<To, std::uint64_t>)
            to = castU(from);
        else if constexpr (std::is_signed_v<To>)
            to = castLow<To>(castT32(from));
        else
            to = castLow<To>(castT64(from));
    } else if constexpr (std::is_floating_point_v<To>) {
        if constexpr (std::is_same_v<From, Bool>)
            to = castZeroOne<To>(from);
        else if constexpr (std::is_same_v<From, std::uint64_t>)
            to = castR<To>(from);
        else
            // Rounded to nearest, ties to even; Double to Float overflows to
            // an infinity of the value's sign.
            to = static_cast<To>(from);
    } else if constexpr (isNodePtr<To>) {
        // Points at the same node, or is cleared when the node is gone; left
        // as it is when it points there already.
        to = from;
    } else {
        // Vectors, quaternions and matrices: component i to component i.
        to = To(from);
    }
}

} // namespace Ko::Tesu::Sim::detail
