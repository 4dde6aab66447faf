#include <koUtil/Signal.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iostream>
#include <memory>

namespace Ko {

namespace detail {

/// One slot: the header below, then the callable. Slots live on the heap (or
/// in their signal's state) so that a running callable stays put while the
/// slot list grows or shrinks.
///
/// A lone slot (see Signal.h) is the signal's whole state: its block holds
/// the slot, or none (flags.vacant), and keeps the id counter and the
/// handles in the words that a listed slot uses for its retirement and its
/// owner, which a lone slot never needs. It has no receivers and no
/// destructor. When the signal moves to a full state, the block becomes a
/// slot of that state's list on the heap.
struct SignalSlot {
    SlotDestroy destroy;
    /// Receivers, only for slots connected with one; most slots have none.
    std::unique_ptr<SigVoidData> receivers;
    union {
        /// Disconnected while its callable ran: it waits on the retired
        /// list until the last of those calls returns.
        SignalSlot* nextRetired = nullptr;
        /// Lone: the handles bound to the signal.
        Signal::Connection* loneHandles;
    };
    union {
        /// The signal the slot was connected to; in its state's inline slot
        /// when the slot stands there. Null for a lone slot whose signal died
        /// while it ran.
        SignalState* owner = nullptr;
        /// Lone: the last id handed out, the slot's own while it holds one.
        std::uint32_t loneLastId;
    };
    SlotTail tail;

