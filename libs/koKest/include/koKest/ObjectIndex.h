// The object index of pointer and reference lists: for every distinct value
// of the list (null included), the ascending positions at which it stands.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koUtil/Class.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace Ko::Kest {

/// Kept in step with the values of an MFieldT over pointers or references.
///
/// Besides the map from object to positions it keeps the object it lists at
/// each position, so that a change at position i only visits what stood at
/// i and after it: appending costs a few map look-ups, not a pass over every
/// object of the list. Every non-null object listed has one watch on its
/// delete signal, which calls the field's handler with the object's address.
class ObjectIndex {
public:
    using Indices = std::set<std::uint64_t>;
    /// Called from the delete signal of a listed object.
    using OnDelete = std::function<void(const Class*)>;

    explicit ObjectIndex(OnDelete onDelete) : onDelete_(std::move(onDelete)) {}
    ObjectIndex(const ObjectIndex&) = delete;
    ObjectIndex& operator=(const ObjectIndex&) = delete;
    ~ObjectIndex() = default;

    /// The run [index, index + numOld) of the list was replaced by the
    /// objects `objs` (one per new value, null for an empty value).
    void replace(std::uint64_t index, std::uint64_t numOld, const std::vector<const Class*>& objs);

    /// The smallest position not below `start` at which obj stands, or
    /// NoIndex. obj may be null (empty values).
    std::uint64_t find(const Class* obj, std::uint64_t start) const;

    /// obj is being destroyed: its positions now hold empty values. Returns
    /// those positions, ascending; empty when obj is not listed.
    std::vector<std::uint64_t> lose(const Class* obj);

    /// Number of positions listed; equals the number of values.
    std::uint64_t size() const { return objs_.size(); }

private:
    struct Entry {
        Indices indices;
        ScopedConnection watch;
    };
    using Map = std::map<const Class*, Entry>;

    OnDelete onDelete_;
    Map map_;
    /// The object listed at each position.
    std::vector<const Class*> objs_;
};

} // namespace Ko::Kest
