// The object index: its entries by object (one word each, spilled to the
// heap for objects listed more than once) in one linearly probed table.
#include <koKest/ObjectIndex.h>

#include <koKest/Object.h>
#include <koUtil/Memory.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

// The library is compiled position-independent, where a function that is
// not declared inline stays a call through the symbol table (another
// library could stand in for it): the steps of a look-up, a death and a
// change of one value are declared inline so that each is one body.

namespace Ko::Kest {

struct ObjectIndex::Impl {
    /// An object's positions and the id of the watch's slot on its delete
    /// signal (0 for none), in one word: a single position below 2^31 and
    /// the id stand in the word itself, anything else in a heap block it
    /// points to. An entry exists only while its object lives: the death of
    /// an object that may die while listed takes the entry out through the
    /// watch itself, and an object without a watch is kept alive by the
    /// list's count until its entry went.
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
        /// Whether the entry lists exactly one position.
        bool single() const;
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
    /// node and its neighbours to every look-up and erasure. The entries of
    /// a run stand in the order of their homes (an entry never passes one
    /// whose home lies further back: "Robin Hood" order), so erasing shifts
    /// the following entries back only up to the first that stands at its
    /// home, and the array needs no markers of erased entries and stays as
    /// short to probe as it was built. At most three quarters full. Erasing
    /// never shrinks it: the objects of a big list often die one after the
    /// other (a project closed, a destroy), and a table made smaller on the
    /// way would ask the heap for a big block a few times on the way down,
    /// each time rehashing what is left and having the heap merge every
    /// small block freed since, all long out of the caches. The list's next
    /// change gives the room back (fit).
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
        std::size_t size() const { return size_; }
        /// Asks for the line of obj's home slot, where a find or an insert
        /// of obj starts.
        void prefetch(const Class* obj) const {
            if (size_) __builtin_prefetch(&slots_[home(obj)], 1);
        }
        /// obj's slot, made with an empty entry when obj has none; whether
        /// it was made. Other slots may move.
        std::pair<Slot*, bool> insert(const Class* obj);
        /// Frees a slot from find or insert. Other slots may move.
        void erase(Slot* slot);
        /// Less than a sixteenth full, moves the entries into a table about
        /// a quarter full, where the heap gives one. Other slots may move.
        void fit() noexcept;
        /// An empty table makes room for the `n` objects of a run about to
        /// be listed in one move, of the size that growing entry by entry
        /// would reach: a list filled at once (a load) would otherwise move
        /// every entry at each doubling. A table that holds entries grows as
        /// it goes: most of a run may be its own objects again. Returns the
        /// capacity before, for trim. Where the heap refuses, raises and
        /// changes nothing.
        std::size_t reserveForFirst(std::size_t n);
        /// After a reserve for more entries than came (a run that names
        /// objects more than once), the size that growing entry by entry
        /// from `before` to `most` entries would have reached, where the
        /// heap gives it; else nothing. Other slots may move.
        void trim(std::size_t before, std::size_t most) noexcept;
        /// Calls f(slot) for every used slot.
        template <class F>
        void forEach(F&& f) {
            for (std::size_t i = 0; i < capacity(); ++i)
                if (slots_[i].obj) f(slots_[i]);
        }

    private:
        std::size_t capacity() const { return slots_ ? mask_ + 1 : 0; }
        std::size_t home(const Class* obj) const;
        /// How far slot i stands after the home of its entry.
        std::size_t distance(std::size_t i) const { return (i - home(slots_[i].obj)) & mask_; }
        /// Puts an entry that is not in the table into its place from slot
        /// `from` on (`dist` after its home), moving the entries after it
        /// on; the slot it took. `entry` is moved from.
        Slot* place(const Class* obj, Entry& entry, std::size_t from, std::size_t dist);
        /// Moves every entry into a new array of `capacity` slots; where
        /// the heap refuses it, raises and changes nothing.
        void rehash(std::size_t capacity);

