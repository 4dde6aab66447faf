/*
 * Carries every change of a list field: replace, add, remove and set check their arguments and end
 * in doReplace, which asks sigCanReplace, edits the storage, calls onReplace, signals the change
 * and only then lets the old values go. The can methods ask the same questions without changing
 * the list. While a RemovalRun is alive on the thread, object lists may leave removed places open
 * as one gap, described by the thread-local t_removalGap, so code that indexes values_ must settle
 * first or allow for the gap. Object lists also keep index_, through which an object's deletion
 * becomes sigLost signals.
 */
#include <koKest/MFieldT.h>
#include <koUtil/Memory.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace Ko::Kest {

namespace {

/// How many releases of one change go between two merges of the heap's
/// freed small blocks (see releaseAskingAhead).
constexpr std::size_t releasesPerMerge = 128;

/// Releases the references that a change took out, in their order, as the
/// vector's destruction would. Many going at once (half of a big project's
/// bodies) are deleted one after the other, and each deletion destroys
/// every field of an object that left the caches long ago: the objects
/// three, two and one places ahead are asked for meanwhile, one step each,
/// unless something else holds them. The small blocks that the deletions
/// free are merged by the heap every releasesPerMerge of them, while they
/// and their neighbours are still cached: left to the next large request
/// (the change's own vector freed after the loop), the merge would meet
/// every one of them cold.
template <class V>
void releaseAskingAhead(std::vector<V>& refs) {
    const std::size_t num = refs.size();
    for (std::size_t k = 0; k < num; ++k) {
        Object::prefetchAhead(refs.data(), num, k, false, Object::FieldsAhead::All,
                              [](const Class& obj) { return obj.getNumRefs() != 1; });
        refs[k].reset();
        // The first merge comes after k = 127, the 128th release; a shorter vector leaves its
        // blocks to the heap's own timing.
        if (k % releasesPerMerge == releasesPerMerge - 1) Ko::mergeFreedBlocks();
    }
}

/// The removed places a RemovalRun keeps: one list at a time holds them,
/// at [at, at + len) of its storage.
struct RemovalGapState {
    // Runs may nest: the gap outlives the inner ones and is closed when this count returns to 0.
    int runs = 0; //!< RemovalRuns alive on the thread
    const MField* field = nullptr;
    // MField does not know the value type, so removeIntoGap stores the function that casts back to
    // the right list type.
    void (*close)(const MField&) = nullptr;
    // Also a list index: values before it are stored at their own index, later ones at index +
    // len. With at = 5 and len = 2, list index 5 is slot 7.
    std::uint64_t at = 0;
    std::uint64_t len = 0;
};
thread_local RemovalGapState t_removalGap;

/// The number of values of a list whose storage holds `stored` slots.
std::uint64_t valuesBesideGap(const MField& field, std::uint64_t stored) {
    // With 10 slots stored and a gap of 3, the list has 7 values. Other lists are unaffected by
    // the gap.
    return t_removalGap.field == &field ? stored - t_removalGap.len : stored;
}

} // namespace

namespace detail {

RemovalRun::RemovalRun() noexcept { ++t_removalGap.runs; }

RemovalRun::~RemovalRun() {
    // Only the end of the outermost run closes the gap, so a run of removals pays for moving the
    // tail once.
    if (--t_removalGap.runs == 0 && t_removalGap.field) t_removalGap.close(*t_removalGap.field);
}

} // namespace detail

// Erases the emptied slots, after which list index and storage position agree again. It is const
// because reading methods may need it too; the list's visible contents do not change, only their
// storage.
template <class FT>
void MFieldBaseT<FT>::closeGap() const {
    RemovalGapState& gap = t_removalGap;
    auto& self = const_cast<MFieldBaseT&>(*this);
    self.clearFlags(FlagRemovalGap);
    // The gap may belong to another list or to none; then there is nothing to erase here.
    if (gap.field != this) return;
    const auto first = self.values_.begin() + static_cast<std::ptrdiff_t>(gap.at);
    self.values_.erase(first, first + static_cast<std::ptrdiff_t>(gap.len));
    gap.field = nullptr;
    gap.len = 0;
}

