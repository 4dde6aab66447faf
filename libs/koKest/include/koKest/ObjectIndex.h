// The object index of pointer and reference lists: for every object of the
// list, the ascending positions at which it stands.
#pragma once

#include <koUtil/Class.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Ko::Kest {

/// Kept in step with the values of an MFieldT over pointers or references.
///
/// Besides the map from object to positions it keeps the object it lists at
/// each position, so that a change at position i only visits what stood at
/// i and after it: appending costs a few look-ups, not a pass over every
/// object of the list. Every listed object that may die while listed has one
/// watch on its delete signal, which calls the field's handler with the
/// object's address. In a list of pointers that is every object. A list of
/// references holds one count of each allocated object, which keeps it alive
/// while it stands there: only resident objects (members, locals, statics),
/// which their owners destroy whatever references aim at them, and objects
/// whose deletion had begun when the list took them (no count is taken then)
/// are watched. A big list of references to allocated objects thus carries no
/// slot on their signals.
///
/// A removal of values that stand nowhere else leaves the positions after
/// it to be relisted at the next look-up of an object or the next change
/// that is no such removal: removals one after the other, later positions
/// first, relist once instead of each time. So find may change the index
/// too: an index is used by one thread at a time, as its list is.
///
/// Empty values have no entry: they are found by a pass over that list.
/// So an object's death only drops its own entry, and a list whose objects
/// die one by one (a project being closed) pays nothing per position. Nor
/// does a death make the index smaller: the room its objects took is given
/// back at the list's next change. An index that never listed anything
/// takes no heap memory.
class ObjectIndex {
public:
    /// Ascending positions of one value. Most objects stand in a list once,
    /// some twice: up to two positions are kept without a heap block of
    /// their own.
    class Indices {
    public:
        bool empty() const { return in_[0] == None && !hasMore(); }
        /// Whether exactly one position is listed.
        bool single() const;
        /// The first position not below `start`, or NoIndex.
        std::uint64_t lowerBound(std::uint64_t start) const;
        /// Appends a position above all listed ones.
        void push_back(std::uint64_t p);
        /// Adds a position that is not listed, in its place.
        void insert(std::uint64_t p);
        /// Drops a listed position.
        void erase(std::uint64_t p);
        /// Drops every position not below `index`; whether any went.
        bool cutFrom(std::uint64_t index);
        /// The positions, ascending.
        const std::uint64_t* begin() const { return hasMore() ? more_->data() : in_; }
        const std::uint64_t* end() const {
            return hasMore() ? more_->data() + more_->size() : in_ + (in_[0] != None) + (in_[1] != None);
        }

    private:
        /// An unused place of in_.
        static constexpr std::uint64_t None = ~std::uint64_t(0);
        /// Three positions or more, ascending, on the heap.
        using More = std::vector<std::uint64_t>;
        bool hasMore() const { return more_ && !more_->empty(); }
        /// more_, holding the positions of in_ (which are emptied) and room
        /// for one more.
        More& spill();

        // Either up to two positions in in_ (ascending, the unused places
        // None and last) or all of them in more_ (in_ both None).
        std::uint64_t in_[2] = {None, None};
        std::unique_ptr<More> more_;
    };
    /// Called from the delete signal of a listed object, with the context
    /// given to the constructor (the list field).
    using OnDelete = void (*)(void* context, const Class* obj);

    /// Whether the list's values hold counts of their objects.
    enum class Values : bool { Pointers, References };

    /// The list an index follows: `onDelete` is called with `context` when
    /// a listed object dies, and `values` tells what the list holds (of
    /// References, every value given to replace must hold a count of its
    /// object, a RefT, while it stands in the list). A list passes the same
    /// owner to every change: the index keeps the one of the first change
    /// that lists anything, so that an index that never listed anything is
    /// one word (every pointer and reference list of the model carries
    /// one, and most stay empty).
    struct Owner {
        void* context;
        OnDelete onDelete;
        Values values = Values::Pointers;
    };

    ObjectIndex() noexcept;
    ObjectIndex(const ObjectIndex&) = delete;
    ObjectIndex& operator=(const ObjectIndex&) = delete;
    /// Ends every watch.
    ~ObjectIndex();

    /// The run [index, index + numOld) of the list was replaced by the
    /// `numNew` values at `values` (pointers or references to model objects,
    /// PtrT<Object> or RefT<Object>; an empty one lists null).
    template <class V>
    void replace(const Owner& owner, std::uint64_t index, std::uint64_t numOld, const V* values, std::uint64_t numNew);
    /// The same with the objects given one per new value.
    void replace(const Owner& owner, std::uint64_t index, std::uint64_t numOld, const std::vector<const Class*>& objs);

    /// The smallest position not below `start` at which obj stands, or
    /// NoIndex. obj may be null (empty values).
    std::uint64_t find(const Class* obj, std::uint64_t start) const;

    /// obj is being destroyed: its positions now hold empty values. Returns
    /// those positions; empty when obj is not listed.
    Indices lose(const Class* obj);

    /// Number of positions listed; equals the number of values.
    std::uint64_t size() const;

private:
    /// The entries by object and the object at each position, made at the
    /// first change that lists anything.
    struct Impl;
    Impl& impl(const Owner& owner);

    std::unique_ptr<Impl> impl_;
};

} // namespace Ko::Kest
