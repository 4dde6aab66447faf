#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/expr/ExprT.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>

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

template class ExprT<TypePrimT<0>>;
template class ExprT<TypePrimT<1>>;
template class ExprT<TypePrimT<2>>;
template class ExprT<TypePrimT<3>>;
template class ExprT<TypePrimT<4>>;
template class ExprT<TypePrimT<5>>;
template class ExprT<TypePrimT<6>>;
template class ExprT<TypePrimT<7>>;
template class ExprT<TypePrimT<8>>;
template class ExprT<TypePrimT<9>>;
template class ExprT<TypePrimT<10>>;
template class ExprT<TypePrimT<11>>;
template class ExprT<TypePrimT<12>>;
template class ExprT<TypePrimT<13>>;
template class ExprT<TypePrimT<14>>;
template class ExprT<TypePrimT<15>>;
template class ExprT<TypePrimT<16>>;
template class ExprT<TypePrimT<17>>;
template class ExprT<TypePrimT<18>>;
template class ExprT<TypePrimT<19>>;
template class ExprT<TypePrimT<20>>;
template class ExprT<TypePrimT<21>>;
template class ExprT<TypePrimT<22>>;
template class ExprT<TypePrimT<23>>;
template class ExprT<TypePrimT<24>>;
template class ExprT<TypePrimT<25>>;
template class ExprT<TypePrimT<26>>;
template class ExprT<TypePrimT<27>>;
template class ExprT<TypePrimT<28>>;
template class ExprT<TypePrimT<29>>;
template class ExprT<TypePrimT<30>>;

// Arrays.

ExprT<TypeArray>::ExprT(const SrcRef& srcRef, const RefT<TypeArray>& type) : Expr(srcRef), type_(type) {}

ExprT<TypeArray>::~ExprT() = default;

RefT<Sim::Type> ExprT<TypeArray>::getType() const { return RefT<Sim::Type>(type_); }

void* ExprT<TypeArray>::solveTo(void* target, const Step& step) {
    if (!target) return sizeAsAddress(Packed<Array>::size);
    return writeTo<Array>(target, solve(step));
}

void* ExprT<TypeArray>::solveTo(void* target, Context& context) {
    if (!target) return sizeAsAddress(Packed<Array>::size);
    return writeTo<Array>(target, solve(context));
}

const Array& ExprT<TypeArray>::cacheValue(const Array& value) {
    value_ = value;
    clearModified();
    return value_;
}

// Tuples.

ExprT<TypeTuple>::ExprT(const SrcRef& srcRef, const RefT<TypeTuple>& type) : Expr(srcRef), type_(type) {}

ExprT<TypeTuple>::~ExprT() = default;

RefT<Sim::Type> ExprT<TypeTuple>::getType() const { return RefT<Sim::Type>(type_); }

void* ExprT<TypeTuple>::solveTo(void* target, const Step& step) {
    if (!target) return sizeAsAddress(Packed<Tuple>::size);
    return writeTo<Tuple>(target, solve(step));
}

void* ExprT<TypeTuple>::solveTo(void* target, Context& context) {
    if (!target) return sizeAsAddress(Packed<Tuple>::size);
    return writeTo<Tuple>(target, solve(context));
}

// Structs.

ExprT<TypeStruct>::ExprT(const SrcRef& srcRef, const RefT<TypeStruct>& type) : Expr(srcRef), type_(type) {}

ExprT<TypeStruct>::~ExprT() = default;

RefT<Sim::Type> ExprT<TypeStruct>::getType() const { return RefT<Sim::Type>(type_); }

void* ExprT<TypeStruct>::solveTo(void* target, const Step& step) {
    if (!target) return sizeAsAddress(Packed<Tuple>::size);
    return writeTo<Tuple>(target, solve(step));
}

void* ExprT<TypeStruct>::solveTo(void* target, Context& context) {
    if (!target) return sizeAsAddress(Packed<Tuple>::size);
    return writeTo<Tuple>(target, solve(context));
}

// Functions.

ExprT<TypeFunc>::ExprT(const SrcRef& srcRef, const RefT<TypeFunc>& type) : Expr(srcRef), type_(type) {}

ExprT<TypeFunc>::~ExprT() = default;

RefT<Sim::Type> ExprT<TypeFunc>::getType() const { return RefT<Sim::Type>(type_); }

void* ExprT<TypeFunc>::solveTo(void* target, const Step& step) {
    if (!target) return sizeAsAddress(Packed<PtrT<Func>>::size);
    return writeTo<PtrT<Func>>(target, solve(step));
}

void* ExprT<TypeFunc>::solveTo(void* target, Context& context) {
    if (!target) return sizeAsAddress(Packed<PtrT<Func>>::size);
    return writeTo<PtrT<Func>>(target, solve(context));
}

} // namespace Ko::Tesu::Sim
