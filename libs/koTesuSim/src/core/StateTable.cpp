// A node's table of states: entering and removing entries in name order.
#include <koTesuSim/core/StateTable.h>

#include <cstring>
#include <stdexcept>

namespace Ko::Tesu::Sim {

namespace {
// Most node classes carry between ten and a few dozen states: the first
// block takes the smaller ones whole, a second the larger ones.
constexpr std::uint32_t FirstStateTableCapacity = 16;
} // namespace

bool StateTable::insert(const char* name, State* state) {
    Entry* at = const_cast<Entry*>(lowerBound(name));
    if (at != end() && compare(at->first, name) == 0) return false;
    std::size_t index = std::size_t(at - begin());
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
    return true;
}

void StateTable::erase(const char* name, const State* state) noexcept {
    const Entry* at = find(name);
    if (at == end() || at->second != state) return;
    const std::size_t index = std::size_t(at - begin());
    std::memmove(entries_.get() + index, entries_.get() + index + 1, (size_ - index - 1) * sizeof(Entry));
    --size_;
}

void StateTable::throwNoState() { throw std::out_of_range("no state of that name"); }

} // namespace Ko::Tesu::Sim
