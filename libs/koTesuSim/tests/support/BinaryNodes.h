// A node that calls a C++ function on its two operands' values: the body of
// script functions in the tests of the fold and map nodes, with counts of
// its calls and of its live copies.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <functional>
#include <memory>

namespace Ko::Tesu::Sim::TestSupport {

/// What the copies of one binary node share: the function, how often it
/// ran and how many nodes of it live.
template <class R, class A, class B>
struct BinaryState {
    std::function<typename ExprT<R>::Value(const typename ExprT<A>::Value&, const typename ExprT<B>::Value&)> fn;
    unsigned calls = 0;
    int live = 0;
};

/// fn(a, b) of result type class R over operands of the classes A and B
/// (any of the 35 each). `type` is the result type object for the composite
/// classes and ignored for the others.
template <class R, class A, class B>
class BinaryT final : public ExprHolderT<R> {
public:
    using State = BinaryState<R, A, B>;
    using Value = typename ExprT<R>::Value;
    using Result = typename ExprT<R>::Result;

    BinaryT(const RefT<R>& type, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b, std::shared_ptr<State> state)
        : ExprHolderT<R>(SrcRef(), type), a_(a), b_(b), state_(std::move(state)) {
        this->connectOperand(a_);
        this->connectOperand(b_);
        Expr::setModified(*this);
        ++state_->live;
    }
    ~BinaryT() override {
        --state_->live;
        detail::releaseOperand(b_);
        detail::releaseOperand(a_);
    }

    RefT<Expr> newInstance(const Expr::Map& map) const override {
        return RefT<Expr>(
            new BinaryT(RefT<R>(this->getType()), this->copyOperand(a_, map), this->copyOperand(b_, map), state_));
    }
    unsigned getNumArgs() const override { return 2; }
    RefT<Expr> getArg(unsigned index) const override {
        return index == 0 ? RefT<Expr>(a_) : index == 1 ? RefT<Expr>(b_) : RefT<Expr>();
    }
    Result solve(const Step& step) override { return compute(step); }
    Result solve(Expr::Context& context) override { return compute(context); }

private:
    template <class S>
    Result compute(S& s) {
        if (!this->isModified()) return this->value_;
        // Copies: the operands' caches may change while fn runs.
        const typename ExprT<A>::Value a = this->operand(a_).solve(s);
        const typename ExprT<B>::Value b = this->operand(b_).solve(s);
        ++state_->calls;
        return this->cacheValue(state_->fn(a, b));
    }

    RefT<ExprT<A>> a_;
    RefT<ExprT<B>> b_;
    std::shared_ptr<State> state_;
};

} // namespace Ko::Tesu::Sim::TestSupport
