// Typed expression nodes: one class per result type class, holding the
// node's cached value (and for the composite types its type object).
// Template bodies live in the library, which instantiates all 35.
#pragma once

#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Tuple.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypePrimT.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/Expr.h>

#include <type_traits>

namespace Ko::Tesu::Sim {

class Func;

/// Typed node of result type class T: TypePrimT<TypeIdBool> to TypePrimT<TypeIdCtrl>,
/// TypeArray, TypeTuple, TypeStruct or TypeFunc. The second parameter is
/// always void. Concrete nodes implement both solve overloads: when the node
/// is not marked they return the cached value; otherwise they solve their
/// operands with the same argument, store the result, clear the mark and
/// return it. A solve that throws leaves the node marked.
template <class T, class = void>
class ExprT;

/// Nodes of a primitive type. Values up to double come by value, the rest
/// by reference to the cache, valid until the node recomputes or dies.
template <unsigned N>
class ExprT<TypePrimT<N>, void> : public Expr {
public:
    using TypeClass = TypePrimT<N>;
    using Value = typename TypePrimTrait<N>::Value;
    using Result = std::conditional_t<(N <= TypeIdDouble), Value, const Value&>;

    /// The process-wide TypePrimT<N>.
    RefT<Sim::Type> getType() const override;
    void* solveTo(void* target, const Step& step) override;
    void* solveTo(void* target, Context& context) override;

    virtual Result solve(const Step& step) = 0;
    virtual Result solve(Context& context) = 0;

    /// The value of the last solve, read without solving.
    const Value& getCachedValue() const noexcept { return value_; }

protected:
    explicit ExprT(const SrcRef& srcRef);
    /// The type is implied by N; the holders' typed constructors pass it.
    ExprT(const SrcRef& srcRef, const RefT<TypePrimT<N>>& type);
    ~ExprT() override;

    /// The cached value: false for bool, empty for strings and node
    /// pointers, zero for the others until the first solve.
    Value value_;
};

namespace detail {
/// What the nodes of the composite types share: their type object (empty
/// when they were built without one) and the cached value, empty until the
/// first solve.
template <class T, class V>
class ExprCompositeT : public Expr {
public:
    using TypeClass = T;
    using Value = V;
    using Result = const V&;

    RefT<Sim::Type> getType() const override;
    void* solveTo(void* target, const Step& step) override;
    void* solveTo(void* target, Context& context) override;

    virtual Result solve(const Step& step) = 0;
    virtual Result solve(Context& context) = 0;

protected:
    ExprCompositeT(const SrcRef& srcRef, const RefT<T>& type);
    ~ExprCompositeT() override;

    RefT<T> type_;
    V value_;
};

extern template class ExprCompositeT<TypeArray, Array>;
extern template class ExprCompositeT<TypeTuple, Tuple>;
extern template class ExprCompositeT<TypeStruct, Tuple>;
extern template class ExprCompositeT<TypeFunc, PtrT<Func>>;
} // namespace detail

/// Nodes of array values.
template <>
class ExprT<TypeArray, void> : public detail::ExprCompositeT<TypeArray, Array> {
protected:
    using ExprCompositeT::ExprCompositeT;

    /// Makes `value` the cached value, clears the mark and returns the cache.
    const Array& cacheValue(const Array& value);
};

/// Nodes of tuple values.
template <>
class ExprT<TypeTuple, void> : public detail::ExprCompositeT<TypeTuple, Tuple> {
protected:
    using ExprCompositeT::ExprCompositeT;

    /// Makes `value` the cached value, sharing its block, clears the mark
    /// and returns the cache.
    const Tuple& cacheValue(const Tuple& value);
};

/// Nodes of struct values.
template <>
class ExprT<TypeStruct, void> : public detail::ExprCompositeT<TypeStruct, Tuple> {
protected:
    using ExprCompositeT::ExprCompositeT;

    /// Makes `value` the cached value, sharing its block, clears the mark
    /// and returns the cache.
    const Tuple& cacheValue(const Tuple& value);
};

/// Nodes of function values: weak pointers to the function.
template <>
class ExprT<TypeFunc, void> : public detail::ExprCompositeT<TypeFunc, PtrT<Func>> {
protected:
    using ExprCompositeT::ExprCompositeT;
};

#define KO_TESU_SIM_EXTERN(N) extern template class ExprT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