// Takes numOld values out into old and leaves their slots open instead of erasing them. Returns
// false before anything was touched when the ordinary way must be used. index counts list values,
// not slots, and the range must have been checked. Removing index 5 again and again extends the
// gap without moving any value, where an erase would shift the whole tail each time.
template <class FT>
bool MFieldBaseT<FT>::removeIntoGap(std::uint64_t index, std::uint64_t numOld, Stored& old) {
    if constexpr (!std::is_base_of_v<Ptr, Value>) {
        return false;
    } else {
        RemovalGapState& gap = t_removalGap;
        // Without a live run nothing would close the gap at the end, and a list flagged
        // FlagStorageExact may not hold spare slots at all.
        if (gap.runs == 0 || numOld == 0 || testFlags(FlagStorageExact)) return false;
        // There is one gap per thread, so another list's gap is closed before this list takes over
        // the record.
        if (gap.field && gap.field != this) gap.close(*gap.field);
        const auto at = [this](std::uint64_t i) { return values_.begin() + static_cast<std::ptrdiff_t>(i); };
        const auto take = [&](std::uint64_t from) {
            old.reserve(numOld);
            for (std::uint64_t k = 0; k < numOld; ++k) old.push_back(std::move(values_[from + k]));
        };
        if (gap.field == this) {
            if (index + numOld <= gap.at) {
                // Before the removed places: the values in between move down
                // to them.
                take(index);
                // Source and target can overlap with the target higher, hence the backward move.
                // With the gap at 5, len 2, removing index 3 takes slot 3 and moves slot 4 to slot
                // 6; the gap is then slots 3 to 5.
                std::move_backward(at(index + numOld), at(gap.at), at(gap.at + gap.len));
                gap.at = index;
                gap.len += numOld;
                return true;
            }
            if (index >= gap.at) {
                // After them: the values in between move up.
                take(index + gap.len);
                // With the gap at 5, len 2, removing index 6 takes slot 8 and moves slot 7 to slot
                // 5; the gap is then slots 6 to 8.
                std::move(at(gap.at + gap.len), at(index + gap.len), at(gap.at));
                gap.at = index;
                gap.len += numOld;
                return true;
            }
            // The range reaches across the gap, such as 3 values from index 4 with the gap at 5.
            // Once the gap is closed the range is contiguous, and a new gap is opened for it
            // below.
            closeGap();
        }
        take(index);
        gap.field = this;
        // The lambda captures nothing, so it converts to the plain function pointer that the
        // shared record can hold for any list type.
        gap.close = [](const MField& field) { static_cast<const MFieldBaseT&>(field).closeGap(); };
        gap.at = index;
        gap.len = numOld;
        setFlags(FlagRemovalGap);
        return true;
    }
}

template <class FT>
std::uint64_t MFieldBaseT<FT>::get(std::uint64_t num, Value* dest) const {
    // Without this the open slots of a gap would be copied out as if they were values.
    settle();
    const std::uint64_t n = std::min<std::uint64_t>(num, values_.size());
    std::copy(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(n), dest);
    return n;
}

// Tells whether the range lies in the list and, for a fixed list, whether the count stays the
// same. It allows for a gap rather than closing it, so asking during a run does not cost a move of
// the tail.
template <class FT>
bool MFieldBaseT<FT>::isValidReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) const {
    const std::uint64_t size = valuesBesideGap(*this, values_.size());
    // Comparing with size - index avoids the overflow that index + numOld could have. With size 5
    // and index 3, numOld may be 0 to 2.
    if (index > size || numOld > size - index) return false;
    if (isFix()) return numNew == numOld;
    return true;
}

// The throwing counterpart of isValidReplace. It runs before any receiver is asked, so a bad range
// is reported without a signal.
template <class FT>
void MFieldBaseT<FT>::checkReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) const {
    const std::uint64_t size = valuesBesideGap(*this, values_.size());
    // index > size also means a range past the end, whatever numOld is.
    if (index > size || numOld > size - index) throw ErrorRangeOutOfRange(*this, index, numOld);
    if (isFix()) {
        if (numNew != numOld) throw ErrorTypeMismatch(*this);
    } else if (index > size) {
        throw ErrorIndexOutOfRange(*this, index);
    }
}

template <class FT>
void MFieldBaseT<FT>::replace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew, const Value* values) {
    checkReplace(index, numOld, numNew);
    doReplace(index, numOld, numNew, values);
}

// An index past the end appends. The list is settled first, since the clamp needs the number of
// values and not of slots.
template <class FT>
void MFieldBaseT<FT>::add(ConstReference value, std::uint64_t index) {
    if (isFix()) throw ErrorTypeMismatch(*this);
    settle();
    index = std::min<std::uint64_t>(index, values_.size());
    doReplace(index, 0, 1, std::addressof(value));
}

