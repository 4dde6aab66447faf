// The members of the packed weak pointers. Packed.cpp instantiates them for
// Node and Func; the source of every other node class instantiates its own
// beside the class, where the class is complete (equal reads the stored
// pointers as that class).
#pragma once

#include <koTesuSim/core/Packed.h>
#include <koTesuSim/core/TypePrimT.h>

#include <cstring>
#include <memory>

namespace Ko::Tesu::Sim {

class Func;

namespace detail {
// The heap object a stored pointer refers to; null for the zero value.
template <class V>
V* loadHeapValue(const char* p) noexcept {
    V* v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
char* storeHeapValue(char* p, V* v) noexcept {
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}
} // namespace detail

template <class X>
const PtrT<X>& Packed<PtrT<X>>::read(const char* p) noexcept {
    static const PtrT<X> empty;
    const PtrT<X>* ptr = detail::loadHeapValue<PtrT<X>>(p);
    return ptr ? *ptr : empty;
}

template <class X>
char* Packed<PtrT<X>>::write(char* p, const PtrT<X>& v) {
    return detail::storeHeapValue(p, v.getClass() ? std::make_unique<PtrT<X>>(v).release() : nullptr);
}

template <class X>
char* Packed<PtrT<X>>::destroy(char* p) noexcept {
    std::unique_ptr<PtrT<X>> ptr(detail::loadHeapValue<PtrT<X>>(p));
    return detail::storeHeapValue<PtrT<X>>(p, nullptr);
}

template <class X>
bool Packed<PtrT<X>>::equal(const char* a, const char* b) noexcept {
    return read(a).get() == read(b).get();
}

// Each in one source only: a second explicit instantiation fails once a
// unity batch joins the two.
extern template struct Packed<PtrT<Node>>;
extern template struct Packed<PtrT<Body>>;
extern template struct Packed<PtrT<Joint>>;
extern template struct Packed<PtrT<Object>>;
extern template struct Packed<PtrT<Buffer>>;
extern template struct Packed<PtrT<Operation>>;
extern template struct Packed<PtrT<PortDrv>>;
extern template struct Packed<PtrT<Sensor>>;
extern template struct Packed<PtrT<Ctrl>>;
extern template struct Packed<PtrT<Func>>;

} // namespace Ko::Tesu::Sim
