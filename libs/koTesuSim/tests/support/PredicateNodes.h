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

/// fn(operand) over an operand of type class T (any of the 35). It holds
/// its operand itself: the library instantiates the one-operand holder for
/// the shapes of its own nodes only.
template <class T>
class PredicateT final : public ExprHolderT<TypePrimT<TypeIdBool>> {
public:
    using State = PredicateState<T>;

    PredicateT(const RefT<ExprT<T>>& a, std::shared_ptr<State> state)
        : ExprHolderT(SrcRef()), arg_(a), state_(std::move(state)) {
        connectOperand(arg_);
        Expr::setModified(*this);
        ++state_->live;
    }
    ~PredicateT() override {
        --state_->live;
        detail::releaseOperand(arg_);
    }

    RefT<Expr> newInstance(const Expr::Map& map) const override {
        return RefT<Expr>(new PredicateT(copyOperand(arg_, map), state_));
    }
    unsigned getNumArgs() const override { return 1; }
    RefT<Expr> getArg(unsigned index) const override { return index == 0 ? RefT<Expr>(arg_) : RefT<Expr>(); }
    Bool solve(const Step& step) override { return compute(step); }
    Bool solve(Expr::Context& context) override { return compute(context); }

private:
    template <class S>
    Bool compute(S& s) {
        if (!isModified()) return value_;
        const auto& v = operand(arg_).solve(s);
        ++state_->calls;
        return cacheValue(Bool(state_->fn(v)));
    }

    RefT<ExprT<T>> arg_;
    std::shared_ptr<State> state_;
};

} // namespace Ko::Tesu::Sim::TestSupport
