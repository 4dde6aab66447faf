// A node's table of states: entering and removing entries in name order, in
// one block or in a row of them.
#include <koTesuSim/core/StateTable.h>

#include <cstring>
#include <stdexcept>

namespace Ko::Tesu::Sim {

namespace {
// Most node classes carry between ten and a few dozen states: the first
// block takes the smaller ones whole, a second the larger ones.
constexpr std::uint32_t FirstStateTableCapacity = 16;
// The one block grows by doubling up to the capacity of a row's blocks, so
// that it becomes the row's first block as it is.
static_assert((StateTable::BlockCapacity & (StateTable::BlockCapacity - 1)) == 0 &&
              StateTable::BlockCapacity % FirstStateTableCapacity == 0);
// A block of the row left with fewer entries joins a neighbour: the row
// keeps at most four blocks for each BlockCapacity entries.
constexpr std::uint32_t FewestInStateBlock = StateTable::BlockCapacity / 4;
} // namespace

bool StateTable::insert(const char* name, State* state) {
    if (blocks_) return insertInRow(name, state);
    Entry* at = const_cast<Entry*>(lowerBoundIn(entries_.get(), size_, name));
    if (at != entries_.get() + size_ && compare(at->first, name) == 0) return false;
    std::size_t index = std::size_t(at - entries_.get());
    if (size_ == BlockCapacity) {
        // The full block becomes the first of a row and is split; nothing
        // changes before the allocations succeeded.
        std::unique_ptr<Entry[]> spare(new Entry[BlockCapacity]);
        auto row = std::make_unique<std::vector<Block>>();
        row->reserve(4);
        const char* first = entries_[0].first;
        row->push_back(Block{first, std::move(entries_), size_});
        blocks_ = std::move(row);
        capacity_ = 0;
        enterInRow(0, std::uint32_t(index), name, state, std::move(spare));
        return true;
    }
    if (size_ == capacity_) {
        const std::uint32_t capacity = capacity_ ? 2 * capacity_ : FirstStateTableCapacity;
        std::unique_ptr<Entry[]> grown(new Entry[capacity]);
        if (size_) {
            std::memcpy(grown.get(), entries_.get(), index * sizeof(Entry));
            std::memcpy(grown.get() + index + 1, entries_.get() + index, (size_ - index) * sizeof(Entry));
        }
        entries_ = std::move(grown);
        capacity_ = capacity;
    } else {
        std::memmove(entries_.get() + index + 1, entries_.get() + index, (size_ - index) * sizeof(Entry));
    }
    entries_[index] = Entry{name, state};
    ++size_;
    ++changes_;
    return true;
}

void StateTable::erase(const char* name, const State* state) noexcept {
    if (blocks_) return eraseInRow(name, state);
    const Entry* at = lowerBoundIn(entries_.get(), size_, name);
    if (at == entries_.get() + size_ || at->second != state) return;
    const std::size_t index = std::size_t(at - entries_.get());
    std::memmove(entries_.get() + index, entries_.get() + index + 1, (size_ - index - 1) * sizeof(Entry));
    --size_;
    ++changes_;
}

std::size_t StateTable::blockOf(const char* key) const noexcept {
    const Block* row = blocks_->data();
    // The number of blocks whose first name is not greater than key.
    std::size_t below = 0;
    for (std::size_t n = blocks_->size(); n > 0;) {
        const std::size_t half = n / 2;
        if (compare(row[below + half].first, key) <= 0) {
            below += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return below ? below - 1 : 0;
}

StateTable::const_iterator StateTable::lowerBoundInRow(const char* key) const noexcept {
    const std::vector<Block>& row = *blocks_;
    std::size_t index = blockOf(key);
    const Block* block = &row[index];
    const Entry* at = lowerBoundIn(block->entries.get(), block->size, key);
    // Past the block's last name the place is the next block's first entry.
    if (at == block->entries.get() + block->size && index + 1 < row.size()) return inBlock(row[index + 1], 0);
    return inBlock(*block, std::uint32_t(at - block->entries.get()));
}

bool StateTable::insertInRow(const char* name, State* state) {
    std::vector<Block>& row = *blocks_;
    const std::size_t index = blockOf(name);
    const Block& block = row[index];
    const Entry* found = lowerBoundIn(block.entries.get(), block.size, name);
    // A name equal to the next block's first would have chosen that block.
    if (found != block.entries.get() + block.size && compare(found->first, name) == 0) return false;
    const std::uint32_t offset = std::uint32_t(found - block.entries.get());
    std::unique_ptr<Entry[]> spare;
    if (block.size == BlockCapacity) {
        spare.reset(new Entry[BlockCapacity]);
        if (row.size() == row.capacity()) row.reserve(2 * row.size());
    }
    enterInRow(index, offset, name, state, std::move(spare));
    return true;
}

void StateTable::enterInRow(std::size_t index, std::uint32_t offset, const char* name, State* state,
                            std::unique_ptr<Entry[]> spare) noexcept {
    std::vector<Block>& row = *blocks_;
    Block* block = &row[index];
    if (block->size == BlockCapacity) {
        // States made in name order, either way, come at an end of the
        // block: those leave it full and start the next one, where a split
        // in halves would leave every block of the row half empty.
        const std::uint32_t split = offset == 0 || offset == BlockCapacity ? offset : BlockCapacity / 2;
        // The row has room for the block: inserting moves, and allocates
        // nothing.
        row.insert(row.begin() + std::ptrdiff_t(index) + 1, Block{nullptr, std::move(spare), 0});
        block = &row[index];
        Block& upper = row[index + 1];
        upper.size = BlockCapacity - split;
        std::memcpy(upper.entries.get(), block->entries.get() + split, upper.size * sizeof(Entry));
        block->size = split;
        if (upper.size) upper.first = upper.entries[0].first;
        // An entry at the split point goes below it, unless the lower
        // block kept all of them.
        if (offset > split || offset == BlockCapacity) {
            block = &upper;
            offset -= split;
        }
    }
    Entry* entries = block->entries.get();
    std::memmove(entries + offset + 1, entries + offset, (block->size - offset) * sizeof(Entry));
    entries[offset] = Entry{name, state};
    ++block->size;
    if (offset == 0) block->first = name;
    ++size_;
    ++changes_;
}

void StateTable::eraseInRow(const char* name, const State* state) noexcept {
    std::vector<Block>& row = *blocks_;
    const std::size_t index = blockOf(name);
    Block& block = row[index];
    Entry* entries = block.entries.get();
    const Entry* at = lowerBoundIn(entries, block.size, name);
    if (at == entries + block.size || at->second != state) return;
    const std::uint32_t offset = std::uint32_t(at - entries);
    std::memmove(entries + offset, entries + offset + 1, (block.size - offset - 1) * sizeof(Entry));
    --block.size;
    --size_;
    ++changes_;
    if (block.size == 0) {
        row.erase(row.begin() + std::ptrdiff_t(index));
    } else {
        if (offset == 0) block.first = entries[0].first;
        if (block.size < FewestInStateBlock) rebalance(index);
    }
    if (row.size() == 1) {
        // Back to one block, which has room for BlockCapacity entries.
        entries_ = std::move(row.front().entries);
        capacity_ = BlockCapacity;
        blocks_.reset();
    }
}

void StateTable::rebalance(std::size_t index) noexcept {
    std::vector<Block>& row = *blocks_;
    if (row.size() < 2) return;
    // With the smaller neighbour, which more likely takes the block whole.
    std::size_t lower = index;
    if (index + 1 == row.size() || (index > 0 && row[index - 1].size <= row[index + 1].size)) lower = index - 1;
    Block& a = row[lower];
    Block& b = row[lower + 1];
    const std::uint32_t total = a.size + b.size;
    if (total <= BlockCapacity) {
        std::memcpy(a.entries.get() + a.size, b.entries.get(), b.size * sizeof(Entry));
        a.size = total;
        row.erase(row.begin() + std::ptrdiff_t(lower) + 1);
        return;
    }
    const std::uint32_t half = total / 2;
    if (a.size < half) {
        const std::uint32_t moved = half - a.size;
        std::memcpy(a.entries.get() + a.size, b.entries.get(), moved * sizeof(Entry));
        std::memmove(b.entries.get(), b.entries.get() + moved, (b.size - moved) * sizeof(Entry));
        a.size = half;
        b.size -= moved;
    } else {
        const std::uint32_t moved = a.size - half;
        std::memmove(b.entries.get() + moved, b.entries.get(), b.size * sizeof(Entry));
        std::memcpy(b.entries.get(), a.entries.get() + half, moved * sizeof(Entry));
        a.size = half;
        b.size += moved;
    }
    b.first = b.entries[0].first;
}

void StateTable::throwNoState() { throw std::out_of_range("no state of that name"); }

} // namespace Ko::Tesu::Sim
