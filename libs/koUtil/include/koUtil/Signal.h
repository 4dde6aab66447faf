// Signals: a signal calls its connected slots, in the order they were
// connected, with one data record. Signals take no lock: a signal, its slots
// and its handles are used by one thread at a time.
//
// Every object and every field of the model carries signals, and most of
// them never get a slot: a signal is one word, and its slot storage is made
// on the first connect. Most signals that get one keep one slot whose
// callable holds a pointer or two and needs no destructor (a list's watch
// on the delete signal of each of its objects): such a signal holds that
// slot alone in one small block, which also keeps the id counter and the
// handles, so that a listed object costs one 80-byte block instead of a
// whole slot list. A lone slot that re-enters its own signal is called
// again in place, and one disconnected while it runs leaves its block
// vacant once the call returns: neither makes anything, so an emission
// from a destructor never allocates. Anything else (a second slot,
// receivers, a callable with a destructor or of more than three words)
// moves the signal to a full state, the lone slot staying where it is. All
// bookkeeping lives in the untyped Ko::Signal
// (src/Signal.cpp); Ko::SignalT only adds the typed entry points and, per
// kind of callable, a call thunk. A slot that is alone is called by the
// emission inline, as its last act, and its thunk ends the call: emitting
// to one slot then costs one indirect call, like calling a std::function.
#pragma once

#include <koUtil/Ptr.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace Ko {

/// Data of a signal that carries nothing else, and first base of every other
/// signal's data record: during each call it holds the called slot's
/// receiver pointer and receiver reference.
struct SigVoidData {
    PtrT<Class> ptr;
    RefT<Class> ref;
};

namespace detail {
struct SignalState;
struct SignalSlot;
/// Calls the callable at `callable` with the record. `only` is set when the
/// emission calls no other slot: the emission then passes the call on as
/// its last act, and the call itself ends it (see SlotFlags).
using SlotInvoke = void (*)(void* callable, SigVoidData& data, bool only);
/// Destroys the callable at `callable`; null for a callable that needs no
/// destructor.
using SlotDestroy = void (*)(void* callable) noexcept;
/// State of a slot's calls.
struct SlotFlags {
    /// Disconnected while its callable ran.
    bool dead = false;
    /// Called by an emission of this slot alone (or, for the block of a
    /// lone slot that is vacant, lent to a connect under way).
    bool busy = false;
    /// The block of a lone slot holds no slot (see Signal).
    bool vacant = false;
    /// The block is its signal's whole state (see Signal).
    bool lone = false;
};
/// The end of every slot's header, right before its callable: what the
/// inline part of an emission reads.
struct SlotTail {
    SlotInvoke invoke = nullptr;
    SlotFlags flags;
};
/// Distance from a slot to its callable, and from its tail to the callable.
inline constexpr std::size_t SlotHeaderSize = 48;
inline constexpr std::size_t SlotTailBack = sizeof(SlotTail);
inline SlotTail& slotTail(void* callable) noexcept {
    return *reinterpret_cast<SlotTail*>(static_cast<char*>(callable) - SlotTailBack);
}
inline SlotFlags& slotFlags(void* callable) noexcept { return slotTail(callable).flags; }
/// Marks a signal's state word that holds the block of a lone slot.
inline constexpr std::uintptr_t LoneSlotTag = 1;
/// What the inline part of an emission reads of a signal's state: the first
/// base of SignalState (src/Signal.cpp).
struct SignalHead {
    /// Cursor value when no emission runs, or when it ran past the last slot
    /// (while a run of slots is walked without change, the count of slots
    /// stands for it: src/Signal.cpp).
    static constexpr std::size_t AtEnd = static_cast<std::size_t>(-1);

    /// The callable of the slot when it is the only one and has no
    /// receivers, else null: the case of most watched signals, which the
    /// emission serves inline.
    void* single = nullptr;
    /// That slot's call thunk.
    SlotInvoke singleInvoke = nullptr;
    /// The next slot of the emission under way.
    std::size_t cursor = AtEnd;
};
} // namespace detail

/// Untyped base of every signal: numbers the slots, keeps them in id order,
/// calls them and knows the handles bound to it, so that they learn when
/// the signal dies.
class Signal {
public:
    /// Handle on one slot of a signal. Copies are further handles on the
    /// same slot. Destroying a handle leaves its slot connected: only
    /// disconnect removes the slot.
    class Connection {
    public:
        Connection() noexcept = default;
        Connection(const Connection& other) noexcept;
        Connection(Connection&& other) noexcept;
        Connection& operator=(const Connection& other) noexcept;
        Connection& operator=(Connection&& other) noexcept;
        ~Connection() { unlink(); }

