// Links from children to a parent that may die before them.
#pragma once

#include <memory>

namespace Ko {

/// Base of an object P that children of type C find while it lives. The
/// handle is the only owner of a small cell pointing at P; it is released
/// after P's own members, so children destroyed with P's members still find
/// P, and every weak copy expires once P is gone.
template <class P, class C>
class ParentT {
public:
    explicit ParentT(P& self) : handle_(std::make_shared<P*>(&self)) {}
    ParentT(const ParentT&) = delete;
    ParentT& operator=(const ParentT&) = delete;

    const std::shared_ptr<P*>& getHandle() const { return handle_; }

protected:
    ~ParentT() = default;

private:
    std::shared_ptr<P*> handle_;
};

/// Base of a child C that refers weakly to its parent P (a ParentT<P, C>).
template <class C, class P>
class ChildT {
public:
    ChildT() = default;
    explicit ChildT(P& parent)
        : parentHandle_(static_cast<const ParentT<P, C>&>(parent).getHandle()), parent_(&parent) {}

    /// The parent while it lives, else null. Parent and children live on one
    /// thread, so whether the handle expired is all there is to ask: locking
    /// it would cost two atomic count changes per call (every row asks once
    /// per paint).
    P* getParent() const { return parentHandle_.expired() ? nullptr : parent_; }
    /// Rebinds to another parent; null unbinds.
    void setParent(P* parent) {
        if (parent)
            parentHandle_ = static_cast<const ParentT<P, C>&>(*parent).getHandle();
        else
            parentHandle_.reset();
        parent_ = parent;
    }

private:
    std::weak_ptr<P*> parentHandle_;
    P* parent_ = nullptr; //!< the object of parentHandle_, while that lives
};

} // namespace Ko
