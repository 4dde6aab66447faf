// Multi-value fields: ordered runs of bools, ints, reals, strings, pointers
// or references.
//
// Every change, whatever its form (add, remove, set one, set all, clear), is
// one `replace` of a run of values by a run of new values and runs the
// change protocol of Field.h once, with one can-replace and one replace
// signal. Pointer and reference lists keep an object index (ObjectIndex.h)
// that answers findIndex and notices when one of their objects is
// destroyed: the values it held become empty in place and sigLost is
// emitted once per position.
#pragma once

#include <koKest/Error.h>
#include <koKest/Field.h>
#include <koKest/FieldType.h>
#include <koKest/Object.h>
#include <koKest/ObjectIndex.h>
#include <koUtil/Check.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <vector>

namespace Ko::Kest {

namespace detail {

/// While one lives on a thread, removals from pointer and reference lists
/// on that thread that leave no value behind (remove) keep the removed
/// places as a run of empty slots inside the list's storage instead of
/// moving every later value up at once: the next removal a little before
/// or after them moves only the values in between, so that removals one
/// after the other, later places first, cost what their values cost and
/// not what the rest of the list does each time. Every other access to the
/// list, a slot's included, closes the run first, and so does the end of
/// the outermost one: the list reads and changes as without it. A list's
/// values move only under their objects' locks, which makes each such
/// move cost a visit to the object; the list itself stays used by one
/// thread at a time.
class RemovalRun {
public:
    RemovalRun() noexcept;
    ~RemovalRun();
    RemovalRun(const RemovalRun&) = delete;
    RemovalRun& operator=(const RemovalRun&) = delete;
};

} // namespace detail

template <class FT>
class MFieldBaseT : public MField {
public:
    using FieldType = FT;
    using Value = typename FT::Value;
    using ConstReference = typename FT::ConstReference;
    using Stored = typename FT::Stored;

    /// Before values change: `numOld` values at `index` are to be replaced
    /// by the `numNew` values at `values` (null when numNew is 0).
    struct SigCanReplaceData : SigVoidData {
        std::uint64_t index = 0;
        std::uint64_t numOld = 0;
        std::uint64_t numNew = 0;
        const Value* values = nullptr;
    };
    /// After values changed: `oldValues` (null when numOld is 0) are the
    /// values taken out; the new ones are read from the field.
    struct SigReplaceData : SigVoidData {
        union {
            std::uint64_t index = 0;
            /// Another name of `index`, used by the drawers.
            std::uint64_t pos;
        };
        std::uint64_t numOld = 0;
        const Value* oldValues = nullptr;
        std::uint64_t numNew = 0;
    };

    static Type type() { return FT::id; }
    Type getType() const override { return FT::id; }
    std::uint64_t getNum() const override {
        settle();
        return values_.size();
    }

    const Stored& get() const {
        settle();
        return values_;
    }
    /// Callers pass an index below getNum.
    const Value& get(std::uint64_t index) const {
        settle();
        KO_CHECK(index < values_.size());
        return values_[index];
    }
    /// Copies the first min(num, getNum) values to `dest`; returns that count.
    std::uint64_t get(std::uint64_t num, Value* dest) const;

    /// The primitive change: the `numOld` values at `index` are replaced by
    /// the `numNew` values at `values`.
    void replace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew, const Value* values);
    void replace(std::uint64_t index, std::uint64_t numOld, const Stored& values) {
        replace(index, numOld, values.size(), values.empty() ? nullptr : values.data());
    }
    /// Inserts one value; an index beyond the end appends.
    void add(ConstReference value, std::uint64_t index = NoIndex);
    void remove(std::uint64_t index);
    void remove(std::uint64_t index, std::uint64_t num) { replace(index, num, 0, nullptr); }
    void set(std::uint64_t index, ConstReference value);
    /// Overwrites the first `num` values.
    void set(std::uint64_t num, const Value* values) { replace(0, num, num, values); }
    void set(std::uint64_t index, std::uint64_t num, const Value* values) { replace(index, num, num, values); }
    /// Replaces all values.
    void set(const Stored& values) { replace(0, getNum(), values); }
    /// Replaces everything from `index` on... as a whole: the field's whole
    /// size is the number of old values, so only index 0 succeeds.
    void set(std::uint64_t index, const Stored& values) { replace(index, getNum(), values); }
    void clear() { replace(0, getNum(), 0, nullptr); }

