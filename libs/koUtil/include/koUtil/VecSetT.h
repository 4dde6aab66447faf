// Ko::VecSetT: a set that remembers the order in which its elements came.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace Ko {

/// Set of elements kept in a vector in insertion order, together with an
/// index of their positions sorted by `Less`. Two elements are equal when
/// neither is less than the other; the set never holds two equal elements.
/// Iteration and `size` go over the vector, so users see the elements in the
/// order they were inserted.
template <class T, class Less = std::less<T>>
class VecSetT {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    VecSetT() = default;
    explicit VecSetT(Less less) : less_(std::move(less)) {}

    /// Appends `value` unless an equal element is present; true when it was
    /// new.
    bool insert(const T& value) { return emplace(T(value)); }
    bool insert(T&& value) { return emplace(std::move(value)); }

    /// Whether an element equal to `value` is present.
    bool contains(const T& value) const {
        auto it = lowerBound(value);
        return it != index_.end() && !less_(value, items_[*it]);
    }

    void clear() noexcept {
        items_.clear();
        index_.clear();
    }

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    const T& operator[](std::size_t i) const { return items_[i]; }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }

    /// The elements in insertion order.
    const std::vector<T>& items() const noexcept { return items_; }

private:
    std::vector<std::size_t>::const_iterator lowerBound(const T& value) const {
        return std::lower_bound(index_.begin(), index_.end(), value,
                                [this](std::size_t i, const T& v) { return less_(items_[i], v); });
    }

    bool emplace(T&& value) {
        auto it = lowerBound(value);
        if (it != index_.end() && !less_(value, items_[*it])) return false;
        // The index is a sorted vector of positions: one move of machine
        // words per insert, no node per element, and copies stay valid.
        const auto at = it - index_.begin();
        items_.push_back(std::move(value));
        index_.insert(index_.begin() + at, items_.size() - 1);
        return true;
    }

    std::vector<T> items_;
    std::vector<std::size_t> index_;
    [[no_unique_address]] Less less_{};
};

} // namespace Ko
