// The lists in which a project keeps its nodes, one per kind: the links live
// in the nodes, so adding and removing allocate nothing.
#pragma once

#include <koUtil/Ptr.h>

#include <cstdint>

namespace Ko::Tesu::Sim {

/// A list of nodes of class X held by the strong references R. Each node has
/// an owning link `next_` to its follower and a weak link `prev_` to its
/// predecessor, and is in at most one list at a time; X grants this class
/// access to them.
template <class X, class R = RefT<X>>
class NodeListT {
public:
    NodeListT() = default;
    NodeListT(const NodeListT&) = delete;
    NodeListT& operator=(const NodeListT&) = delete;
    ~NodeListT() { clear(); }

    const R& getFirst() const noexcept { return head_; }
    const R& getLast() const noexcept { return tail_; }
    std::uint64_t getNum() const noexcept { return num_; }

    /// Appends `node` at the tail.
    void add(const R& node) {
        if (tail_) {
            node->prev_ = tail_;
            tail_->next_ = node;
            tail_ = node;
        } else {
            head_ = node;
            tail_ = head_;
        }
        ++num_;
    }

    /// Unlinks `node`, which must be in this list, and returns its follower.
    R remove(R node) {
        R next = node->next_;
        R prev(node->prev_);
        if (head_.get() == node.get())
            head_ = next;
        else
            prev->next_ = next;
        if (tail_.get() == node.get())
            tail_ = prev;
        else
            next->prev_ = prev;
        node->prev_.reset();
        node->next_.reset();
        --num_;
        return next;
    }

    /// Removes every node, head first, so that a long list is released
    /// without deep recursion.
    void clear() {
        while (head_) remove(head_);
    }

private:
    std::uint64_t num_ = 0;
    R head_;
    R tail_;
};

} // namespace Ko::Tesu::Sim
