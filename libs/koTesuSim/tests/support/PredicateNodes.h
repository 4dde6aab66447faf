// A bool node that calls a C++ predicate on its operand's value: the body of
// script predicates in the tests of the looping nodes, with counts of its
// calls and of its live copies.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <functional>
#include <memory>

namespace Ko::Tesu::Sim::TestSupport {

/// What the copies of one predicate node share: the predicate, how often it
/// ran and how many nodes of it live.
template <class T>
struct PredicateState {
    std::function<bool(const typename ExprT<T>::Value&)> fn;
    unsigned calls = 0;
    int live = 0;
};

/// fn(operand) over an operand of type class T (any of the 35).
template <class T>
class PredicateT final : public Expr1T<TypePrimT<TypeIdBool>, T> {
public:
    using State = PredicateState<T>;

    PredicateT(const RefT<ExprT<T>>& a, std::shared_ptr<State> state)
        : Expr1T<TypePrimT<TypeIdBool>, T>(SrcRef(), a), state_(std::move(state)) {
        ++state_->live;
    }
    ~PredicateT() override { --state_->live; }

    RefT<Expr> newInstance(const Expr::Map& map) const override {
        return RefT<Expr>(new PredicateT(this->copyOperand(this->arg0_, map), state_));
    }
    Bool solve(const Step& step) override { return compute(step); }
    Bool solve(Expr::Context& context) override { return compute(context); }

private:
    template <class S>
    Bool compute(S& s) {
        if (!this->isModified()) return this->value_;
        const auto& v = this->arg0().solve(s);
        ++state_->calls;
        this->value_ = Bool(state_->fn(v));
        this->clearModified();
        return this->value_;
    }

    std::shared_ptr<State> state_;
};

} // namespace Ko::Tesu::Sim::TestSupport
