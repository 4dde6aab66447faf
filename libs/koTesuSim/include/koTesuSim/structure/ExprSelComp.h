// Component selection: one component of a struct or tuple value, by its
// position fixed when the node is built.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <cstdint>
#include <string>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

extern const char* const _ErrorNoComp_1; //!< "Unknown component '%1'!"

template <class T>
class ExprSelCompStructT;
template <class T>
class ExprSelCompTupleT;

namespace detail {
/// What both selections share: component `index` of the operand's value, of
/// component type class T (TypePrimT<TypeIdBool> to TypePrimT<TypeIdCtrl>,
/// TypeArray, TypeTuple, TypeStruct or TypeFunc), operand type class A
/// (TypeStruct or TypeTuple). The component's byte position is found once,
/// when the node is built, and a copy takes it over. Numbers, vectors,
/// matrices and texts are copied into the cache; arrays, tuples and structs
/// share the component's block; node and function components become weak
/// pointers, empty when the target is gone or of another class. A value
/// without a block (an unwritten variable) gives the zero value of T.
template <class T, class A>
class ExprSelCompT : public Expr1T<T, A> {
public:
    using Result = typename ExprT<T>::Result;

    /// The component's byte position in the operand's value; 0 when the
    /// node was built without an operand or operand type.
    std::uint64_t getOffset() const noexcept { return offset_; }

    /// A node of the same class, source reference, result type and
    /// position over the copy of the operand.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

protected:
    /// `index` must lie below the operand type's component count.
    ExprSelCompT(const SrcRef& srcRef, const RefT<T>& type, const RefT<ExprT<A>>& operand, std::uint32_t index);
    ExprSelCompT(const ExprSelCompT& src, const Expr::Map& map);
    ~ExprSelCompT() override;

private:
    template <class S>
    Result compute(S& s);

    std::uint64_t offset_ = 0;
};
} // namespace detail

/// A component of a struct value (see detail::ExprSelCompT).
template <class T>
class ExprSelCompStructT final : public detail::ExprSelCompT<T, TypeStruct> {
public:
    using Arg = RefT<ExprT<TypeStruct>>;

    /// Component `index` of `operand`'s value, marked.
    ExprSelCompStructT(const SrcRef& srcRef, const Arg& operand, std::uint32_t index) requires detail::PrimResult<T>;
    /// The same with the result type: the component's type, which a node of
    /// a composite T keeps and one of a primitive T ignores.
    ExprSelCompStructT(const SrcRef& srcRef, const RefT<T>& type, const Arg& operand, std::uint32_t index);
    ~ExprSelCompStructT() override;

private:
    friend class detail::ExprSelCompT<T, TypeStruct>;
    ExprSelCompStructT(const ExprSelCompStructT& src, const Expr::Map& map);
};

/// A component of a tuple value (see detail::ExprSelCompT). The operand is
/// kept only when it is a tuple-valued node (an ExprT<TypeTuple>); another
/// one leaves the node without an operand.
template <class T>
class ExprSelCompTupleT final : public detail::ExprSelCompT<T, TypeTuple> {
public:
    /// Component `index` of `operand`'s value, marked.
    ExprSelCompTupleT(const SrcRef& srcRef, const RefT<Expr>& operand,
                      std::uint32_t index) requires detail::PrimResult<T>;
    /// The same with the result type, as for ExprSelCompStructT.
    ExprSelCompTupleT(const SrcRef& srcRef, const RefT<T>& type, const RefT<Expr>& operand, std::uint32_t index);
    ~ExprSelCompTupleT() override;

private:
    friend class detail::ExprSelCompT<T, TypeTuple>;
    ExprSelCompTupleT(const ExprSelCompTupleT& src, const Expr::Map& map);
};

#define KO_TESU_SIM_EXTERN(T)                                  \
    extern template class detail::ExprSelCompT<T, TypeStruct>; \
    extern template class detail::ExprSelCompT<T, TypeTuple>;  \
    extern template class ExprSelCompStructT<T>;               \
    extern template class ExprSelCompTupleT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// Component `index` of `operand`'s struct value, a node of the component's
/// type: empty without a report for an empty operand, one without a type or
/// a component without a type; an index not below the component count, or a
/// component type whose id is not 0 to 34, is reported as an
/// ErrorTypeMismatch naming the struct type ("Type { double x, y; } not
/// accepted.") at `srcRef` and gives an empty reference.
RefT<Expr> newExprSelCompStruct(const SrcRef& srcRef, const RefT<ExprT<TypeStruct>>& operand, std::uint32_t index,
                                ErrorManager& errors);
/// The first component named exactly `name` (upper and lower case differ),
/// as by its index; no component of that name is reported as an
/// ErrorTypeMismatch with the text "Unknown component '<name>'!" at `srcRef`
/// and gives an empty reference.
RefT<Expr> newExprSelCompStruct(const SrcRef& srcRef, const RefT<ExprT<TypeStruct>>& operand, const std::string& name,
                                ErrorManager& errors);

} // namespace Ko::Tesu::Sim
