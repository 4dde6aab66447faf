// Weak pointers and owning references to objects derived from Ko::Class.
// Include <koUtil/Class.h>; this header only exists so that Ko::Class can
// hold a signal whose slots hold pointers to Ko::Class.
#pragma once

#include <koUtil/Check.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Ko {

class Class;
template <class T>
class PtrT;
template <class T>
class RefT;

namespace detail {
/// Decides whether a target suits a typed pointer; null means "always".
using AcceptFn = bool (*)(Class*);

/// The last few dynamic types cast to T from a C on this thread and where
/// their T parts lie. Whether and where an object is a T depends on its
/// dynamic type alone, and the objects of a model are cast to the same few
/// classes over and over, often several kinds in turn (the operands of the
/// operators of one expression, the bodies and joints of one list): a type
/// seen lately skips the walk through the class hierarchy that dynamic_cast
/// makes.
struct CastMemo {
    /// Room for the kinds of one expression's operands, which come in turn.
    static constexpr std::size_t Size = 8;
    struct Entry {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool ok = false;
    };
    Entry entries[Size]; //!< the type met last first; an empty one ends them
    std::uint32_t epoch = 0;
};

/// Counts the libraries unloaded: the type records of an unloaded library
/// may stand at the same addresses as another's, so memos made before no
/// longer count.
extern std::atomic<std::uint32_t> g_typeEpoch;

template <class T, class C>
inline thread_local CastMemo t_castMemo;

/// typeid of the object, deferred until Class is complete.
template <class C>
const std::type_info& dynamicType(C* obj) {
    return typeid(*obj);
}

/// dynamic_cast<T*>(obj) for a polymorphic C.
template <class T, class C>
T* castDynamic(C* obj) {
    if (!obj) return nullptr;
    const std::type_info& type = dynamicType(obj);
    if constexpr (requires { static_cast<T*>(obj); }) {
        // Most casts name the object's own class: the same type record
        // needs no memo, whose thread storage costs a lookup call in a
        // shared library. An object being destroyed is no T any more, and
        // its record is another one.
        if (&type == &typeid(T)) return static_cast<T*>(obj);
    }
    CastMemo& memo = t_castMemo<std::remove_cv_t<T>, std::remove_cv_t<C>>;
    const std::uint32_t epoch = g_typeEpoch.load(std::memory_order_relaxed);
    const auto at = reinterpret_cast<std::uintptr_t>(obj);
    if (memo.epoch == epoch) [[likely]] {
        for (const CastMemo::Entry& e : memo.entries) {
            if (e.type == &type)
                return e.ok ? reinterpret_cast<T*>(at + static_cast<std::uintptr_t>(e.offset)) : nullptr;
            if (!e.type) break;
        }
    } else {
        memo = CastMemo{};
        memo.epoch = epoch;
    }
    T* result = dynamic_cast<T*>(obj);
    // The type met longest ago gives way.
    for (std::size_t i = CastMemo::Size - 1; i > 0; --i) memo.entries[i] = memo.entries[i - 1];
    CastMemo::Entry& fresh = memo.entries[0];
    fresh.type = &type;
    fresh.ok = result != nullptr;
    fresh.offset = result ? static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(result) - at) : 0;
    return result;
}

template <class T>
bool isA(Class* obj) {
    return castDynamic<T>(obj) != nullptr;
}

template <class T, class U>
constexpr AcceptFn acceptFrom() {
    if constexpr (std::is_convertible_v<U*, T*>)
        return nullptr;
    else
        return &isA<T>;
}

template <class T>
T* castTo(Class* obj) {
    if constexpr (std::is_same_v<std::remove_cv_t<T>, Class>)
        return obj;
    else
        return castDynamic<T>(obj);
}
} // namespace detail

/// Weak pointer record: linked into its target's pointer list, so the target
/// can null it when it dies. Used through Ko::PtrT.
///
/// Threads: reading a pointer (get) does not lock, so a raw pointer taken from
/// it may dangle when the object dies on another thread. Copying a weak
/// pointer and promoting it to an owning reference (constructing a Ko::RefT
/// from a Ko::PtrT) are safe against the object dying on another thread at
/// the same time; a promotion refuses an object whose deletion has begun.
/// One pointer object itself is used by one thread at a time.
class Ptr {
public:
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;

    /// The untyped target, read without locking; null when empty.
    Class* getClass() const noexcept { return target_.load(std::memory_order_acquire); }

protected:
    Ptr() noexcept = default;
    ~Ptr() { reset(); }

    Class* get() const noexcept { return getClass(); }
    void set(Class* obj) noexcept;
    /// set() for an object that no other thread can reach yet: linked
    /// without taking the object's lock; set() when something points at it
    /// already.
    void setUnshared(Class& obj) noexcept;
    /// Inline for the empty pointer, which most destructors meet.
    void reset() noexcept {
        // Acquire: when a dying object nulled this record on another thread,
        // its writes to the record must be done before the record may be
        // freed.
        if (target_.load(std::memory_order_acquire)) unlinkTarget();
    }