    SignalSlot(SlotInvoke i, SlotDestroy d) noexcept : destroy(d) { tail.invoke = i; }
};

namespace {

constexpr std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
/// Offset of the callable behind its slot header.
constexpr std::size_t HeaderSize = roundUp(sizeof(SignalSlot), alignof(std::max_align_t));
/// Room for the callable of a lone slot: what fits in the block's heap
/// chunk beside the header (80 bytes).
constexpr std::size_t LoneCallableSize = 24;

static_assert(HeaderSize == SlotHeaderSize, "Signal.h knows where the callable stands");
static_assert(offsetof(SignalSlot, tail) + SlotTailBack == HeaderSize, "the tail stands right before the callable");

/// Gives back the memory of a slot whose parts are destroyed.
void releaseSlot(SignalSlot* slot) noexcept;

void* callableOf(SignalSlot* slot) noexcept { return reinterpret_cast<char*>(slot) + HeaderSize; }
SignalSlot* slotOf(void* callable) noexcept {
    return reinterpret_cast<SignalSlot*>(static_cast<char*>(callable) - HeaderSize);
}

/// Callable first, then the receiver reference (which may delete its
/// object), then the receiver pointer, then the memory.
void destroySlot(SignalSlot* slot) noexcept {
    if (slot->destroy) slot->destroy(callableOf(slot));
    if (slot->receivers) {
        slot->receivers->ref.reset();
        slot->receivers->ptr.reset();
    }
    releaseSlot(slot);
}

} // namespace

/// A slot of the list and its id.
struct SlotEntry {
    SignalSlot* slot;
    std::uint32_t id;
};

/// An emission under way; emissions nest when a slot emits again.
struct EmitFrame {
    EmitFrame* outer;
    /// The slot whose callable this emission is calling, if any, unless
    /// runNext is set.
    SignalSlot* running = nullptr;
    /// Set while the emission walks a plain run (see callPlainRun): the
    /// entry after the running slot, which stands in for both the running
    /// slot and the signal's cursor. SignalState::settle writes them out
    /// and clears it before anything changes.
    const SlotEntry* runNext = nullptr;
};

/// The slot list: the first two entries live inside the signal's state, as
/// most signals never get more. Each object of the model connects a few
/// dozen signals, so a heap block less per signal counts.
class SlotList {
public:
    SlotList() noexcept = default;
    SlotList(SlotList&& other) noexcept { take(other); }
    SlotList& operator=(SlotList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~SlotList() { release(); }

    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    SlotEntry* begin() noexcept { return data(); }
    SlotEntry* end() noexcept { return data() + size_; }
    const SlotEntry* begin() const noexcept { return data(); }
    const SlotEntry* end() const noexcept { return data() + size_; }
    SlotEntry& operator[](std::size_t i) noexcept { return data()[i]; }
    const SlotEntry& operator[](std::size_t i) const noexcept { return data()[i]; }
    SlotEntry& back() noexcept { return data()[size_ - 1]; }

    void push_back(SlotEntry e) {
        if (size_ == capacity_) grow();
        data()[size_++] = e;
    }
    void insert(SlotEntry* at, SlotEntry e) {
        const std::size_t pos = static_cast<std::size_t>(at - data());
        if (size_ == capacity_) grow();
        SlotEntry* d = data();
        std::copy_backward(d + pos, d + size_, d + size_ + 1);
        d[pos] = e;
        ++size_;
    }
    void pop_back() noexcept { --size_; }
    /// Keeps the first n entries (n not above size).
    void truncate(std::size_t n) noexcept { size_ = static_cast<std::uint32_t>(n); }
    void clear() noexcept { size_ = 0; }

private:
    static constexpr std::uint32_t NumInline = 2;

    /// The entries stand inline while the capacity is the inline one, else
    /// in the heap array that the inline room then points to.
    SlotEntry* data() noexcept { return capacity_ == NumInline ? inline_ : heap_; }
    const SlotEntry* data() const noexcept { return capacity_ == NumInline ? inline_ : heap_; }

    void grow() {
        const std::uint32_t capacity = capacity_ * 2;
        auto* heap = new SlotEntry[capacity];
        std::copy(begin(), end(), heap);
        release();
        heap_ = heap;
        capacity_ = capacity;
    }
    void release() noexcept {
        if (capacity_ != NumInline) delete[] heap_;
        capacity_ = NumInline;
    }
    void take(SlotList& other) noexcept {
        size_ = other.size_;
        if (other.capacity_ == NumInline) {
            std::copy(other.inline_, other.inline_ + other.size_, inline_);
        } else {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            other.capacity_ = NumInline;
        }
        other.size_ = 0;
    }

    // Every full signal state holds a list: a word less for each.
    union {
        SlotEntry inline_[NumInline];
        SlotEntry* heap_;
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = NumInline;
};

/// Everything of a signal beyond its pointer, made on the first connect; the
/// head (the only slot, the cursor) is what emission reads first.
struct SignalState : SignalHead {
    /// The slots ascending by id. Ids only grow, so a new slot goes to the
    /// back; a removed slot leaves a tombstone (null slot) behind that keeps
    /// the ids sorted for binary search, and the tombstones are squeezed out
    /// once they make up half of the list.
    using Entry = SlotEntry;

    // The small members first, in the room behind the head that the inline
    // slot's alignment leaves: a full state is made for every signal with
    // more than one slot (the model's fields that both a view and a watch
    // follow), and with the list's word less it takes 192 bytes, a heap
    // chunk of 208 instead of 240.
    /// How many slots of the list have receivers.
    std::uint32_t numWithReceivers = 0;
    /// The signal died while an emission ran: the state waits for the
    /// outermost one to end (see close).
    bool closed = false;
    /// inlineSlot holds a slot.
    bool inlineSlotUsed = false;

    /// Room for one slot with a small callable (most callables hold a
    /// pointer or two): a signal's first slot then costs no heap block. It
    /// follows the head, so that an emission to it reads the head and the
    /// slot's flags and callable from the first lines of the state, which a
    /// walk can ask for ahead (Signal::prefetch).
    static constexpr std::size_t InlineCallableSize = 32;
    alignas(std::max_align_t) unsigned char inlineSlot[HeaderSize + InlineCallableSize];

    SlotList entries;
    std::uint32_t lastId = 0;
    std::uint32_t numTombstones = 0;
    Signal::Connection* handles = nullptr;
    SignalSlot* retired = nullptr;
    EmitFrame* frames = nullptr;
    /// Counts what may move the cursor of an emission or the slot array
    /// beneath it: connects, disconnects, emissions, the signal's death. An
    /// emission that finds it unchanged after a call goes on with the slot
    /// it chose before the call, without waiting for the cursor's round trip
    /// through memory.
    std::uint64_t changes = 0;

    static_assert(sizeof(SignalHead) <= 32 && HeaderSize + InlineCallableSize <= 96,
                  "the head and the inline slot take two lines");

    SignalState() = default;
    SignalState(const SignalState&) = delete;
    SignalState& operator=(const SignalState&) = delete;

    ~SignalState() = default;

    /// The signal dies: every slot goes (one whose callable is running when
    /// its call returns), every handle is unbound, and a running emission
    /// calls no further slot. The state itself goes now, or when the last
    /// call under way returns (see freeIfDone): a slot may drop the last
    /// reference to the signal's owner.
    void close() noexcept {
        change();
        cursor = AtEnd;
        // Destroying a slot may release an object that disconnects or
        // connects slots of this signal: work on a detached list until none
        // is left.
        while (!entries.empty()) {
            SlotList gone = std::move(entries);
            single = nullptr;
            singleInvoke = nullptr;
            numTombstones = 0;
            numWithReceivers = 0;
            for (Entry& e : gone)
                if (e.slot) drop(e.slot);
        }
        while (handles) handles->unlink();
        closed = true;
        freeIfDone();
    }

    /// Frees a closed state once no emission and no call of its slots runs.
    void freeIfDone() noexcept {
        if (closed && !frames && !retired) delete this;
    }

    void updateSingle() noexcept;

    /// Before every change: the innermost emission, when it walks a plain
    /// run, names its running slot in its frame and sets the cursor. Only
    /// the innermost one can walk one: an emission that starts settles the
    /// one around it. Nothing changed since the run's slot was called, so
    /// its entry is still where the run left it. (The lone slot's inline
    /// call sets the cursor to AtEnd meanwhile; the list then holds only
    /// the running slot, and the cursor comes out AtEnd all the same.)
    void settle() noexcept {
        EmitFrame* f = frames;
        if (!f || !f->runNext) return;
        const std::size_t next = static_cast<std::size_t>(f->runNext - entries.begin());
        f->runNext = nullptr;
        f->running = entries[next - 1].slot;
        cursor = next < entries.size() ? next : AtEnd;
    }
    /// Counts a change (see changes), settling the emission under way first.
    void change() noexcept {
        settle();
        ++changes;
    }

    /// Index of the first slot at or after i, or AtEnd.
    std::size_t nextLive(std::size_t i) const noexcept {
        const std::size_t n = entries.size();
        if (numTombstones != 0) [[unlikely]] {
            while (i < n && !entries[i].slot) ++i;
        }
        return i < n ? i : AtEnd;
    }

    /// Index of the entry with that id, or AtEnd.
    std::size_t find(std::uint32_t id) const noexcept {
        auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                   [](const Entry& e, std::uint32_t key) { return e.id < key; });
        return it != entries.end() && it->id == id ? static_cast<std::size_t>(it - entries.begin()) : AtEnd;
    }

    bool isConnected(std::uint32_t id) const noexcept {
        const std::size_t i = find(id);
        return i != AtEnd && entries[i].slot;
    }

    /// Lists the slot under a new id; false (the slot destroyed) when a
    /// living slot has that id.
    bool attach(SignalSlot* slot, std::uint32_t& id) {
        change();
        slot->owner = this;
        id = ++lastId;
        if (entries.empty() || entries.back().id < id) [[likely]] {
            entries.push_back(Entry{slot, id});
            listed(*slot);
            return true;
        }
        // The id counter wrapped around: the id goes between older ones.
        auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                   [](const Entry& e, std::uint32_t key) { return e.id < key; });
        if (it != entries.end() && it->id == id) {
            if (it->slot) { // a living slot has that id
                destroySlot(slot);
                return false;
            }
            it->slot = slot;
            --numTombstones;
            listed(*slot);
            return true;
        }
        const std::size_t pos = static_cast<std::size_t>(it - entries.begin());
        entries.insert(it, Entry{slot, id});
        listed(*slot);
        if (cursor != AtEnd && pos <= cursor) ++cursor;
        return true;
    }

