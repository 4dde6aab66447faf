// Single-value fields: one bool, int, real, string, pointer or reference.
//
// Reading is a plain access; writing always runs the change protocol of
// Field.h, so that slots can refuse a value before it is stored and react
// after it was stored. Pointer and reference fields also watch their target:
// when it is destroyed while the field still names it, the field empties
// itself (without can-set or set signals) and emits sigLost.
#pragma once

#include <koKest/Error.h>
#include <koKest/Field.h>
#include <koKest/FieldType.h>
#include <koKest/Object.h>
#include <koKest/ScopedConnection.h>
#include <koUtil/Signal.h>

#include <cstdint>

namespace Ko::Kest {

template <class FT>
class FieldBaseT : public Field {
public:
    using FieldType = FT;
    using Value = typename FT::Value;
    using ConstReference = typename FT::ConstReference;
    using Stored = typename FT::Stored;

    /// Before a value is stored; `value` is the value offered. Slots refuse
    /// by raising.
    struct SigCanSetData : SigVoidData {
        const Stored& value;
        explicit SigCanSetData(const Stored& aValue) : value(aValue) {}
    };
    /// After a value was stored; `oldValue` is the value replaced (for a
    /// reference field an owning copy that keeps the old object alive while
    /// the signal runs). The new value is read from the field.
    struct SigSetData : SigVoidData {
        const Stored& oldValue;
        explicit SigSetData(const Stored& aOldValue) : oldValue(aOldValue) {}
    };

    static Type type() { return FT::id; }
    Type getType() const override { return FT::id; }

    const Stored& get() const { return value_; }

    /// The change protocol: sigCanSet, store, onSet, sigSet. An equal value
    /// is stored and signalled like any other.
    void set(ConstReference value);
    /// Whether set(value) would be accepted; changes nothing, raises nothing.
    bool canSet(ConstReference value) const;

    void copyValues(const Field& src) override;

    SignalT<SigCanSetData> sigCanSet;
    SignalT<SigSetData> sigSet;

protected:
    ~FieldBaseT() override;
    FieldBaseT(Object& owner, const char* name, std::uint32_t flags, ConstReference value)
        : Field(owner, name, flags), value_(value) {}
    FieldBaseT(Object& owner, const FieldBaseT& src) : Field(owner, src), value_(src.value_) {}

    /// Called after a value was stored, with the value it replaced.
    virtual void onSet(const Stored& oldValue) = 0;
    /// Asked by set and canSet before the slots of sigCanSet; refuses by
    /// raising. The checks a field class makes in every field live here, as
    /// a slot would cost each field a heap block. Overrides call the base's
    /// check first.
    virtual void checkSet(const Stored& value) const;
    /// The owner's own reaction to a change, called right before the slots
    /// of sigSet wherever the field emits it: where a slot that the owner's
    /// constructor connected would be called first. A field class made for
    /// one owner class reacts here instead, as a slot would cost every owner
    /// a slot state. What it raises ends the emission as a slot's would.
    virtual void onSetSignal(const SigSetData& data);
    /// onSetSignal, then the slots of sigSet.
    void emitSet(SigSetData& data) {
        onSetSignal(data);
        sigSet.emit(data);
    }

    Stored value_;
};

/// The concrete single-value field. Its constructors register it in the
/// owner's field list as their last step.
template <class FT, bool = FT::isObject>
class FieldT : public FieldBaseT<FT> {
    using Base = FieldBaseT<FT>;

public:
    using typename Base::ConstReference;
    using typename Base::Stored;

    FieldT(Object& owner, const char* name, std::uint32_t flags = 0, ConstReference value = Stored());
    /// Registers the field at `index` of the owner's list.
    FieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags = 0,
           ConstReference value = Stored());
    /// For a new owner: the source's name, flags and value, no slots.
    FieldT(Object& owner, const FieldT& src);
    ~FieldT() override;

    PtrT<Field> copy(Object& newOwner) const override;

protected:
    void onSet(const Stored&) override;
};

/// Pointer and reference fields: the value's object is watched.
template <class FT>
class FieldT<FT, true> : public FieldBaseT<FT> {
    using Base = FieldBaseT<FT>;

public:
    using typename Base::ConstReference;
    using typename Base::Stored;

    FieldT(Object& owner, const char* name, std::uint32_t flags = 0, ConstReference value = Stored());
    FieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags = 0,
           ConstReference value = Stored());
    FieldT(Object& owner, const FieldT& src);
    ~FieldT() override;

    PtrT<Field> copy(Object& newOwner) const override;

    /// The value's object was destroyed; the field is empty now.
    SignalT<SigVoidData> sigLost;

protected:
    /// Moves the watch to the new target. Derived classes that override it
    /// call it.
    void onSet(const Stored&) override;

private:
    void watch();
    /// Disconnects the watch's slot, if any.
    void unwatch() noexcept;
    /// The watch's slot of a pointer field (type 5).
    void onPtrObjSigDelete(const SigVoidData&);
    /// The watch's slot of a reference field (type 6).
    void onRefObjSigDelete(const SigVoidData&);
    void lose();

    /// The delete signal of the watched object and the slot's id there;
    /// null while nothing is watched. The slot tells the field when that
    /// signal goes, so the field needs no handle that the signal unbinds (a
    /// handle costs every pointer field 16 bytes more and a link into the
    /// signal's list of handles on each change of target).
    Signal* watched_ = nullptr;
    std::uint32_t watchId_ = 0;
};

/// A pointer field that accepts only null or objects of class T (or of a
/// class derived from T).
template <class T>
class FieldPtrT : public FieldT<FieldTypePtr> {
    using Base = FieldT<FieldTypePtr>;

public:
    FieldPtrT(Object& owner, const char* name, std::uint32_t flags = 0) : Base(owner, name, flags) {}
    FieldPtrT(Object& owner, const FieldPtrT& src) : Base(owner, src) {}

    PtrT<Field> copy(Object& newOwner) const override { return PtrT<Field>(new FieldPtrT(newOwner, *this)); }

    /// The value as a T; empty when the value is empty.
    PtrT<T> get() const { return PtrT<T>(this->value_); }

protected:
    void checkSet(const PtrT<Object>& value) const override {
        Base::checkSet(value);
        Class* obj = value.getClass();
        if (!obj || dynamic_cast<T*>(obj)) return;
        throw ErrorTypeMismatch(*this, RefT<Object>(value), T::classInfo.name);
    }
};

using FieldBool = FieldT<FieldTypeBool>;
using FieldInt = FieldT<FieldTypeInt>;
using FieldReal = FieldT<FieldTypeReal>;
using FieldString = FieldT<FieldTypeString>;
using FieldPtr = FieldT<FieldTypePtr>;
using FieldRef = FieldT<FieldTypeRef>;

extern template class FieldBaseT<FieldTypeBool>;
extern template class FieldBaseT<FieldTypeInt>;
extern template class FieldBaseT<FieldTypeReal>;
extern template class FieldBaseT<FieldTypeString>;
extern template class FieldBaseT<FieldTypePtr>;
extern template class FieldBaseT<FieldTypeRef>;
extern template class FieldT<FieldTypeBool>;
extern template class FieldT<FieldTypeInt>;
extern template class FieldT<FieldTypeReal>;
extern template class FieldT<FieldTypeString>;
extern template class FieldT<FieldTypePtr>;
extern template class FieldT<FieldTypeRef>;

} // namespace Ko::Kest