    /// Weak copy of src's target, when accept (if any) agrees.
    void assignWeak(const Ptr& src, detail::AcceptFn accept) noexcept {
        if (src.getClass() != getClass()) assignWeakSlow(src, accept);
    }
    void assignWeakSlow(const Ptr& src, detail::AcceptFn accept) noexcept;
    /// Takes over src's target and link; src is empty afterwards in any case.
    /// This pointer must be empty.
    void moveWeak(Ptr& src, detail::AcceptFn accept) noexcept;

private:
    friend class Class;
    friend class Ref;

    void unlinkTarget() noexcept;
    void linkLocked(Class* obj) noexcept;
    void unlinkLocked(Class* obj) noexcept;
    void replaceLocked(Ptr& old, Class* obj) noexcept;
    /// Locks src's target and returns it, or returns null for an empty src,
    /// without ever touching an object that finished dying meanwhile.
    static Class* lockTargetOf(const Ptr& src, std::uint32_t& prevOwner) noexcept;

    std::atomic<Class*> target_{nullptr};
    /// Changed and read only under the target's lock.
    Ptr* prev_ = nullptr;
    Ptr* next_ = nullptr;
};

/// Owning reference: a weak pointer that also holds one count of its target.
/// Used through Ko::RefT.
class Ref : public Ptr {
protected:
    Ref() noexcept = default;
    ~Ref() { reset(); }

    void set(Class& obj) noexcept;
    /// set() for an object that no other thread can reach yet: linked
    /// without taking the object's lock; set() when something points at it
    /// already.
    void setUnshared(Class& obj) noexcept;
    void reset() noexcept {
        if (target_.load(std::memory_order_acquire)) releaseTarget();
    }

    /// Owning copy of the target of src, which holds its target alive (an
    /// owning reference); empty when accept (if any) refuses it.
    void assignOwned(const Ptr& src, detail::AcceptFn accept) noexcept {
        Class* obj = src.getClass();
        if (obj == getClass()) return;
        if (obj && accept && !accept(obj)) obj = nullptr;
        obj ? set(*obj) : reset();
    }
    /// Owning copy of the target of a weak pointer. Refuses (leaves this
    /// empty) an object whose deletion has begun, and an allocated object that
    /// no reference holds (it may be deleted by its creator at any time).
    void promote(const Ptr& src, detail::AcceptFn accept) noexcept;
    /// Takes over src's target, link and count; this reference must be empty.
    void moveOwned(Ref& src, detail::AcceptFn accept) noexcept;

private:
    void releaseTarget() noexcept;
};

/// Typed weak pointer. Reads null once its object is destroyed.
template <class T>
class PtrT : public Ptr {
public:
    using element_type = T;

    PtrT() noexcept = default;
    PtrT(std::nullptr_t) noexcept {}
    PtrT(T* obj) noexcept {
        if (obj) Ptr::set(obj);
    }
    PtrT(T& obj) noexcept { Ptr::set(&obj); }
    /// Tag of the constructor below.
    struct Unshared {};
    /// PtrT(obj) for an object being built on this thread that no other
    /// thread can reach yet (an expression node registering with its
    /// operands): the object's lock is not taken while nothing points at it.
    PtrT(T& obj, Unshared) noexcept { Ptr::setUnshared(obj); }
    PtrT(const PtrT& other) noexcept : Ptr() { assignWeak(other, nullptr); }
    PtrT(PtrT&& other) noexcept : Ptr() { moveWeak(other, nullptr); }
    template <class U>
    PtrT(const PtrT<U>& other) noexcept {
        assignWeak(other, detail::acceptFrom<T, U>());
    }
    template <class U>
    PtrT(PtrT<U>&& other) noexcept {
        moveWeak(other, detail::acceptFrom<T, U>());
    }
    template <class U>
    PtrT(const RefT<U>& other) noexcept {
        fromOwner(other, detail::acceptFrom<T, U>());
    }
    template <class U>
    PtrT(RefT<U>&& other) noexcept {
        fromOwner(other, detail::acceptFrom<T, U>());
        other.reset();
    }
    ~PtrT() = default;

    PtrT& operator=(const PtrT& other) noexcept {
        assignWeak(other, nullptr);
        return *this;
    }
    PtrT& operator=(PtrT&& other) noexcept {
        if (this != &other) {
            Ptr::reset();
            moveWeak(other, nullptr);
        }
        return *this;
    }
    template <class U>
    PtrT& operator=(const PtrT<U>& other) noexcept {
        assignWeak(other, detail::acceptFrom<T, U>());
        return *this;
    }
    template <class U>
    PtrT& operator=(PtrT<U>&& other) noexcept {
        Ptr::reset();
        moveWeak(other, detail::acceptFrom<T, U>());
        return *this;
    }
    template <class U>
    PtrT& operator=(const RefT<U>& other) noexcept {
        fromOwner(other, detail::acceptFrom<T, U>());
        return *this;
    }
    template <class U>
    PtrT& operator=(RefT<U>&& other) noexcept {
        fromOwner(other, detail::acceptFrom<T, U>());
        other.reset();
        return *this;
    }
    PtrT& operator=(T* obj) noexcept {
        obj ? Ptr::set(obj) : Ptr::reset();
        return *this;
    }
    PtrT& operator=(std::nullptr_t) noexcept {
        Ptr::reset();
        return *this;
    }
    /// `*this = &obj` for an object as PtrT(obj, Unshared) takes it.
    void setUnshared(T& obj) noexcept { Ptr::setUnshared(obj); }