        /// Whether the handle is bound and its slot still exists.
        bool isConnected() const noexcept;
        /// Removes the slot (through any handle) and unbinds this handle.
        void disconnect();
        /// The slot's id, 0 when the handle is unbound. Holders that know
        /// their signal may keep the id alone and disconnect through the
        /// signal.
        std::uint32_t getId() const noexcept { return id_; }

    private:
        friend class Signal;
        friend struct detail::SignalState;

        Connection(Signal& signal, std::uint32_t id) noexcept { connect(signal, id); }
        void connect(Signal& signal, std::uint32_t id) noexcept;
        void unlink() noexcept;

        Signal* signal_ = nullptr;
        std::uint32_t id_ = 0;
        Connection* prev_ = nullptr;
        Connection* next_ = nullptr;
    };

    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    /// Destroys every slot (callable, then receiver reference, then receiver
    /// pointer), then unbinds every handle. A signal may die during its own
    /// emission (a slot drops the last reference to the signal's owner): the
    /// emission then calls no further slot, a running callable lives until
    /// its call returns, and the outermost emission frees what is left.
    ~Signal() {
        if (state_) close();
    }

    /// Whether a slot with that id is connected.
    bool isConnected(std::uint32_t id) const noexcept;
    /// How many slots are connected.
    std::size_t getNumSlots() const noexcept;
    /// Whether the signal ever had a slot (its state is made on the first
    /// connect and kept). Without one an emission calls nothing, so an
    /// emitter on a hot path may skip building its data record.
    bool hasState() const noexcept { return state_ != 0; }
    /// Asks the caches for what an emission reads first, for a walk that
    /// knows which signals it will emit some objects ahead: at `stage` 0 the
    /// state's head and the line after it, where its first slot lies when
    /// the state holds it (a lone slot's block lies within them); at 1 (once
    /// the head has come) the flags of the full state's lone slot, wherever
    /// that lies. Changes nothing; a signal without a state has nothing to
    /// fetch.
    void prefetch(unsigned stage = 0) const noexcept {
        const std::uintptr_t raw = state_;
        if (!raw) return;
        if (stage == 0) {
            const char* s = reinterpret_cast<const char*>(raw & ~LoneTag);
            __builtin_prefetch(s);
            __builtin_prefetch(s + 64);
        } else if (raw & LoneTag) {
            return;
        } else if (void* callable = reinterpret_cast<const detail::SignalHead*>(raw)->single) {
            __builtin_prefetch(&detail::slotFlags(callable));
        }
    }
    /// Removes the slot with that id, if any. A slot whose callable is
    /// running keeps its callable until the call returns.
    void disconnect(std::uint32_t id);

protected:
    using Invoke = detail::SlotInvoke;
    using Destroy = detail::SlotDestroy;

    Signal() noexcept = default;

    /// Storage for a callable of `size` bytes (aligned for any standard
    /// type) in a new slot of this signal, not yet connected. `destroy` is
    /// null for a callable that needs no destructor.
    void* allocSlot(std::size_t size, Invoke invoke, Destroy destroy);
    /// Frees a slot from allocSlot whose callable was never constructed.
    void freeSlot(void* callable) noexcept;
    /// Ends the call of a slot called alone that was disconnected during
    /// the call or raised.
    static void endOnlyCall(void* callable) noexcept;
    /// Ends a call of a slot called alone, however the call ends: the
    /// emission marked the slot busy and returned through the call, which
    /// spares the emission a call frame of its own.
    class OnlyCall {
    public:
        OnlyCall(void* callable, bool only) noexcept : callable_(only ? callable : nullptr) {}
        OnlyCall(const OnlyCall&) = delete;
        OnlyCall& operator=(const OnlyCall&) = delete;
        ~OnlyCall() {
            if (!callable_) return;
            detail::SlotFlags& flags = detail::slotFlags(callable_);
            flags.busy = false;
            if (flags.dead) [[unlikely]]
                endOnlyCall(callable_);
        }

    private:
        void* callable_;
    };
    /// Connects the slot whose callable was constructed at `callable`; the
    /// slot is destroyed again when that fails.
    Connection attachSlot(void* callable, const PtrT<Class>& ptr, const RefT<Class>& ref);

