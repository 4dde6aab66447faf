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

/// The header of `state` and the first line of its value, which follows it.
inline void prefetchState(const State& state) noexcept {
    __builtin_prefetch(&state);
    __builtin_prefetch(reinterpret_cast<const char*>(&state) + sizeof(State));
}

} // namespace Ko::Tesu::Sim::detail