    /// Accounts for a slot that just joined the list.
    void listed(const SignalSlot& slot) noexcept {
        if (slot.receivers) ++numWithReceivers;
        updateSingle();
    }

    /// Takes the slot at index i out of the list; returns it.
    SignalSlot* take(std::size_t i) noexcept {
        change();
        if (cursor == i) cursor = nextLive(i + 1);
        SignalSlot* slot = entries[i].slot;
        entries[i].slot = nullptr;
        if (slot->receivers) --numWithReceivers;
        if (i + 1 == entries.size()) {
            entries.pop_back();
            while (!entries.empty() && !entries.back().slot) {
                entries.pop_back();
                --numTombstones;
            }
        } else if (++numTombstones * std::size_t(2) > entries.size()) {
            compact();
        }
        updateSingle();
        return slot;
    }

    void compact() noexcept {
        std::size_t newCursor = AtEnd;
        std::size_t w = 0;
        for (std::size_t r = 0; r < entries.size(); ++r) {
            if (!entries[r].slot) continue;
            if (r == cursor) newCursor = w;
            entries[w++] = entries[r];
        }
        entries.truncate(w);
        cursor = newCursor;
        numTombstones = 0;
    }

    /// Whether the slot's callable runs in the one-slot path or in the
    /// emission `from` or one outside it.
    bool isRunning(const SignalSlot* slot, const EmitFrame* from) const noexcept {
        if (slot->tail.flags.busy) return true;
        for (const EmitFrame* f = from; f; f = f->outer)
            if (f->running == slot) return true;
        return false;
    }

