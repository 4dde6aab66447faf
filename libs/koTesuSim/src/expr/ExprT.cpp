// Typed expression nodes: the cached value and solving into packed storage.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/expr/ExprT.h>

#include <cstdint>

namespace Ko::Tesu::Sim {

namespace {
// The first value a cache holds: zero bytes for plain values (so also the
// zero quaternion and matrix), the empty value for the others.
template <class V>
V zeroValue() {
    if constexpr (detail::PlainValue<V>) {
        V v;
        std::memset(static_cast<void*>(&v), 0, sizeof v);
        return v;
    } else {
        return V();
    }
}

// The size of a value, handed out as an address by solveTo without target.
inline void* sizeAsAddress(std::uint64_t size) { return reinterpret_cast<void*>(std::uintptr_t(size)); }

template <class V, class R>
void* writeTo(void* target, R&& value) {
    return Packed<V>::write(static_cast<char*>(target), value);
}
} // namespace

template <unsigned N>
ExprT<TypePrimT<N>>::ExprT(const SrcRef& srcRef) : Expr(srcRef), value_(zeroValue<Value>()) {
    TypePrimT<N>::get(); // the type exists before the first node of it
}

template <unsigned N>
ExprT<TypePrimT<N>>::ExprT(const SrcRef& srcRef, const RefT<TypePrimT<N>>&) : ExprT(srcRef) {}

template <unsigned N>
ExprT<TypePrimT<N>>::~ExprT() = default;

template <unsigned N>
RefT<Sim::Type> ExprT<TypePrimT<N>>::getType() const {
    return RefT<Sim::Type>(TypePrimT<N>::get());
}

template <unsigned N>
void* ExprT<TypePrimT<N>>::solveTo(void* target, const Step& step) {
    if (!target) return sizeAsAddress(Packed<Value>::size);
    return writeTo<Value>(target, solve(step));
}

template <unsigned N>
void* ExprT<TypePrimT<N>>::solveTo(void* target, Context& context) {
    if (!target) return sizeAsAddress(Packed<Value>::size);
    return writeTo<Value>(target, solve(context));
}

#define KO_TESU_SIM_INSTANTIATE(N) template class ExprT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace detail {

template <class T, class V>
ExprCompositeT<T, V>::ExprCompositeT(const SrcRef& srcRef, const RefT<T>& type) : Expr(srcRef), type_(type) {}

template <class T, class V>
ExprCompositeT<T, V>::~ExprCompositeT() = default;

template <class T, class V>
RefT<Sim::Type> ExprCompositeT<T, V>::getType() const {
    return RefT<Sim::Type>(type_);
}

template <class T, class V>
void* ExprCompositeT<T, V>::solveTo(void* target, const Step& step) {
    if (!target) return sizeAsAddress(Packed<V>::size);
    return writeTo<V>(target, solve(step));
}

template <class T, class V>
void* ExprCompositeT<T, V>::solveTo(void* target, Context& context) {
    if (!target) return sizeAsAddress(Packed<V>::size);
    return writeTo<V>(target, solve(context));
}

template class ExprCompositeT<TypeArray, Array>;
template class ExprCompositeT<TypeTuple, Tuple>;
template class ExprCompositeT<TypeStruct, Tuple>;
template class ExprCompositeT<TypeFunc, PtrT<Func>>;

} // namespace detail

const Array& ExprT<TypeArray>::cacheValue(const Array& value) {
    value_ = value;
    clearModified();
    return value_;
}

const Tuple& ExprT<TypeTuple>::cacheValue(const Tuple& value) {
    value_ = value;
    clearModified();
    return value_;
}

const Tuple& ExprT<TypeStruct>::cacheValue(const Tuple& value) {
    value_ = value;
    clearModified();
    return value_;
}

} // namespace Ko::Tesu::Sim
