// The leading and the trailing elements of an array value: views on the
// operand's block, which copy no element.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

namespace Ko::Tesu::Sim {

namespace detail {
/// What the leading- and trailing-elements nodes share: a count (int32)
/// and an array operand; the result is a view of n elements at one end of
/// the array, sharing its block. A count n of 0 or more takes n elements,
/// a negative one all but -n. The count is added to the element count and
/// compared with it in 64 bits. Solving with a count beyond the array's
/// element count, either way, throws Ko::ErrorOutOfRange (an
/// ErrorOutOfRangeAt at the node's source reference) and leaves the node
/// marked with its previous value. The count is solved first, then the
/// array.
template <bool Tail>
class ExprSliceT : public Expr2T<TypeArray, TypePrimT<TypeIdInt32>, TypeArray> {
public:
    using Count = RefT<ExprT<TypePrimT<TypeIdInt32>>>;
    using Arg = RefT<ExprT<TypeArray>>;

    /// A node over `count` and `array`, marked; its result type is the
    /// array's type (empty without an array).
    ExprSliceT(const SrcRef& srcRef, const Count& count, const Arg& array);
    ~ExprSliceT() override;

    /// A node of the same class and source reference over the copies of
    /// the operands, whose result type is the copied array's.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    const Array& solve(const Step& step) override;
    const Array& solve(Expr::Context& context) override;

private:
    template <class S>
    const Array& compute(S& s);
};

extern template class ExprSliceT<false>;
extern template class ExprSliceT<true>;
} // namespace detail

/// The first n elements of an array (detail::ExprSliceT); n = -1 leaves out
/// the last element. The script compiler constructs it over operands cast
/// to int32 and to an array.
class ExprHead final : public detail::ExprSliceT<false> {
public:
    using ExprSliceT::ExprSliceT;
    ~ExprHead() override;
};

/// The last n elements of an array (detail::ExprSliceT); n = -1 leaves out
/// the first element. The script compiler constructs it over operands cast
/// to int32 and to an array.
class ExprTail final : public detail::ExprSliceT<true> {
public:
    using ExprSliceT::ExprSliceT;
    ~ExprTail() override;
};

} // namespace Ko::Tesu::Sim