    void disconnect(std::uint32_t id) {
        const std::size_t i = find(id);
        if (i == AtEnd || !entries[i].slot) return;
        drop(take(i));
    }

    /// Destroys a slot taken out of the list, or retires it while its
    /// callable runs.
    void drop(SignalSlot* slot) noexcept {
        if (!isRunning(slot, frames)) {
            destroySlot(slot); // after the list is whole again
            return;
        }
        // The slot's callable is running: it goes when its call returns, the
        // receivers go now.
        slot->tail.flags.dead = true;
        slot->nextRetired = retired;
        retired = slot;
        if (std::unique_ptr<SigVoidData> receivers = std::move(slot->receivers)) {
            receivers->ref.reset();
            receivers->ptr.reset();
        }
    }

    /// A call of a slot that was disconnected meanwhile returned: the slot
    /// goes unless an emission from `outer` on is still calling it.
    void endDeadCall(SignalSlot* slot, const EmitFrame* outer) noexcept {
        if (isRunning(slot, outer)) return;
        for (SignalSlot** link = &retired; *link; link = &(*link)->nextRetired) {
            if (*link == slot) {
                *link = slot->nextRetired;
                destroySlot(slot);
                return;
            }
        }
    }
};

static_assert(sizeof(SignalState) <= 192, "a full state fits a heap chunk of 208 bytes");

namespace {

void releaseSlot(SignalSlot* slot) noexcept {
    SignalState* owner = slot->owner;
    const bool embedded = owner && static_cast<void*>(slot) == owner->inlineSlot;
    slot->~SignalSlot();
    if (embedded)
        owner->inlineSlotUsed = false;
    else
        ::operator delete(slot);
}

} // namespace

void SignalState::updateSingle() noexcept {
    SignalSlot* only = entries.size() == 1 ? entries[0].slot : nullptr;
    if (only && !only->receivers) {
        single = callableOf(only);
        singleInvoke = only->tail.invoke;
    } else {
        single = nullptr;
        singleInvoke = nullptr;
    }
}

} // namespace detail

using detail::callableOf;
using detail::destroySlot;
using detail::SignalSlot;
using detail::SignalState;
using detail::slotOf;

namespace {

void reportSlotError() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        std::cerr << "Ko::Signal: a slot raised an exception where it cannot be passed on: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "Ko::Signal: a slot raised an exception where it cannot be passed on\n";
    }
}