        /// Destroys the slots of a block from makeSlots and frees it.
        struct FreeSlots {
            /// No initialiser: that would keep the table's default
            /// constructor from being declared before the class is complete.
            std::size_t capacity;
            void operator()(Slot* slots) const noexcept;
        };
        using Slots = std::unique_ptr<Slot[], FreeSlots>;
        static Slots makeSlots(std::size_t capacity);

        Slots slots_;
        std::size_t mask_ = 0;
        std::size_t size_ = 0;
        /// 64 minus log2 of the capacity: the hash's top bits pick the home.
        unsigned shift_ = 64;
        /// Homes are hashed from the whole address, not kept in address order.
        bool scatter_ = false;
    };

    Impl(void* context, OnDelete onDelete, Values values)
        : context_(context), onDelete_(onDelete), countsHeld_(values == Values::References) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    /// Ends every watch.
    ~Impl();

    template <class V>
    void replace(std::uint64_t index, std::uint64_t numOld, const V* values, std::uint64_t numNew);
    void replace(std::uint64_t index, std::uint64_t numOld, const std::vector<const Class*>& objs);
    std::uint64_t find(const Class* obj, std::uint64_t start) const;
    Indices lose(const Class* obj);

    /// Removes the run [index, index + numOld) without relisting the
    /// positions after it, when every object of the run stands there alone
    /// (its entry goes whole and no other entry changes its number of
    /// positions); whether it did.
    bool removeLazily(std::uint64_t index, std::uint64_t numOld);
    /// Lists the positions from stale_ on again.
    void refresh() {
        if (stale_ != NoIndex) relistStale();
    }
    void relistStale();
    /// Takes the positions from `index` on out of their entries and makes
    /// room for numNew positions in place of the numOld at index (filled
    /// with null). Returns index, clamped to the size.
    std::uint64_t cut(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew);
    /// Lists every position from `index` on again, watches objects new to
    /// the index and lets go of the objects that stand nowhere any more.
    /// Returns the most entries the table held meanwhile.
    std::size_t relist(std::uint64_t index);
    /// Takes position p out of its object's entry (kept, even when empty,
    /// until dropTouched).
    void unlistAt(std::uint64_t p);
    /// Lists obj at position p, watching it when it is new to the index.
    void listAt(std::uint64_t p, const Class* obj);
    /// Lets go of the touched objects that stand nowhere any more.
    void dropTouched();
    /// obj's entry, made when obj stands nowhere yet and then watched when
    /// it may die while listed.
    Entry& entryFor(const Class* obj);
    /// Whether obj may be destroyed while the list holds it: always for a
    /// list of pointers. The count a reference holds keeps an allocated
    /// object alive; a resident one dies when its owner destroys it, and a
    /// reference taken once the deletion began holds no count (the deletion
    /// begins at a count of 0, and no count is added afterwards: an allocated
    /// object the list holds without a count reads 0). Neither changes while
    /// the list holds obj: its count never lets the deletion begin, and an
    /// object made resident is never freed.
    bool mayDieListed(const Class* obj) const { return !countsHeld_ || !obj->isAllocated() || obj->getNumRefs() == 0; }
    /// Takes an entry out and ends its watch.
    void eraseEntry(Table::Slot* slot);

    void* context_;
    OnDelete onDelete_;
    /// The list's values hold counts of their objects.
    bool countsHeld_;
    Table map_;
    /// The object listed at each position.
    std::vector<const Class*> objs_;
    /// Objects whose positions were cut by the replace under way.
    std::vector<const Class*> touched_;
    /// The watches that dropTouched ends, one per object it let go (which
    /// stand at the front of touched_ meanwhile).
    std::vector<std::uint32_t> goneWatches_;
    /// From this position on the entries list the positions as they were
    /// before removals (objs_ is right): a removal moves every later
    /// position, and a run of removals, later positions first (a Delete of
    /// many), would relist the rest of the list at each one. They are
    /// relisted once, at the next change that is no removal or the next
    /// look-up of an object. NoIndex when the entries are right.
    std::uint64_t stale_ = NoIndex;
};

