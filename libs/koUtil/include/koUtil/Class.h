// Ko::Class: base of every shared object. Gives each object an atomic
// reference count, a recursive per-object lock, a delete signal and the list
// of every weak pointer and reference aimed at it.
//
// An object created by a new-expression (with Ko::Class as its first base) is
// allocated: releasing its last Ko::RefT deletes it. Any other object (local,
// member, static, array element) is resident: references never delete it,
// and its destruction nulls every pointer still aimed at it.
//
// Threads: references may be taken and released on any thread; the last
// release deletes the object on the releasing thread. To use an object seen
// through a weak pointer from another thread, promote the pointer to a
// Ko::RefT first and test the reference.
#pragma once

#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace Ko {

class Class {
public:
    /// Lock owner of a free lock.
    static constexpr std::uint32_t NoThread = 0;

    /// Holds the object's lock for its scope. Locks nest on one thread. When
    /// the object's last reference goes while a LockPtr holds it, the object
    /// is deleted as the outermost LockPtr of the thread ends.
    class LockPtr {
    public:
        explicit LockPtr(Class& obj) noexcept;
        ~LockPtr();
        LockPtr(const LockPtr&) = delete;
        LockPtr& operator=(const LockPtr&) = delete;

    private:
        Class* obj_;
        std::uint32_t prevOwner_;
    };

    Class() noexcept { init(); }
    /// Identity, count, lock, pointers and slots stay with each object.
    Class(const Class&) noexcept : Class() {}
    Class& operator=(const Class&) noexcept { return *this; }
    virtual ~Class();

    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, std::align_val_t align);
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, std::align_val_t align) noexcept;

    bool isAllocated() const noexcept { return (bits_.load(std::memory_order_relaxed) & BitAllocated) != 0; }
    /// Whether the destruction reached Ko::Class: from then on the object is
    /// no derived class any more (a dynamic_cast to one fails), though
    /// pointers still aim at it while its delete signal runs.
    bool isDestroyed() const noexcept { return (bits_.load(std::memory_order_relaxed) & BitDestroyed) != 0; }
    std::uint32_t getNumRefs() const noexcept { return numRefs_.load(std::memory_order_relaxed); }
    /// Turns the object resident for good: references never delete it.
    void makeResident() noexcept;
    /// Takes one count of an allocated object that is not being deleted and
    /// returns its address, else returns null; pair with release.
    void* hold() noexcept;
    void release() noexcept;

protected:
    /// What a class of which one structure holds thousands of objects, walked
    /// one after the other, declares as its operator new and sized operator
    /// delete: blocks packed densely in the order in which they were made,
    /// which Ko::movePooledToLargePages moves onto large pages (the general
    /// heap's for sizes over 16 KiB, and under the address sanitizer). The
    /// objects stay allocated objects as any other.
    static void* newPooled(std::size_t size);
    static void deletePooled(void* block, std::size_t size) noexcept;

private:
    friend class Ptr;
    friend class Ref;

    static constexpr std::uint8_t BitAllocated = 1;
    static constexpr std::uint8_t BitDeleting = 2;
    static constexpr std::uint8_t BitDestroyed = 4;
    static constexpr std::uint8_t BitDeleteOnUnlock = 8; // the LockPtr that ends the lock deletes

    bool isDeleting() const noexcept { return (bits_.load(std::memory_order_relaxed) & BitDeleting) != 0; }
    /// Count changes, with the object's lock held; return the new count.
    std::int32_t ref() noexcept;
    std::int32_t unref() noexcept;
    /// Drops one count with the lock held (prevOwner from lock()) and gives
    /// the lock back; deletes the object when that was the last count.
    void dropLocked(std::uint32_t prevOwner) noexcept;
    /// Deletes the object whose last reference went, or queues it for the
    /// thread's outermost release when releases nest deeply.
    void deleteReleased() noexcept;

    void init() noexcept;
    static std::uint32_t getThisThread() noexcept;
    std::uint32_t lock() noexcept;
    bool tryLock(std::uint32_t& prevOwner) noexcept;
    void unlock(std::uint32_t prevOwner) noexcept;

    // The pointers first and the one-byte bits last, so that a derived
    // class's first members (Ko::Flags of model objects and fields) fill
    // the padding behind them.
    Ptr* ptrs_ = nullptr; // changed under the lock

public:
    SignalT<SigVoidData> sigDelete;

private:
    std::atomic<std::uint32_t> lockOwner_{NoThread};
    std::atomic<std::uint32_t> numRefs_{0};
    std::atomic<std::uint8_t> bits_{0};

protected:
    /// Bits of a derived class's own, used by the thread that uses the
    /// object (the field list's state of a model object): they stand in
    /// what would be padding behind the bits above, so that a class of which
    /// a project holds a hundred thousand objects keeps them at no cost.
    /// Neither copied nor assigned.
    std::uint8_t derivedBits_ = 0;
};

} // namespace Ko
