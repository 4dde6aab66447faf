// The object index of pointer and reference lists: for every object of the
// list, the ascending positions at which it stands.
#pragma once

#include <koUtil/Class.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Ko::Kest {

/// Kept in step with the values of an MFieldT over pointers or references.
///
/// Besides the map from object to positions it keeps the object it lists at
/// each position, so that a change at position i only visits what stood at
/// i and after it: appending costs a few look-ups, not a pass over every
/// object of the list. Every object listed has one watch on its delete
/// signal, which calls the field's handler with the object's address.
///
/// Empty values have no entry: they are found by a pass over that list.
/// So an object's death only drops its own entry, and a list whose objects
/// die one by one (a project being closed) pays nothing per position.
class ObjectIndex {
public:
    /// Ascending positions of one value. Most objects stand in a list once:
    /// a single position is kept without a heap block.
    class Indices {
    public:
        bool empty() const { return one_ == None && !hasMore(); }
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
        const std::uint64_t* begin() const { return hasMore() ? more_->data() : &one_; }
        const std::uint64_t* end() const { return hasMore() ? more_->data() + more_->size() : &one_ + (one_ != None); }

    private:
        /// No single position.
        static constexpr std::uint64_t None = ~std::uint64_t(0);
        /// Positions beyond the first, ascending, on the heap.
        using More = std::vector<std::uint64_t>;
        bool hasMore() const { return more_ && !more_->empty(); }
        More& more();

        // Either one position in one_ or all of them in more_ (one_ None).
        std::uint64_t one_ = None;
        std::unique_ptr<More> more_;
    };
    /// Called from the delete signal of a listed object, with the context
    /// given to the constructor (the list field).
    using OnDelete = void (*)(void* context, const Class* obj);

    ObjectIndex(void* context, OnDelete onDelete) : context_(context), onDelete_(onDelete) {}
    ObjectIndex(const ObjectIndex&) = delete;
    ObjectIndex& operator=(const ObjectIndex&) = delete;
    /// Ends every watch.
    ~ObjectIndex();

    /// The run [index, index + numOld) of the list was replaced by the
    /// `numNew` values at `values` (pointers or references; an empty one
    /// lists null).
    template <class V>
    void replace(std::uint64_t index, std::uint64_t numOld, const V* values, std::uint64_t numNew) {
        if (numOld == numNew && index <= objs_.size() && numOld <= objs_.size() - index) {
            // Nothing moves: only the run's positions change their object.
            for (std::uint64_t k = 0; k < numNew; ++k) unlistAt(index + k);
            for (std::uint64_t k = 0; k < numNew; ++k) listAt(index + k, values[k].getClass());
            dropTouched();
            return;
        }
        const std::uint64_t first = cut(index, numOld, numNew);
        for (std::uint64_t k = 0; k < numNew; ++k) objs_[first + k] = values[k].getClass();
        relist(first);
    }
    /// The same with the objects given one per new value.
    void replace(std::uint64_t index, std::uint64_t numOld, const std::vector<const Class*>& objs);

    /// The smallest position not below `start` at which obj stands, or
    /// NoIndex. obj may be null (empty values).
    std::uint64_t find(const Class* obj, std::uint64_t start) const;

    /// obj is being destroyed: its positions now hold empty values. Returns
    /// those positions; empty when obj is not listed.
    Indices lose(const Class* obj);

    /// Number of positions listed; equals the number of values.
    std::uint64_t size() const { return objs_.size(); }

private:
    /// An object's positions and the id of the watch's slot on its delete
    /// signal (0 for none), in one word: a single position below 2^31 and
    /// the id stand in the word itself, anything else in a heap block it
    /// points to. An entry exists only while its object lives: the object's
    /// death takes the entry out through the watch itself.
    class Entry {
    public:
        Entry() = default;
        Entry(Entry&& other) noexcept : word_(std::exchange(other.word_, Vacant)) {}
        Entry& operator=(Entry&& other) noexcept {
            if (this != &other) {
                release();
                word_ = std::exchange(other.word_, Vacant);
            }
            return *this;
        }
        ~Entry() { release(); }