ObjectIndex::Indices::More& ObjectIndex::Indices::spill() {
    if (!more_) more_ = std::make_unique<More>();
    More& m = *more_;
    if (in_[0] != None) {
        m.reserve(3);
        m.assign(in_, in_ + 2);
        in_[0] = in_[1] = None;
    }
    return m;
}

std::uint64_t ObjectIndex::Indices::lowerBound(std::uint64_t start) const {
    if (hasMore()) {
        auto pos = std::lower_bound(more_->begin(), more_->end(), start);
        return pos == more_->end() ? NoIndex : *pos;
    }
    // None stands above every position, and for NoIndex too.
    if (in_[0] >= start) return in_[0];
    return in_[1] >= start ? in_[1] : NoIndex;
}

void ObjectIndex::Indices::push_back(std::uint64_t p) {
    if (!hasMore()) {
        if (in_[0] == None) {
            in_[0] = p;
            return;
        }
        if (in_[1] == None) {
            in_[1] = p;
            return;
        }
    }
    spill().push_back(p);
}

void ObjectIndex::Indices::insert(std::uint64_t p) {
    if (!hasMore()) {
        if (in_[0] == None) {
            in_[0] = p;
            return;
        }
        if (in_[1] == None) {
            if (p < in_[0]) {
                in_[1] = in_[0];
                in_[0] = p;
            } else {
                in_[1] = p;
            }
            return;
        }
    }
    More& m = spill();
    m.insert(std::lower_bound(m.begin(), m.end(), p), p);
}

void ObjectIndex::Indices::erase(std::uint64_t p) {
    if (!hasMore()) {
        if (in_[1] == p) {
            in_[1] = None;
        } else if (in_[0] == p) {
            in_[0] = in_[1];
            in_[1] = None;
        }
        return;
    }
    auto it = std::lower_bound(more_->begin(), more_->end(), p);
    if (it != more_->end() && *it == p) more_->erase(it);
}

bool ObjectIndex::Indices::single() const { return hasMore() ? more_->size() == 1 : in_[0] != None && in_[1] == None; }

bool ObjectIndex::Indices::cutFrom(std::uint64_t index) {
    if (!hasMore()) {
        if (in_[0] != None && in_[0] >= index) {
            in_[0] = in_[1] = None;
            return true;
        }
        if (in_[1] != None && in_[1] >= index) {
            in_[1] = None;
            return true;
        }
        return false;
    }
    auto cut = std::lower_bound(more_->begin(), more_->end(), index);
    if (cut == more_->end()) return false;
    more_->erase(cut, more_->end());
    return true;
}

// Entry

void ObjectIndex::Impl::Entry::freeSpill() noexcept { delete spill(); }

ObjectIndex::Impl::Entry::Spill& ObjectIndex::Impl::Entry::spilled() {
    if (!isInline()) return *spill();
    auto block = std::make_unique<Spill>();
    block->watch = watch();
    if (pos() != NoPos) block->indices.push_back(pos());
    word_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block.release()));
    return *spill();
}

inline std::uint32_t ObjectIndex::Impl::Entry::watch() const {
    return isInline() ? static_cast<std::uint32_t>(word_ >> 32) : spill()->watch;
}

void ObjectIndex::Impl::Entry::setWatch(std::uint32_t id) {
    if (isInline())
        word_ = (word_ & 0xFFFFFFFFull) | (static_cast<std::uint64_t>(id) << 32);
    else
        spill()->watch = id;
}

inline bool ObjectIndex::Impl::Entry::empty() const { return isInline() ? pos() == NoPos : spill()->indices.empty(); }

inline bool ObjectIndex::Impl::Entry::single() const { return isInline() ? pos() != NoPos : spill()->indices.single(); }

inline std::uint64_t ObjectIndex::Impl::Entry::lowerBound(std::uint64_t start) const {
    if (!isInline()) return spill()->indices.lowerBound(start);
    return pos() != NoPos && pos() >= start ? pos() : NoIndex;
}

inline void ObjectIndex::Impl::Entry::push_back(std::uint64_t p) {
    if (isInline() && pos() == NoPos && p < NoPos)
        setPos(p);
    else
        spilled().indices.push_back(p);
}

