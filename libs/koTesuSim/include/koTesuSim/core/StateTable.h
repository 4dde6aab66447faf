// Ko::Tesu::Sim::StateTable: a node's states by name, in name order, in one
// block of entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Ko::Tesu::Sim {

class State;

/// The states of one node by name, ordered as Ko::StrLess orders them
/// (bytes as unsigned values, a null name as the empty one), looked up as a
/// map's. The entries lie in one sorted block: a node's few dozen states
/// take one allocation instead of one each, and a lookup reads adjacent
/// entries. Entering or removing a state moves the entries after it, so a
/// pointer into the table holds only until the next change; a walk that
/// may enter states holds the state it is at, whose entry it finds again.
class StateTable {
public:
    /// The name (the state's own text, not copied) and the state; named as
    /// a map's entries, so that walks read the same.
    struct Entry {
        const char* first;
        State* second;
    };
    using value_type = Entry;
    using const_iterator = const Entry*;
    using iterator = const_iterator;
    using size_type = std::size_t;

    StateTable() noexcept = default;
    StateTable(const StateTable&) = delete;
    StateTable& operator=(const StateTable&) = delete;

    const Entry* begin() const noexcept { return entries_.get(); }
    const Entry* end() const noexcept { return entries_.get() + size_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    /// The first entry whose name is not less than `name`.
    const Entry* lowerBound(const char* name) const noexcept {
        const Entry* at = begin();
        const char* key = name ? name : "";
        for (std::size_t n = size_; n > 0;) {
            const std::size_t half = n / 2;
            if (compare(at[half].first, key) < 0) {
                at += half + 1;
                n -= half + 1;
            } else {
                n = half;
            }
        }
        return at;
    }
    /// The first entry whose name is greater than `name`.
    const Entry* upperBound(const char* name) const noexcept {
        const Entry* at = lowerBound(name);
        return at != end() && compare(at->first, name ? name : "") == 0 ? at + 1 : at;
    }
    /// The entry of `name`, end() when there is none.
    const Entry* find(const char* name) const noexcept {
        const Entry* at = lowerBound(name);
        return at != end() && compare(at->first, name ? name : "") == 0 ? at : end();
    }
    std::size_t count(const char* name) const noexcept { return find(name) != end() ? 1 : 0; }
    /// The state of `name`; throws std::out_of_range when there is none.
    State* at(const char* name) const {
        const Entry* found = find(name);
        if (found == end()) throwNoState();
        return found->second;
    }

private:
    friend class State;
    friend class Node;

    /// Enters `state` under `name`; false, and nothing entered, when the
    /// name is taken.
    bool insert(const char* name, State* state);
    /// Removes the entry of `state`, entered under `name`.
    void erase(const char* name, const State* state) noexcept;
    /// Removes every entry at once, for a node about to destroy its states:
    /// each state's erase then finds nothing to move.
    void clear() noexcept {
        entries_.reset();
        size_ = 0;
        capacity_ = 0;
    }

    /// Ko::StrLess as a three-way comparison, of names that are not null.
    static int compare(const char* a, const char* b) noexcept {
        const auto* pa = reinterpret_cast<const unsigned char*>(a);
        const auto* pb = reinterpret_cast<const unsigned char*>(b);
        while (*pa && *pa == *pb) {
            ++pa;
            ++pb;
        }
        return int(*pa) - int(*pb);
    }
    [[noreturn]] static void throwNoState();

    std::unique_ptr<Entry[]> entries_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

} // namespace Ko::Tesu::Sim