/// Pushes an emission frame for its scope; whatever way the emission ends,
/// the frame goes and a slot that died during its call is freed.
class FrameScope {
public:
    explicit FrameScope(SignalState& s) noexcept : s_(s), frame_{s.frames} { s.frames = &frame_; }
    ~FrameScope() {
        s_.frames = frame_.outer;
        if (SignalSlot* slot = frame_.running; slot && slot->tail.flags.dead) s_.endDeadCall(slot, frame_.outer);
        s_.freeIfDone();
    }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

    detail::EmitFrame& frame() noexcept { return frame_; }

private:
    SignalState& s_;
    detail::EmitFrame frame_;
};

/// Calls a slot's callable; in an emission from a destructor what it raises
/// is reported instead.
template <bool NoThrow>
void invokeSlot(SignalSlot* slot, SigVoidData& data, bool only) noexcept(NoThrow) {
    if constexpr (NoThrow) {
        try {
            slot->tail.invoke(callableOf(slot), data, only);
        } catch (...) {
            reportSlotError();
        }
    } else {
        slot->tail.invoke(callableOf(slot), data, only);
    }
}

/// Calls one slot of an emission.
template <bool NoThrow>
void callSlot(SignalState& s, SignalSlot* slot, SigVoidData& data) {
    if constexpr (NoThrow) {
        invokeSlot<true>(slot, data, false);
    } else {
        try {
            invokeSlot<false>(slot, data, false);
        } catch (...) {
            s.cursor = SignalState::AtEnd;
            throw;
        }
    }
}

/// Calls the slots from index i on while nothing changes; false when it ran
/// past the last one, true when a call changed something (the change
/// settled the frame: the slot that made it stands in it). The list has no
/// tombstones and no slot has receivers. While nothing changes, the list's
/// array stays where it is, so the run keeps its position, its end and the
/// record in registers, stores one word per slot (the position, in the
/// frame, from which a change learns the running slot and the cursor) and
/// learns of a change from the frame, which every change settles
/// (SignalState::settle).
template <bool NoThrow>
bool callPlainRun(SignalState& s, detail::EmitFrame& frame, SigVoidData& data, std::size_t i) {
    const detail::SlotEntry* const end = s.entries.end();
    for (const detail::SlotEntry* e = s.entries.begin() + i; e != end;) {
        SignalSlot* slot = e->slot;
        frame.runNext = ++e;
        callSlot<NoThrow>(s, slot, data);
        if (!frame.runNext) [[unlikely]]
            return true;
    }
    frame.runNext = nullptr;
    return false;
}