inline void ObjectIndex::Impl::Entry::insert(std::uint64_t p) {
    if (isInline() && pos() == NoPos && p < NoPos)
        setPos(p);
    else
        spilled().indices.insert(p);
}

inline void ObjectIndex::Impl::Entry::erase(std::uint64_t p) {
    if (!isInline())
        spill()->indices.erase(p);
    else if (pos() == p)
        setPos(NoPos);
}

bool ObjectIndex::Impl::Entry::cutFrom(std::uint64_t index) {
    if (!isInline()) return spill()->indices.cutFrom(index);
    if (pos() == NoPos || pos() < index) return false;
    setPos(NoPos);
    return true;
}

inline ObjectIndex::Indices ObjectIndex::Impl::Entry::take() {
    if (!isInline()) return std::move(spill()->indices);
    Indices taken;
    if (pos() != NoPos) taken.push_back(pos());
    setPos(NoPos);
    return taken;
}

// Table

namespace {
/// Fewest slots of a table that holds anything.
constexpr std::size_t MinSlots = 8;
/// Longest run a new entry may have to pass before the homes are hashed.
constexpr std::size_t MaxProbes = 128;
/// log2 of the 16-byte steps of memory (4 KiB) whose objects have homes in
/// address order (see home).
constexpr unsigned StretchBits = 8;
constexpr std::uint64_t StretchSteps = std::uint64_t(1) << StretchBits;
/// 2^64 divided by the golden ratio, odd.
constexpr std::uint64_t Golden = 0x9E3779B97F4A7C15ull;
} // namespace

inline std::size_t ObjectIndex::Impl::Table::home(const Class* obj) const {
    const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(obj)) >> 4;
    if (scatter_) return static_cast<std::size_t>((a * Golden) >> shift_);
    // Objects made one after the other sit side by side and often die in
    // that order: within a stretch of memory of StretchSteps 16-byte steps
    // the home follows the address, so those deaths walk the table forward
    // instead of all over it. Each stretch is moved by a multiplicative hash
    // of where it starts. Stretches are short: a heap in use holds many
    // partly filled ones, and long ones, laid over each other where their
    // hashes fall, pile up wherever more of them meet than the spacing of
    // their objects leaves room for, after which every home is hashed (see
    // insert) and look-ups in address order go all over the table.
    const std::uint64_t stretch = a >> StretchBits;
    return static_cast<std::size_t>(((a & (StretchSteps - 1)) + ((stretch * Golden) >> shift_)) & mask_);
}

inline ObjectIndex::Impl::Table::Slot* ObjectIndex::Impl::Table::find(const Class* obj) const {
    if (!size_) return nullptr;
    for (std::size_t i = home(obj);; i = (i + 1) & mask_) {
        Slot& slot = slots_[i];
        if (slot.obj == obj) return &slot;
        if (!slot.obj) return nullptr;
    }
}

inline std::pair<ObjectIndex::Impl::Table::Slot*, bool> ObjectIndex::Impl::Table::insert(const Class* obj) {
    // At most three quarters full: linear probing stays short.
    if ((size_ + 1) * 4 > capacity() * 3) rehash(std::max(MinSlots, capacity() * 2));
    std::size_t i = home(obj), dist = 0;
    // In Robin Hood order obj would stand before the first entry nearer
    // its home than obj is to its own.
    for (; slots_[i].obj && distance(i) >= dist; i = (i + 1) & mask_, ++dist)
        if (slots_[i].obj == obj) return {&slots_[i], false};
    if (dist > MaxProbes && !scatter_) {
        // Addresses in a pattern that piles up under the homes that follow
        // them: hash every address from now on.
        scatter_ = true;
        try {
            rehash(capacity());
        } catch (...) {
            scatter_ = false;
            throw;
        }
        return insert(obj);
    }
    ++size_;
    Entry entry;
    return {place(obj, entry, i, dist), true};
}

