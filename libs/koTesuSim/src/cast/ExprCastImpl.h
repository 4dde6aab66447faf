// The template bodies of the cast nodes, instantiated by the sources of the
// target groups.
#pragma once

#include <koTesuSim/cast/ExprCast.h>

#include "cast/CastRules.h"
#include "internal/ExprHoldersImpl.h"

#include <utility>

namespace Ko::Tesu::Sim {

// Each cast node is a one-operand expression that converts its operand's value and caches the
// result. Both solve overloads, for a step and for a context, go through compute, which asks the
// operand for its value only while the node is marked modified. The macro at the end instantiates
// the node and its base for one pair of types.
template <class From, class To>
ExprCastT<From, To>::ExprCastT(const SrcRef& srcRef, const Arg& a) : Expr1T<To, From>(srcRef, a) {}

template <class From, class To>
ExprCastT<From, To>::ExprCastT(const SrcRef& srcRef, Arg&& a) : Expr1T<To, From>(srcRef, std::move(a)) {}

template <class From, class To>
ExprCastT<From, To>::ExprCastT(const ExprCastT& src, const Expr::Map& map) : Expr1T<To, From>(src, map) {}

template <class From, class To>
ExprCastT<From, To>::~ExprCastT() = default;

template <class From, class To>
RefT<Expr> ExprCastT<From, To>::newInstance(const Expr::Map& map) const {
    return RefT<Expr>(new ExprCastT(*this, map));
}

template <class From, class To>
typename ExprCastT<From, To>::Result ExprCastT<From, To>::solve(const Step& step) {
    return compute(step);
}

template <class From, class To>
typename ExprCastT<From, To>::Result ExprCastT<From, To>::solve(Expr::Context& context) {
    return compute(context);
}

template <class From, class To>
template <class S>
typename ExprCastT<From, To>::Result ExprCastT<From, To>::compute(S& s) {
    // An unmarked node answers without asking its operand, so a change that sets no mark here
    // keeps returning the old value.
    if (!this->isModified()) return this->value_;
    // The mark stays when the operand throws, and so does the cached value.
    detail::castInto(this->value_, this->arg0().solve(s));
    this->clearModified();
    return this->value_;
}

// F is the source and T the target; the base Expr1T takes them the other way round, result first.
#define KO_TESU_SIM_INSTANTIATE_CAST(F, T)             \
    template class Expr1T<TypePrimT<T>, TypePrimT<F>>; \
    template class ExprCastT<TypePrimT<F>, TypePrimT<T>>;

} // namespace Ko::Tesu::Sim