    /// The query twins: true exactly where the change would be accepted.
    bool canReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew, const Value* values) const;
    bool canReplace(std::uint64_t index, std::uint64_t numOld, const Stored& values) const {
        return canReplace(index, numOld, values.size(), values.empty() ? nullptr : values.data());
    }
    bool canAdd(ConstReference value, std::uint64_t index = NoIndex) const;
    bool canRemove(std::uint64_t index) const;
    bool canRemove(std::uint64_t index, std::uint64_t num) const { return canReplace(index, num, 0, nullptr); }
    bool canSet(std::uint64_t index, ConstReference value) const;
    bool canSet(std::uint64_t num, const Value* values) const { return canReplace(0, num, num, values); }
    bool canSet(std::uint64_t index, std::uint64_t num, const Value* values) const {
        return canReplace(index, num, num, values);
    }
    bool canSet(const Stored& values) const { return canReplace(0, getNum(), values); }
    bool canSet(std::uint64_t index, const Stored& values) const { return canReplace(index, getNum(), values); }
    bool canClear() const { return canReplace(0, getNum(), 0, nullptr); }

    void copyValues(const Field& src) override;

    SignalT<SigCanReplaceData> sigCanReplace;
    SignalT<SigReplaceData> sigReplace;

protected:
    ~MFieldBaseT() override;
    MFieldBaseT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num, ConstReference fill)
        : MField(owner, name, flags), values_(num, fill) {}
    MFieldBaseT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num, const Value* values)
        : MField(owner, name, flags) {
        if (num) values_.assign(values, values + num);
    }
    MFieldBaseT(Object& owner, const char* name, std::uint32_t flags, const Stored& values)
        : MField(owner, name, flags), values_(values) {}
    MFieldBaseT(Object& owner, const MFieldBaseT& src) : MField(owner, src.settled()), values_(src.values_) {
        clearFlags(FlagRemovalGap);
    }

    /// Asked by every change and its query twin before the slots of
    /// sigCanReplace; refuses by raising. The checks a field class makes in
    /// every field live here, as a slot would cost each field a heap block.
    /// Overrides call the base's check first.
    virtual void checkValues(const SigCanReplaceData& data) const;
    /// Called after `numOld` values at `index` were replaced by `numNew`
    /// values, with the old values (null when numOld is 0).
    virtual void onReplace(std::uint64_t index, std::uint64_t numOld, const Value* oldValues, std::uint64_t numNew) = 0;
    /// The owner's own reaction to a change, called right before the slots
    /// of sigReplace wherever the field emits it (see FieldBaseT's
    /// onSetSignal).
    virtual void onReplaceSignal(const SigReplaceData& data);
    /// onReplaceSignal, then the slots of sigReplace.
    void emitReplace(SigReplaceData& data) {
        onReplaceSignal(data);
        sigReplace.emit(data);
    }

    /// Closes the removed places that a detail::RemovalRun keeps inside
    /// values_: every access to values_ asks first.
    void settle() const {
        if (testFlags(FlagRemovalGap)) [[unlikely]]
            closeGap();
    }
    const MFieldBaseT& settled() const {
        settle();
        return *this;
    }
    /// For a derived list that reaches values_ itself: its removals keep no
    /// removed places, in a RemovalRun or not.
    void keepStorageExact() { setFlags(FlagStorageExact); }

    Stored values_;

private:
    /// Set while values_ holds the removed places of a RemovalRun (an
    /// internal state: settle clears it before anyone reads the values).
    static constexpr std::uint32_t FlagRemovalGap = 0x80000000u;
    static constexpr std::uint32_t FlagStorageExact = 0x40000000u;
    void closeGap() const;
    /// The removal of `numOld` values at `index` inside a RemovalRun: the
    /// values are moved to `old` and their places join the run of removed
    /// places. False (nothing done) where the run does not apply.
    bool removeIntoGap(std::uint64_t index, std::uint64_t numOld, Stored& old);
    /// Raises the argument errors of replace, in their order.
    void checkReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) const;
    bool isValidReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) const;
    /// Steps 1 to 6 of the change protocol, after the argument checks.
    void doReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew, const Value* values);
    /// Step 1 inside a catch-all.
    bool askReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew, const Value* values) const;
};

