// The lists in which a project keeps its nodes, one per kind: the links live
// in the nodes, so adding and removing allocate nothing.
#pragma once

#include <koUtil/Ptr.h>

#include <atomic>
#include <cstdint>
#include <unordered_set>

namespace Ko::Tesu::Sim {

namespace detail {
/// The last stamp given to a changed node list, shared by all lists.
inline std::atomic<std::uint64_t> lastNodeListStamp{0};
} // namespace detail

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
    /// Changes with every addition and removal, to a value that no other
    /// list ever had; 0 for a list that never changed, which is empty. Equal
    /// stamps of one list thus mean the same nodes in the same order.
    std::uint64_t getStamp() const noexcept { return stamp_; }

    /// Keeps the addresses of the listed nodes in `index` from now on, which
    /// must hold those of the nodes listed now. Null for none.
    void setIndex(std::unordered_set<const void*>* index) noexcept { index_ = index; }

    /// Appends `node` at the tail.
    void add(const R& node) {
        // First, as the only step that may fail.
        if (index_) index_->insert(static_cast<const void*>(node.get()));
        if (tail_) {
            node->prev_ = tail_;
            tail_->next_ = node;
            tail_ = node;
        } else {
            head_ = node;
            tail_ = head_;
        }
        ++num_;
        restamp();
    }

    /// Unlinks `node` and returns its follower. A node that is in no list
    /// (no predecessor and not the head) is left alone and gives an empty
    /// reference, so removing a node twice is harmless.
    R remove(R node) {
        if (!node || (!node->prev_ && head_.get() != node.get())) return R();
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
        restamp();
        if (index_) index_->erase(static_cast<const void*>(node.get()));
        return next;
    }

    /// Whether `node`, which is being destroyed, is still in a list: only
    /// when a constructor failed after the node was appended, for a list
    /// holds a reference to every node in it.
    static bool isListed(const X& node) noexcept {
        return node.prev_ || (node.isAllocated() && node.getNumRefs() != 0);
    }

    /// Takes `node` out of the list from a destructor of its class, where a
    /// constructor that appended it has failed further down: the list must
    /// not keep a reference to a node that never came to life. The list's
    /// references are the node's only ones then, so one count is taken and
    /// never given back: their release must not delete the node a second
    /// time. Does nothing for a node in no list.
    void removeFailed(X& node) noexcept {
        if (!node.prev_ && head_.get() != &node) return;
        node.hold();
        remove(R(&node));
    }

    /// Removes every node, head first, so that a long list is released
    /// without deep recursion.
    void clear() {
        while (head_) remove(head_);
    }

private:
    void restamp() noexcept { stamp_ = detail::lastNodeListStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

    std::uint64_t num_ = 0;
    std::uint64_t stamp_ = 0;
    std::unordered_set<const void*>* index_ = nullptr;
    R head_;
    R tail_;
};

} // namespace Ko::Tesu::Sim
