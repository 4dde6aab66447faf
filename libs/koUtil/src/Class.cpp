#include <koUtil/Class.h>

#include "BlockPool.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

namespace Ko {

namespace detail {
std::atomic<std::uint32_t> g_typeEpoch{0};
} // namespace detail

namespace {

// Blocks handed out by Class::operator new on this thread whose Class part
// has not been constructed yet. Normally holds at most the objects under
// construction on this thread, which nest only as deep as constructors make
// objects: a few entries in place, more on the heap. Trivially destructible,
// so that objects made while the thread or the process ends (in destructors
// of thread-local and static objects) still find it.
class FreshBlocks {
public:
    /// Makes room for one more entry, so that add cannot fail.
    void reserve() {
        if (size_ < capacity()) return;
        const std::size_t capacity = size_ * 2;
        void** grown = new void*[capacity];
        std::copy(data(), data() + size_, grown);
        delete[] heap_;
        heap_ = grown;
        heapCapacity_ = capacity;
    }
    void add(void* block) noexcept { data()[size_++] = block; }
    /// Takes the entry of `block` out; whether there was one.
    bool remove(const void* block) noexcept {
        void** blocks = data();
        // The newest entry is the one asked for as a rule.
        for (std::size_t i = size_; i-- > 0;) {
            if (blocks[i] != block) continue;
            blocks[i] = blocks[--size_];
            if (size_ == 0 && heap_) {
                delete[] heap_;
                heap_ = nullptr;
                heapCapacity_ = 0;
            }
            return true;
        }
        return false;
    }

private:
    static constexpr std::size_t NumInPlace = 8;

    void** data() noexcept { return heap_ ? heap_ : inPlace_; }
    std::size_t capacity() const noexcept { return heap_ ? heapCapacity_ : NumInPlace; }