ObjectIndex::Impl::Table::Slot* ObjectIndex::Impl::Table::place(const Class* obj, Entry& entry, std::size_t i,
                                                                std::size_t dist) {
    if (!slots_[i].obj) {
        // Most entries find their slot free.
        slots_[i].obj = obj;
        slots_[i].entry = std::move(entry);
        return &slots_[i];
    }
    Slot* placed = nullptr;
    for (;; i = (i + 1) & mask_, ++dist) {
        Slot& slot = slots_[i];
        if (!slot.obj) {
            slot.obj = obj;
            slot.entry = std::move(entry);
            return placed ? placed : &slot;
        }
        // The entry here is nearer its home: it goes on in place of the
        // one carried.
        if (const std::size_t d = distance(i); d < dist) {
            std::swap(slot.obj, obj);
            std::swap(slot.entry, entry);
            if (!placed) placed = &slot;
            dist = d;
        }
    }
}

inline void ObjectIndex::Impl::Table::erase(Slot* slot) {
    std::size_t hole = static_cast<std::size_t>(slot - slots_.get());
    slots_[hole].obj = nullptr;
    slots_[hole].entry = Entry();
    // The following entries of the run move back by one up to the first
    // that stands at its home: in Robin Hood order none after it could.
    for (std::size_t i = (hole + 1) & mask_; slots_[i].obj && distance(i) > 0; i = (i + 1) & mask_) {
        slots_[hole].obj = slots_[i].obj;
        slots_[hole].entry = std::move(slots_[i].entry);
        slots_[i].obj = nullptr;
        hole = i;
    }
    --size_;
}

void ObjectIndex::Impl::Table::fit() noexcept {
    // Shrinking only below a sixteenth keeps each rehash paid for by the
    // erasures before it, and a quarter full leaves room to grow again.
    if (capacity() <= MinSlots || size_ * 16 >= capacity()) return;
    try {
        rehash(std::max(MinSlots, std::bit_ceil(size_ * 4)));
    } catch (const std::bad_alloc&) {
        // The room stays taken until a later change; the change that
        // asked for this one is done.
    }
}

std::size_t ObjectIndex::Impl::Table::reserveForFirst(std::size_t n) {
    const std::size_t before = capacity();
    // The growth of insert: doubled whenever it would pass three quarters.
    if (size_ == 0 && n * 4 > before * 3) rehash(std::max(MinSlots, std::bit_ceil((n * 4 + 2) / 3)));
    return before;
}

void ObjectIndex::Impl::Table::trim(std::size_t before, std::size_t most) noexcept {
    const std::size_t grown = most * 4 > before * 3 ? std::max(MinSlots, std::bit_ceil((most * 4 + 2) / 3)) : before;
    if (capacity() <= grown) return;
    try {
        rehash(grown);
    } catch (const std::bad_alloc&) {
        // The room stays taken until a later change.
    }
}

namespace {
/// Tables of this size or more stand on large pages where the system gives
/// them: a look-up in a big list touches one slot, and on small pages nearly
/// every look-up would also miss the page's address translation.
constexpr std::size_t LargePageBytes = std::size_t(1) << 21;
} // namespace

ObjectIndex::Impl::Table::Slots ObjectIndex::Impl::Table::makeSlots(std::size_t capacity) {
    const std::size_t bytes = capacity * sizeof(Slot);
    void* block = nullptr;
    if (bytes >= LargePageBytes) {
        block = ::operator new(bytes, std::align_val_t(LargePageBytes));
        // Before the slots are written, which maps the pages.
        adviseLargePages(block, bytes);
    } else {
        block = ::operator new(bytes);
    }
    auto* slots = static_cast<Slot*>(block);
    std::uninitialized_value_construct_n(slots, capacity);
    return Slots(slots, FreeSlots{capacity});
}

void ObjectIndex::Impl::Table::FreeSlots::operator()(Slot* slots) const noexcept {
    std::destroy_n(slots, capacity);
    if (capacity * sizeof(Slot) >= LargePageBytes)
        ::operator delete(slots, std::align_val_t(LargePageBytes));
    else
        ::operator delete(slots);
}

