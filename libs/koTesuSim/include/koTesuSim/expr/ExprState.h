// The link of a state to the expression that it follows: an expression node
// among the dependents of the bound expression that queues its state for
// update whenever the expression is marked.
#pragma once

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/expr/ExprT.h>

namespace Ko::Tesu::Sim {

/// The binding node of state class S (a StateT or StateArrayT), known there
/// as S::ExprState. The state owns it; it owns the bound expression (of
/// class S::BoundExpr) and stands among that expression's dependents, so a
/// mark of the expression queues the state. The node computes nothing and is
/// nobody's operand: it is never marked, has no dependents, and its type,
/// solve and operand queries answer for the bound expression.
template <class S>
class ExprStateT final : public Expr {
public:
    using BoundExpr = typename S::BoundExpr;

    /// A link of `state` to `expr`, which must not be empty; it registers
    /// with the expression and neither marks, evaluates nor queues anything.
    ExprStateT(S* state, const RefT<BoundExpr>& expr);
    /// Leaves the expression's dependents and releases it.
    ~ExprStateT() override;

    /// The state that the link belongs to.
    S& getState() const noexcept { return *state_; }
    /// The bound expression.
    BoundExpr& getExpr() const noexcept { return *static_cast<BoundExpr*>(expr_.getClass()); }

    /// Always empty: a link is never copied into another graph.
    RefT<Expr> newInstance(const Map& map) const override;
    /// The bound expression's type.
    RefT<Type> getType() const override;
    void* solveTo(void* target, const Step& step) override;
    void* solveTo(void* target, Context& context) override;
    /// 1: the bound expression.
    unsigned getNumArgs() const override;
    /// The bound expression for index 0, empty for any other.
    RefT<Expr> getArg(unsigned index) const override;

protected:
    /// Queues the state; the link itself stays unmarked.
    void setModified(const Expr& source) override;

private:
    S* state_;
    RefT<BoundExpr> expr_;
};

#define KO_TESU_SIM_EXTERN(N) extern template class ExprStateT<StateT<TypePrimT<N>>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN
#define KO_TESU_SIM_EXTERN(N) extern template class ExprStateT<StateArrayT<TypePrimT<N>>>;
KO_TESU_SIM_FOR_EACH_ARRAY_ELEM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
