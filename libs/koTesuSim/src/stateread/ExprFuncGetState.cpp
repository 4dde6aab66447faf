// The scalar state reads, one class per value type.
#include "stateread/ExprFuncGetStateImpl.h"

namespace Ko::Tesu::Sim {

// Reads the value of a scalar state that is found by node and name. The frame checks the operands,
// looks up the state and connects to it; compute only copies the state's value into the cache, and
// both solve overloads go through it.
template <class T, const char* const* Name>
ExprFuncGetStateT<T, Name>::ExprFuncGetStateT(Manager&, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                                              ErrorManager& errors)
    : Frame(srcRef, RefT<T>(T::get()), args, errors) {}

// The frame's newInstance creates copies with new D(srcRef, node, name), so this parameter list
// must stay in step with that call.
template <class T, const char* const* Name>
ExprFuncGetStateT<T, Name>::ExprFuncGetStateT(const SrcRef& srcRef, const typename Frame::NodeOperand& node,
                                              const typename Frame::NameOperand& name)
    : Frame(srcRef, RefT<T>(T::get()), node, name) {}

template <class T, const char* const* Name>
ExprFuncGetStateT<T, Name>::~ExprFuncGetStateT() = default;

template <class T, const char* const* Name>
template <class X>
typename ExprFuncGetStateT<T, Name>::Result ExprFuncGetStateT<T, Name>::compute(X& x) {
    if (!this->isModified()) return this->value_;
    // When the node is null, the name is not found or the type differs, follow throws before
    // cacheValue runs. Nothing is cached then, and the next solve meets the failure again.
    return this->cacheValue(this->follow(x).getValue());
}

template <class T, const char* const* Name>
typename ExprFuncGetStateT<T, Name>::Result ExprFuncGetStateT<T, Name>::solve(const Step& step) {
    return compute(step);
}

template <class T, const char* const* Name>
typename ExprFuncGetStateT<T, Name>::Result ExprFuncGetStateT<T, Name>::solve(Expr::Context& context) {
    return compute(context);
}

// The frame takes the finished class as its third argument because it creates copies of that class
// and connects the state through it.
#define KO_TESU_SIM_INSTANTIATE(N)                                                    \
    template class detail::ExprFuncGetStateFrameT<TypePrimT<N>, StateT<TypePrimT<N>>, \
                                                  ExprFuncGetStateT<TypePrimT<N>>>;   \
    template class ExprFuncGetStateT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