void ObjectIndex::Impl::Table::rehash(std::size_t capacity) {
    static_assert(sizeof(Slot) == 16, "four slots to a cache line");
    // Made first: where the heap refuses, the table stays as it was.
    Slots old = std::exchange(slots_, makeSlots(capacity));
    const std::size_t oldCapacity = old ? mask_ + 1 : 0;
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    for (std::size_t k = 0; k < oldCapacity; ++k)
        if (old[k].obj) place(old[k].obj, old[k].entry, home(old[k].obj), 0);
}

// Impl

namespace {
/// How many objects ahead the walks over a change's positions ask for the
/// table slot where each one's look-up starts: the table of a big list
/// outgrows the nearer caches, and the homes of objects that stand side by
/// side in the list lie all over it.
constexpr std::size_t SlotsAhead = 8;
/// How many objects ahead the walk that ends the watches of objects a change
/// let go asks for each step of a disconnect: the object's signal word, then
/// its state, then the state's only slot.
constexpr std::size_t WatchesAhead = 4;
} // namespace

ObjectIndex::Impl::~Impl() {
    map_.forEach([](Table::Slot& slot) {
        if (const std::uint32_t watch = slot.entry.watch()) const_cast<Class*>(slot.obj)->sigDelete.disconnect(watch);
    });
}

inline void ObjectIndex::Impl::eraseEntry(Table::Slot* slot) {
    const Class* obj = slot->obj;
    const std::uint32_t watch = slot->entry.watch();
    map_.erase(slot);
    // After the entry is gone: ending the watch destroys its slot.
    if (watch) const_cast<Class*>(obj)->sigDelete.disconnect(watch);
}

void ObjectIndex::Impl::replace(std::uint64_t index, std::uint64_t numOld, const std::vector<const Class*>& listed) {
    if (listed.empty() && removeLazily(index, numOld)) return;
    refresh();
    const std::size_t before = map_.reserveForFirst(listed.size());
    const std::uint64_t first = cut(index, numOld, listed.size());
    std::copy(listed.begin(), listed.end(), objs_.begin() + static_cast<std::ptrdiff_t>(first));
    map_.trim(before, relist(first));
}

bool ObjectIndex::Impl::removeLazily(std::uint64_t index, std::uint64_t numOld) {
    const std::uint64_t size = objs_.size();
    if (index > size || numOld > size - index) return false;
    if (numOld == 0) return true;
    const auto first = objs_.begin() + static_cast<std::ptrdiff_t>(index);
    const auto last = first + static_cast<std::ptrdiff_t>(numOld);
    for (auto it = first; it != last; ++it) {
        if (!*it) continue;
        const Table::Slot* slot = map_.find(*it);
        if (!slot || !slot->entry.single()) return false;
    }
    // An entry's positions are wrong from stale_ on, but its number of
    // positions is right: a single one is the one removed here.
    for (auto it = first; it != last; ++it)
        if (*it) eraseEntry(map_.find(*it));
    objs_.erase(first, last);
    if (index < objs_.size()) stale_ = std::min(stale_, index);
    return true;
}

void ObjectIndex::Impl::relistStale() {
    // Positions below stale_ did not move, and those from it on stay there:
    // cutting the entries of the objects standing there now takes every
    // position that is wrong.
    const std::uint64_t from = std::exchange(stale_, NoIndex);
    cut(from, 0, 0);
    relist(from);
}