/// The emission loop. While no slot has receivers, the list has no
/// tombstones and nothing connects, disconnects or emits, it walks the slot
/// array with one indirect call per slot and keeps the cursor only for
/// whoever changes the list during a call.
template <bool NoThrow>
[[gnu::noinline]] void emitLoop(SignalState& s, SigVoidData& data) {
    // The emission under way, if any, names its running slot before this
    // frame hides it.
    s.settle();
    FrameScope scope(s);
    detail::EmitFrame& frame = scope.frame();
    // The record's receivers are rewritten for every slot; records start
    // empty as a rule, so only a slot with receivers makes them dirty.
    bool dirty = data.ptr.getClass() || data.ref.getClass();
    // An emission from a slot ends the one that called the slot.
    std::uint64_t changes = ++s.changes;
    std::size_t i = s.nextLive(0);
    while (i != SignalState::AtEnd) {
        if (!dirty && s.numTombstones == 0 && s.numWithReceivers == 0) [[likely]] {
            if (!callPlainRun<NoThrow>(s, frame, data, i)) break;
            // Only a disconnect or the signal's death marks a slot dead, and
            // both count as changes.
            SignalSlot* slot = frame.running;
            frame.running = nullptr;
            if (slot->tail.flags.dead) [[unlikely]]
                s.endDeadCall(slot, frame.outer);
            changes = s.changes;
            i = s.cursor;
            continue;
        }
        SignalSlot* slot = s.entries[i].slot;
        const std::size_t next = s.nextLive(i + 1);
        s.cursor = next;
        if (slot->receivers) [[unlikely]] {
            data.ptr = slot->receivers->ptr;
            data.ref = slot->receivers->ref;
            dirty = true;
        } else if (dirty) [[unlikely]] {
            data.ref.reset();
            data.ptr.reset();
            dirty = false;
        }
        frame.running = slot;
        callSlot<NoThrow>(s, slot, data);
        frame.running = nullptr;
        if (slot->tail.flags.dead) [[unlikely]]
            s.endDeadCall(slot, frame.outer);
        if (s.changes == changes) [[likely]] {
            i = next;
        } else {
            changes = s.changes;
            i = s.cursor;
        }
    }
    s.cursor = SignalState::AtEnd;
}

} // namespace

namespace {

SignalState* stateOf(std::uintptr_t raw) noexcept { return reinterpret_cast<SignalState*>(raw); }
SignalSlot* loneOf(std::uintptr_t raw) noexcept { return reinterpret_cast<SignalSlot*>(raw - detail::LoneSlotTag); }

/// The lone slot's call: the emission's last act, as the inline one. An
/// emission from within the slot's own call (`outer` false) calls it again
/// in place, leaving the end of the call to the outer one: the slot's block
/// stays put and nothing needs to be made, not even in an emission from a
/// destructor.
template <bool NoThrow>
void callLone(SignalSlot* slot, SigVoidData& data, bool outer) noexcept(NoThrow) {
    if (data.ptr.getClass() || data.ref.getClass()) {
        data.ref.reset();
        data.ptr.reset();
    }
    if (outer) slot->tail.flags.busy = true;
    invokeSlot<NoThrow>(slot, data, outer);
}

/// Whether the call of a lone slot is under way (a vacant block that is
/// busy but not dead is lent to a connect instead).
bool loneRunning(const detail::SlotFlags& flags) noexcept { return flags.busy && (!flags.vacant || flags.dead); }

} // namespace

SignalState& Signal::promote() {
    if (!state_) state_ = reinterpret_cast<std::uintptr_t>(new SignalState);
    if (!(state_ & LoneTag)) return *stateOf(state_);
    SignalSlot* lone = loneOf(state_);
    auto s = std::make_unique<SignalState>();
    s->lastId = lone->loneLastId;
    s->handles = lone->loneHandles;
    const detail::SlotFlags flags = lone->tail.flags;
    lone->nextRetired = nullptr;
    lone->owner = s.get();
    lone->tail.flags.lone = false;
    if (!flags.vacant) {
        // The slot stays where it is (its call may be under way): the first
        // of the list, under the id it has.
        s->entries.push_back(detail::SlotEntry{lone, s->lastId});
        s->listed(*lone);
    } else if (flags.dead) {
        // Disconnected during its call, which is still under way: the block
        // goes when the call returns (see endOnlyCall).
        lone->owner = nullptr;
    } else if (!flags.busy) {
        ::operator delete(lone);
    }
    // A vacant block lent to a connect under way is that connect's: it joins
    // the list or is freed there.
    state_ = reinterpret_cast<std::uintptr_t>(s.release());
    return *stateOf(state_);
}

Signal::Connection*& Signal::handleList() noexcept {
    return state_ & LoneTag ? loneOf(state_)->loneHandles : stateOf(state_)->handles;
}

