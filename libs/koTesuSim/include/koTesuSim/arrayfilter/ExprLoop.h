// The loop node: the element of an array at the position that an index
// variable holds. Filter, fold and map nodes own the index variable, step it
// over the array and solve their function's body again for each position;
// the body reads the element through this node.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <cstdint>

namespace Ko::Tesu::Sim {

namespace detail {
struct LoopAccess;

/// The body copy that a filter, fold or map node holds: its function's
/// body with the node's argument entries in place of the parameters, and
/// how far a solve of it may nest.
struct BodySlot {
    RefT<Expr> root;
    std::uint32_t height = 0;
};
} // namespace detail

/// The element at position `index` of the array `array`, T the class of the
/// array type's element type (any of the 35). Node and function elements
/// become weak pointers (empty when their object is gone or of another
/// class), arrays, tuples and structs share the element's block, the others
/// are copied. The nodes over arrays, tuples, structs and functions keep
/// their result type, the element type object of the array type.
///
/// A solve reads the array, then the index. A position not below the array
/// value's count throws Ko::ErrorOutOfRange, an empty operand "Operand is
/// missing!"; either leaves the node marked with its previous value.
template <class T>
class ExprLoopT final : public Expr2T<T, TypeArray, TypePrimT<TypeIdUInt32>> {
public:
    using Result = typename ExprT<T>::Result;
    using Index = RefT<ExprT<TypePrimT<TypeIdUInt32>>>;

    /// The node of a primitive element type over both operands (either may
    /// be empty), connected to those present and marked.
    ExprLoopT(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array,
              const Index& index) requires detail::PrimResult<T>;
    /// The same with a result type, which the composite kinds keep and the
    /// primitive ones ignore.
    ExprLoopT(const SrcRef& srcRef, const RefT<T>& type, const RefT<ExprT<TypeArray>>& array, const Index& index);
    /// The copy of `source` through `map`: its array operand copied, its
    /// index operand what the map gives for it (mapIndex), its source
    /// reference and result type kept.
    ExprLoopT(const ExprLoopT& source, const Expr::Map& map);
    ~ExprLoopT() override;

    /// The replacement of `source`'s index operand: the map's entry for
    /// that very node, when it is a uint32 node; else empty. The index
    /// operand is never copied: the node that owns the variable enters its
    /// copy's variable in the map.
    static Index mapIndex(const ExprLoopT& source, const Expr::Map& map);

    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

private:
    friend struct detail::LoopAccess;
};

// The holder shapes are the array subscript's, instantiated beside it.
#define KO_TESU_SIM_EXTERN(T)                                            \
    extern template class Expr2T<T, TypeArray, TypePrimT<TypeIdUInt32>>; \
    extern template class ExprLoopT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
