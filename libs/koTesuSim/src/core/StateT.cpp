#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/expr/ExprT.h>
#include <koUtil/LocText.h>
#include <koUtil/Prop.h>

#include <cmath>
#include <cstring>

namespace Ko::Tesu::Sim {

template <unsigned N>
StateT<TypePrimT<N>>::StateT(Node& node, const char* name, bool readOnly, Arg value)
    : State(node, name, readOnly), value_(value) {
    own();
}

template <unsigned N>
StateT<TypePrimT<N>>::StateT(Node& node, const StateT& source)
    : State(node, source.getName(), source.isBoundToExpr()), value_(source.value_) {
    own();
}

template <unsigned N>
StateT<TypePrimT<N>>::~StateT() = default;

template <unsigned N>
void StateT<TypePrimT<N>>::throwBoundToExpr() const {
    throw Error(getNode().getSrcRef(), compose(Ko::getLocText(_ErrorState_1_BoundToExpr), getName()));
}

template <unsigned N>
bool StateT<TypePrimT<N>>::isBoundToExpr() const noexcept {
    if (getNode().getImgOrigKey() == &getNode()) return exprState_.getClass() != nullptr;
    return isReadOnly();
}

template <unsigned N>
void StateT<TypePrimT<N>>::copy(Node& node) const {
    new StateT(node, *this);
}

template <unsigned N>
const Sim::Type& StateT<TypePrimT<N>>::getType() const {
    return *TypePrimT<N>::get();
}

template <unsigned N>
void StateT<TypePrimT<N>>::update(Expr::Context& context) {
    if (updating_) return;
    LockBool lock(updating_);
    // The link forwards its solve to the bound expression.
    auto* expr = dynamic_cast<ExprT<TypePrimT<N>>*>(exprState_.getClass());
    if (!expr) return;
    set(context.step, expr->solve(context));
}

#define KO_TESU_SIM_INSTANTIATE(N) template class StateT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
