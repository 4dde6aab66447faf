// Typed helpers for the tests that run over all 35 type ids: the type class
// of an id, a variable node holding a value, and the shared block behind a
// value.
#pragma once

#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Tuple.h>
#include <koTesuSim/expr/ExprVar.h>

#include <algorithm>
#include <type_traits>

namespace Ko::Tesu::Sim::TestSupport {

/// The type class of type id N.
template <unsigned N>
using ClassOf = std::conditional_t<
    N <= TypeIdCtrl, TypePrimT<std::min(N, unsigned(TypeIdCtrl))>,
    std::conditional_t<
        N == TypeIdArray, TypeArray,
        std::conditional_t<N == TypeIdTuple, TypeTuple, std::conditional_t<N == TypeIdStruct, TypeStruct, TypeFunc>>>>;

/// A variable of type class T holding `value`.
template <class T>
RefT<Expr> variable(const RefT<Type>& type, const typename ExprT<T>::Value& value) {
    RefT<ExprVarT<T>> var;
    if constexpr (detail::PrimResult<T>)
        var = RefT<ExprVarT<T>>(new ExprVarT<T>(SrcRef()));
    else
        var = RefT<ExprVarT<T>>(new ExprVarT<T>(SrcRef(), RefT<T>(type)));
    var->write(value);
    return RefT<Expr>(var);
}

/// The block of a value that has one (arrays, tuples, structs), else null:
/// tells a shared block from a copy.
template <class V>
const void* blockOf(const V& v) {
    if constexpr (std::is_same_v<V, Array> || std::is_same_v<V, Tuple>)
        return v.getData();
    else
        return nullptr;
}

} // namespace Ko::Tesu::Sim::TestSupport
