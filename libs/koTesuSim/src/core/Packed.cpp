// Packed texts, and the packed pointers to nodes and functions: each stored
// as a pointer to a heap object of its own.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/Packed.h>

#include "internal/PackedImpl.h"

#include <memory>

namespace Ko::Tesu::Sim {

const std::string& Packed<std::string>::read(const char* p) noexcept {
    static const std::string empty;
    const std::string* s = detail::loadHeapValue<std::string>(p);
    return s ? *s : empty;
}

char* Packed<std::string>::write(char* p, const std::string& v) {
    // The empty text needs no object: null reads as empty.
    return detail::storeHeapValue(p, v.empty() ? nullptr : std::make_unique<std::string>(v).release());
}

char* Packed<std::string>::destroy(char* p) noexcept {
    std::unique_ptr<std::string> s(detail::loadHeapValue<std::string>(p));
    return detail::storeHeapValue<std::string>(p, nullptr);
}

bool Packed<std::string>::equal(const char* a, const char* b) noexcept { return read(a) == read(b); }

// The other node classes instantiate theirs beside the class.
template struct Packed<PtrT<Node>>;
template struct Packed<PtrT<Func>>;

} // namespace Ko::Tesu::Sim
