// Variables and parameters: leaves whose values come from outside the graph,
// from the node that owns a variable or from the arguments that replace a
// function's parameters when its body is copied.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// A variable of type class T (TypePrimT<TypeIdBool> to TypePrimT<TypeIdCtrl>, TypeArray,
/// TypeTuple, TypeStruct, TypeFunc), written by the node that owns it.
///
/// The owner writes a value (write, which clears the mark) and then
/// announces it (announce), which marks every node that reads the variable.
/// Clearing first matters: a variable that nobody read since the last
/// announcement is still marked, and marking stops at marked nodes. The
/// mark means "announced and not read since"; every solve clears it.
template <class T>
class ExprVarT final : public Expr0T<T> {
public:
    using Value = typename ExprT<T>::Value;
    using Result = typename ExprT<T>::Result;

    /// A variable of a primitive type: false, zero or empty at first.
    explicit ExprVarT(const SrcRef& srcRef) requires detail::PrimResult<T>;
    /// A variable of an array, tuple, struct or function type: empty at
    /// first.
    ExprVarT(const SrcRef& srcRef, const RefT<T>& type) requires(!detail::PrimResult<T>);
    ~ExprVarT() override;

    /// Stores `value` and clears the mark, without telling anyone.
    void write(const Value& value) {
        this->value_ = value;
        this->clearModified();
    }
    /// Marks the variable and everything that reads it.
    void announce() { this->setModified(*this); }
    /// The value, as the owner last wrote it.
    const Value& getValue() const noexcept { return this->value_; }

    /// A fresh variable of the same type and source reference, holding the
    /// first value, whatever the map says: the owner of the copy writes it.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    /// Clear the mark and give the value.
    Result solve(const Step&) override;
    Result solve(Expr::Context&) override;
};

/// A formal parameter of a script function: a placeholder in the function's
/// body, which is only ever copied, never evaluated.
template <class T>
class ExprParamT final : public Expr0T<T> {
public:
    using Result = typename ExprT<T>::Result;

    explicit ExprParamT(const SrcRef& srcRef) requires detail::PrimResult<T>;
    ExprParamT(const SrcRef& srcRef, const RefT<T>& type) requires(!detail::PrimResult<T>);
    ~ExprParamT() override;

    /// The node that the map gives for this parameter, shared, not copied.
    /// Empty when the map has none: whoever reads the copy then reports its
    /// missing operand.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    bool isPlaceholder() const noexcept override { return true; }
    /// The value it was built with; the mark is left alone.
    Result solve(const Step&) override { return this->value_; }
    Result solve(Expr::Context&) override { return this->value_; }
};

#define KO_TESU_SIM_EXTERN(T)          \
    extern template class ExprVarT<T>; \
    extern template class ExprParamT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The parameter of the declared type: empty without report for an empty
/// type; for a type whose id is not 0 to 34, an ErrorTypeMismatch ("Type
/// <type> not accepted.") at `srcRef` and an empty reference.
RefT<Expr> newExprParam(const SrcRef& srcRef, const RefT<Type>& type, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
