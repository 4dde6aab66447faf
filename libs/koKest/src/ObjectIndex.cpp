#include <koKest/ObjectIndex.h>

#include <koKest/Object.h>

#include <algorithm>
#include <bit>
#include <cstddef>

namespace Ko::Kest {

ObjectIndex::Indices::More& ObjectIndex::Indices::more() {
    if (!more_) more_ = std::make_unique<More>();
    return *more_;
}

std::uint64_t ObjectIndex::Indices::lowerBound(std::uint64_t start) const {
    if (!hasMore()) return one_ != None && one_ >= start ? one_ : NoIndex;
    auto pos = std::lower_bound(more_->begin(), more_->end(), start);
    return pos == more_->end() ? NoIndex : *pos;
}

void ObjectIndex::Indices::push_back(std::uint64_t p) {
    if (empty()) {
        one_ = p;
        return;
    }
    More& m = more();
    if (one_ != None) {
        m.assign({one_, p});
        one_ = None;
    } else {
        m.push_back(p);
    }
}

void ObjectIndex::Indices::insert(std::uint64_t p) {
    if (empty()) {
        one_ = p;
        return;
    }
    More& m = more();
    if (one_ != None) {
        m.assign({one_});
        one_ = None;
    }
    m.insert(std::lower_bound(m.begin(), m.end(), p), p);
}

void ObjectIndex::Indices::erase(std::uint64_t p) {
    if (!hasMore()) {
        if (one_ == p) one_ = None;
        return;
    }
    auto it = std::lower_bound(more_->begin(), more_->end(), p);
    if (it != more_->end() && *it == p) more_->erase(it);
}

bool ObjectIndex::Indices::cutFrom(std::uint64_t index) {
    if (!hasMore()) {
        if (one_ == None || one_ < index) return false;
        one_ = None;
        return true;
    }
    auto cut = std::lower_bound(more_->begin(), more_->end(), index);
    if (cut == more_->end()) return false;
    more_->erase(cut, more_->end());
    return true;
}

// Entry

void ObjectIndex::Entry::freeSpill() noexcept { delete spill(); }

ObjectIndex::Entry::Spill& ObjectIndex::Entry::spilled() {
    if (!isInline()) return *spill();
    auto block = std::make_unique<Spill>();
    block->watch = watch();
    if (pos() != NoPos) block->indices.push_back(pos());
    word_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block.release()));
    return *spill();
}

std::uint32_t ObjectIndex::Entry::watch() const {
    return isInline() ? static_cast<std::uint32_t>(word_ >> 32) : spill()->watch;
}

void ObjectIndex::Entry::setWatch(std::uint32_t id) {
    if (isInline())
        word_ = (word_ & 0xFFFFFFFFull) | (static_cast<std::uint64_t>(id) << 32);
    else
        spill()->watch = id;
}

bool ObjectIndex::Entry::empty() const { return isInline() ? pos() == NoPos : spill()->indices.empty(); }

std::uint64_t ObjectIndex::Entry::lowerBound(std::uint64_t start) const {
    if (!isInline()) return spill()->indices.lowerBound(start);
    return pos() != NoPos && pos() >= start ? pos() : NoIndex;
}

void ObjectIndex::Entry::push_back(std::uint64_t p) {
    if (isInline() && pos() == NoPos && p < NoPos)
        setPos(p);
    else
        spilled().indices.push_back(p);
}

void ObjectIndex::Entry::insert(std::uint64_t p) {
    if (isInline() && pos() == NoPos && p < NoPos)
        setPos(p);
    else
        spilled().indices.insert(p);
}

void ObjectIndex::Entry::erase(std::uint64_t p) {
    if (!isInline())
        spill()->indices.erase(p);
    else if (pos() == p)
        setPos(NoPos);
}

bool ObjectIndex::Entry::cutFrom(std::uint64_t index) {
    if (!isInline()) return spill()->indices.cutFrom(index);
    if (pos() == NoPos || pos() < index) return false;
    setPos(NoPos);
    return true;
}

ObjectIndex::Indices ObjectIndex::Entry::take() {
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
/// 2^64 divided by the golden ratio, odd.
constexpr std::uint64_t Golden = 0x9E3779B97F4A7C15ull;
} // namespace

std::size_t ObjectIndex::Table::home(const Class* obj) const {
    const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(obj)) >> 4;
    if (scatter_) return static_cast<std::size_t>((a * Golden) >> shift_);
    // Objects made one after the other sit side by side and often die in
    // that order: within a stretch of memory as long as the table has slots
    // (in 16-byte steps) the home follows the address, so those deaths walk
    // the table forward instead of all over it. Stretches further apart are
    // each moved by a multiplicative hash of where they start, so that they
    // spread instead of piling onto the same slots.
    const std::uint64_t stretch = a >> (64 - shift_);
    return static_cast<std::size_t>((a + ((stretch * Golden) >> shift_)) & mask_);
}

ObjectIndex::Table::Slot* ObjectIndex::Table::find(const Class* obj) const {
    if (!size_) return nullptr;
    for (std::size_t i = home(obj);; i = (i + 1) & mask_) {
        Slot& slot = slots_[i];
        if (slot.obj == obj) return &slot;
        if (!slot.obj) return nullptr;
    }
}

std::pair<ObjectIndex::Table::Slot*, bool> ObjectIndex::Table::insert(const Class* obj) {
    // At most three quarters full: linear probing stays short.
    if ((size_ + 1) * 4 > capacity() * 3) rehash(std::max(MinSlots, capacity() * 2));
    std::size_t probes = 0;
    for (std::size_t i = home(obj);; i = (i + 1) & mask_) {
        Slot& slot = slots_[i];
        if (slot.obj == obj) return {&slot, false};
        if (!slot.obj) {
            if (probes > MaxProbes && !scatter_) {
                // Addresses in a pattern that piles up under the homes that
                // follow them: hash every address from now on.
                scatter_ = true;
                rehash(capacity());
                return insert(obj);
            }
            slot.obj = obj;
            slot.entry = Entry();
            ++size_;
            return {&slot, true};
        }
        ++probes;
    }
}

