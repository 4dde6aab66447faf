#pragma once
// Signals: a signal calls its connected slots, in the order they were
// connected, with one data record. Signals take no lock: a signal, its slots
// and its handles are used by one thread at a time.

#include <koUtil/Ptr.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Ko {

// Data of a signal that carries nothing else, and first base of every other
// signal's data record: during each call it holds the called slot's receiver
// pointer and receiver reference.
struct SigVoidData {
    PtrT<Class> ptr;
    RefT<Class> ref;
};

// Untyped base of every signal: numbers the slots and knows the handles
// bound to it, so that they learn when the signal dies.
class Signal {
public:
    // Handle on one slot of a signal. Copies are further handles on the same
    // slot. Destroying a handle leaves its slot connected: only disconnect
    // removes the slot.
    class Connection {
    public:
        Connection() noexcept = default;
        Connection(const Connection& other) noexcept;
        Connection(Connection&& other) noexcept;
        Connection& operator=(const Connection& other) noexcept;
        Connection& operator=(Connection&& other) noexcept;
        ~Connection() { unlink(); }

        bool isConnected() const;
        // Removes the slot (through any handle) and unbinds this handle.
        void disconnect();

    protected:
        Connection(Signal& signal, std::uint32_t id) noexcept { connect(signal, id); }

    private:
        friend class Signal;

        void connect(Signal& signal, std::uint32_t id) noexcept;
        void unlink() noexcept;

        Signal* signal_ = nullptr;
        std::uint32_t id_ = 0;
        Connection* prev_ = nullptr;
        Connection* next_ = nullptr;
    };

    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    virtual ~Signal();

    virtual bool isConnected(std::uint32_t id) const = 0;
    virtual void disconnect(std::uint32_t id) = 0;

protected:
    Signal() noexcept = default;

    std::uint32_t genId() noexcept { return ++lastId_; }
    Connection makeConnection(std::uint32_t id) noexcept { return Connection(*this, id); }
    // Tells the standard error stream about an exception that a slot raised
    // where nobody can take it (a destructor); call from a catch block.
    static void reportSlotError() noexcept;

private:
    std::uint32_t lastId_ = 0;
    Connection* handles_ = nullptr;
};

// Signal over the data record D (derived from Ko::SigVoidData).
template <class D>
class SignalT : public Signal {
public:
    using Data = D;
    using Func = std::function<void(const D&)>;

    SignalT() = default;
    ~SignalT() override;

    // A slot with empty receivers.
    Connection connect(Func func) { return connect(std::move(func), PtrT<Class>(), RefT<Class>()); }
    // A slot that keeps a weak copy of ptr and an owning copy of ref; ref's
    // object stays alive as long as the slot exists.
    Connection connect(Func func, const PtrT<Class>& ptr, const RefT<Class>& ref);
    // A slot calling obj.method. The slot does not watch obj: obj disconnects
    // its slots before it dies.
    template <class C>
    Connection connect(C& obj, void (C::*method)(const D&)) {
        return connect([&obj, method](const D& d) { (obj.*method)(d); });
    }
    template <class C>
    Connection connect(const C& obj, void (C::*method)(const D&) const) {
        return connect([&obj, method](const D& d) { (obj.*method)(d); });
    }

    // Calls the slots in the order of connection. d's ptr and ref name the
    // called slot's receivers during each call. A slot's exception ends the
    // emission and reaches the caller.
    void emit(D& d);
    void emit(D&& d) { emit(d); }

    bool isConnected(std::uint32_t id) const override;
    void disconnect(std::uint32_t id) override;

private:
    friend class Class;

