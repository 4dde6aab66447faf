#include <koKest/FieldT.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace Ko::Kest {

template <class FT>
void FieldBaseT<FT>::set(ConstReference value) {
    SigCanSetData can(value);
    checkSet(can.value);
    sigCanSet.emit(can);
    Stored old;
    if constexpr (std::is_nothrow_copy_assignable_v<Stored>) {
        // Moving the old value out is safe unless the new one is that very
        // value.
        old = std::addressof(value) == std::addressof(value_) ? Stored(value_) : std::move(value_);
        value_ = value;
    } else {
        // A text is copied before the old one is moved out, so that a copy
        // that fails leaves the field as it was.
        Stored fresh(value);
        old = std::move(value_);
        value_ = std::move(fresh);
    }
    onSet(old);
    SigSetData done(old);
    emitSet(done);
}

template <class FT>
void FieldBaseT<FT>::onSetSignal(const SigSetData&) {}

template <class FT>
bool FieldBaseT<FT>::canSet(ConstReference value) const {
    try {
        SigCanSetData can(value);
        checkSet(can.value);
        // Asking runs the slots but changes nothing of the field.
        const_cast<SignalT<SigCanSetData>&>(sigCanSet).emit(can);
    } catch (...) {
        return false;
    }
    return true;
}

template <class FT>
void FieldBaseT<FT>::copyValues(const Field& src) {
    const auto* typed = dynamic_cast<const FieldBaseT*>(&src);
    if (src.getType() != FT::id || !typed) throw ErrorTypeMismatch(*this);
    set(typed->value_);
}

template <class FT>
FieldBaseT<FT>::~FieldBaseT() = default;

template <class FT>
void FieldBaseT<FT>::checkSet(const Stored&) const {}

template <class FT, bool IsObject>
FieldT<FT, IsObject>::FieldT(Object& owner, const char* name, std::uint32_t flags, ConstReference value)
    : Base(owner, name, flags, value) {
    this->reg();
}

template <class FT, bool IsObject>
FieldT<FT, IsObject>::FieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags,
                             ConstReference value)
    : Base(owner, name, flags, value) {
    this->reg(index);
}

template <class FT, bool IsObject>
FieldT<FT, IsObject>::FieldT(Object& owner, const FieldT& src) : Base(owner, src) {
    this->reg();
}

template <class FT, bool IsObject>
FieldT<FT, IsObject>::~FieldT() = default;

template <class FT, bool IsObject>
PtrT<Field> FieldT<FT, IsObject>::copy(Object& newOwner) const {
    return PtrT<Field>(new FieldT(newOwner, *this));
}

template <class FT, bool IsObject>
void FieldT<FT, IsObject>::onSet(const Stored&) {}

template <class FT>
FieldT<FT, true>::FieldT(Object& owner, const char* name, std::uint32_t flags, ConstReference value)
    : Base(owner, name, flags, value) {
    watch();
    this->reg();
}

template <class FT>
FieldT<FT, true>::FieldT(Object& owner, std::uint64_t index, const char* name, std::uint32_t flags,
                         ConstReference value)
    : Base(owner, name, flags, value) {
    watch();
    this->reg(index);
}

template <class FT>
FieldT<FT, true>::FieldT(Object& owner, const FieldT& src) : Base(owner, src) {
    watch();
    this->reg();
}

template <class FT>
FieldT<FT, true>::~FieldT() {
    unwatch();
}

template <class FT>
PtrT<Field> FieldT<FT, true>::copy(Object& newOwner) const {
    return PtrT<Field>(new FieldT(newOwner, *this));
}

template <class FT>
void FieldT<FT, true>::onSet(const Stored&) {
    watch();
}

template <class FT>
void FieldT<FT, true>::watch() {
    unwatch();
    if (Class* obj = this->value_.getClass()) {
        Signal::Connection slot;
        if constexpr (FT::id == Field::TypePtr)
            slot = obj->sigDelete.connect([this](const SigVoidData& d) { onPtrObjSigDelete(d); });
        else
            slot = obj->sigDelete.connect([this](const SigVoidData& d) { onRefObjSigDelete(d); });
        watched_ = &obj->sigDelete;
        watchId_ = slot.getId();
    }
}

template <class FT>
void FieldT<FT, true>::unwatch() noexcept {
    Signal* const watched = watched_;
    if (!watched) return;
    watched_ = nullptr;
    // The watched object is alive: its going would have called the slot,
    // which forgets the watch. Erasing a slot raises nothing.
    watched->disconnect(watchId_);
}

template <class FT>
void FieldT<FT, true>::onPtrObjSigDelete(const SigVoidData&) {
    lose();
}

template <class FT>
void FieldT<FT, true>::onRefObjSigDelete(const SigVoidData&) {
    lose();
}

template <class FT>
void FieldT<FT, true>::lose() {
    // The slot goes with the object's signal, which is emitting it now.
    watched_ = nullptr;
    // Directly, without the change protocol: the object is gone whatever a
    // slot would say.
    this->value_.reset();
    SigVoidData data;
    sigLost.emit(data);
}

template class FieldBaseT<FieldTypeBool>;
template class FieldBaseT<FieldTypeInt>;
template class FieldBaseT<FieldTypeReal>;
template class FieldBaseT<FieldTypeString>;
template class FieldBaseT<FieldTypePtr>;
template class FieldBaseT<FieldTypeRef>;
template class FieldT<FieldTypeBool>;
template class FieldT<FieldTypeInt>;
template class FieldT<FieldTypeReal>;
template class FieldT<FieldTypeString>;
template class FieldT<FieldTypePtr>;
template class FieldT<FieldTypeRef>;

} // namespace Ko::Kest
