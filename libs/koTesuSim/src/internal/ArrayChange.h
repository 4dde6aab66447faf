// What a write of a node array really changed. Array writes replace the
// whole content, so the signal of an append names every old element as
// removed and every new one as inserted; the two-sided links between nodes
// act only on the elements that left or arrived.
#pragma once

#include <koTesuSim/core/StateArrayT.h>
#include <koUtil/Check.h>

#include <koUtil/Class.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Ko::Tesu::Sim::detail {

/// Fills `left` with the nodes among the `numRemoved` elements at `removed`
/// that the `numInserted` new elements at `inserted` do not hold again, and
/// `arrived` with the new nodes that the removed elements did not hold, each
/// counted with its multiplicity and in the order in which they stand.
/// Elements that read null are left out.
template <class X>
void diffNodes(const PtrT<X>* removed, std::uint64_t numRemoved, const PtrT<X>* inserted, std::uint64_t numInserted,
               std::vector<X*>& left, std::vector<X*>& arrived) {
    left.clear();
    arrived.clear();
    // An append or an erase keeps the elements before and behind it. The
    // targets are compared as they are held: every element points to an X,
    // and the cast of each to X would cost more than the comparison.
    std::uint64_t lo = 0;
    // An append's removed elements are read in place, as the front of the
    // new content.
    if (removed == inserted) lo = numRemoved < numInserted ? numRemoved : numInserted;
    while (lo < numRemoved && lo < numInserted && removed[lo].getClass() == inserted[lo].getClass()) ++lo;
    std::uint64_t endR = numRemoved, endI = numInserted;
    while (endR > lo && endI > lo && removed[endR - 1].getClass() == inserted[endI - 1].getClass()) {
        --endR;
        --endI;
    }
    std::unordered_map<X*, std::int64_t> balance;
    if (endR > lo && endI > lo) {
        for (std::uint64_t i = lo; i < endR; ++i) ++balance[removed[i].get()];
        for (std::uint64_t i = lo; i < endI; ++i) --balance[inserted[i].get()];
    }
    for (std::uint64_t i = lo; i < endR; ++i) {
        X* x = removed[i].get();
        if (!x) continue;
        if (!balance.empty()) {
            std::int64_t& b = balance[x];
            if (b <= 0) continue;
            --b;
        }
        left.push_back(x);
    }
    for (std::uint64_t i = lo; i < endI; ++i) {
        X* x = inserted[i].get();
        if (!x) continue;
        if (!balance.empty()) {
            std::int64_t& b = balance[x];
            if (b >= 0) continue;
            ++b;
        }
        arrived.push_back(x);
    }
}

/// The change that `data`, a signal of `state`, reports.
template <unsigned N, class X>
void diffNodes(const StateArrayT<TypePrimT<N>>& state, const typename StateArrayT<TypePrimT<N>>::SigReplaceData& data,
               std::vector<X*>& left, std::vector<X*>& arrived) {
    const auto& values = state.getValues();
    const std::uint64_t numInserted = data.index + data.numInserted <= values.size() ? data.numInserted : 0;
    diffNodes(data.removed, data.numRemoved, values.data() + data.index, numInserted, left, arrived);
}

/// The nodes that a write of a node array took out (left) and put in
/// (arrived), as diffNodes tells them, each allocated one held by a count
/// while the change lasts: the handlers that relink them may drop their last
/// reference elsewhere. The vectors come from a stack of the thread's that
/// the handlers, which nest, share, so that a write allocates nothing once
/// the stack has grown to the depth of the nesting.
template <class X>
class NodeChangeT {
public:
    template <unsigned N>
    NodeChangeT(const StateArrayT<TypePrimT<N>>& state, const typename StateArrayT<TypePrimT<N>>::SigReplaceData& data)
        : lists_(acquire()) {
        try {
            diffNodes(state, data, lists_->left, lists_->arrived);
            lists_->held.reserve(lists_->left.size() + lists_->arrived.size());
        } catch (...) {
            giveBack();
            throw;
        }
        for (const std::vector<X*>* nodes : {&lists_->left, &lists_->arrived})
            for (X* x : *nodes)
                if (x->hold()) lists_->held.push_back(x);
    }
    NodeChangeT(const NodeChangeT&) = delete;
    NodeChangeT& operator=(const NodeChangeT&) = delete;
    ~NodeChangeT() {
        for (Class* held : lists_->held) held->release();
        giveBack();
    }