// Counts beside the gap instead of settling; otherwise each removal in a run would close the gap
// that the one before it left.
template <class FT>
void MFieldBaseT<FT>::remove(std::uint64_t index) {
    if (isFix()) throw ErrorTypeMismatch(*this);
    if (index >= valuesBesideGap(*this, values_.size())) throw ErrorIndexOutOfRange(*this, index);
    doReplace(index, 1, 0, nullptr);
}

// Allowed on fixed lists too, because the number of values stays the same.
template <class FT>
void MFieldBaseT<FT>::set(std::uint64_t index, ConstReference value) {
    settle();
    if (index >= values_.size()) throw ErrorIndexOutOfRange(*this, index);
    doReplace(index, 1, 1, std::addressof(value));
}

// The single place where the list changes; callers have checked the range. Both checkValues and
// the receivers of sigCanReplace refuse by throwing, and as they run first, a refusal leaves the
// list untouched. The old values stay alive in old until all receivers were told.
template <class FT>
void MFieldBaseT<FT>::doReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew, const Value* values) {
    // A pure removal shows its receivers a null pointer, whatever the caller passed.
    if (numNew == 0) values = nullptr;
    SigCanReplaceData can;
    can.index = index;
    can.numOld = numOld;
    can.numNew = numNew;
    can.values = values;
    checkValues(can);
    sigCanReplace.emit(can);

    Stored old;
    // Only pure removals can use the gap; new values need contiguous storage, so everything else
    // settles first.
    if (numNew != 0 || !removeIntoGap(index, numOld, old)) {
        settle();
        // New values read from this field's own storage would be overwritten
        // while they are read: take a copy first.
        Stored own;
        if (numNew && !values_.empty()) {
            // std::less orders unrelated pointers too, which the built-in < does not guarantee;
            // values usually points outside this storage.
            std::less<const Value*> less;
            const Value* begin = values_.data();
            const Value* end = begin + values_.size();
            if (!less(values, begin) && less(values, end)) {
                own.assign(values, values + numNew);
                values = own.data();
            }
        }

        const auto first = values_.begin() + static_cast<std::ptrdiff_t>(index);
        // Moves the old values out before their slots are overwritten, so they can be handed to
        // the receivers below.
        old.assign(std::make_move_iterator(first),
                   std::make_move_iterator(first + static_cast<std::ptrdiff_t>(numOld)));
        // The shared part is overwritten in place and only the difference is inserted or erased:
        // replacing 2 values by 5 copies 2 and inserts 3, replacing 5 by 2 copies 2 and erases 3.
        if (numOld <= numNew) {
            std::copy(values, values + numOld, first);
            values_.insert(first + static_cast<std::ptrdiff_t>(numOld), values + numOld, values + numNew);
        } else {
            std::copy(values, values + numNew, first);
            values_.erase(first + static_cast<std::ptrdiff_t>(numNew), first + static_cast<std::ptrdiff_t>(numOld));
        }
    }

    const Value* oldValues = numOld ? old.data() : nullptr;
    // Comes before the signal, so that receivers meet an object list whose index already matches
    // its new values.
    onReplace(index, numOld, oldValues, numNew);
    SigReplaceData done;
    done.index = index;
    done.numOld = numOld;
    done.oldValues = oldValues;
    done.numNew = numNew;
    emitReplace(done);
    if constexpr (std::is_base_of_v<Ref, Value>) {
        // The record's receivers go before the old values, as when the
        // record ended first.
        done.ref.reset();
        done.ptr.reset();
        // Dropping the last reference deletes an object, which can run further code; by now the
        // list, its index and the signal are done.
        releaseAskingAhead(old);
    }
}

template <class FT>
void MFieldBaseT<FT>::onReplaceSignal(const SigReplaceData&) {}

// Puts the question of doReplace without the change, and turns any exception into false. It does
// not look at the range, which is up to the callers.
template <class FT>
bool MFieldBaseT<FT>::askReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew,
                                 const Value* values) const {
    try {
        SigCanReplaceData can;
        can.index = index;
        can.numOld = numOld;
        can.numNew = numNew;
        can.values = numNew ? values : nullptr;
        checkValues(can);
        // Emitting is not const, but asking must be possible on a const field.
        const_cast<SignalT<SigCanReplaceData>&>(sigCanReplace).emit(can);
    } catch (...) {
        return false;
    }
    return true;
}

