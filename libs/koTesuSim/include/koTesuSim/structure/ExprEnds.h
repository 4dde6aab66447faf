// The first and the last element of an array value.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

template <class T, class A>
class ExprFrontT;
template <class T, class A>
class ExprBackT;

namespace detail {
/// What the first- and last-element nodes share: the element at one end of
/// the operand's array value (of a slice: at the slice's end), of element
/// type class T: TypePrimT<TypeIdBool> to TypePrimT<TypeIdCtrl>, TypeArray,
/// TypeTuple, TypeStruct or TypeFunc. Numbers, vectors, matrices and texts
/// are copied into the cache; arrays, tuples and structs share the
/// element's block; node and function elements become weak pointers, empty
/// when the element's target is gone or of another class. Solving an empty
/// array throws Ko::ErrorOutOfRange (an ErrorOutOfRangeAt at the node's
/// source reference) and leaves the node marked with its previous value.
template <class T, bool Last>
class ExprEndT : public Expr1T<T, TypeArray> {
public:
    using Arg = RefT<ExprT<TypeArray>>;
    using Result = typename ExprT<T>::Result;

    /// A node over `array`, marked.
    ExprEndT(const SrcRef& srcRef, const Arg& array) requires PrimResult<T>;
    /// The same with the result type: the element type, which a node of a
    /// composite T keeps and one of a primitive T ignores.
    ExprEndT(const SrcRef& srcRef, const RefT<T>& type, const Arg& array);
    ~ExprEndT() override;

    /// A node of the same class, source reference and result type over the
    /// copy of the operand.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

private:
    template <class S>
    Result compute(S& s);
};
} // namespace detail

/// The first element of an array value (see detail::ExprEndT).
template <class T>
class ExprFrontT<T, TypeArray> final : public detail::ExprEndT<T, false> {
public:
    using detail::ExprEndT<T, false>::ExprEndT;
    ~ExprFrontT() override;
};

/// The last element of an array value (see detail::ExprEndT).
template <class T>
class ExprBackT<T, TypeArray> final : public detail::ExprEndT<T, true> {
public:
    using detail::ExprEndT<T, true>::ExprEndT;
    ~ExprBackT() override;
};

#define KO_TESU_SIM_EXTERN(T)                         \
    extern template class detail::ExprEndT<T, false>; \
    extern template class detail::ExprEndT<T, true>;  \
    extern template class ExprFrontT<T, TypeArray>;   \
    extern template class ExprBackT<T, TypeArray>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The first-element node over `array`, of its element type: empty without
/// a report for an empty operand, an operand without an array type or an
/// array type without element type; for an element type whose id is not 0
/// to 34, an ErrorTypeMismatch ("Type array not accepted.") at `srcRef` and
/// an empty reference.
RefT<Expr> newExprFront(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array, ErrorManager& errors);
/// The last-element node over `array`, as newExprFront.
RefT<Expr> newExprBack(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
