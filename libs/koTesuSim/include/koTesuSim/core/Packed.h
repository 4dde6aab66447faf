// Typed access to packed value storage: values of known types back to back,
// with no gap for alignment. Every read and write of such storage goes
// through Packed<V>.
//
// Numbers, vectors, quaternions and matrices are stored as their bytes and
// copied with memcpy at any offset. A string or weak pointer is stored as one
// pointer to a heap object of its own, null meaning the empty value, because
// neither may be built at an unaligned address or copied byte by byte. So a
// zero-filled block holds the zero value of every type.
#pragma once

#include <koUtil/Bool.h>
#include <koUtil/Class.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace Ko::Tesu::Sim {

/// Storage of one value class V. Every specialisation has:
/// - `size`: the bytes of one stored value;
/// - `read(p)`: the value at p (a copy, or a reference that lives as long
///   as the stored value);
/// - `write(p, v)`: constructs a copy of v at p, which must hold the zero
///   value (fresh storage), and returns the position after it;
/// - `destroy(p)`: destroys the value at p, leaves the zero value and
///   returns the position after it;
/// - `equal(a, b)`: compares two stored values.
template <class V>
struct Packed;

namespace detail {
/// Values stored as their own bytes.
template <class V>
concept PlainValue = std::is_trivially_copyable_v<V>;

inline bool valueEqual(Bool a, Bool b) noexcept { return a.value == b.value; }
template <class V>
requires std::is_arithmetic_v<V>
bool valueEqual(V a, V b) noexcept {
    return a == b; // IEEE for floats: NaN differs from everything, +0 == -0
}
// Vectors, quaternions and matrices: IEEE comparison of every component, in
// order; their own operator== may compare otherwise.
template <class V>
requires(!std::is_arithmetic_v<V> && std::is_trivially_copyable_v<V>) bool valueEqual(const V& a, const V& b) noexcept;
} // namespace detail

template <detail::PlainValue V>
struct Packed<V> {
    static constexpr std::uint64_t size = sizeof(V);
    static V read(const char* p) noexcept {
        V v;
        std::memcpy(static_cast<void*>(&v), p, sizeof(V));
        return v;
    }
    static char* write(char* p, const V& v) noexcept {
        std::memcpy(p, static_cast<const void*>(&v), sizeof(V));
        return p + size;
    }
    static char* destroy(char* p) noexcept { return p + size; }
    static bool equal(const char* a, const char* b) noexcept { return detail::valueEqual(read(a), read(b)); }
};

template <>
struct Packed<std::string> {
    static constexpr std::uint64_t size = sizeof(void*);
    /// The stored text; a static empty text for the zero value.
    static const std::string& read(const char* p) noexcept;
    static char* write(char* p, const std::string& v);
    static char* destroy(char* p) noexcept;
    /// Same length and same bytes.
    static bool equal(const char* a, const char* b) noexcept;
};

/// Weak pointers to nodes and functions. X must be one of the node classes
/// or Func; the members are defined for those in the library.
template <class X>
struct Packed<PtrT<X>> {
    static constexpr std::uint64_t size = sizeof(void*);
    /// The stored pointer; a static empty pointer for the zero value.
    static const PtrT<X>& read(const char* p) noexcept;
    static char* write(char* p, const PtrT<X>& v);
    static char* destroy(char* p) noexcept;
    /// Both point to the same X, or both are empty.
    static bool equal(const char* a, const char* b) noexcept;
};

namespace detail {
/// Storage of values that share a counted block (Array, Tuple): the value's
/// plain fields `rep_`, whose `block` counts its users in `refs`. A stored
/// value is one more user of its block.
template <class V>
struct PackedShared {
    static constexpr std::uint64_t size = sizeof(typename V::Rep);
    static V read(const char* p) noexcept {
        V v;
        std::memcpy(&v.rep_, p, size);
        if (v.rep_.block) ++v.rep_.block->refs;
        return v;
    }
    static char* write(char* p, const V& v) noexcept {
        if (v.rep_.block) ++v.rep_.block->refs;
        std::memcpy(p, &v.rep_, size);
        return p + size;
    }
    static char* destroy(char* p) noexcept {
        V v;
        std::memcpy(&v.rep_, p, size);
        std::memset(p, 0, size);
        return p + size; // v releases its share
    }
    static bool equal(const char* a, const char* b) { return read(a) == read(b); }
};

/// The component type of a vector, quaternion (x, y, ...) or matrix (m[]).
template <class V>
auto scalarOf() {
    if constexpr (requires(V v) { v.x; })
        return decltype(V::x){};
    else
        return std::remove_extent_t<decltype(V::m)>{};
}

template <class V>
requires(!std::is_arithmetic_v<V> && std::is_trivially_copyable_v<V>) bool valueEqual(const V& a, const V& b) noexcept {
    // Every math value is a run of components of one scalar type.
    using S = decltype(scalarOf<V>());
    static_assert(sizeof(V) % sizeof(S) == 0);
    constexpr std::size_t n = sizeof(V) / sizeof(S);
    S ca[n], cb[n];
    std::memcpy(ca, static_cast<const void*>(&a), sizeof(V));
    std::memcpy(cb, static_cast<const void*>(&b), sizeof(V));
    for (std::size_t i = 0; i < n; ++i)
        if (!(ca[i] == cb[i])) return false;
    return true;
}
} // namespace detail

} // namespace Ko::Tesu::Sim