std::uint64_t ObjectIndex::Impl::cut(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) {
    const std::uint64_t oldSize = objs_.size();
    if (index > oldSize) index = oldSize;
    if (numOld > oldSize - index) numOld = oldSize - index;

    // Every object that stood at or after `index` loses those positions.
    // The objects before `index` keep theirs: they did not move.
    touched_.clear();
    const Class* last = nullptr;
    bool haveLast = false;
    for (std::uint64_t p = index; p < oldSize; ++p) {
        if (p + SlotsAhead < oldSize)
            if (const Class* ahead = objs_[p + SlotsAhead]) map_.prefetch(ahead);
        const Class* obj = objs_[p];
        if (!obj || (haveLast && obj == last)) continue; // runs of one object cut once
        last = obj;
        haveLast = true;
        Table::Slot* slot = map_.find(obj);
        if (!slot) continue;
        if (slot->entry.cutFrom(index)) touched_.push_back(obj);
    }

    // The run itself, to be filled by the caller.
    const auto first = objs_.begin() + static_cast<std::ptrdiff_t>(index);
    if (numNew <= numOld) {
        objs_.erase(first + static_cast<std::ptrdiff_t>(numNew), first + static_cast<std::ptrdiff_t>(numOld));
    } else {
        objs_.insert(first + static_cast<std::ptrdiff_t>(numOld), numNew - numOld, nullptr);
    }
    return index;
}

std::size_t ObjectIndex::Impl::relist(std::uint64_t index) {
    // List every position from `index` on again, in ascending order.
    const std::uint64_t size = objs_.size();
    for (std::uint64_t p = index; p < size; ++p) {
        if (p + SlotsAhead < size)
            if (const Class* ahead = objs_[p + SlotsAhead]) map_.prefetch(ahead);
        if (const Class* obj = objs_[p]) entryFor(obj).push_back(p);
    }
    const std::size_t most = map_.size();
    dropTouched();
    return most;
}

void ObjectIndex::Impl::dropTouched() {
    // Objects that no longer stand anywhere are let go (and unwatched). The
    // watches end after every entry went, in one walk over those objects
    // alone: a watch lies in its object and its signal's blocks, which a big
    // change (half of a project's bodies leaving) last touched long before,
    // so the walk asks for them some objects ahead, step by step, where
    // ending each right after its entry waited for each in turn.
    try {
        goneWatches_.reserve(touched_.size());
    } catch (const std::bad_alloc&) {
        // Without the room each ends with its entry.
        for (const Class* obj : touched_) {
            Table::Slot* slot = map_.find(obj);
            if (slot && slot->entry.empty()) eraseEntry(slot);
        }
        touched_.clear();
        return;
    }
    std::size_t numGone = 0;
    for (std::size_t k = 0; k < touched_.size(); ++k) {
        if (k + SlotsAhead < touched_.size()) map_.prefetch(touched_[k + SlotsAhead]);
        const Class* obj = touched_[k];
        Table::Slot* slot = map_.find(obj);
        if (!slot || !slot->entry.empty()) continue;
        if (const std::uint32_t watch = slot->entry.watch()) {
            touched_[numGone++] = obj;
            goneWatches_.push_back(watch);
        }
        map_.erase(slot);
    }
    const std::size_t n = numGone;
    for (std::size_t k = 0; k < n; ++k) {
        if (k + 3 * WatchesAhead < n) __builtin_prefetch(&touched_[k + 3 * WatchesAhead]->sigDelete);
        if (k + 2 * WatchesAhead < n) touched_[k + 2 * WatchesAhead]->sigDelete.prefetch(0);
        if (k + WatchesAhead < n) touched_[k + WatchesAhead]->sigDelete.prefetch(1);
        const_cast<Class*>(touched_[k])->sigDelete.disconnect(goneWatches_[k]);
    }
    goneWatches_.clear();
    touched_.clear();
}

inline void ObjectIndex::Impl::unlistAt(std::uint64_t p) {
    const Class* obj = objs_[p];
    if (!obj) return;
    Table::Slot* slot = map_.find(obj);
    if (!slot) return;
    slot->entry.erase(p);
    touched_.push_back(obj);
}

inline void ObjectIndex::Impl::listAt(std::uint64_t p, const Class* obj) {
    objs_[p] = obj;
    if (obj) entryFor(obj).insert(p);
}

inline ObjectIndex::Impl::Entry& ObjectIndex::Impl::entryFor(const Class* obj) {
    auto [slot, isNew] = map_.insert(obj);
    Entry& entry = slot->entry;
    if ((isNew || (entry.empty() && !entry.watch())) && mayDieListed(obj)) {
        Class* target = const_cast<Class*>(obj);
        entry.setWatch(
            target->sigDelete.connect([this, obj](const SigVoidData&) { onDelete_(context_, obj); }).getId());
    }
    return entry;
}

