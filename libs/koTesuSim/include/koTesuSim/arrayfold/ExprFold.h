// The fold node: one or more arrays reduced to a value by a script function
// that receives the elements of one position and an accumulator.
#pragma once

#include <koTesuSim/arrayfilter/ExprLoop.h>
#include <koTesuSim/expr/ExprVar.h>

#include <cstdint>
#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// "Missing 'with' parameter!": reported by a fold whose 'with' argument is
/// not among the arguments converted to the function's parameters.
extern const char* const _ErrorNoWithParam;

namespace detail {
struct BodyCopy;
struct FoldAccess;
} // namespace detail

/// The fold of the 'from' arguments (arrays) by the function that the
/// function expression yields, T the class of the function's result type
/// (any of the 35), which is also the accumulator's type. The accumulator
/// starts as the 'with' argument converted to T; for each position below the
/// shortest 'from' array's count the function receives, at each 'from'
/// position the element there, at the 'with' position the accumulator, and
/// elsewhere its argument, and its result becomes the accumulator. The value
/// is the accumulator after the last position.
///
/// The first solve copies the function's body with the argument entries in
/// place of the parameters; that copy stays until the function expression
/// reports a change, and per position only the parts of it that read an
/// element or the accumulator are solved again. Values pass by sharing:
/// the fold allocates nothing of its own.
///
/// An exception leaves the node marked with its previous value: besides
/// those of the operands and of the body, "Function is missing!", "Function
/// right hand side is missing!", "Operand is missing!" for an empty 'from'
/// array or no initial value or accumulator, ErrorTypeMismatch for a body
/// that is not of T, and ErrorCallLimit past the bounds on nested calls and
/// expansions (then the body copy goes too).
///
/// A fold whose construction stopped (no function or function type, no
/// 'from' array or no initial value among the converted arguments) is
/// connected to nothing, never marked, and answers its initial cache value.
template <class T>
class ExprFoldT final : public ExprT<T> {
public:
    using Index = ExprVarT<TypePrimT<TypeIdUInt32>>;
    using Value = typename ExprT<T>::Value;
    using Result = typename ExprT<T>::Result;

    /// The compiler's form. Reports at `srcRef`, going on after each: fewer
    /// or more arguments than parameters (ErrorTypeMismatch "Too less
    /// arguments!", "Too many arguments!"), what the conversions of the first
    /// min(arguments, parameters) arguments report, then Sim::Error "Missing
    /// 'from' parameter!" or "Missing 'with' parameter!". A position that is
    /// both 'from' and 'with' is a 'from' position.
    ExprFoldT(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
              std::vector<std::uint64_t> fromPositions, std::uint64_t withPosition, ErrorManager& errors);
    /// The copies' form: `source`'s structure through `map`, with an index
    /// variable of its own, which the map's copy enters for `source`'s.
    ExprFoldT(const ExprFoldT& source, const Expr::Map& map);
    ~ExprFoldT() override;

    /// The copy through `map`; empty for a fold not fit for copying: no
    /// function expression, no initial value or accumulator, 'from' lists of
    /// different lengths or with an empty or repeated entry, or a 'from'
    /// entry that is not the loop node or one conversion over it.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    /// The argument entries plus one.
    unsigned getNumArgs() const override;
    /// 0 the function expression; p + 1 the array given at 'from' position
    /// p (empty when no array belongs to it), the initial value at the
    /// 'with' position, else argument entry p; empty beyond.
    RefT<Expr> getArg(unsigned index) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

    /// The loop index variable.
    const Index& getIndex() const noexcept { return index_; }
    /// The body copy's root; empty before the first solve and after a
    /// change of the function.
    RefT<Expr> getBody() const;
    /// The 'from' positions, ascending.
    const std::vector<std::uint64_t>& getFromIdxs() const noexcept { return fromIdxs_; }
    /// Per 'from' array, whether its entry is a conversion over the loop
    /// node.
    const std::vector<bool>& getFromCast() const noexcept { return fromCast_; }
    /// Whether the accumulator's entry is a conversion over it.
    bool isAccCast() const noexcept { return accCast_; }
    /// The accumulator variable; null when there is none.
    ExprVarT<T>* getAccumulator() const;

protected:
    /// A change of the function expression drops the body copy.
    void setModified(const Expr& source) override;

private:
    friend struct detail::BodyCopy;
    friend struct detail::FoldAccess;

    RefT<ExprT<TypeFunc>> func_;
    std::vector<RefT<ExprT<TypeArray>>> fromArrays_;
    RefT<ExprT<T>> init_;
    std::vector<RefT<Expr>> args_;
    std::vector<std::uint64_t> fromIdxs_;
    std::uint64_t withIdx_;
    std::vector<bool> fromCast_;
    bool accCast_ = false;
    Index index_;
    detail::BodySlot body_;
};

/// The type class T of `func`'s result type: empty for no function, no
/// function type or result type, or a result type of another id.
template <class T>
RefT<T> getFoldResultType(const RefT<ExprT<TypeFunc>>& func);

#define KO_TESU_SIM_EXTERN(T)           \
    extern template class ExprFoldT<T>; \
    extern template RefT<T> getFoldResultType<T>(const RefT<ExprT<TypeFunc>>&);
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