/// The concrete multi-value field. Its constructors register it in the
/// owner's field list as their last step.
template <class FT, bool = FT::isObject>
class MFieldT : public MFieldBaseT<FT> {
    using Base = MFieldBaseT<FT>;

public:
    using typename Base::ConstReference;
    using typename Base::Stored;
    using typename Base::Value;

    MFieldT(Object& owner, const char* name, std::uint32_t flags = 0);
    /// `num` copies of `fill`.
    MFieldT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num, ConstReference fill);
    MFieldT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num, const Value* values);
    MFieldT(Object& owner, const char* name, std::uint32_t flags, const Stored& values);
    /// `num` default values, registered at `index` of the owner's list.
    MFieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags, std::uint64_t num);
    MFieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags, std::uint64_t num,
            const Value* values);
    /// For a new owner: the source's name, flags and values, no slots.
    MFieldT(Object& owner, const MFieldT& src);
    ~MFieldT() override;

    PtrT<Field> copy(Object& newOwner) const override;

protected:
    void onReplace(std::uint64_t index, std::uint64_t numOld, const Value* oldValues, std::uint64_t numNew) override;
};

/// Pointer and reference lists: the object index is kept in step with the
/// values and watches every object held that may die while held.
template <class FT>
class MFieldT<FT, true> : public MFieldBaseT<FT> {
    using Base = MFieldBaseT<FT>;

public:
    using typename Base::ConstReference;
    using typename Base::Stored;
    using typename Base::Value;

    /// A position whose object was destroyed.
    struct SigLostData : SigVoidData {
        std::uint64_t index = 0;
    };

    MFieldT(Object& owner, const char* name, std::uint32_t flags = 0);
    MFieldT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num, ConstReference fill);
    MFieldT(Object& owner, const char* name, std::uint32_t flags, std::uint64_t num, const Value* values);
    MFieldT(Object& owner, const char* name, std::uint32_t flags, const Stored& values);
    /// `num` empty values, registered at `index` of the owner's list.
    MFieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags, std::uint64_t num);
    MFieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags, std::uint64_t num,
            const Value* values);
    MFieldT(Object& owner, const MFieldT& src);
    ~MFieldT() override;

    PtrT<Field> copy(Object& newOwner) const override;

    /// The smallest position not below `start` holding `obj` (the empty value
    /// too), or NoIndex.
    std::uint64_t findIndex(ConstReference obj, std::uint64_t start = 0) const {
        return index_.find(obj.getClass(), start);
    }
    std::uint64_t findIndex(const Object* obj, std::uint64_t start = 0) const { return index_.find(obj, start); }

    /// Emitted once per position at which a destroyed object stood.
    SignalT<SigLostData> sigLost;

protected:
    /// Keeps the object index in step. Derived classes that override it call
    /// it first.
    void onReplace(std::uint64_t index, std::uint64_t numOld, const Value* oldValues, std::uint64_t numNew) override;

private:
    void indexAll();
    /// The index's call when a listed object dies.
    static void onIndexDelete(void* self, const Class* obj);
    /// What every change tells the index of this list.
    ObjectIndex::Owner indexOwner() {
        return {this, &onIndexDelete,
                FT::id == Field::TypeRefs ? ObjectIndex::Values::References : ObjectIndex::Values::Pointers};
    }
    /// The watch's slot of a pointer list (type 11).
    void onPtrObjSigDelete(const Class* obj);
    /// The watch's slot of a reference list (type 12).
    void onRefObjSigDelete(const Class* obj);
    void lose(const Class* obj);

    ObjectIndex index_;
};

