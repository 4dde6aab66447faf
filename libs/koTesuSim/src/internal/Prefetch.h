// Hints that bring an object or a state into the caches ahead of a walk over
// many nodes, so that the misses of several nodes overlap instead of
// following one another. A prefetch never faults and changes nothing but the
// caches.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/State.h>

#include <cstdint>

namespace Ko::Tesu::Sim::detail {

/// The `lines` cache lines from `object` on.
inline void prefetchLines(const void* object, unsigned lines) noexcept {
    for (unsigned i = 0; i < lines; ++i) __builtin_prefetch(static_cast<const char*>(object) + 64 * i);
}

/// Every line from `begin` up to `end`.
inline void prefetchRange(const void* begin, const void* end) noexcept {
    const auto last = reinterpret_cast<std::uintptr_t>(end);
    for (auto a = reinterpret_cast<std::uintptr_t>(begin) & ~std::uintptr_t(63); a < last; a += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(a));
}

/// Every line of `x`: of a matrix, or of a state that a write reads whole
/// (its header, all of its value and its signal).
template <class T>
void prefetchWhole(const T& x) noexcept {
    prefetchRange(&x, &x + 1);
}

/// What every write of a node's state reads of the node: its header, its
/// link to the image it was made from (beside the project) and its step.
inline void prefetchNode(const Node& node) noexcept {
    __builtin_prefetch(&node);
    __builtin_prefetch(&node.getImgOrig());
    __builtin_prefetch(&node.getStep());
}

/// The target of `ptr`, for a prefetch: without the type test of get, which
/// would wait for the target's first line before the prefetch asks for it.
/// What a typed pointer holds passed that test when it was stored.
template <class T>
const T* prefetchTarget(const PtrT<T>& ptr) noexcept {
    return static_cast<const T*>(ptr.getClass());
}

/// What the manager's operation phase reads and writes of an operation that
/// a buffer queues: its header, its link to the project (beside the one to
/// its image: queueing and every write ask the project for the manager's
/// step), its queue link and last run, and its step, which a run that is
/// done stamps (a store that missed would hold up the locked operations
/// behind it).
template <class Op>
void prefetchOperation(const Op* op) noexcept {
    if (!op) return;
    __builtin_prefetch(op);
    __builtin_prefetch(&op->getImgOrig());
    __builtin_prefetch(&op->getStepLast());
    __builtin_prefetch(&op->getStep());
}

/// The first line of the value of `state`, which follows its header: for a
/// state that is only read.
inline void prefetchValue(const State& state) noexcept {
    __builtin_prefetch(reinterpret_cast<const char*>(&state) + sizeof(State));
}

/// The header of `state` and the first line of its value, which follows it:
/// every line from the state's start on, as a header of two lines that
/// starts late in a line spans three (a write reads its step in the middle).
inline void prefetchState(const State& state) noexcept {
    const char* at = reinterpret_cast<const char*>(&state);
    prefetchRange(at, at + sizeof(State) + 1);
}

} // namespace Ko::Tesu::Sim::detail