template <class FT>
bool MFieldBaseT<FT>::canReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew,
                                 const Value* values) const {
    // The range comes first, so receivers are asked only about replacements that fit the list.
    return isValidReplace(index, numOld, numNew) && askReplace(index, numOld, numNew, values);
}

template <class FT>
bool MFieldBaseT<FT>::canAdd(ConstReference value, std::uint64_t index) const {
    if (isFix()) return false;
    // The same clamp as in add, so receivers are asked about the index that add would use.
    index = std::min<std::uint64_t>(index, valuesBesideGap(*this, values_.size()));
    return askReplace(index, 0, 1, std::addressof(value));
}

template <class FT>
bool MFieldBaseT<FT>::canRemove(std::uint64_t index) const {
    if (isFix() || index >= valuesBesideGap(*this, values_.size())) return false;
    return askReplace(index, 1, 0, nullptr);
}

template <class FT>
bool MFieldBaseT<FT>::canSet(std::uint64_t index, ConstReference value) const {
    if (index >= valuesBesideGap(*this, values_.size())) return false;
    return askReplace(index, 1, 1, std::addressof(value));
}

template <class FT>
void MFieldBaseT<FT>::copyValues(const Field& src) {
    const auto* typed = dynamic_cast<const MFieldBaseT*>(&src);
    // Both the type id and the C++ type must match; a mismatch throws before this list is touched.
    if (src.getType() != FT::id || !typed) throw ErrorTypeMismatch(*this);
    set(typed->get());
}

template <class FT>
MFieldBaseT<FT>::~MFieldBaseT() {
    // Its removed places go with the storage.
    if (t_removalGap.field == this) {
        // The end of the last RemovalRun would otherwise call close on a destroyed list. Erasing
        // the slots is not needed, as values_ is about to go.
        t_removalGap.field = nullptr;
        t_removalGap.len = 0;
    }
}

// Accepts everything at this level. A refusal has to be an exception: doReplace ignores anything
// else, and askReplace turns it into false.
template <class FT>
void MFieldBaseT<FT>::checkValues(const SigCanReplaceData&) const {}

// Value lists

template <class FT, bool IsObject>
MFieldT<FT, IsObject>::MFieldT(Object& owner, const char* name, std::uint32_t flags)
    : Base(owner, name, flags, Stored()) {
    this->reg();
}

template <class FT, bool IsObject>
MFieldT<FT, IsObject>::MFieldT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num,
                               ConstReference fill)
    : Base(owner, name, flags, num, fill) {
    this->reg();
}

template <class FT, bool IsObject>
MFieldT<FT, IsObject>::MFieldT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num,
                               const Value* values)
    : Base(owner, name, flags, num, values) {
    this->reg();
}

template <class FT, bool IsObject>
MFieldT<FT, IsObject>::MFieldT(Object& owner, const char* name, std::uint32_t flags, const Stored& values)
    : Base(owner, name, flags, values) {
    this->reg();
}

template <class FT, bool IsObject>
MFieldT<FT, IsObject>::MFieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags,
                               std::uint64_t num)
    : Base(owner, name, flags, num, Value()) {
    // The index is passed on to reg and has nothing to do with the values, which start as num
    // copies of Value().
    this->reg(index);
}

template <class FT, bool IsObject>
MFieldT<FT, IsObject>::MFieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags,
                               std::uint64_t num, const Value* values)
    : Base(owner, name, flags, num, values) {
    this->reg(index);
}

template <class FT, bool IsObject>
MFieldT<FT, IsObject>::MFieldT(Object& owner, const MFieldT& src) : Base(owner, src) {
    this->reg();
}

template <class FT, bool IsObject>
MFieldT<FT, IsObject>::~MFieldT() = default;

template <class FT, bool IsObject>
PtrT<Field> MFieldT<FT, IsObject>::copy(Object& newOwner) const {
    // Goes through the copying constructor, so the new field takes the values of this one but is
    // registered for newOwner.
    return PtrT<Field>(new MFieldT(newOwner, *this));
}

// Plain values need no index, so there is nothing to bring up to date after a change.
template <class FT, bool IsObject>
void MFieldT<FT, IsObject>::onReplace(std::uint64_t, std::uint64_t, const Value*, std::uint64_t) {}

// Pointer and reference lists

