// The filter node: the elements of an array for which a predicate, a
// script function with a bool result, gives true.
#pragma once

#include <koTesuSim/arrayfilter/ExprLoop.h>
#include <koTesuSim/expr/ExprVar.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// "Missing 'from' parameter!": reported by a filter whose 'from' argument
/// is not among the arguments converted to the predicate's parameters.
extern const char* const _ErrorNoFromParam;

namespace detail {
struct BodyCopy;
struct FilterAccess;
} // namespace detail

/// The filter of the 'from' argument, an array of element type class T
/// (any of the 35), by the predicate that the function expression yields;
/// the other arguments go to the predicate's other parameters. The value is
/// an array of the 'from' argument's array type holding the elements for
/// which the predicate gave true, in their order, taken from the 'from'
/// array as they are: node and function elements as weak pointers, arrays,
/// tuples and structs sharing their blocks.
///
/// The predicate's parameter at the 'from' position reads the element
/// through a loop node over the 'from' array at this node's own index
/// variable. The first solve copies the function's body with the argument
/// entries in place of the parameters; that copy stays until the function
/// expression reports a change, and per element only the parts of it that
/// read the element are solved again.
///
/// Each solve after a change allocates one block of the 'from' array's
/// count, which it keeps however few elements pass; the previous value goes
/// only when the new one is complete. An exception leaves the node marked
/// with its previous value: besides those of its operands and of the
/// predicate, "Function is missing!", "Function right hand side is
/// missing!", ErrorTypeMismatch for a predicate whose body is not bool,
/// ErrorCallLimit past the bounds on nested calls and expansions (then the
/// body copy goes too) and std::bad_alloc.
///
/// A filter whose construction stopped (no function expression, no
/// function or result type, no 'from' array among the converted arguments)
/// is connected to nothing, never marked, and answers its empty value.
template <class T>
class ExprFilterT final : public ExprT<TypeArray> {
public:
    using Index = ExprVarT<TypePrimT<TypeIdUInt32>>;

    /// The compiler's form. Reports at `srcRef`, going on after each: a
    /// result type other than bool (ErrorTypeMismatch "Cannot convert <type>
    /// to bool."), fewer or more arguments than parameters (ErrorTypeMismatch
    /// "Too less arguments!", "Too many arguments!"), what the conversions
    /// of the first min(arguments, parameters) arguments to their
    /// parameter types report, and Sim::Error "Missing 'from' parameter!"
    /// when the 'from' argument is not among them.
    ExprFilterT(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
                std::size_t fromPosition, ErrorManager& errors);
    /// The copies' form: `source`'s structure through `map`, with an index
    /// variable of its own, which the map's copy enters for `source`'s.
    ExprFilterT(const ExprFilterT& source, const Expr::Map& map);
    ~ExprFilterT() override;

    /// The copy through `map`; empty for a filter whose construction
    /// stopped or whose 'from' entry is not the loop node or one
    /// conversion over it, and when the copies of the function expression
    /// or the 'from' array are of another kind.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    /// The argument entries plus one.
    unsigned getNumArgs() const override;
    /// 0 the function expression; i the 'from' array where i - 1 is the
    /// 'from' position, else argument entry i - 1; empty beyond.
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
    /// Whether the 'from' entry is a conversion over the loop node.
    bool isFromCast() const noexcept { return fromCast_; }

protected:
    /// A change of the function expression drops the body copy.
    void setModified(const Expr& source) override;

private:
    friend struct detail::BodyCopy;
    friend struct detail::FilterAccess;

    RefT<ExprT<TypeFunc>> func_;
    std::vector<RefT<Expr>> args_;
    std::uint64_t fromPosition_;
    bool fromCast_ = false;
    RefT<ExprT<TypeArray>> fromArray_;
    Index index_;
    detail::BodySlot body_;
};

#define KO_TESU_SIM_EXTERN(T) extern template class ExprFilterT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
