// Leading and trailing elements: views on the array operand's block.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/structure/ExprHeadTail.h>

#include <type_traits>

namespace Ko::Tesu::Sim {

namespace detail {

namespace {
// Gives the first or last n elements of an array, as a node whose type is the operand's own array
// type. The type is looked up before the base is constructed, so an empty operand yields an empty
// type instead of being dereferenced.
RefT<TypeArray> arrayTypeOf(const RefT<ExprT<TypeArray>>& array) {
    Ko::Class* obj = array.getClass();
    return obj ? RefT<TypeArray>(static_cast<ExprT<TypeArray>*>(obj)->getType()) : RefT<TypeArray>();
}
} // namespace

template <bool Tail>
ExprSliceT<Tail>::ExprSliceT(const SrcRef& srcRef, const Count& count, const Arg& array)
    : Expr2T(srcRef, arrayTypeOf(array), count, array) {}

template <bool Tail>
ExprSliceT<Tail>::~ExprSliceT() = default;

template <bool Tail>
RefT<Expr> ExprSliceT<Tail>::newInstance(const Expr::Map& map) const {
    using Self = std::conditional_t<Tail, ExprTail, ExprHead>;
    return RefT<Expr>(new Self(getSrcRef(), copyOperand(arg0_, map), copyOperand(arg1_, map)));
}

template <bool Tail>
template <class S>
const Array& ExprSliceT<Tail>::compute(S& s) {
    if (!isModified()) return value_;
    std::int64_t n = arg0().solve(s);
    const Array& array = arg1().solve(s);
    const std::int64_t num = array.getNum();
    // A negative count says how many elements to leave out: of 5 elements, -2 keeps 3. Both -6,
    // which becomes -1, and 6 are out of range and throw, while 0 gives an empty slice.
    if (n < 0) n += num;
    if (n < 0 || n > num) throw ErrorOutOfRangeAt(getSrcRef());
    const std::uint32_t count = std::uint32_t(n);
    // For 2 of 5 elements the tail starts at 3, the head at 0.
    return cacheValue(Array(array, Tail ? array.getNum() - count : 0, count));
}

template <bool Tail>
const Array& ExprSliceT<Tail>::solve(const Step& step) {
    return compute(step);
}

template <bool Tail>
const Array& ExprSliceT<Tail>::solve(Expr::Context& context) {
    return compute(context);
}

template class ExprSliceT<false>;
template class ExprSliceT<true>;

} // namespace detail

ExprHead::~ExprHead() = default;

ExprTail::~ExprTail() = default;

} // namespace Ko::Tesu::Sim
