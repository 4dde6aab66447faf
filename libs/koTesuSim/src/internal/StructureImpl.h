// What the structure and sequence nodes share: stored values taken into a
// node's cache, the result type that a copy is built with, and the choice of
// a node class by type id. A source that uses storedValue includes the node
// classes' headers: node pointers are tested against their class.
#pragma once

#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/ExprHolders.h>
#include <koUtil/Error.h>

#include "internal/ExprHoldersImpl.h"

#include <cstdint>
#include <type_traits>

namespace Ko::Tesu::Sim::detail {

template <class V>
inline constexpr bool IsWeakPtr = false;
template <class X>
inline constexpr bool IsWeakPtr<PtrT<X>> = true;

/// The value of value class V stored at `p`, as a node caches it. A node or
/// function pointer points to its target only when that is of the pointer's
/// class (and still exists); it is empty otherwise.
template <class V>
decltype(auto) storedValue(const char* p) {
    if constexpr (IsWeakPtr<V>)
        return V(Packed<V>::read(p).get());
    else
        return Packed<V>::read(p);
}

/// Zero bytes: in packed storage the zero value of every type (false, 0, the
/// empty text, the empty pointer, a value without a block).
inline const char* zeroBytes() noexcept {
    alignas(16) static const char zeros[128] = {};
    return zeros;
}

/// The stored value at `p` as storedValue gives it, or the zero value of V
/// when `p` is null.
template <class V>
decltype(auto) storedValueOrZero(const char* p) {
    static_assert(Packed<V>::size <= 128);
    return storedValue<V>(p ? p : zeroBytes());
}

/// Element `index` (below the count) of `array`, as storedValue gives it.
template <class V>
decltype(auto) elementOf(const Array& array, std::uint32_t index) {
    KO_CHECK(index < array.getNum() && array.getElemType()->getSize() == Packed<V>::size);
    return storedValue<V>(array.getData() + std::uint64_t(index) * Packed<V>::size);
}

/// The first (or with `last` the last) element of `array`; throws
/// ErrorOutOfRangeAt at `where` for an empty array.
template <class V>
decltype(auto) endElementOf(const Array& array, bool last, const SrcRef& where) {
    const std::uint32_t num = array.getNum();
    if (num == 0) throw ErrorOutOfRangeAt(where);
    return elementOf<V>(array, last ? num - 1 : 0);
}

/// The result type of `node` as its own type class T, as the constructors
/// of copies take it: the process-wide object of a primitive type.
template <class T>
RefT<T> resultTypeOf(const ExprT<T>& node) {
    if constexpr (PrimResult<T>)
        return RefT<T>(T::get());
    else
        return RefT<T>(node.getType());
}

/// `make.template operator()<T>()` with the type class T of type id `id`
/// (TypePrimT<id> for 0 to 30, TypeArray, TypeTuple, TypeStruct, TypeFunc
/// for 31 to 34); `other()` for any other id.
template <class Make, class Other>
decltype(auto) withTypeClass(unsigned id, Make&& make, Other&& other) {
    switch (id) {
#define KO_TESU_SIM_CASE(N) \
    case N: return make.template operator()<TypePrimT<N>>();
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        case TypeIdArray: return make.template operator()<TypeArray>();
        case TypeIdTuple: return make.template operator()<TypeTuple>();
        case TypeIdStruct: return make.template operator()<TypeStruct>();
        case TypeIdFunc: return make.template operator()<TypeFunc>();
        default: return other();
    }
}

} // namespace Ko::Tesu::Sim::detail
