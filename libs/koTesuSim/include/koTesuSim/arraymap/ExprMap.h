// The map node: a script function applied to the elements of one or more
// arrays, position by position, giving the array of its results.
#pragma once

#include <koTesuSim/arrayfilter/ExprLoop.h>
#include <koTesuSim/expr/ExprVar.h>

#include <cstdint>
#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

namespace detail {
struct BodyCopy;
struct MapAccess;
} // namespace detail

/// The map of the 'from' arguments (arrays) by the function that the
/// function expression yields, T the class of the function's result type
/// (any of the 35). The value is an array of the function's results, one per
/// position below the shortest 'from' array's count: for each position the
/// function receives, at each 'from' position the element there, elsewhere
/// its argument. Node and function results are stored as weak pointers,
/// arrays, tuples and structs share their blocks, strings are copied.
///
/// The first solve copies the function's body with the argument entries in
/// place of the parameters; that copy stays until the function expression
/// reports a change, and per position only the parts of it that read an
/// element are solved again.
///
/// Each solve after a change allocates one block of exactly the count; the
/// previous value goes only when the new one is complete. An exception
/// leaves the node marked with its previous value: besides those of the
/// operands and of the body, "Function is missing!", "Function right hand
/// side is missing!", "Operand is missing!" for an empty 'from' array,
/// ErrorTypeMismatch for a body that is not of T, ErrorCallLimit past the
/// bounds on nested calls and expansions (then the body copy goes too) and
/// std::bad_alloc.
///
/// A map whose construction stopped (no function or function type, no
/// 'from' array among the converted arguments) is connected to nothing,
/// never marked, and answers the empty array.
template <class T>
class ExprMapT final : public ExprT<TypeArray> {
public:
    using Index = ExprVarT<TypePrimT<TypeIdUInt32>>;

    /// The compiler's form. Reports at `srcRef`, going on after each: fewer
    /// or more arguments than parameters (ErrorTypeMismatch "Too less
    /// arguments!", "Too many arguments!"), what the conversions of the first
    /// min(arguments, parameters) arguments report, then Sim::Error "Missing
    /// 'from' parameter!".
    ExprMapT(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
             std::vector<std::uint64_t> fromPositions, ErrorManager& errors);
    /// The copies' form: `source`'s structure through `map`, with an index
    /// variable of its own, which the map's copy enters for `source`'s.
    ExprMapT(const ExprMapT& source, const Expr::Map& map);
    ~ExprMapT() override;

    /// The copy through `map`; empty for a map not fit for copying: no
    /// function expression, 'from' lists of different lengths or with an
    /// empty or repeated entry, or a 'from' entry that is not the loop node
    /// or one conversion over it.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    /// The argument entries plus one.
    unsigned getNumArgs() const override;
    /// 0 the function expression; p + 1 the array given at 'from' position
    /// p (empty when no array belongs to it), else argument entry p; empty
    /// beyond.
    RefT<Expr> getArg(unsigned index) const override;
    const Array& solve(const Step& step) override;
    const Array& solve(Expr::Context& context) override;

    /// The value of the last complete solve, read without solving.
    const Array& getCachedValue() const noexcept { return value_; }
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

protected:
    /// A change of the function expression drops the body copy.
    void setModified(const Expr& source) override;

private:
    friend struct detail::BodyCopy;
    friend struct detail::MapAccess;

    RefT<ExprT<TypeFunc>> func_;
    std::vector<RefT<ExprT<TypeArray>>> fromArrays_;
    std::vector<RefT<Expr>> args_;
    std::vector<std::uint64_t> fromIdxs_;
    std::vector<bool> fromCast_;
    Index index_;
    detail::BodySlot body_;
};

/// The result type of a map over `func`: a new array type at `srcRef` of the
/// function's result type; empty for no function or no function type.
RefT<TypeArray> getMapType(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func);

/// The map of `args` by `func` (ExprMapT of the function's result type),
/// with the 'from' arguments at `fromPositions` (any order). Empty without
/// report for an empty function, one without function type or a function
/// type without result type; empty after ErrorTypeMismatch ("Type
/// mismatch!") for a result type id above 34. Otherwise the node, also when
/// its construction reported errors.
RefT<Expr> newExprMap(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
                      std::vector<std::uint64_t> fromPositions, ErrorManager& errors);

#define KO_TESU_SIM_EXTERN(T) extern template class ExprMapT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