/// Typed lists: their check refuses objects of other classes.
namespace detail {

template <class Field, class... Accepted>
void checkClasses(const Field& field, const typename Field::SigCanReplaceData& data) {
    for (std::uint64_t k = 0; k < data.numNew; ++k) {
        Class* obj = data.values[k].getClass();
        if (!obj || (... || (dynamic_cast<Accepted*>(obj) != nullptr))) continue;
        RefT<Object> offered(data.values[k]);
        if constexpr (sizeof...(Accepted) == 1)
            throw ErrorTypeMismatch(field, data.index + k, offered, (Accepted::classInfo.name, ...));
        else
            throw ErrorTypeMismatch(field, data.index + k, offered, {std::string(Accepted::classInfo.name)...});
    }
}

} // namespace detail

/// A pointer list that accepts null and objects of class T (or derived).
template <class T>
class MFieldPtrT : public MFieldT<FieldTypePtrs> {
    using Base = MFieldT<FieldTypePtrs>;

public:
    MFieldPtrT(Object& owner, const char* name, std::uint32_t flags = 0) : Base(owner, name, flags) {}
    MFieldPtrT(Object& owner, const MFieldPtrT& src) : Base(owner, src) {}

    PtrT<Field> copy(Object& newOwner) const override { return PtrT<Field>(new MFieldPtrT(newOwner, *this)); }

protected:
    void checkValues(const SigCanReplaceData& data) const override {
        Base::checkValues(data);
        detail::checkClasses<Base, T>(*this, data);
    }
};

/// A pointer list that accepts null and objects of class A or of class B.
template <class A, class B>
class MFieldPtrT2 : public MFieldT<FieldTypePtrs> {
    using Base = MFieldT<FieldTypePtrs>;

public:
    MFieldPtrT2(Object& owner, const char* name, std::uint32_t flags = 0) : Base(owner, name, flags) {}
    MFieldPtrT2(Object& owner, const MFieldPtrT2& src) : Base(owner, src) {}

    PtrT<Field> copy(Object& newOwner) const override { return PtrT<Field>(new MFieldPtrT2(newOwner, *this)); }

protected:
    void checkValues(const SigCanReplaceData& data) const override {
        Base::checkValues(data);
        detail::checkClasses<Base, A, B>(*this, data);
    }
};

/// A reference list that accepts null and objects of class T (or derived).
template <class T>
class MFieldRefT : public MFieldT<FieldTypeRefs> {
    using Base = MFieldT<FieldTypeRefs>;

public:
    MFieldRefT(Object& owner, const char* name, std::uint32_t flags = 0) : Base(owner, name, flags) {}
    MFieldRefT(Object& owner, const MFieldRefT& src) : Base(owner, src) {}

    PtrT<Field> copy(Object& newOwner) const override { return PtrT<Field>(new MFieldRefT(newOwner, *this)); }

    /// Value `index` as a T; empty where the value is empty. Callers pass an
    /// index below getNum.
    RefT<T> getRef(std::uint64_t index) const {
        this->settle();
        KO_CHECK(index < this->values_.size());
        return RefT<T>(this->values_[index]);
    }

protected:
    void checkValues(const SigCanReplaceData& data) const override {
        Base::checkValues(data);
        detail::checkClasses<Base, T>(*this, data);
    }
};

using MFieldBools = MFieldT<FieldTypeBools>;
using MFieldInts = MFieldT<FieldTypeInts>;
using MFieldReals = MFieldT<FieldTypeReals>;
using MFieldStrings = MFieldT<FieldTypeStrings>;
using MFieldPtrs = MFieldT<FieldTypePtrs>;
using MFieldRefs = MFieldT<FieldTypeRefs>;

extern template class MFieldBaseT<FieldTypeBools>;
extern template class MFieldBaseT<FieldTypeInts>;
extern template class MFieldBaseT<FieldTypeReals>;
extern template class MFieldBaseT<FieldTypeStrings>;
extern template class MFieldBaseT<FieldTypePtrs>;
extern template class MFieldBaseT<FieldTypeRefs>;
extern template class MFieldT<FieldTypeBools>;
extern template class MFieldT<FieldTypeInts>;
extern template class MFieldT<FieldTypeReals>;
extern template class MFieldT<FieldTypeStrings>;
extern template class MFieldT<FieldTypePtrs>;
extern template class MFieldT<FieldTypeRefs>;

} // namespace Ko::Kest