    void reset() noexcept { Ptr::reset(); }

    /// The target as a T, null when empty or when the target is no T (any
    /// more: during its destruction an object stops being its derived class).
    T* get() const noexcept { return detail::castTo<T>(Ptr::get()); }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }

private:
    void fromOwner(const Ptr& owner, detail::AcceptFn accept) noexcept {
        // An owning reference keeps its target alive: no guard needed.
        Class* obj = owner.getClass();
        if (obj && accept && !accept(obj)) obj = nullptr;
        obj ? Ptr::set(obj) : Ptr::reset();
    }
};

/// Typed owning reference. Releasing the last reference of an allocated
/// object deletes it.
template <class T>
class RefT : public Ref {
public:
    using element_type = T;

    RefT() noexcept = default;
    RefT(std::nullptr_t) noexcept {}
    RefT(T* obj) noexcept {
        if (obj) Ref::set(*obj);
    }
    RefT(T& obj) noexcept { Ref::set(obj); }
    /// Tag of the constructor below.
    struct Unshared {};
    /// RefT(obj) for an object being built on this thread that no other
    /// thread can reach yet (a field registering itself with its owner): the
    /// object's lock is not taken, which spares an atomic operation that
    /// waits for every store of the construction.
    RefT(T& obj, Unshared) noexcept { Ref::setUnshared(obj); }
    RefT(const RefT& other) noexcept : Ref() { assignOwned(other, nullptr); }
    RefT(RefT&& other) noexcept : Ref() { moveOwned(other, nullptr); }
    template <class U>
    RefT(const RefT<U>& other) noexcept {
        assignOwned(other, detail::acceptFrom<T, U>());
    }
    template <class U>
    RefT(RefT<U>&& other) noexcept {
        moveOwned(other, detail::acceptFrom<T, U>());
    }
    /// Takes over `other`'s reference to a target that the caller knows to
    /// be a T (or empty): unlike the converting move, it tests no type
    /// (checked in the sanitizer build).
    template <class U>
    static RefT staticCast(RefT<U>&& other) noexcept {
        KO_CHECK(!other.getClass() || dynamic_cast<T*>(other.getClass()));
        RefT result;
        result.moveOwned(other, nullptr);
        return result;
    }
    /// Promotion of a weak pointer; safe while the object dies on another
    /// thread, in which case the reference stays empty.
    template <class U>
    RefT(const PtrT<U>& other) noexcept {
        promote(other, detail::acceptFrom<T, U>());
    }
    template <class U>
    RefT(PtrT<U>&& other) noexcept {
        promote(other, detail::acceptFrom<T, U>());
        other.reset();
    }
    ~RefT() = default;

    RefT& operator=(const RefT& other) noexcept {
        assignOwned(other, nullptr);
        return *this;
    }
    RefT& operator=(RefT&& other) noexcept {
        if (this != &other) {
            // The old target goes only after the new one is held: it may be
            // what keeps other alive.
            RefT old(std::move(*this));
            moveOwned(other, nullptr);
        }
        return *this;
    }
    template <class U>
    RefT& operator=(const RefT<U>& other) noexcept {
        assignOwned(other, detail::acceptFrom<T, U>());
        return *this;
    }
    template <class U>
    RefT& operator=(RefT<U>&& other) noexcept {
        RefT old(std::move(*this));
        moveOwned(other, detail::acceptFrom<T, U>());
        return *this;
    }
    template <class U>
    RefT& operator=(const PtrT<U>& other) noexcept {
        promote(other, detail::acceptFrom<T, U>());
        return *this;
    }
    template <class U>
    RefT& operator=(PtrT<U>&& other) noexcept {
        promote(other, detail::acceptFrom<T, U>());
        other.reset();
        return *this;
    }
    RefT& operator=(T* obj) noexcept {
        obj ? Ref::set(*obj) : Ref::reset();
        return *this;
    }
    RefT& operator=(std::nullptr_t) noexcept {
        Ref::reset();
        return *this;
    }

    void reset() noexcept { Ref::reset(); }

    T* get() const noexcept { return detail::castTo<T>(Ptr::get()); }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
};

/// Pointers and references compare by target identity.
inline bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.getClass() == b.getClass(); }
inline bool operator==(const Ptr& a, const Class* b) noexcept { return a.getClass() == b; }
// Order by target address (an empty one first): maps and sets keyed by
// pointers or references are ordered by object.
inline bool operator<(const Ptr& a, const Ptr& b) noexcept {
    return std::less<const Class*>()(a.getClass(), b.getClass());
}

} // namespace Ko
