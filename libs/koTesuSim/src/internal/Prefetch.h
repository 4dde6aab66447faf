// Hints that bring an object or a state into the caches ahead of a walk over
// many nodes, so that the misses of several nodes overlap instead of
// following one another. A prefetch never faults and changes nothing but the
// caches.
#pragma once

#include <koTesuSim/core/State.h>

namespace Ko::Tesu::Sim::detail {

/// The `lines` cache lines from `object` on.
inline void prefetchLines(const void* object, unsigned lines) noexcept {
    for (unsigned i = 0; i < lines; ++i) __builtin_prefetch(static_cast<const char*>(object) + 64 * i);
}

/// The target of `ptr`, for a prefetch: without the type test of get, which
/// would wait for the target's first line before the prefetch asks for it.
/// What a typed pointer holds passed that test when it was stored.
template <class T>
const T* prefetchTarget(const PtrT<T>& ptr) noexcept {
    return static_cast<const T*>(ptr.getClass());
}

/// What the manager's operation phase reads of an operation that a buffer
/// queues: its header and queue links.
template <class Op>
void prefetchOperation(const Op* op) noexcept {
    if (!op) return;
    __builtin_prefetch(op);
    __builtin_prefetch(&op->getStepLast());
}

/// The header of `state` and the first line of its value, which follows it.
inline void prefetchState(const State& state) noexcept {
    __builtin_prefetch(&state);
    __builtin_prefetch(reinterpret_cast<const char*>(&state) + sizeof(State));
}

} // namespace Ko::Tesu::Sim::detail