        std::uint32_t watch() const;
        void setWatch(std::uint32_t id);
        bool empty() const;
        /// As Indices.
        std::uint64_t lowerBound(std::uint64_t start) const;
        void push_back(std::uint64_t p);
        void insert(std::uint64_t p);
        void erase(std::uint64_t p);
        bool cutFrom(std::uint64_t index);
        /// Moves the positions out; the entry keeps none.
        Indices take();

    private:
        struct Spill {
            Indices indices;
            std::uint32_t watch = 0;
        };
        /// Position field of a word without a position; also the first
        /// position that needs a heap block.
        static constexpr std::uint64_t NoPos = 0x7FFFFFFF;
        /// In the word, without position or watch.
        static constexpr std::uint64_t Vacant = (NoPos << 1) | 1;

        // Bit 0 set: bits 1-31 the position (NoPos for none), bits 32-63
        // the watch. Clear: the address of a Spill.
        bool isInline() const { return (word_ & 1) != 0; }
        std::uint64_t pos() const { return (word_ >> 1) & NoPos; }
        void setPos(std::uint64_t p) { word_ = (word_ & ~(NoPos << 1)) | (p << 1); }
        Spill* spill() const { return reinterpret_cast<Spill*>(static_cast<std::uintptr_t>(word_)); }
        /// The heap block, made from the word when there is none yet.
        Spill& spilled();
        /// Frees the heap block, if any (the word is left as it is).
        void release() noexcept {
            if (!isInline()) freeSpill();
        }
        void freeSpill() noexcept;

        std::uint64_t word_ = Vacant;
    };

    /// The entries by object, in one array probed linearly from a home
    /// slot that the object's address gives. An object's death in a big
    /// list should cost one look-up in one block: a node-based map adds a
    /// node and its neighbours to every look-up and erasure. Erasing shifts
    /// the following entries back, so the array needs no markers of erased
    /// entries and stays as short to probe as it was built. At most three
    /// quarters full; a sixteenth full, it shrinks.
    class Table {
    public:
        /// Four to a cache line.
        struct Slot {
            /// Null for a free slot.
            const Class* obj = nullptr;
            Entry entry;
        };

        Table() = default;
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;

        /// obj's slot, or null.
        Slot* find(const Class* obj) const;
        /// obj's slot, made with an empty entry when obj has none; whether
        /// it was made. Other slots may move.
        std::pair<Slot*, bool> insert(const Class* obj);
        /// Frees a slot from find or insert. Other slots may move.
        void erase(Slot* slot);
        /// Calls f(slot) for every used slot.
        template <class F>
        void forEach(F&& f) {
            for (std::size_t i = 0; i < capacity(); ++i)
                if (slots_[i].obj) f(slots_[i]);
        }

    private:
        std::size_t capacity() const { return slots_ ? mask_ + 1 : 0; }
        std::size_t home(const Class* obj) const;
        /// Moves every entry into a new array of `capacity` slots.
        void rehash(std::size_t capacity);

        std::unique_ptr<Slot[]> slots_;
        std::size_t mask_ = 0;
        std::size_t size_ = 0;
        /// 64 minus log2 of the capacity: the hash's top bits pick the home.
        unsigned shift_ = 64;
        /// Homes are hashed from the whole address, not kept in address order.
        bool scatter_ = false;
    };

    /// Takes the positions from `index` on out of their entries and makes
    /// room for numNew positions in place of the numOld at index (filled
    /// with null). Returns index, clamped to the size.
    std::uint64_t cut(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew);
    /// Lists every position from `index` on again, watches objects new to
    /// the index and lets go of the objects that stand nowhere any more.
    void relist(std::uint64_t index);
    /// Takes position p out of its object's entry (kept, even when empty,
    /// until dropTouched).
    void unlistAt(std::uint64_t p);
    /// Lists obj at position p, watching it when it is new to the index.
    void listAt(std::uint64_t p, const Class* obj);
    /// Lets go of the touched objects that stand nowhere any more.
    void dropTouched();
    /// obj's entry, made and watched when obj stands nowhere yet.
    Entry& entryFor(const Class* obj);
    /// Takes an entry out and ends its watch.
    void eraseEntry(Table::Slot* slot);

    void* context_;
    OnDelete onDelete_;
    Table map_;
    /// The object listed at each position.
    std::vector<const Class*> objs_;
    /// Objects whose positions were cut by the replace under way.
    std::vector<const Class*> touched_;
};

} // namespace Ko::Kest