template <class FT>
MFieldT<FT, true>::MFieldT(Object& owner, const char* name, std::uint32_t flags) : Base(owner, name, flags, Stored()) {
    // The list starts empty, so unlike in the constructors below there is nothing to index.
    this->reg();
}

template <class FT>
MFieldT<FT, true>::MFieldT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num, ConstReference fill)
    : Base(owner, name, flags, num, fill) {
    // The initial values did not pass through doReplace, so onReplace never saw them; they are
    // indexed here, before reg.
    indexAll();
    this->reg();
}

template <class FT>
MFieldT<FT, true>::MFieldT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num, const Value* values)
    : Base(owner, name, flags, num, values) {
    indexAll();
    this->reg();
}

template <class FT>
MFieldT<FT, true>::MFieldT(Object& owner, const char* name, std::uint32_t flags, const Stored& values)
    : Base(owner, name, flags, values) {
    indexAll();
    this->reg();
}

template <class FT>
MFieldT<FT, true>::MFieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags, std::uint64_t num)
    : Base(owner, name, flags, num, Value()) {
    indexAll();
    this->reg(index);
}

template <class FT>
MFieldT<FT, true>::MFieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags, std::uint64_t num,
                           const Value* values)
    : Base(owner, name, flags, num, values) {
    indexAll();
    this->reg(index);
}

template <class FT>
MFieldT<FT, true>::MFieldT(Object& owner, const MFieldT& src) : Base(owner, src) {
    // The index is built afresh from the copied values, since its entries belong to this field and
    // not to src.
    indexAll();
    this->reg();
}

template <class FT>
MFieldT<FT, true>::~MFieldT() = default;

template <class FT>
PtrT<Field> MFieldT<FT, true>::copy(Object& newOwner) const {
    return PtrT<Field>(new MFieldT(newOwner, *this));
}

template <class FT>
void MFieldT<FT, true>::onReplace(std::uint64_t index, std::uint64_t numOld, const Value*, std::uint64_t numNew) {
    // The index works with list positions. When a gap is open after a change, that change was a
    // removal and numNew is 0, so storage at this position holds no new values to read.
    index_.replace(indexOwner(), index, numOld, this->values_.data() + index, numNew);
}

// Enters all values as one insertion at 0, which presumes an index that is still empty; only
// constructors call it.
template <class FT>
void MFieldT<FT, true>::indexAll() {
    index_.replace(indexOwner(), 0, 0, this->values_.data(), this->values_.size());
}

// A static callback that gets its field as void*; self must be an MFieldT of this same FT, or the
// cast is wrong.
template <class FT>
void MFieldT<FT, true>::onIndexDelete(void* self, const Class* obj) {
    auto* field = static_cast<MFieldT*>(self);
    if constexpr (FT::id == Field::TypePtrs)
        field->onPtrObjSigDelete(obj);
    else
        field->onRefObjSigDelete(obj);
}

template <class FT>
void MFieldT<FT, true>::onPtrObjSigDelete(const Class* obj) {
    lose(obj);
}

template <class FT>
void MFieldT<FT, true>::onRefObjSigDelete(const Class* obj) {
    lose(obj);
}

// Sends one sigLost for each place that held obj: an object listed at 2 and 5 gives two signals.
// The list keeps its length, so the positions stay valid.
template <class FT>
void MFieldT<FT, true>::lose(const Class* obj) {
    // The values themselves are emptied by the object's destruction right
    // after its delete signal; the index lists them as empty now.
    for (std::uint64_t p : index_.lose(obj)) {
        SigLostData data;
        data.index = p;
        sigLost.emit(data);
    }
}

// The template bodies are in this source file, so other sources can link only to the types
// instantiated here; a new field type needs its lines in both groups.
template class MFieldBaseT<FieldTypeBools>;
template class MFieldBaseT<FieldTypeInts>;
template class MFieldBaseT<FieldTypeReals>;
template class MFieldBaseT<FieldTypeStrings>;
template class MFieldBaseT<FieldTypePtrs>;
template class MFieldBaseT<FieldTypeRefs>;
template class MFieldT<FieldTypeBools>;
template class MFieldT<FieldTypeInts>;
template class MFieldT<FieldTypeReals>;
template class MFieldT<FieldTypeStrings>;
template class MFieldT<FieldTypePtrs>;
template class MFieldT<FieldTypeRefs>;

} // namespace Ko::Kest