    /// Inline for the signal without slots, which most emissions meet, and
    /// for the one slot without receivers, which most of the others meet:
    /// it is the last one, so nothing it connects runs in this emission.
    /// The call is marked on the slot with constant stores instead of a
    /// frame on the signal's chain: back-to-back emissions then wait on no
    /// memory round trip. A slot that emits its own signal again is busy,
    /// and the inner emission takes the loop with its frame.
    void emitData(SigVoidData& data) {
        const std::uintptr_t raw = state_;
        if (!raw) return;
        // The lone slot's path falls through: most watched signals take it,
        // and a taken branch on the way costs a back-to-back emission more
        // than the call it makes.
        if (raw & LoneTag) [[likely]] {
            void* callable = reinterpret_cast<char*>(raw - LoneTag) + detail::SlotHeaderSize;
            detail::SlotTail& tail = detail::slotTail(callable);
            if (!tail.flags.busy && !tail.flags.vacant && !data.ptr.getClass() && !data.ref.getClass()) [[likely]] {
                tail.flags.busy = true;
                tail.invoke(callable, data, true);
                return;
            }
        } else if (auto* s = reinterpret_cast<detail::SignalHead*>(raw);
                   s->single && !detail::slotFlags(s->single).busy && !data.ptr.getClass() && !data.ref.getClass()) {
            void* callable = s->single;
            s->cursor = detail::SignalHead::AtEnd;
            detail::slotFlags(callable).busy = true;
            s->singleInvoke(callable, data, true);
            return;
        }
        emitSlots(data);
    }

private:
    friend class Class;

    /// Emission from a destructor: every slot is called, and what a slot
    /// raises is reported on the standard error stream instead of passed on.
    void emitNoThrow(SigVoidData& data) noexcept;
    /// The emission loop, for what emitData does not serve inline.
    void emitSlots(SigVoidData& data);
    /// Either emission, past its check for a state.
    template <bool NoThrow>
    void emitFromState(SigVoidData& data) noexcept(NoThrow);
    /// The destruction of a signal that has a state.
    void close() noexcept;
    /// The full state, made now (from the lone slot's block, if any).
    detail::SignalState& promote();
    /// Head of the list of handles bound to the signal.
    Connection*& handleList() noexcept;

    static constexpr std::uintptr_t LoneTag = detail::LoneSlotTag;
    /// Null, a detail::SignalState, or the block of a lone slot (a
    /// detail::SignalSlot) with LoneTag.
    std::uintptr_t state_ = 0;
};

/// Signal over the data record D (derived from Ko::SigVoidData).
template <class D>
class SignalT : public Signal {
public:
    using Data = D;
    using Func = std::function<void(const D&)>;

    SignalT() noexcept = default;

    /// A slot with empty receivers. `func` is any callable taking a
    /// constant D; an empty one raises std::bad_function_call when called.
    template <class F>
    Connection connect(F&& func) {
        return connect(std::forward<F>(func), PtrT<Class>(), RefT<Class>());
    }
    /// A slot that keeps a weak copy of ptr and an owning copy of ref; ref's
    /// object stays alive as long as the slot exists.
    template <class F>
    Connection connect(F&& func, const PtrT<Class>& ptr, const RefT<Class>& ref);
    /// A slot calling obj.method. The slot does not watch obj: obj
    /// disconnects its slots before it dies.
    template <class C>
    Connection connect(C& obj, void (C::*method)(const D&)) {
        return connect([&obj, method](const D& d) { (obj.*method)(d); });
    }
    template <class C>
    Connection connect(const C& obj, void (C::*method)(const D&) const) {
        return connect([&obj, method](const D& d) { (obj.*method)(d); });
    }

    /// Calls the slots in the order of connection. d's ptr and ref name the
    /// called slot's receivers during each call. A slot's exception ends the
    /// emission and reaches the caller.
    void emit(D& d) { emitData(d); }
    void emit(D&& d) { emitData(d); }

private:
    template <class Fn>
    static void invoke(void* callable, SigVoidData& data, bool only) {
        OnlyCall end(callable, only);
        Fn& fn = *static_cast<Fn*>(callable);
        if constexpr (std::is_pointer_v<Fn> || std::is_member_pointer_v<Fn>) {
            if (!fn) throw std::bad_function_call();
        }
        std::invoke(fn, static_cast<const D&>(data));
    }
    template <class Fn>
    static void destroy(void* callable) noexcept {
        static_cast<Fn*>(callable)->~Fn();
    }
};

template <class D>
template <class F>
Signal::Connection SignalT<D>::connect(F&& func, const PtrT<Class>& ptr, const RefT<Class>& ref) {
    using Fn = std::decay_t<F>;
    if constexpr (alignof(Fn) > alignof(std::max_align_t)) {
        return connect(Func(std::forward<F>(func)), ptr, ref);
    } else {
        void* callable =
            allocSlot(sizeof(Fn), &invoke<Fn>, std::is_trivially_destructible_v<Fn> ? nullptr : &destroy<Fn>);
        try {
            ::new (callable) Fn(std::forward<F>(func));
        } catch (...) {
            freeSlot(callable);
            throw;
        }
        return attachSlot(callable, ptr, ref);
    }
}

} // namespace Ko
