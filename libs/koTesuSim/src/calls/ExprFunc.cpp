// The base of the built-in nodes over the 35 result type classes.
#include <koTesuSim/calls/ExprFunc.h>

namespace Ko::Tesu::Sim {

template <class T>
ExprFuncT<T>::ExprFuncT(const SrcRef& srcRef) : ExprHolderT<T>(srcRef, RefT<T>()) {}

template <class T>
ExprFuncT<T>::ExprFuncT(const SrcRef& srcRef, const RefT<T>& type) : ExprHolderT<T>(srcRef, type) {}

template <class T>
ExprFuncT<T>::~ExprFuncT() = default;

#define KO_TESU_SIM_INSTANTIATE(T) template class ExprFuncT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