void Signal::close() noexcept {
    if (!(state_ & LoneTag)) {
        stateOf(state_)->close();
        return;
    }
    SignalSlot* lone = loneOf(state_);
    while (lone->loneHandles) lone->loneHandles->unlink();
    if (loneRunning(lone->tail.flags)) {
        // The slot's call is under way (it dropped the last reference to the
        // signal's owner): the block goes when the call returns.
        lone->tail.flags.dead = true;
        lone->tail.flags.lone = false;
        lone->owner = nullptr;
    } else {
        ::operator delete(lone);
    }
    state_ = 0;
}

bool Signal::isConnected(std::uint32_t id) const noexcept {
    if (!state_) return false;
    if (state_ & LoneTag) {
        const SignalSlot* lone = loneOf(state_);
        return !lone->tail.flags.vacant && lone->loneLastId == id;
    }
    return stateOf(state_)->isConnected(id);
}

std::size_t Signal::getNumSlots() const noexcept {
    if (!state_) return 0;
    if (state_ & LoneTag) return loneOf(state_)->tail.flags.vacant ? 0 : 1;
    return stateOf(state_)->entries.size() - stateOf(state_)->numTombstones;
}

void Signal::disconnect(std::uint32_t id) {
    if (!state_) return;
    if (state_ & LoneTag) {
        SignalSlot* lone = loneOf(state_);
        if (lone->tail.flags.vacant || lone->loneLastId != id) return;
        // Nothing to destroy: the block waits for the next connect. A slot
        // disconnected during its call keeps its callable until the call
        // returns: the block is not lent out meanwhile.
        lone->tail.flags.vacant = true;
        if (lone->tail.flags.busy) lone->tail.flags.dead = true;
        return;
    }
    stateOf(state_)->disconnect(id);
}

void* Signal::allocSlot(std::size_t size, Invoke invoke, Destroy destroy) {
    if (!destroy && size <= detail::LoneCallableSize && (!state_ || (state_ & LoneTag))) {
        SignalSlot* lone = nullptr;
        if (!state_) {
            lone = ::new (::operator new(detail::HeaderSize + detail::LoneCallableSize)) SignalSlot(invoke, nullptr);
            lone->loneHandles = nullptr;
            lone->loneLastId = 0;
            state_ = reinterpret_cast<std::uintptr_t>(lone) | LoneTag;
        } else if (SignalSlot* held = loneOf(state_); held->tail.flags.vacant && !held->tail.flags.busy) {
            lone = held;
            lone->tail.invoke = invoke;
        }
        if (lone) {
            // Lent to this connect: a connect from the callable's constructor
            // finds it taken.
            lone->tail.flags = detail::SlotFlags{.dead = false, .busy = true, .vacant = true, .lone = true};
            return callableOf(lone);
        }
    }
    SignalState* s = &promote();
    if (!s->inlineSlotUsed && size <= SignalState::InlineCallableSize) {
        auto* slot = ::new (static_cast<void*>(s->inlineSlot)) SignalSlot(invoke, destroy);
        slot->owner = s;
        s->inlineSlotUsed = true;
        return callableOf(slot);
    }
    void* block = ::operator new(detail::HeaderSize + size);
    return callableOf(::new (block) SignalSlot(invoke, destroy));
}

void Signal::endOnlyCall(void* callable) noexcept {
    SignalSlot* slot = slotOf(callable);
    slot->tail.flags.busy = false;
    if (!slot->tail.flags.dead) return;
    if (slot->tail.flags.lone) { // disconnected during the call: vacant now
        slot->tail.flags.dead = false;
        return;
    }
    SignalState* owner = slot->owner;
    if (!owner) { // a lone slot whose signal died during the call
        ::operator delete(slot);
        return;
    }
    owner->endDeadCall(slot, owner->frames);
    owner->freeIfDone();
}