    void* inPlace_[NumInPlace];
    void** heap_;
    std::size_t heapCapacity_;
    std::size_t size_;
};
static_assert(std::is_trivially_destructible_v<FreshBlocks>);

// Every allocation and construction of an object reads it: initial-exec
// storage, as the thread id's, spares a lookup call each time. It has no
// constructor, so nothing guards its setup.
__attribute__((tls_model("initial-exec"))) constinit thread_local FreshBlocks t_freshBlocks{};

void forgetFreshBlock(void* block) noexcept {
    // An object whose Class part was never constructed at its block's address
    // (Class not its first base) leaves its entry behind; drop it with the
    // block so that a later object at that address is not taken for it.
    t_freshBlocks.remove(block);
}

// Guards for reading the target word of a pointer record that another thread
// may null while its object dies. A dying object nulls each record while
// holding its own lock and the record's stripe; a reader holds the stripe
// from reading the word until it holds the target's lock, and only tries that
// lock, so the two never wait for each other.
struct alignas(64) Stripe {
    std::atomic<bool> busy{false};
};
constexpr unsigned StripeBits = 6;
Stripe g_stripes[1u << StripeBits];

Stripe& stripeOf(const Ptr* record) noexcept {
    auto a = reinterpret_cast<std::uintptr_t>(record);
    return g_stripes[(std::uint64_t(a >> 3) * 0x9E3779B97F4A7C15ull) >> (64 - StripeBits)];
}

void lockStripe(Stripe& s) noexcept {
    Platform::SpinWait wait;
    for (;;) {
        if (!s.busy.exchange(true, std::memory_order_acquire)) return;
        while (s.busy.load(std::memory_order_relaxed)) wait();
    }
}

void unlockStripe(Stripe& s) noexcept { s.busy.store(false, std::memory_order_release); }

} // namespace

// Class

void* Class::operator new(std::size_t size) {
    t_freshBlocks.reserve();
    void* block = ::operator new(size);
    t_freshBlocks.add(block);
    return block;
}

void* Class::operator new(std::size_t size, std::align_val_t align) {
    t_freshBlocks.reserve();
    void* block = ::operator new(size, align);
    t_freshBlocks.add(block);
    return block;
}

void Class::operator delete(void* block) noexcept {
    if (!block) return;
    forgetFreshBlock(block);
    ::operator delete(block);
}

void Class::operator delete(void* block, std::align_val_t align) noexcept {
    if (!block) return;
    forgetFreshBlock(block);
    ::operator delete(block, align);
}

void* Class::newPooled(std::size_t size) {
    if (!detail::servesPooled(size)) return operator new(size);
    t_freshBlocks.reserve();
    void* block = detail::allocatePooled(size);
    t_freshBlocks.add(block);
    return block;
}

void Class::deletePooled(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (!detail::servesPooled(size)) {
        operator delete(block);
        return;
    }
    forgetFreshBlock(block);
    detail::freePooled(block, size);
}

void Class::init() noexcept {
    if (t_freshBlocks.remove(this)) {
        bits_.store(BitAllocated, std::memory_order_relaxed);
    } else {
        numRefs_.store(1, std::memory_order_relaxed); // the resident object's own count
    }
}

Class::~Class() {
    // Once built, an object's bits change only when its last count goes,
    // which starts its deletion: nothing else writes them while it is
    // destroyed. A plain store then, not a locked operation that waits for
    // every store the destructors made.
    bits_.store(bits_.load(std::memory_order_relaxed) | BitDestroyed, std::memory_order_relaxed);
    // Most objects never had a delete slot: no record to make then.
    if (sigDelete.hasState()) {
        SigVoidData data;
        sigDelete.emitNoThrow(data);
    }
    const std::uint32_t prev = lock();
    while (Ptr* record = ptrs_) {
        Stripe& s = stripeOf(record);
        lockStripe(s);
        record->unlinkLocked(this);
        unlockStripe(s);
    }
    if (!isAllocated()) unref();
    unlock(prev);
}

namespace {
// The lock asks for the thread's id at every turn: keep it at hand.
__attribute__((tls_model("initial-exec"))) thread_local std::uint32_t t_thisThread = 0;
} // namespace

inline std::uint32_t Class::getThisThread() noexcept {
    std::uint32_t id = t_thisThread;
    if (id == 0) [[unlikely]]
        t_thisThread = id = Platform::thisThreadId();
    return id;
}

inline void Class::unlock(std::uint32_t prevOwner) noexcept { lockOwner_.store(prevOwner, std::memory_order_release); }

Class::LockPtr::LockPtr(Class& obj) noexcept : obj_(&obj), prevOwner_(obj.lock()) {}

Class::LockPtr::~LockPtr() {
    // The last reference went while the lock was held: the object goes now
    // that the outermost lock of this thread is given back.
    if (prevOwner_ == NoThread && (obj_->bits_.load(std::memory_order_relaxed) & BitDeleteOnUnlock)) {
        obj_->unlock(prevOwner_);
        obj_->deleteReleased();
        return;
    }
    obj_->unlock(prevOwner_);
}

inline std::uint32_t Class::lock() noexcept {
    const std::uint32_t me = getThisThread();
    for (;;) {
        std::uint32_t found = NoThread;
        if (lockOwner_.compare_exchange_weak(found, me, std::memory_order_acquire, std::memory_order_relaxed))
            return NoThread;
        if (found == me) return me;
        Platform::SpinWait wait;
        while (lockOwner_.load(std::memory_order_relaxed) != NoThread) wait();
    }
}

inline bool Class::tryLock(std::uint32_t& prevOwner) noexcept {
    const std::uint32_t me = getThisThread();
    std::uint32_t found = NoThread;
    if (lockOwner_.compare_exchange_strong(found, me, std::memory_order_acquire, std::memory_order_relaxed)) {
        prevOwner = NoThread;
        return true;
    }
    if (found == me) {
        prevOwner = me;
        return true;
    }
    return false;
}

// Every count change happens under the object's lock, so a plain load and
// store suffice; the word is atomic for readers that do not lock.
inline std::int32_t Class::ref() noexcept {
    const std::uint32_t n = numRefs_.load(std::memory_order_relaxed) + 1;
    numRefs_.store(n, std::memory_order_relaxed);
    return static_cast<std::int32_t>(n);
}

inline std::int32_t Class::unref() noexcept {
    const std::uint32_t n = numRefs_.load(std::memory_order_relaxed) - 1;
    numRefs_.store(n, std::memory_order_relaxed);
    return static_cast<std::int32_t>(n);
}

namespace {

// Releases nest: an object's destructor releases what it owns, whose
// destructors release what they own, and so on down an ownership chain. Past
// this depth, objects whose last reference goes are queued and deleted by
// the outermost release of the thread, so a deep chain costs heap, not
// stack. Graphs of ordinary depth are deleted exactly when their last
// reference goes.
constexpr unsigned MaxNestedDeletes = 48;

// Both are trivially destructible, so that releases made while the thread
// or the process ends (thread-local and static references) still find them.
thread_local unsigned t_deleteDepth = 0;
// Objects queued by nested releases; made by the first release that queues
// and freed by the outermost one once it has emptied it.
thread_local std::vector<Class*>* t_pendingDeletes = nullptr;

} // namespace

void Class::deleteReleased() noexcept {
    if (t_deleteDepth >= MaxNestedDeletes) {
        try {
            if (!t_pendingDeletes) t_pendingDeletes = new std::vector<Class*>;
            t_pendingDeletes->push_back(this);
            return;
        } catch (...) {
            // No room to queue: delete on the stack after all.
        }
    }
    ++t_deleteDepth;
    delete this;
    if (t_deleteDepth == 1 && t_pendingDeletes) {
        // The outermost release of this thread empties the queue; each
        // deletion may queue further objects.
        while (!t_pendingDeletes->empty()) {
            Class* obj = t_pendingDeletes->back();
            t_pendingDeletes->pop_back();
            delete obj;
        }
        delete t_pendingDeletes;
        t_pendingDeletes = nullptr;
    }
    --t_deleteDepth;
}

inline void Class::dropLocked(std::uint32_t prevOwner) noexcept {
    // Counts taken while the object was being deleted were never added.
    // A resident object is never deleted, whatever its count says.
    if (!isDeleting() && numRefs_.load(std::memory_order_relaxed) != 0 && unref() == 0 && isAllocated()) {
        if (prevOwner != NoThread) {
            // A LockPtr of this thread holds the lock: the object would die
            // under it. The outermost one deletes it when it ends.
            bits_.fetch_or(BitDeleting | BitDeleteOnUnlock, std::memory_order_relaxed);
            unlock(prevOwner);
            return;
        }
        bits_.fetch_or(BitDeleting, std::memory_order_relaxed);
        unlock(prevOwner);
        deleteReleased();
        return;
    }
    unlock(prevOwner);
}

void Class::makeResident() noexcept {
    const std::uint32_t prev = lock();
    if (isAllocated()) {
        bits_.fetch_and(static_cast<std::uint8_t>(~BitAllocated), std::memory_order_relaxed);
        ref();
    }
    unlock(prev);
}

void* Class::hold() noexcept {
    const std::uint32_t prev = lock();
    void* result = nullptr;
    if (isAllocated() && !isDeleting()) {
        ref();
        result = this;
    }
    unlock(prev);
    return result;
}

void Class::release() noexcept { dropLocked(lock()); }

// Ptr

inline void Ptr::linkLocked(Class* obj) noexcept {
    prev_ = nullptr;
    next_ = obj->ptrs_;
    if (next_) next_->prev_ = this;
    obj->ptrs_ = this;
    target_.store(obj, std::memory_order_release);
}

inline void Ptr::unlinkLocked(Class* obj) noexcept {
    if (next_) next_->prev_ = prev_;
    if (prev_)
        prev_->next_ = next_;
    else
        obj->ptrs_ = next_;
    prev_ = nullptr;
    next_ = nullptr;
    target_.store(nullptr, std::memory_order_release);
}

inline void Ptr::replaceLocked(Ptr& old, Class* obj) noexcept {
    prev_ = old.prev_;
    next_ = old.next_;
    if (next_) next_->prev_ = this;
    if (prev_)
        prev_->next_ = this;
    else
        obj->ptrs_ = this;
    target_.store(obj, std::memory_order_release);
    old.prev_ = nullptr;
    old.next_ = nullptr;
    old.target_.store(nullptr, std::memory_order_release);
}

inline Class* Ptr::lockTargetOf(const Ptr& src, std::uint32_t& prevOwner) noexcept {
    Stripe& s = stripeOf(&src);
    for (;;) {
        lockStripe(s);
        Class* obj = src.target_.load(std::memory_order_acquire);
        if (!obj) {
            unlockStripe(s);
            return nullptr;
        }
        // While the stripe is held, obj cannot finish dying: its destructor
        // waits for the stripe before it nulls src.
        const bool locked = obj->tryLock(prevOwner);
        unlockStripe(s);
        if (locked) return obj;
    }
}

void Ptr::set(Class* obj) noexcept {
    if (target_.load(std::memory_order_relaxed) == obj) return;
    reset();
    const std::uint32_t prev = obj->lock();
    linkLocked(obj);
    obj->unlock(prev);
}

void Ptr::setUnshared(Class& obj) noexcept {
    if (target_.load(std::memory_order_relaxed) || obj.ptrs_ ||
        obj.lockOwner_.load(std::memory_order_relaxed) != Class::NoThread)
        return set(&obj);
    linkLocked(&obj);
}

void Ptr::unlinkTarget() noexcept {
    std::uint32_t prev;
    if (Class* obj = lockTargetOf(*this, prev)) {
        unlinkLocked(obj);
        obj->unlock(prev);
    }
}

void Ptr::assignWeakSlow(const Ptr& src, detail::AcceptFn accept) noexcept {
    Class* target = src.target_.load(std::memory_order_acquire);
    reset();
    if (!target) return;
    std::uint32_t prev;
    Class* obj = lockTargetOf(src, prev);
    if (!obj) return;
    // A dying object may already have stopped being what accept looks for,
    // and testing it would race with its destructor: refuse it then.
    if (!accept || (!obj->isDeleting() && accept(obj))) linkLocked(obj);
    obj->unlock(prev);
}

void Ptr::moveWeak(Ptr& src, detail::AcceptFn accept) noexcept {
    if (&src == this) return;
    KO_CHECK(!target_.load(std::memory_order_relaxed));
    std::uint32_t prev;
    Class* obj = lockTargetOf(src, prev);
    if (!obj) return;
    if (!accept || (!obj->isDeleting() && accept(obj)))
        replaceLocked(src, obj);
    else
        src.unlinkLocked(obj);
    obj->unlock(prev);
}

// Ref

void Ref::set(Class& obj) noexcept {
    Class* old = target_.load(std::memory_order_relaxed);
    if (old == &obj) return;
    if (old) {
        const std::uint32_t prev = old->lock();
        unlinkLocked(old);
        old->unlock(prev);
    }
    {
        const std::uint32_t prev = obj.lock();
        linkLocked(&obj);
        if (!obj.isDeleting()) obj.ref();
        obj.unlock(prev);
    }
    // Only now the old target may go: it may be what kept obj alive.
    if (old) old->dropLocked(old->lock());
}

void Ref::setUnshared(Class& obj) noexcept {
    if (target_.load(std::memory_order_relaxed) || obj.ptrs_ ||
        obj.lockOwner_.load(std::memory_order_relaxed) != Class::NoThread)
        return set(obj);
    linkLocked(&obj);
    if (!obj.isDeleting()) obj.ref();
}

void Ref::releaseTarget() noexcept {
    Class* obj = target_.load(std::memory_order_acquire);
    if (!obj) return;
    const std::uint32_t prev = obj->lock();
    if (target_.load(std::memory_order_relaxed) != obj) {
        // Nulled by the object's destructor meanwhile: no count is ours.
        obj->unlock(prev);
        return;
    }
    unlinkLocked(obj);
    obj->dropLocked(prev);
}

void Ref::promote(const Ptr& src, detail::AcceptFn accept) noexcept {
    if (&src == this) return;
    Class* target = src.target_.load(std::memory_order_acquire);
    if (target && target == target_.load(std::memory_order_relaxed)) return;
    std::uint32_t prev;
    Class* obj = target ? lockTargetOf(src, prev) : nullptr;
    if (!obj) {
        reset();
        return;
    }
    const bool alive = !obj->isDeleting() && !(obj->isAllocated() && obj->getNumRefs() == 0);
    if (!alive || (accept && !accept(obj))) {
        obj->unlock(prev);
        reset();
        return;
    }
    Class* old = target_.load(std::memory_order_relaxed);
    if (!old) {
        // Nothing to give up (a reference made from a pointer, as a rule):
        // counted and linked under the one lock.
        obj->ref();
        linkLocked(obj);
        obj->unlock(prev);
        return;
    }
    // Count first, so obj stays alive while its lock is given back before
    // the old target's lock is taken.
    obj->ref();
    obj->unlock(prev);

    if (old == obj) {
        obj->dropLocked(obj->lock()); // cannot reach 0: this reference holds one
        return;
    }
    {
        const std::uint32_t oldPrev = old->lock();
        unlinkLocked(old);
        old->unlock(oldPrev);
    }
    prev = obj->lock();
    linkLocked(obj);
    obj->unlock(prev);
    old->dropLocked(old->lock());
}

void Ref::moveOwned(Ref& src, detail::AcceptFn accept) noexcept {
    if (&src == this) return;
    KO_CHECK(!target_.load(std::memory_order_relaxed));
    Class* obj = src.target_.load(std::memory_order_acquire);
    if (!obj) return;
    if (accept && !accept(obj)) {
        src.reset();
        return;
    }
    const std::uint32_t prev = obj->lock();
    if (src.target_.load(std::memory_order_relaxed) == obj) replaceLocked(src, obj);
    obj->unlock(prev);
}

} // namespace Ko
