// Ko::Tesu::Sim::StateTable: a node's states by name, in name order, in one
// block of entries, or in a row of blocks once they are many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace Ko::Tesu::Sim {

class State;

/// The states of one node by name, ordered as Ko::StrLess orders them
/// (bytes as unsigned values, a null name as the empty one), looked up and
/// walked as a map's. A node's few dozen states lie in one sorted block: one
/// allocation instead of one each, and a lookup reads adjacent entries.
/// Past BlockCapacity entries they lie in a row of sorted blocks of at most
/// that many, so that entering or removing a state moves the entries of one
/// block, not all entries after it, and a node of a million states is made
/// in about log n per state.
/// Entering or removing a state may move any entry, so an iterator holds
/// only until the next change (getChanges() tells whether one came); a walk
/// that may enter states holds the state it goes on at and finds its entry
/// again.
class StateTable {
public:
    /// The name (the state's own text, not copied) and the state; named as
    /// a map's entries, so that walks read the same.
    struct Entry {
        const char* first;
        State* second;
    };
    /// The most entries of a block of the row; also the size at which the
    /// one block becomes a row of them.
    static constexpr std::uint32_t BlockCapacity = 512;

private:
    struct Block {
        const char* first; //!< the name of the block's first entry
        std::unique_ptr<Entry[]> entries;
        std::uint32_t size;
    };

public:
    /// Reads the entries in name order, across the blocks of a row.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        const_iterator() noexcept = default;
        reference operator*() const noexcept { return *at_; }
        pointer operator->() const noexcept { return at_; }
        const_iterator& operator++() noexcept {
            // The one block of a small table has no row: block_ == last_.
            if (++at_ == stop_ && block_ != last_) {
                ++block_;
                at_ = block_->entries.get();
                stop_ = at_ + block_->size;
            }
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        // No two places share an entry address: the blocks of a row are
        // never empty, and the end is the end of the last one.
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.at_ == b.at_; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) noexcept { return a.at_ != b.at_; }

    private:
        friend class StateTable;
        const_iterator(const Entry* at, const Entry* stop, const Block* block, const Block* last) noexcept
            : at_(at), stop_(stop), block_(block), last_(last) {}

        const Entry* at_ = nullptr;
        const Entry* stop_ = nullptr; //!< the end of at_'s block
        const Block* block_ = nullptr;
        const Block* last_ = nullptr;
    };
    using value_type = Entry;
    using iterator = const_iterator;
    using size_type = std::size_t;

    StateTable() noexcept = default;
    StateTable(const StateTable&) = delete;
    StateTable& operator=(const StateTable&) = delete;

    const_iterator begin() const noexcept {
        if (blocks_) return inBlock(blocks_->front(), 0);
        return {entries_.get(), entries_.get() + size_, nullptr, nullptr};
    }
    const_iterator end() const noexcept {
        if (blocks_) return inBlock(blocks_->back(), blocks_->back().size);
        const Entry* stop = entries_.get() + size_;
        return {stop, stop, nullptr, nullptr};
    }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    /// Counts the entries entered and removed: while it stays, so do the
    /// iterators into the table.
    std::uint64_t getChanges() const noexcept { return changes_; }

    /// The first entry whose name is not less than `name`.
    const_iterator lowerBound(const char* name) const noexcept {
        const char* key = name ? name : "";
        if (blocks_) return lowerBoundInRow(key);
        const Entry* at = lowerBoundIn(entries_.get(), size_, key);
        return {at, entries_.get() + size_, nullptr, nullptr};
    }
    /// The first entry whose name is greater than `name`.
    const_iterator upperBound(const char* name) const noexcept {
        const_iterator at = lowerBound(name);
        if (at != end() && compare(at->first, name ? name : "") == 0) ++at;
        return at;
    }
    /// The entry of `name`, end() when there is none.
    const_iterator find(const char* name) const noexcept {
        const const_iterator at = lowerBound(name);
        const const_iterator stop = end();
        return at != stop && compare(at->first, name ? name : "") == 0 ? at : stop;
    }
    std::size_t count(const char* name) const noexcept { return find(name) != end() ? 1 : 0; }
    /// The state of `name`; throws std::out_of_range when there is none.
    State* at(const char* name) const {
        const const_iterator found = find(name);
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
        blocks_.reset();
        size_ = 0;
        capacity_ = 0;
        ++changes_;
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
    /// The first of the `n` sorted entries at `at` whose name is not less
    /// than `key`.
    static const Entry* lowerBoundIn(const Entry* at, std::size_t n, const char* key) noexcept {
        while (n > 0) {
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
    const_iterator inBlock(const Block& block, std::uint32_t offset) const noexcept {
        const Entry* at = block.entries.get();
        return {at + offset, at + block.size, &block, &blocks_->back()};
    }
    /// The block of the row that holds `key` or would: the last one whose
    /// first name is not greater, or the first.
    std::size_t blockOf(const char* key) const noexcept;
    const_iterator lowerBoundInRow(const char* key) const noexcept;
    bool insertInRow(const char* name, State* state);
    /// Enters `state` at `offset` of the block at `index`; a full block is
    /// split first, into `spare`, and the row has room for one more block.
    void enterInRow(std::size_t index, std::uint32_t offset, const char* name, State* state,
                    std::unique_ptr<Entry[]> spare) noexcept;
    void eraseInRow(const char* name, const State* state) noexcept;
    /// Joins the block at `index`, grown too small, with a neighbour, or
    /// evens the two out when together they would not fit in one.
    void rebalance(std::size_t index) noexcept;
    [[noreturn]] static void throwNoState();

    // A small table: its entries and their room. A row: blocks_, and
    // entries_ is empty.
    std::unique_ptr<Entry[]> entries_;
    std::unique_ptr<std::vector<Block>> blocks_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint64_t changes_ = 0;
};

} // namespace Ko::Tesu::Sim
