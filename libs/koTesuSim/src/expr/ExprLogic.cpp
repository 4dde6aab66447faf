// Logic operators: or and and evaluate their second operand only when the
// first does not decide.
#include <koTesuSim/expr/ExprLogic.h>

namespace Ko::Tesu::Sim {

namespace detail {

// Evaluates or, and, not and the element count of an array, caching each result until a change
// marks the node. Or and and share one template, whose Decisive value is the first operand's value
// that settles the result. compute records in numEvaluated_ how many operands the cached value
// rests on, and setModified uses that to ignore changes of an operand that was not read.
template <bool Decisive>
ExprShortCircuit<Decisive>::ExprShortCircuit(const SrcRef& srcRef, const Arg& a, const Arg& b) : Expr2T(srcRef, a, b) {}

template <bool Decisive>
ExprShortCircuit<Decisive>::ExprShortCircuit(const SrcRef& srcRef, Arg&& a, Arg&& b)
    : Expr2T(srcRef, std::move(a), std::move(b)) {}

template <bool Decisive>
ExprShortCircuit<Decisive>::ExprShortCircuit(const ExprShortCircuit& src, const Expr::Map& map) : Expr2T(src, map) {}

template <bool Decisive>
ExprShortCircuit<Decisive>::~ExprShortCircuit() = default;

template <bool Decisive>
template <class S>
Bool ExprShortCircuit<Decisive>::compute(S& s) {
    if (!isModified()) return value_;
    // Set before the operand is solved and raised to 2 only if the second one is needed, so it
    // matches the value stored below.
    numEvaluated_ = 1;
    bool result = arg0().solve(s);
    // With Decisive true, a first operand of true is the result and the second is not solved; a
    // first operand of false makes the second one the result. With Decisive false the roles swap.
    if (result != Decisive) {
        numEvaluated_ = 2;
        result = arg1().solve(s);
    }
    // Reached only when the solving did not throw; otherwise the node keeps its mark and is solved
    // again next time.
    value_ = result;
    clearModified();
    return value_;
}

template <bool Decisive>
Bool ExprShortCircuit<Decisive>::solve(const Step& step) {
    return compute(step);
}

template <bool Decisive>
Bool ExprShortCircuit<Decisive>::solve(Context& context) {
    return compute(context);
}

template <bool Decisive>
void ExprShortCircuit<Decisive>::setModified(const Expr& source) {
    if (isModified()) return;
    // `p || p`: the change comes in as the second operand's but is the
    // first's as well, and the first decided the cached value.
    const Ko::Class* src = &source;
    // In `a || b` with a true, a change of b ends here and the readers keep their cached values.
    // Nothing is lost: b keeps its own mark, and if a changes later, this node is marked through a
    // and solves b afresh.
    if (numEvaluated_ == 1 && src == arg1_.getClass() && src != arg0_.getClass()) return;
    Expr::setModified(source);
}

// True makes the template compute or, false makes it compute and.
template class ExprShortCircuit<true>;
template class ExprShortCircuit<false>;

} // namespace detail

ExprOr::ExprOrT(const SrcRef& srcRef, const Arg& a, const Arg& b) : ExprShortCircuit(srcRef, a, b) {}

ExprOr::ExprOrT(const SrcRef& srcRef, Arg&& a, Arg&& b) : ExprShortCircuit(srcRef, std::move(a), std::move(b)) {}

ExprOr::~ExprOrT() = default;

ExprOr::ExprOrT(const ExprOrT& src, const Expr::Map& map) : ExprShortCircuit(src, map) {}

RefT<Expr> ExprOr::newInstance(const Expr::Map& map) const { return RefT<Expr>(new ExprOrT(*this, map)); }

ExprAnd::ExprAndT(const SrcRef& srcRef, const Arg& a, const Arg& b) : ExprShortCircuit(srcRef, a, b) {}

ExprAnd::ExprAndT(const SrcRef& srcRef, Arg&& a, Arg&& b) : ExprShortCircuit(srcRef, std::move(a), std::move(b)) {}

ExprAnd::~ExprAndT() = default;

ExprAnd::ExprAndT(const ExprAndT& src, const Expr::Map& map) : ExprShortCircuit(src, map) {}

RefT<Expr> ExprAnd::newInstance(const Expr::Map& map) const { return RefT<Expr>(new ExprAndT(*this, map)); }

ExprNot::ExprNotT(const SrcRef& srcRef, const RefT<ExprT<TypePrimT<TypeIdBool>>>& a) : Expr1T(srcRef, a) {}

ExprNot::ExprNotT(const SrcRef& srcRef, RefT<ExprT<TypePrimT<TypeIdBool>>>&& a) : Expr1T(srcRef, std::move(a)) {}

ExprNot::~ExprNotT() = default;

ExprNot::ExprNotT(const ExprNotT& src, const Expr::Map& map) : Expr1T(src, map) {}

RefT<Expr> ExprNot::newInstance(const Expr::Map& map) const { return RefT<Expr>(new ExprNotT(*this, map)); }

template <class S>
Bool ExprNot::compute(S& s) {
    if (!isModified()) return value_;
    // If the operand throws, the mark stays and the old value is not taken for a current one.
    value_ = !arg0().solve(s);
    clearModified();
    return value_;
}

Bool ExprNot::solve(const Step& step) { return compute(step); }

Bool ExprNot::solve(Context& context) { return compute(context); }

ExprCard::ExprCardT(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& a) : Expr1T(srcRef, a) {}

ExprCard::ExprCardT(const SrcRef& srcRef, RefT<ExprT<TypeArray>>&& a) : Expr1T(srcRef, std::move(a)) {}

ExprCard::~ExprCardT() = default;

ExprCard::ExprCardT(const ExprCardT& src, const Expr::Map& map) : Expr1T(src, map) {}

RefT<Expr> ExprCard::newInstance(const Expr::Map& map) const { return RefT<Expr>(new ExprCardT(*this, map)); }

template <class S>
std::int32_t ExprCard::compute(S& s) {
    if (!isModified()) return value_;
    // The operand is solved as a whole array even though only its count is kept, converted to the
    // node's 32-bit result.
    value_ = std::int32_t(arg0().solve(s).getNum());
    clearModified();
    return value_;
}

std::int32_t ExprCard::solve(const Step& step) { return compute(step); }

std::int32_t ExprCard::solve(Context& context) { return compute(context); }

} // namespace Ko::Tesu::Sim