    // What an emission touches comes first: the callable, the call count and
    // whether there are receivers to hand over at all.
    struct Slot {
        Func func;
        // Calls of this slot under way. A slot disconnected meanwhile leaves
        // the slot list at once but waits on the retired list until its last
        // call returns, because its callable is still running.
        std::uint32_t running = 0;
        bool dead = false;
        // Set when the slot was connected with a receiver; otherwise ptr and
        // ref stay empty for the slot's whole life.
        bool hasReceivers = false;
        PtrT<Class> ptr;
        RefT<Class> ref;
        std::unique_ptr<Slot> nextRetired;

        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() {
            // Callable first, then the reference (which may delete its
            // object), then the pointer.
            func = nullptr;
            ref.reset();
            ptr.reset();
        }
    };
    // The slots ascending by id. Ids only grow, so a new slot goes to the
    // back; a removed slot leaves a tombstone (null slot) behind that keeps
    // the ids sorted for binary search, and the tombstones are squeezed out
    // once they make up half of the list. Slots live on the heap so that a
    // running callable stays put while its slot list grows or shrinks.
    struct Entry {
        std::uint32_t id;
        std::unique_ptr<Slot> slot;
    };
    using Entries = std::vector<Entry>;
    // Cursor value when no emission runs, or when it ran past the last slot.
    static constexpr std::size_t AtEnd = static_cast<std::size_t>(-1);

    // Index of the first slot at or after i, or AtEnd.
    std::size_t nextLive(std::size_t i) const noexcept {
        const std::size_t n = entries_.size();
        if (numTombstones_ != 0) [[unlikely]] {
            while (i < n && !entries_[i].slot) ++i;
        }
        return i < n ? i : AtEnd;
    }
    // Index of the entry with that id, or AtEnd.
    std::size_t find(std::uint32_t id) const noexcept;
    void callSlot(Slot& slot, D& d);
    void endCall(Slot& slot) noexcept {
        if (--slot.running == 0 && slot.dead) [[unlikely]]
            dropRetired(slot);
    }
    void dropRetired(Slot& slot) noexcept;
    // Takes the slot at index i out of the list; returns it.
    std::unique_ptr<Slot> takeSlot(std::size_t i) noexcept;
    void compact() noexcept;
    // Emission from a destructor: every slot is called, and what a slot
    // raises is reported instead of passed on.
    void emitNoThrow(D& d) noexcept;

    Entries entries_;
    std::size_t numTombstones_ = 0;
    std::size_t cursor_ = AtEnd;
    // Disconnected slots whose callables are still running.
    std::unique_ptr<Slot> retired_;
};

template <class D>
SignalT<D>::~SignalT() {
    cursor_ = AtEnd;
    // Destroying a slot may release an object that disconnects or connects
    // slots of this signal: work on a detached list until none is left.
    while (!entries_.empty()) {
        Entries entries = std::move(entries_);
        entries_.clear();
        numTombstones_ = 0;
        for (Entry& e : entries) e.slot.reset();
    }
    // Normally empty: a signal outlives its emissions.
    while (retired_) retired_ = std::move(retired_->nextRetired);
}

template <class D>
std::size_t SignalT<D>::find(std::uint32_t id) const noexcept {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& e, std::uint32_t key) { return e.id < key; });
    return it != entries_.end() && it->id == id ? static_cast<std::size_t>(it - entries_.begin()) : AtEnd;
}

template <class D>
Signal::Connection SignalT<D>::connect(Func func, const PtrT<Class>& ptr, const RefT<Class>& ref) {
    const std::uint32_t id = genId();
    auto slot = std::make_unique<Slot>();
    slot->ptr = ptr;
    slot->ref = ref;
    slot->hasReceivers = slot->ptr || slot->ref;
    slot->func = std::move(func);
    if (entries_.empty() || entries_.back().id < id) [[likely]] {
        entries_.push_back(Entry{id, std::move(slot)});
        return makeConnection(id);
    }
    // The id counter wrapped around: the id goes between older ones.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& e, std::uint32_t key) { return e.id < key; });
    if (it != entries_.end() && it->id == id) {
        if (it->slot) return Connection(); // a living slot has that id
        it->slot = std::move(slot);
        --numTombstones_;
        return makeConnection(id);
    }
    const std::size_t pos = static_cast<std::size_t>(it - entries_.begin());
    entries_.insert(it, Entry{id, std::move(slot)});
    if (cursor_ != AtEnd && pos <= cursor_) ++cursor_;
    return makeConnection(id);
}