void ObjectIndex::Table::erase(Slot* slot) {
    std::size_t hole = static_cast<std::size_t>(slot - slots_.get());
    slots_[hole].obj = nullptr;
    slots_[hole].entry = Entry();
    // Each following entry of the run moves into the hole unless the hole
    // lies before its home (it would not be found there).
    for (std::size_t i = (hole + 1) & mask_; slots_[i].obj; i = (i + 1) & mask_) {
        if (((i - home(slots_[i].obj)) & mask_) < ((i - hole) & mask_)) continue;
        slots_[hole].obj = slots_[i].obj;
        slots_[hole].entry = std::move(slots_[i].entry);
        slots_[i].obj = nullptr;
        hole = i;
    }
    --size_;
    // A list whose objects died gives the room back: shrinking at a
    // sixteenth keeps each rehash paid for by the erasures before it.
    if (capacity() > MinSlots && size_ * 16 < capacity()) rehash(std::max(MinSlots, capacity() / 4));
}

void ObjectIndex::Table::rehash(std::size_t capacity) {
    static_assert(sizeof(Slot) == 16, "four slots to a cache line");
    std::unique_ptr<Slot[]> old = std::move(slots_);
    const std::size_t oldCapacity = old ? mask_ + 1 : 0;
    slots_ = std::make_unique<Slot[]>(capacity);
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    for (std::size_t k = 0; k < oldCapacity; ++k) {
        if (!old[k].obj) continue;
        std::size_t i = home(old[k].obj);
        while (slots_[i].obj) i = (i + 1) & mask_;
        slots_[i].obj = old[k].obj;
        slots_[i].entry = std::move(old[k].entry);
    }
}

// ObjectIndex

ObjectIndex::~ObjectIndex() {
    map_.forEach([](Table::Slot& slot) {
        if (const std::uint32_t watch = slot.entry.watch()) const_cast<Class*>(slot.obj)->sigDelete.disconnect(watch);
    });
}

void ObjectIndex::eraseEntry(Table::Slot* slot) {
    const Class* obj = slot->obj;
    const std::uint32_t watch = slot->entry.watch();
    map_.erase(slot);
    // After the entry is gone: ending the watch destroys its slot.
    if (watch) const_cast<Class*>(obj)->sigDelete.disconnect(watch);
}

void ObjectIndex::replace(std::uint64_t index, std::uint64_t numOld, const std::vector<const Class*>& objs) {
    const std::uint64_t first = cut(index, numOld, objs.size());
    std::copy(objs.begin(), objs.end(), objs_.begin() + static_cast<std::ptrdiff_t>(first));
    relist(first);
}

std::uint64_t ObjectIndex::cut(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) {
    const std::uint64_t oldSize = objs_.size();
    if (index > oldSize) index = oldSize;
    if (numOld > oldSize - index) numOld = oldSize - index;

    // Every object that stood at or after `index` loses those positions.
    // The objects before `index` keep theirs: they did not move.
    touched_.clear();
    const Class* last = nullptr;
    bool haveLast = false;
    for (std::uint64_t p = index; p < oldSize; ++p) {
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

void ObjectIndex::relist(std::uint64_t index) {
    // List every position from `index` on again, in ascending order.
    const std::uint64_t size = objs_.size();
    for (std::uint64_t p = index; p < size; ++p)
        if (const Class* obj = objs_[p]) entryFor(obj).push_back(p);

    dropTouched();
}

void ObjectIndex::dropTouched() {
    // Objects that no longer stand anywhere are let go (and unwatched).
    for (const Class* obj : touched_) {
        Table::Slot* slot = map_.find(obj);
        if (slot && slot->entry.empty()) eraseEntry(slot);
    }
    touched_.clear();
}

void ObjectIndex::unlistAt(std::uint64_t p) {
    const Class* obj = objs_[p];
    if (!obj) return;
    Table::Slot* slot = map_.find(obj);
    if (!slot) return;
    slot->entry.erase(p);
    touched_.push_back(obj);
}

void ObjectIndex::listAt(std::uint64_t p, const Class* obj) {
    objs_[p] = obj;
    if (obj) entryFor(obj).insert(p);
}

ObjectIndex::Entry& ObjectIndex::entryFor(const Class* obj) {
    auto [slot, isNew] = map_.insert(obj);
    Entry& entry = slot->entry;
    if (isNew || (entry.empty() && !entry.watch())) {
        Class* target = const_cast<Class*>(obj);
        entry.setWatch(
            target->sigDelete.connect([this, obj](const SigVoidData&) { onDelete_(context_, obj); }).getId());
    }
    return entry;
}

std::uint64_t ObjectIndex::find(const Class* obj, std::uint64_t start) const {
    if (!obj) {
        if (start >= objs_.size()) return NoIndex;
        auto pos = std::find(objs_.begin() + static_cast<std::ptrdiff_t>(start), objs_.end(), nullptr);
        return pos == objs_.end() ? NoIndex : static_cast<std::uint64_t>(pos - objs_.begin());
    }
    const Table::Slot* slot = map_.find(obj);
    if (!slot) return NoIndex;
    return slot->entry.lowerBound(start);
}

ObjectIndex::Indices ObjectIndex::lose(const Class* obj) {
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

} // namespace Ko::Kest
