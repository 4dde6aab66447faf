// Array literals: the node that gathers the values of its element
// expressions into one array value, and its builder.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// An array literal over elements of type class T (any of the 35): its
/// value holds the elements' values in list order, node kinds and functions
/// as weak pointers, arrays, tuples and structs sharing their blocks.
///
/// Each evaluation after a change fills one new block of exactly the
/// element count; the previous value goes only when the new one is
/// complete, and an element that throws leaves the node marked with its
/// previous value. Values that callers copied keep their blocks.
template <class T>
class ExprConstArrayT final : public ExprHolderT<TypeArray> {
public:
    using Element = RefT<ExprT<T>>;

    /// The literal's form: each element converted to the element type of
    /// `type`; one that converts to nothing is left out (the cast reports a
    /// refused type).
    ExprConstArrayT(const SrcRef& srcRef, const RefT<TypeArray>& type, const std::vector<RefT<Expr>>& elements,
                    ErrorManager& errors);
    /// The copies' form, over typed elements.
    ExprConstArrayT(const SrcRef& srcRef, const RefT<TypeArray>& type, std::vector<Element> elements);
    ~ExprConstArrayT() override;

    /// A literal over the elements' copies, marked.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    /// The elements kept.
    unsigned getNumArgs() const override;
    /// Element `index`; empty at getNumArgs and beyond.
    RefT<Expr> getArg(unsigned index) const override;
    const Array& solve(const Step& step) override;
    const Array& solve(Expr::Context& context) override;

private:
    void init();
    template <class S>
    const Array& compute(S& s);

    std::vector<Element> elements_;
};

#define KO_TESU_SIM_EXTERN(T) extern template class ExprConstArrayT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

/// The literal of array type `type` over `elements`, of the member of its
/// element type. An empty type or element type gives an empty reference
/// without report; an element type id outside 0 to 34 reports
/// ErrorTypeMismatch ("Type <type> not accepted.") and gives an empty
/// reference. A literal whose every element was left out is a node too.
RefT<Expr> newExprConstArray(const SrcRef& srcRef, const RefT<TypeArray>& type, const std::vector<RefT<Expr>>& elements,
                             ErrorManager& errors);

} // namespace Ko::Tesu::Sim
