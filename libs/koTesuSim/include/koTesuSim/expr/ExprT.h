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

/// Typed node of result type class T: TypePrimT<0> to TypePrimT<30>,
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

protected:
    explicit ExprT(const SrcRef& srcRef);
    /// The type is implied by N; the holders' typed constructors pass it.
    ExprT(const SrcRef& srcRef, const RefT<TypePrimT<N>>& type);
    ~ExprT() override;

    /// The cached value: false for bool, empty for strings and node
    /// pointers, zero for the others until the first solve.
    Value value_;
};

/// Nodes of array values.
template <>
class ExprT<TypeArray, void> : public Expr {
public:
    using TypeClass = TypeArray;
    using Value = Array;
    using Result = const Array&;

    /// The node's array type; empty when it was built without one.
    RefT<Sim::Type> getType() const override;
    void* solveTo(void* target, const Step& step) override;
    void* solveTo(void* target, Context& context) override;

    virtual Result solve(const Step& step) = 0;
    virtual Result solve(Context& context) = 0;

protected:
    /// Keeps the type only when it is an array type.
    ExprT(const SrcRef& srcRef, const RefT<TypeArray>& type);
    ~ExprT() override;

    /// Makes `value` the cached value, clears the mark and returns the cache.
    const Array& cacheValue(const Array& value);

    RefT<TypeArray> type_;
    Array value_;
};

/// Nodes of tuple values.
template <>
class ExprT<TypeTuple, void> : public Expr {
public:
    using TypeClass = TypeTuple;
    using Value = Tuple;
    using Result = const Tuple&;

    RefT<Sim::Type> getType() const override;
    void* solveTo(void* target, const Step& step) override;
    void* solveTo(void* target, Context& context) override;

    virtual Result solve(const Step& step) = 0;
    virtual Result solve(Context& context) = 0;

protected:
    ExprT(const SrcRef& srcRef, const RefT<TypeTuple>& type);
    ~ExprT() override;

    RefT<TypeTuple> type_;
    Tuple value_;
};

/// Nodes of struct values.
template <>
class ExprT<TypeStruct, void> : public Expr {
public:
    using TypeClass = TypeStruct;
    using Value = Tuple;
    using Result = const Tuple&;

    RefT<Sim::Type> getType() const override;
    void* solveTo(void* target, const Step& step) override;
    void* solveTo(void* target, Context& context) override;

    virtual Result solve(const Step& step) = 0;
    virtual Result solve(Context& context) = 0;

protected:
    ExprT(const SrcRef& srcRef, const RefT<TypeStruct>& type);
    ~ExprT() override;

    RefT<TypeStruct> type_;
    Tuple value_;
};

/// Nodes of function values: weak pointers to the function.
template <>
class ExprT<TypeFunc, void> : public Expr {
public:
    using TypeClass = TypeFunc;
    using Value = PtrT<Func>;
    using Result = const PtrT<Func>&;

    RefT<Sim::Type> getType() const override;
    void* solveTo(void* target, const Step& step) override;
    void* solveTo(void* target, Context& context) override;

    virtual Result solve(const Step& step) = 0;
    virtual Result solve(Context& context) = 0;

protected:
    ExprT(const SrcRef& srcRef, const RefT<TypeFunc>& type);
    ~ExprT() override;

    RefT<TypeFunc> type_;
    PtrT<Func> value_;
};

#define KO_TESU_SIM_EXTERN(N) extern template class ExprT<TypePrimT<N>>;
KO_TESU_SIM_EXTERN(0)
KO_TESU_SIM_EXTERN(1)
KO_TESU_SIM_EXTERN(2)
KO_TESU_SIM_EXTERN(3)
KO_TESU_SIM_EXTERN(4)
KO_TESU_SIM_EXTERN(5)
KO_TESU_SIM_EXTERN(6)
KO_TESU_SIM_EXTERN(7)
KO_TESU_SIM_EXTERN(8)
KO_TESU_SIM_EXTERN(9)
KO_TESU_SIM_EXTERN(10)
KO_TESU_SIM_EXTERN(11)
KO_TESU_SIM_EXTERN(12)
KO_TESU_SIM_EXTERN(13)
KO_TESU_SIM_EXTERN(14)
KO_TESU_SIM_EXTERN(15)
KO_TESU_SIM_EXTERN(16)
KO_TESU_SIM_EXTERN(17)
KO_TESU_SIM_EXTERN(18)
KO_TESU_SIM_EXTERN(19)
KO_TESU_SIM_EXTERN(20)
KO_TESU_SIM_EXTERN(21)
KO_TESU_SIM_EXTERN(22)
KO_TESU_SIM_EXTERN(23)
KO_TESU_SIM_EXTERN(24)
KO_TESU_SIM_EXTERN(25)
KO_TESU_SIM_EXTERN(26)
KO_TESU_SIM_EXTERN(27)
KO_TESU_SIM_EXTERN(28)
KO_TESU_SIM_EXTERN(29)
KO_TESU_SIM_EXTERN(30)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
