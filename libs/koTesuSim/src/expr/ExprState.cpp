// The links of states to their bound expressions: marking queues the state
// for update, and releasing runs as a loop over deep graphs.
#include <koTesuSim/expr/ExprHolders.h>
#include <koTesuSim/expr/ExprState.h>
#include <koUtil/Check.h>

namespace Ko::Tesu::Sim {

template <class S>
ExprStateT<S>::ExprStateT(S* state, const RefT<BoundExpr>& expr) : state_(state), expr_(expr) {
    KO_CHECK(expr);
    connect(getExpr());
}

template <class S>
ExprStateT<S>::~ExprStateT() {
    disconnect(getExpr());
    // A bound graph may be deep: its release runs as a loop.
    detail::releaseOperand(expr_);
}

template <class S>
RefT<Expr> ExprStateT<S>::newInstance(const Map&) const {
    return RefT<Expr>();
}

template <class S>
RefT<Type> ExprStateT<S>::getType() const {
    return getExpr().getType();
}

template <class S>
void* ExprStateT<S>::solveTo(void* target, const Step& step) {
    return getExpr().solveTo(target, step);
}

template <class S>
void* ExprStateT<S>::solveTo(void* target, Context& context) {
    return getExpr().solveTo(target, context);
}

template <class S>
unsigned ExprStateT<S>::getNumArgs() const {
    return 1;
}

template <class S>
RefT<Expr> ExprStateT<S>::getArg(unsigned index) const {
    return index == 0 ? RefT<Expr>(expr_) : RefT<Expr>();
}

template <class S>
void ExprStateT<S>::setModified(const Expr&) {
    state_->setUpdate();
}

#define KO_TESU_SIM_INSTANTIATE(N) template class ExprStateT<StateT<TypePrimT<N>>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE
#define KO_TESU_SIM_INSTANTIATE(N) template class ExprStateT<StateArrayT<TypePrimT<N>>>;
KO_TESU_SIM_FOR_EACH_ARRAY_ELEM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
