// An object kept alive for a scope by a count, where an owning reference
// would also link into the object's list of pointers and out again (two
// locked operations more, and writes to the neighbouring records, which a
// move of a product mostly misses).
#pragma once

#include <koUtil/Class.h>

namespace Ko::Tesu::Sim::detail {

/// Whether an owning reference could be made of `obj` now, as a promotion
/// of a weak pointer tests it: a resident object, or an allocated one that a
/// count holds (one whose deletion has begun holds none). Read without the
/// object's lock: for objects that only this thread changes, as the nodes of
/// a manager's step.
inline bool isOwnable(const Ko::Class& obj) noexcept { return !obj.isAllocated() || obj.getNumRefs() != 0; }

/// One count of an object for the scope: the object stays alive while the
/// calls of the scope may take it out of the last list that owns it before
/// another list takes it in. Empty, as a promotion would be, for a null
/// object and for one that isOwnable refuses.
template <class X>
class HeldNodeT {
public:
    explicit HeldNodeT(X* obj) noexcept : obj_(obj && isOwnable(*obj) ? obj : nullptr) {
        // A resident object is never deleted: no count to take.
        if (obj_ && obj_->isAllocated()) counted_ = obj_->hold() != nullptr;
    }
    HeldNodeT(const HeldNodeT&) = delete;
    HeldNodeT& operator=(const HeldNodeT&) = delete;
    ~HeldNodeT() {
        if (counted_) obj_->release();
    }

    X* get() const noexcept { return obj_; }

private:
    X* obj_;
    bool counted_ = false;
};

} // namespace Ko::Tesu::Sim::detail