template <class D>
void SignalT<D>::callSlot(Slot& slot, D& d) {
    SigVoidData& receivers = d;
    if (slot.hasReceivers) [[unlikely]] {
        receivers.ptr = slot.ptr;
        receivers.ref = slot.ref;
    } else if (receivers.ptr.getClass() || receivers.ref.getClass()) [[unlikely]] {
        receivers.ptr.reset();
        receivers.ref.reset();
    }
    ++slot.running;
    try {
        slot.func(d);
    } catch (...) {
        endCall(slot);
        throw;
    }
    endCall(slot);
}

template <class D>
void SignalT<D>::dropRetired(Slot& slot) noexcept {
    for (std::unique_ptr<Slot>* link = &retired_; *link; link = &(*link)->nextRetired) {
        if (link->get() == &slot) {
            std::unique_ptr<Slot> gone = std::move(*link);
            *link = std::move(gone->nextRetired);
            return; // gone is destroyed here, after the list is whole again
        }
    }
}

template <class D>
std::unique_ptr<typename SignalT<D>::Slot> SignalT<D>::takeSlot(std::size_t i) noexcept {
    if (cursor_ == i) cursor_ = nextLive(i + 1);
    std::unique_ptr<Slot> slot = std::move(entries_[i].slot);
    if (i + 1 == entries_.size()) {
        entries_.pop_back();
        while (!entries_.empty() && !entries_.back().slot) {
            entries_.pop_back();
            --numTombstones_;
        }
    } else if (++numTombstones_ * 2 > entries_.size()) {
        compact();
    }
    return slot;
}

template <class D>
void SignalT<D>::compact() noexcept {
    std::size_t cursor = AtEnd;
    std::size_t w = 0;
    for (std::size_t r = 0; r < entries_.size(); ++r) {
        if (!entries_[r].slot) continue;
        if (r == cursor_) cursor = w;
        if (w != r) entries_[w] = std::move(entries_[r]);
        ++w;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(w), entries_.end());
    cursor_ = cursor;
    numTombstones_ = 0;
}

template <class D>
void SignalT<D>::emit(D& d) {
    cursor_ = nextLive(0);
    try {
        while (cursor_ != AtEnd) {
            Slot& slot = *entries_[cursor_].slot;
            cursor_ = nextLive(cursor_ + 1);
            callSlot(slot, d);
        }
    } catch (...) {
        cursor_ = AtEnd;
        throw;
    }
}

template <class D>
void SignalT<D>::emitNoThrow(D& d) noexcept {
    cursor_ = nextLive(0);
    while (cursor_ != AtEnd) {
        Slot& slot = *entries_[cursor_].slot;
        cursor_ = nextLive(cursor_ + 1);
        try {
            callSlot(slot, d);
        } catch (...) {
            reportSlotError();
        }
    }
}

template <class D>
bool SignalT<D>::isConnected(std::uint32_t id) const {
    const std::size_t i = find(id);
    return i != AtEnd && entries_[i].slot;
}

template <class D>
void SignalT<D>::disconnect(std::uint32_t id) {
    const std::size_t i = find(id);
    if (i == AtEnd || !entries_[i].slot) return;
    std::unique_ptr<Slot> slot = takeSlot(i);
    if (slot->running == 0) return; // destroyed here, after the list is whole again
    // The slot's callable is running: it goes when its call returns, the
    // receivers go now.
    Slot& s = *slot;
    s.dead = true;
    s.nextRetired = std::move(retired_);
    retired_ = std::move(slot);
    s.ref.reset();
    s.ptr.reset();
}

} // namespace Ko
