// A ring buffer of fixed capacity: it keeps its newest entries in age order
// and refuses to grow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Ko {

/// Fixed-capacity ring of copyable elements. All elements of the storage
/// are built with the ring; push and pop only move the marks. A ring of
/// capacity 0 is full and empty at once. Copying copies the storage and
/// the marks.
template <class T>
class RingT {
public:
    /// An empty ring of `capacity` default elements.
    explicit RingT(std::uint64_t capacity = 0) : buffer_(static_cast<std::size_t>(capacity)) {}

    /// Stores `value` as the newest element. Throws std::length_error "Ring
    /// buffer full!" when the ring holds its capacity.
    void push(const T& value) {
        if (count_ == getCapacity()) throw std::length_error("Ring buffer full!");
        buffer_[static_cast<std::size_t>(tail_)] = value;
        ++count_;
        tail_ = (tail_ + 1) % getCapacity();
    }
    /// Drops the oldest element (its storage keeps the value). Throws
    /// std::length_error "Ring buffer empty!" when there is none.
    void pop() {
        if (count_ == 0) throw std::length_error("Ring buffer empty!");
        head_ = (head_ + 1) % getCapacity();
        --count_;
    }
    /// Empties the ring; the storage is kept.
    void clear() noexcept { count_ = head_ = tail_ = 0; }

    /// The element of age rank `i` (0 the oldest); `i` below getCount.
    T& operator[](std::uint64_t i) noexcept { return buffer_[index(i)]; }
    const T& operator[](std::uint64_t i) const noexcept { return buffer_[index(i)]; }
    /// The newest element; the ring must not be empty.
    T& getNewest() noexcept { return (*this)[count_ - 1]; }
    const T& getNewest() const noexcept { return (*this)[count_ - 1]; }

    std::uint64_t getCount() const noexcept { return count_; }
    std::uint64_t getCapacity() const noexcept { return buffer_.size(); }
    bool isEmpty() const noexcept { return count_ == 0; }
    bool isFull() const noexcept { return count_ == getCapacity(); }
    /// Index of the oldest element in the storage.
    std::uint64_t getHead() const noexcept { return head_; }
    /// Index in the storage where the next element goes.
    std::uint64_t getTail() const noexcept { return tail_; }

private:
    std::size_t index(std::uint64_t i) const noexcept { return static_cast<std::size_t>((head_ + i) % getCapacity()); }

    std::vector<T> buffer_;
    std::uint64_t count_ = 0;
    std::uint64_t head_ = 0;
    std::uint64_t tail_ = 0;
};

} // namespace Ko
