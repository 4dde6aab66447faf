/*
 * Keeps a single-target relation field and its partner field on the target in agreement. A write
 * of a plain value looks the partner up by the back names, while set(Field&) and unset() work with
 * a partner already known. `link_` remembers the partner that goes with `value_`, and `inSet_`
 * marks a change in progress, so calls that come back from the partner end there. If a partner or
 * a slot refuses, the old value and link are put back and the error goes on to the caller.
 */
#include <koTesuKest/model/FieldDblLink.h>

#include <koTesuKest/model/DataClass.h>

#include "model/DblLink.h"

#include <koUtil/Prop.h>

namespace Ko::Tesu::Kest::detail {

using Ko::Kest::ErrorFieldLocked;
using Ko::Kest::Field;

template <class FT>
FieldDblLinkT<FT>::FieldDblLinkT(Ko::Kest::Object& owner, const char* name, BackFields backFields, std::uint32_t flags)
    : Base(owner, name, relationFlags(backFields, flags)), backFields_(backFields) {}

template <class FT>
FieldDblLinkT<FT>::~FieldDblLinkT() = default;

// Null passes. While `inSet_` is held the partner is not looked up, since set(Field&) tests it
// itself before storing. A field without back names refuses a plain target, as there is no name to
// find its partner by.
template <class FT>
void FieldDblLinkT<FT>::checkSet(const Stored& value) const {
    Base::checkSet(value);
    const Ko::Kest::Object* target = value.get();
    if (inSet_ || !target) return;
    if (!hasNames(backFields_)) throw ErrorFieldLocked(*this);
    const Field* partner = findBackFieldIn(backFields_, *target);
    if (!partner || !isAccepted(*partner, owning)) throw ErrorFieldLocked(*this);
}

template <class FT>
void FieldDblLinkT<FT>::set(const Stored& value) {
    KeepAlive keep(this->getObj());
    Base::set(value);
}

// Stores directly and runs only the base's onSet: the override below would tell the partners
// again.
template <class FT>
void FieldDblLinkT<FT>::restore(const Stored& value) {
    const Stored current = this->value_;
    this->value_ = value;
    Base::onSet(current);
}

template <class FT>
void FieldDblLinkT<FT>::restore(const Stored& value, const PtrT<Field>& link) {
    restore(value);
    link_ = link;
}

// For refusals that come after watchers may have seen the new value: they get a second signal,
// with the withdrawn value as the old one. What a slot throws here is swallowed, because the
// callers are about to rethrow the first error.
template <class FT>
void FieldDblLinkT<FT>::putBack(const Stored& value, const PtrT<Field>& link) {
    const Stored current = this->value_;
    restore(value, link);
    try {
        SigSetData done(current);
        this->emitSet(done);
    } catch (...) {}
}

// Returns what undoDrop later needs to put this field back at the old partner, or NoIndex without
// one. On a refusal only the value is restored, since both callers change `link_` after this call.
template <class FT>
std::uint64_t FieldDblLinkT<FT>::dropOld(const PtrT<Field>& oldLink, const Stored& oldValue) {
    Field* old = oldLink.get();
    if (!old) return Ko::Kest::NoIndex;
    try {
        return dropPartner(*old, *this);
    } catch (...) {
        restore(oldValue);
        throw;
    }
}

// The old partner drops this field before the new one is looked up and linked. Under `inSet_`
// nothing is told here: set(Field&) and unset() do that themselves after the store.
template <class FT>
void FieldDblLinkT<FT>::onSet(const Stored& oldValue) {
    Base::onSet(oldValue);
    if (inSet_) return;
    LockBool lock(inSet_);
    KeepAlive keep(this->getObj());
    const PtrT<Field> oldLink = link_;
    const std::uint64_t oldAt = dropOld(oldLink, oldValue);
    link_.reset();
    const Ko::Kest::Object* target = this->value_.get();
    if (!target) return;
    link_ = findBackField(backFields_, *target);
    Field* partner = link_.get();
    if (!partner) return;
    try {
        linkPartner(*partner, *this);
    } catch (...) {
        // The new partner refused (and is as it was): back to the old value
        // and partner.
        restore(oldValue, oldLink);
        if (Field* old = oldLink.get()) Relink::undoDrop(*old, *this, oldAt);
        throw;
    }
}

// Only a change from a target to null counts as leaving; going from one target to another keeps
// the owner's other relations.
template <class FT>
void FieldDblLinkT<FT>::onSetSignal(const SigSetData& data) {
    Base::onSetSignal(data);
    if (unlinksOwnerOnLeave_ && data.oldValue.getClass() && !this->value_.getClass())
        static_cast<DataClass&>(this->getObj()).unlinkAll();
}

template <class FT>
void FieldDblLinkT<FT>::set(Field& partner) {
    if (link_.get() == &partner || inSet_) return;
    LockBool lock(inSet_);
    if (hasNames(backFields_) && !hasName(backFields_, partner.getName())) throw ErrorFieldLocked(*this);
    if (!isAccepted(partner, owning)) throw ErrorFieldLocked(*this);
    KeepAlive keep(this->getObj());
    const Stored oldValue = this->value_;
    const PtrT<Field> oldLink = link_;
    // A slot may refuse after the value was stored; no partner was told yet.
    try {
        Base::set(Stored(&partner.getObj()));
    } catch (...) {
        // An unchanged value means the refusal came before the store, so there is nothing to take
        // back or signal.
        if (this->value_.get() != oldValue.get()) putBack(oldValue, oldLink);
        throw;
    }
    std::uint64_t oldAt = Ko::Kest::NoIndex;
    try {
        oldAt = dropOld(oldLink, oldValue);
        link_ = PtrT<Field>(&partner);
        linkPartner(partner, *this);
    } catch (...) {
        putBack(oldValue, oldLink);
        if (Field* old = oldLink.get()) Relink::undoDrop(*old, *this, oldAt);
        throw;
    }
}

// The value is cleared first, then the link, and the partner is told last, so a refusal at either
// stage can still restore value and link together.
template <class FT>
void FieldDblLinkT<FT>::unset() {
    if (inSet_) return;
    LockBool lock(inSet_);
    const PtrT<Field> partner = link_;
    if (!partner) return;
    KeepAlive keep(this->getObj());
    // The old target (and with it the partner) lives until the partner was
    // told.
    const Stored oldValue = this->value_;
    const RefT<Ko::Kest::Object> holdTarget(oldValue);
    // A slot may refuse after the value was stored (an object that leaves
    // its project cuts its other relations, and one of them may refuse);
    // the partner was not told yet.
    try {
        Base::set(Stored());
    } catch (...) {
        if (this->value_.get() != oldValue.get()) putBack(oldValue, partner);
        throw;
    }
    link_.reset();
    if (Field* p = partner.get()) {
        try {
            dropPartner(*p, *this);
        } catch (...) {
            putBack(oldValue, partner);
            throw;
        }
    }
}

template class FieldDblLinkT<Ko::Kest::FieldTypePtr>;
template class FieldDblLinkT<Ko::Kest::FieldTypeRef>;

} // namespace Ko::Tesu::Kest::detail