    const std::vector<X*>& left() const noexcept { return lists_->left; }
    const std::vector<X*>& arrived() const noexcept { return lists_->arrived; }

private:
    struct Lists {
        std::vector<X*> left, arrived;
        std::vector<Class*> held;
    };
    using Stack = std::vector<std::unique_ptr<Lists>>;
    static Stack& freeLists() noexcept {
        thread_local Stack stack;
        return stack;
    }
    static std::unique_ptr<Lists> acquire() {
        Stack& stack = freeLists();
        if (stack.empty()) {
            // Room to give the lists back without allocating.
            stack.reserve(stack.capacity() + 1);
            return std::make_unique<Lists>();
        }
        std::unique_ptr<Lists> lists = std::move(stack.back());
        stack.pop_back();
        return lists;
    }
    void giveBack() noexcept {
        lists_->left.clear();
        lists_->arrived.clear();
        lists_->held.clear();
        Stack& stack = freeLists();
        if (stack.size() < stack.capacity()) stack.push_back(std::move(lists_));
    }

    std::unique_ptr<Lists> lists_;
};

// Writes of one element. Array writes replace from the front, so each
// replaces the elements up to the one concerned and keeps those behind it;
// the ones before it are kept in place.

/// Erases element `i` (below the size) of `state`, at `step`.
template <unsigned N>
void eraseAt(StateArrayT<TypePrimT<N>>& state, const Step& step, std::size_t i) {
    KO_CHECK(i < state.getValues().size());
    state.replaceKeepingFront(step, i + 1, i, nullptr);
}

/// Inserts `value` before element `i` (up to the size) of `state`, at
/// `step`.
template <unsigned N>
void insertAt(StateArrayT<TypePrimT<N>>& state, const Step& step, std::size_t i,
              const typename StateArrayT<TypePrimT<N>>::Value& value) {
    KO_CHECK(i <= state.getValues().size());
    state.replaceKeepingFront(step, i, i, &value);
}

/// Sets element `i` (below the size) of `state` to `value`, at `step`;
/// nothing happens when it holds that value.
template <unsigned N>
void setAt(StateArrayT<TypePrimT<N>>& state, const Step& step, std::size_t i,
           const typename StateArrayT<TypePrimT<N>>::Value& value) {
    KO_CHECK(i < state.getValues().size());
    state.replaceKeepingFront(step, i + 1, i, &value);
}

/// Erases the first element of `state` that points to `node`, at `step`;
/// nothing when there is none.
template <unsigned N, class X>
void eraseNode(StateArrayT<TypePrimT<N>>& state, const Step& step, const X& node) {
    const auto& values = state.getValues();
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].get() == &node) {
            eraseAt(state, step, i);
            return;
        }
}

/// Appends `node` to `state` at `step`.
template <unsigned N, class X>
void appendNode(StateArrayT<TypePrimT<N>>& state, const Step& step, X& node) {
    state.appendNode(step, &node);
}

/// The other side of a member's link to its owner: `node` leaves the array
/// `members(previous)` and joins `members(current)`, each skipped while the
/// owner's guard bit `guard` tells that its handler of that array runs.
template <class O, class X, class M>
void moveMember(O* previous, O* current, std::uint32_t guard, const Step& step, X& node, M members) {
    if (previous == current) return;
    if (previous && !previous->testFlags(guard)) eraseNode(members(*previous), step, node);
    if (current && !current->testFlags(guard)) appendNode(members(*current), step, node);
}

} // namespace Ko::Tesu::Sim::detail
