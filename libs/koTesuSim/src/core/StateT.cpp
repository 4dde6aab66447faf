#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/expr/ExprT.h>
#include <koUtil/LocText.h>
#include <koUtil/Prop.h>

#include <cmath>
#include <cstring>

namespace Ko::Tesu::Sim {

namespace {

// Equal as numbers and with the same sign: a NaN equals nothing, 0 and -0
// differ.
template <class S>
bool sameNumber(S a, S b) noexcept {
    return a == b && std::signbit(a) == std::signbit(b);
}

// The equality of a write with the stored value of type N.
template <unsigned N, class V>
bool sameValue(const V& a, const V& b) noexcept {
    if constexpr (N == 9 || N == 10) {
        return sameNumber(a, b);
    } else if constexpr (N >= 12 && N <= 21) {
        // Vectors, quaternions and matrices are plain runs of components,
        // single precision at even ids.
        using S = std::conditional_t<N % 2 == 0, float, double>;
        constexpr std::size_t n = sizeof(V) / sizeof(S);
        static_assert(n * sizeof(S) == sizeof(V));
        S ca[n], cb[n];
        std::memcpy(ca, &a, sizeof(V));
        std::memcpy(cb, &b, sizeof(V));
        for (std::size_t i = 0; i < n; ++i)
            if (!sameNumber(ca[i], cb[i])) return false;
        return true;
    } else if constexpr (N >= 22) {
        // A typed weak pointer only ever holds an object of its class.
        return a.getClass() == b.getClass();
    } else {
        return a == b;
    }
}

} // namespace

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
void StateT<TypePrimT<N>>::set(const Step& step, Arg value) {
    if (exprState_.getClass() && !updating_) [[unlikely]]
        throw Error(getNode().getSrcRef(), compose(Ko::getLocText(_ErrorState_1_BoundToExpr), getName()));
    if (sameValue<N>(value_, value)) return;
    if constexpr (ByValue) {
        const Value old = value_;
        value_ = value;
        setStep(step);
        SigSetData data(old);
        sigSet.emit(data);
    } else {
        Value old(value_);
        value_ = value;
        setStep(step);
        SigSetData data(old);
        sigSet.emit(data);
    }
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
