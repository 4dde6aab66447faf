// The state array reads, one class per element type.
#include "stateread/ExprFuncGetStateImpl.h"

#include <koTesuSim/stateread/ExprFuncGetStateArray.h>
#include <koUtil/Error.h>

#include <limits>

namespace Ko::Tesu::Sim {

// Reads a state that holds an array and returns its elements as an Array value. The lookup and the
// connection to the state are the frame's, as for scalar reads; compute adds the size check and
// copies the elements into a fresh block, which it then caches.
template <class T, const char* const* Name>
ExprFuncGetStateArrayT<T, Name>::ExprFuncGetStateArrayT(Manager&, const SrcRef& srcRef,
                                                        const std::vector<RefT<Expr>>& args, ErrorManager& errors)
    : Frame(srcRef, RefT<TypeArray>(TypeArrayT<T>::get()), args, errors) {}

template <class T, const char* const* Name>
ExprFuncGetStateArrayT<T, Name>::ExprFuncGetStateArrayT(const SrcRef& srcRef, const typename Frame::NodeOperand& node,
                                                        const typename Frame::NameOperand& name)
    : Frame(srcRef, RefT<TypeArray>(TypeArrayT<T>::get()), node, name) {}

template <class T, const char* const* Name>
ExprFuncGetStateArrayT<T, Name>::~ExprFuncGetStateArrayT() = default;

template <class T, const char* const* Name>
template <class X>
const Array& ExprFuncGetStateArrayT<T, Name>::compute(X& x) {
    if (!this->isModified()) return this->value_;
    // This is a reference to the state's own storage, not a copy, so the elements have to be
    // copied out before anything can change the state.
    const auto& values = this->follow(x).getValues();
    // The element count of an Array is 32 bits wide. The check must come before the cast:
    // 4294967295 elements still pass, while 4294967296 would be cut to 0 and give an empty array
    // without any error.
    if (values.size() > std::numeric_limits<std::uint32_t>::max()) throw Ko::ErrorOutOfRange();
    const auto num = std::uint32_t(values.size());
    // A block of its own on every read: values handed out before keep
    // theirs.
    Array value(RefT<TypeArray>(TypeArrayT<T>::get()), num);
    // The count given to the constructor above only makes room; the elements enter here, in one
    // call.
    value.appendRange(values.data(), num);
    // The result is a reference, so it has to be the one that cacheValue returns; the local value
    // ends with this call.
    return this->cacheValue(value);
}

template <class T, const char* const* Name>
const Array& ExprFuncGetStateArrayT<T, Name>::solve(const Step& step) {
    return compute(step);
}

template <class T, const char* const* Name>
const Array& ExprFuncGetStateArrayT<T, Name>::solve(Expr::Context& context) {
    return compute(context);
}

// The state class comes from StateArrayOf, which picks it by element type, and it has to be the
// same class that follow casts its stored pointer to.
#define KO_TESU_SIM_INSTANTIATE(N)                                                                     \
    template class detail::ExprFuncGetStateFrameT<TypeArray, detail::StateArrayOf<TypePrimT<N>>::type, \
                                                  ExprFuncGetStateArrayT<TypePrimT<N>>>;               \
    template class ExprFuncGetStateArrayT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
