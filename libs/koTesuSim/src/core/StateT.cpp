// Scalar states of every primitive type.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/expr/ExprState.h>
#include <koUtil/LocText.h>
#include <koUtil/Prop.h>

#include <cmath>
#include <cstring>

namespace Ko::Tesu::Sim {

// Implements the state that holds one value of a primitive type, either set directly or computed
// by a bound expression. bindExpr attaches the expression and queues the state if its value may be
// out of date; update later solves the expression and passes the result to set.
template <unsigned N>
StateT<TypePrimT<N>>::StateT(Node& node, const char* name, bool readOnly, Arg value)
    : State(node, name, readOnly), value_(value) {
    own();
}

// The expression itself is not copied. Whether the source was bound becomes the copy's read-only
// flag.
template <unsigned N>
StateT<TypePrimT<N>>::StateT(Node& node, const StateT& source)
    : State(node, source.getName(), source.isBoundToExpr()), value_(source.value_) {
    own();
}

template <unsigned N>
StateT<TypePrimT<N>>::~StateT() = default;

template <unsigned N>
bool StateT<TypePrimT<N>>::isBoundToExpr() const noexcept {
    // Only a node that is its own original key answers from its expression; for others the
    // read-only flag carries the answer.
    if (getNode().getImgOrigKey() == &getNode()) return exprState_.getClass() != nullptr;
    return isReadOnly();
}

template <unsigned N>
typename StateT<TypePrimT<N>>::ExprState* StateT<TypePrimT<N>>::getExprState() const noexcept {
    return static_cast<ExprState*>(exprState_.getClass());
}

template <unsigned N>
void StateT<TypePrimT<N>>::copy(Node& node) const {
    // The pointer can be dropped because the constructor calls own(), which enters an allocated
    // state in the node's list of owned states.
    new StateT(node, *this);
}

template <unsigned N>
const Sim::Type& StateT<TypePrimT<N>>::getType() const {
    return *TypePrimT<N>::get();
}

template <unsigned N>
void StateT<TypePrimT<N>>::update(Expr::Context& context) {
    // If solving the expression leads back to this state, the inner call ends here instead of
    // recursing.
    if (updating_) return;
    LockBool lock(updating_);
    auto* bound = static_cast<BoundExpr*>(getBoundExpr());
    if (!bound) return; // unbound while it waited on the update list
    set(context.step, bound->solve(context));
}

template <unsigned N>
void StateT<TypePrimT<N>>::bindExpr(const RefT<BoundExpr>& expr) {
    // The typed reference holds nothing but a BoundExpr.
    auto* bound = static_cast<BoundExpr*>(expr.getClass());
    if (!bound) {
        // The plain pointer is cleared before the ExprState made with the expression is released.
        setBoundExpr(nullptr);
        exprState_.reset();
        return;
    }
    exprState_ = RefT<ExprState>(new ExprState(this, expr));
    setBoundExpr(bound);
    // An unmodified expression whose cached value equals value_, say both 2, queues nothing.
    if (bound->isModified() || !detail::equalValue<N>(value_, bound->getCachedValue())) setUpdate();
}

#define KO_TESU_SIM_INSTANTIATE(N) template class StateT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
