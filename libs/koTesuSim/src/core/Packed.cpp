#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/Packed.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>

#include <memory>

namespace Ko::Tesu::Sim {

namespace {
// The heap object a stored pointer refers to; null for the zero value.
template <class V>
V* load(const char* p) noexcept {
    V* v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
char* store(char* p, V* v) noexcept {
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}
} // namespace

const std::string& Packed<std::string>::read(const char* p) noexcept {
    static const std::string empty;
    const std::string* s = load<std::string>(p);
    return s ? *s : empty;
}

char* Packed<std::string>::write(char* p, const std::string& v) {
    // The empty text needs no object: null reads as empty.
    return store(p, v.empty() ? nullptr : std::make_unique<std::string>(v).release());
}

char* Packed<std::string>::destroy(char* p) noexcept {
    std::unique_ptr<std::string> s(load<std::string>(p));
    return store<std::string>(p, nullptr);
}

bool Packed<std::string>::equal(const char* a, const char* b) noexcept { return read(a) == read(b); }

template <class X>
const PtrT<X>& Packed<PtrT<X>>::read(const char* p) noexcept {
    static const PtrT<X> empty;
    const PtrT<X>* ptr = load<PtrT<X>>(p);
    return ptr ? *ptr : empty;
}

template <class X>
char* Packed<PtrT<X>>::write(char* p, const PtrT<X>& v) {
    return store(p, v.getClass() ? std::make_unique<PtrT<X>>(v).release() : nullptr);
}

template <class X>
char* Packed<PtrT<X>>::destroy(char* p) noexcept {
    std::unique_ptr<PtrT<X>> ptr(load<PtrT<X>>(p));
    return store<PtrT<X>>(p, nullptr);
}

template <class X>
bool Packed<PtrT<X>>::equal(const char* a, const char* b) noexcept {
    return read(a).get() == read(b).get();
}

template struct Packed<PtrT<Node>>;
template struct Packed<PtrT<Body>>;
template struct Packed<PtrT<Joint>>;
template struct Packed<PtrT<Object>>;
template struct Packed<PtrT<Buffer>>;
template struct Packed<PtrT<Operation>>;
template struct Packed<PtrT<PortDrv>>;
template struct Packed<PtrT<Sensor>>;
template struct Packed<PtrT<Ctrl>>;
template struct Packed<PtrT<Func>>;

} // namespace Ko::Tesu::Sim