inline std::uint64_t ObjectIndex::Impl::find(const Class* obj, std::uint64_t start) const {
    if (!obj) {
        if (start >= objs_.size()) return NoIndex;
        auto pos = std::find(objs_.begin() + static_cast<std::ptrdiff_t>(start), objs_.end(), nullptr);
        return pos == objs_.end() ? NoIndex : static_cast<std::uint64_t>(pos - objs_.begin());
    }
    const Table::Slot* slot = map_.find(obj);
    if (!slot) return NoIndex;
    return slot->entry.lowerBound(start);
}

inline ObjectIndex::Indices ObjectIndex::Impl::lose(const Class* obj) {
    refresh();
    Table::Slot* slot = obj ? map_.find(obj) : nullptr;
    if (!slot) return {};
    Indices lost = slot->entry.take();
    // The positions' line is fetched while the entry goes.
    for (std::uint64_t p : lost) __builtin_prefetch(&objs_[p], 1);
    // The watch is the slot running now, on a signal that dies with obj
    // right after this emission: it is left to go with it.
    map_.erase(slot);
    for (std::uint64_t p : lost) objs_[p] = nullptr;
    return lost;
}

template <class V>
void ObjectIndex::Impl::replace(std::uint64_t index, std::uint64_t numOld, const V* values, std::uint64_t numNew) {
    if (numNew == 0 && removeLazily(index, numOld)) return;
    refresh();
    if (numOld == numNew && index <= objs_.size() && numOld <= objs_.size() - index) {
        // Nothing moves: only the run's positions change their object.
        for (std::uint64_t k = 0; k < numNew; ++k) unlistAt(index + k);
        for (std::uint64_t k = 0; k < numNew; ++k) listAt(index + k, values[k].getClass());
        dropTouched();
        return;
    }
    const std::size_t before = map_.reserveForFirst(static_cast<std::size_t>(numNew));
    const std::uint64_t first = cut(index, numOld, numNew);
    for (std::uint64_t k = 0; k < numNew; ++k) objs_[first + k] = values[k].getClass();
    map_.trim(before, relist(first));
}

// The index itself: an empty one has no Impl.

ObjectIndex::ObjectIndex() noexcept = default;

ObjectIndex::~ObjectIndex() = default;

ObjectIndex::Impl& ObjectIndex::impl(const Owner& owner) {
    if (!impl_) impl_ = std::make_unique<Impl>(owner.context, owner.onDelete, owner.values);
    return *impl_;
}

template <class V>
void ObjectIndex::replace(const Owner& owner, std::uint64_t index, std::uint64_t numOld, const V* values,
                          std::uint64_t numNew) {
    if (!impl_ && numOld == 0 && numNew == 0) return;
    impl(owner).replace(index, numOld, values, numNew);
    impl_->map_.fit();
}

template void ObjectIndex::replace(const Owner&, std::uint64_t, std::uint64_t, const PtrT<Object>*, std::uint64_t);
template void ObjectIndex::replace(const Owner&, std::uint64_t, std::uint64_t, const RefT<Object>*, std::uint64_t);

void ObjectIndex::replace(const Owner& owner, std::uint64_t index, std::uint64_t numOld,
                          const std::vector<const Class*>& objs) {
    if (!impl_ && numOld == 0 && objs.empty()) return;
    impl(owner).replace(index, numOld, objs);
    impl_->map_.fit();
}

std::uint64_t ObjectIndex::find(const Class* obj, std::uint64_t start) const {
    if (!impl_) return NoIndex;
    // The empty values are found in objs_, which is always right.
    if (obj) impl_->refresh();
    return impl_->find(obj, start);
}

ObjectIndex::Indices ObjectIndex::lose(const Class* obj) { return impl_ ? impl_->lose(obj) : Indices(); }

std::uint64_t ObjectIndex::size() const { return impl_ ? impl_->objs_.size() : 0; }

} // namespace Ko::Kest