namespace {

/// Whether the slot is the vacant block of the lone slot, lent to a connect.
bool isLentLone(std::uintptr_t state, const SignalSlot* slot) noexcept {
    return (state & detail::LoneSlotTag) && loneOf(state) == slot;
}

} // namespace

void Signal::freeSlot(void* callable) noexcept {
    SignalSlot* slot = slotOf(callable);
    if (isLentLone(state_, slot)) {
        slot->tail.flags = detail::SlotFlags{.dead = false, .busy = false, .vacant = true, .lone = true};
        return;
    }
    detail::releaseSlot(slot);
}

Signal::Connection Signal::attachSlot(void* callable, const PtrT<Class>& ptr, const RefT<Class>& ref) {
    SignalSlot* slot = slotOf(callable);
    const bool withReceivers = ptr.getClass() || ref.getClass();
    if (!withReceivers && isLentLone(state_, slot)) {
        slot->tail.flags = detail::SlotFlags{.dead = false, .busy = false, .vacant = false, .lone = true};
        return Connection(*this, ++slot->loneLastId);
    }
    try {
        SignalState& s = promote();
        slot->tail.flags = detail::SlotFlags{};
        if (withReceivers) {
            slot->receivers = std::make_unique<SigVoidData>();
            slot->receivers->ptr = ptr;
            slot->receivers->ref = ref;
        }
        std::uint32_t id = 0;
        if (!s.attach(slot, id)) return Connection();
        return Connection(*this, id);
    } catch (...) {
        if (isLentLone(state_, slot)) {
            // Promotion failed: the block stays the signal's, vacant.
            slot->tail.flags = detail::SlotFlags{.dead = false, .busy = false, .vacant = true, .lone = true};
        } else {
            destroySlot(slot);
        }
        throw;
    }
}

template <bool NoThrow>
void Signal::emitFromState(SigVoidData& data) noexcept(NoThrow) {
    if (state_ & LoneTag) {
        SignalSlot* lone = loneOf(state_);
        if (!lone->tail.flags.vacant) callLone<NoThrow>(lone, data, !lone->tail.flags.busy);
        return;
    }
    emitLoop<NoThrow>(*stateOf(state_), data);
}

void Signal::emitSlots(SigVoidData& data) { emitFromState<false>(data); }

void Signal::emitNoThrow(SigVoidData& data) noexcept {
    if (state_) emitFromState<true>(data);
}

// Connection

Signal::Connection::Connection(const Connection& other) noexcept {
    if (other.signal_) connect(*other.signal_, other.id_);
}

Signal::Connection::Connection(Connection&& other) noexcept {
    if (other.signal_) connect(*other.signal_, other.id_);
    other.unlink();
}

Signal::Connection& Signal::Connection::operator=(const Connection& other) noexcept {
    if (this != &other) {
        unlink();
        if (other.signal_) connect(*other.signal_, other.id_);
    }
    return *this;
}

Signal::Connection& Signal::Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        *this = other;
        other.unlink();
    }
    return *this;
}

bool Signal::Connection::isConnected() const noexcept { return signal_ && signal_->isConnected(id_); }

void Signal::Connection::disconnect() {
    if (!signal_) return;
    // Unbind first: removing the slot may destroy what holds this handle.
    Signal* signal = signal_;
    const std::uint32_t id = id_;
    unlink();
    signal->disconnect(id);
}

void Signal::Connection::connect(Signal& signal, std::uint32_t id) noexcept {
    Connection*& head = signal.handleList();
    signal_ = &signal;
    id_ = id;
    prev_ = nullptr;
    next_ = head;
    if (next_) next_->prev_ = this;
    head = this;
}

void Signal::Connection::unlink() noexcept {
    if (!signal_) return;
    if (next_) next_->prev_ = prev_;
    if (prev_)
        prev_->next_ = next_;
    else
        signal_->handleList() = next_;
    signal_ = nullptr;
    id_ = 0;
    prev_ = nullptr;
    next_ = nullptr;
}

} // namespace Ko
