// Logic operators (or, and, not) and the element count of an array.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <cstdint>

namespace Ko::Tesu::Sim {

namespace detail {

/// What or and and share: short-circuit evaluation, and marking that skips
/// changes of an operand that the cached value does not depend on.
/// `Decisive` is the value of the first operand that decides the result
/// alone (true for or, false for and).
template <bool Decisive>
class ExprShortCircuit : public Expr2T<TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>> {
public:
    using Arg = RefT<ExprT<TypePrimT<TypeIdBool>>>;

    /// How far the last evaluation got: 0 not yet evaluated since built, 1
    /// the first operand alone, 2 both.
    std::int32_t getNumEvaluated() const noexcept { return numEvaluated_; }

    Bool solve(const Step& step) override;
    Bool solve(Context& context) override;

protected:
    ExprShortCircuit(const SrcRef& srcRef, const Arg& a, const Arg& b);
    ExprShortCircuit(const SrcRef& srcRef, Arg&& a, Arg&& b);
    /// A copy over copies of `src`'s operands, not yet evaluated.
    ExprShortCircuit(const ExprShortCircuit& src, const Expr::Map& map);
    ~ExprShortCircuit() override;

    /// A change of the second operand is ignored while the cached value came
    /// from the first alone, unless the first is the same node.
    void setModified(const Expr& source) override;

private:
    template <class S>
    Bool compute(S& s);

    std::int32_t numEvaluated_ = 0;
};

extern template class ExprShortCircuit<true>;
extern template class ExprShortCircuit<false>;

} // namespace detail

template <class R, class A, class B>
class ExprOrT;
template <class R, class A, class B>
class ExprAndT;
template <class R, class A>
class ExprNotT;
template <class R, class A>
class ExprCardT;

/// a || b: b is evaluated only when a is false.
template <>
class ExprOrT<TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>> final
    : public detail::ExprShortCircuit<true> {
public:
    ExprOrT(const SrcRef& srcRef, const Arg& a, const Arg& b);
    ExprOrT(const SrcRef& srcRef, Arg&& a, Arg&& b);
    ~ExprOrT() override;

    /// A new or node over copies of both operands, marked and not yet
    /// evaluated.
    RefT<Expr> newInstance(const Expr::Map& map) const override;

private:
    ExprOrT(const ExprOrT& src, const Expr::Map& map);
};

/// a && b: b is evaluated only when a is true.
template <>
class ExprAndT<TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>> final
    : public detail::ExprShortCircuit<false> {
public:
    ExprAndT(const SrcRef& srcRef, const Arg& a, const Arg& b);
    ExprAndT(const SrcRef& srcRef, Arg&& a, Arg&& b);
    ~ExprAndT() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;

private:
    ExprAndT(const ExprAndT& src, const Expr::Map& map);
};

/// !a.
template <>
class ExprNotT<TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>> final
    : public Expr1T<TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>> {
public:
    ExprNotT(const SrcRef& srcRef, const RefT<ExprT<TypePrimT<TypeIdBool>>>& a);
    ExprNotT(const SrcRef& srcRef, RefT<ExprT<TypePrimT<TypeIdBool>>>&& a);
    ~ExprNotT() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Bool solve(const Step& step) override;
    Bool solve(Context& context) override;

private:
    ExprNotT(const ExprNotT& src, const Expr::Map& map);

    template <class S>
    Bool compute(S& s);
};

/// The number of elements of an array value (of a slice: its length). No
/// element is read.
template <>
class ExprCardT<TypePrimT<TypeIdInt32>, TypeArray> final : public Expr1T<TypePrimT<TypeIdInt32>, TypeArray> {
public:
    ExprCardT(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& a);
    ExprCardT(const SrcRef& srcRef, RefT<ExprT<TypeArray>>&& a);
    ~ExprCardT() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
    std::int32_t solve(const Step& step) override;
    std::int32_t solve(Context& context) override;

private:
    ExprCardT(const ExprCardT& src, const Expr::Map& map);

    template <class S>
    std::int32_t compute(S& s);
};

using ExprOr = ExprOrT<TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>>;
using ExprAnd = ExprAndT<TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>>;
using ExprNot = ExprNotT<TypePrimT<TypeIdBool>, TypePrimT<TypeIdBool>>;
using ExprCard = ExprCardT<TypePrimT<TypeIdInt32>, TypeArray>;

} // namespace Ko::Tesu::Sim
