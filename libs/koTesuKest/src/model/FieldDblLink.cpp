#include <koTesuKest/model/FieldDblLink.h>

#include "model/DblLink.h"

#include <koUtil/Prop.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::ErrorFieldLocked;
using Ko::Kest::Field;

namespace {

std::uint32_t relationFlags(BackFields backFields, std::uint32_t flags) {
    return detail::hasNames(backFields) ? flags : flags | Field::FlagTransient;
}

} // namespace

namespace detail {

// The protocol of both single-valued sides; F is FieldPtrDblLink or
// FieldRefDblLink, `owning` tells which.
struct DblLinkAccess {
    template <class F>
    static void onSigCanSet(F& f, const typename F::SigCanSetData& data, bool owning) {
        const Ko::Kest::Object* target = data.value.get();
        if (f.inSet_ || !target) return;
        if (!hasNames(f.backFields_)) throw ErrorFieldLocked(f);
        const PtrT<Field> partner = findBackField(f.backFields_, *target);
        if (!partner || !isAccepted(*partner, owning)) throw ErrorFieldLocked(f);
    }

    template <class F>
    static void onSet(F& f, const typename F::Stored& oldValue) {
        if (f.inSet_) return;
        LockBool lock(f.inSet_);
        KeepAlive keep(f.getObj());
        const PtrT<Field> oldLink = f.link_;
        if (Field* old = oldLink.get()) {
            try {
                dropPartner(*old, f);
            } catch (...) {
                f.restore(oldValue);
                throw;
            }
        }
        f.link_.reset();
        const Ko::Kest::Object* target = f.value_.get();
        if (!target) return;
        f.link_ = findBackField(f.backFields_, *target);
        Field* partner = f.link_.get();
        if (!partner) return;
        try {
            linkPartner(*partner, f);
        } catch (...) {
            // The new partner refused: back to the old value and partner.
            f.link_.reset();
            f.restore(oldValue);
            if (Field* old = oldLink.get()) {
                f.link_ = oldLink;
                try {
                    linkPartner(*old, f);
                } catch (...) {
                    f.link_.reset();
                    f.restore(typename F::Stored());
                }
            }
            throw;
        }
    }

    template <class F>
    static void setPartner(F& f, Field& partner, bool owning) {
        if (f.link_.get() == &partner || f.inSet_) return;
        LockBool lock(f.inSet_);
        if (hasNames(f.backFields_) && !hasName(f.backFields_, partner.getName())) throw ErrorFieldLocked(f);
        if (!isAccepted(partner, owning)) throw ErrorFieldLocked(f);
        KeepAlive keep(f.getObj());
        const typename F::Stored oldValue = f.value_;
        f.F::Base::set(typename F::Stored(&partner.getObj()));
        const PtrT<Field> oldLink = f.link_;
        if (Field* old = oldLink.get()) {
            try {
                dropPartner(*old, f);
            } catch (...) {
                f.restore(oldValue);
                throw;
            }
        }
        f.link_ = PtrT<Field>(&partner);
        linkPartner(partner, f);
    }

    template <class F>
    static void unset(F& f) {
        if (f.inSet_) return;
        LockBool lock(f.inSet_);
        const PtrT<Field> partner = f.link_;
        if (!partner) return;
        KeepAlive keep(f.getObj());
        // The old target (and with it the partner) lives until the partner
        // was told.
        const typename F::Stored oldValue = f.value_;
        const RefT<Ko::Kest::Object> holdTarget(oldValue);
        f.F::Base::set(typename F::Stored());
        f.link_.reset();
        if (Field* p = partner.get()) {
            try {
                dropPartner(*p, f);
            } catch (...) {
                f.restore(oldValue);
                f.link_ = partner;
                throw;
            }
        }
    }
};

} // namespace detail

// ---- FieldPtrDblLink ---------------------------------------------------------------------

FieldPtrDblLink::FieldPtrDblLink(Ko::Kest::Object& owner, const char* name, BackFields backFields, std::uint32_t flags)
    : Base(owner, name, relationFlags(backFields, flags)), backFields_(backFields) {
    init();
}

FieldPtrDblLink::~FieldPtrDblLink() = default;

void FieldPtrDblLink::init() {
    sigCanSet.connect([this](const SigCanSetData& data) { onSigCanSet(data); });
}

void FieldPtrDblLink::onSigCanSet(const SigCanSetData& data) { detail::DblLinkAccess::onSigCanSet(*this, data, false); }

void FieldPtrDblLink::onSet(const PtrT<Ko::Kest::Object>& oldValue) {
    Base::onSet(oldValue);
    detail::DblLinkAccess::onSet(*this, oldValue);
}

void FieldPtrDblLink::set(Field& partner) { detail::DblLinkAccess::setPartner(*this, partner, false); }

void FieldPtrDblLink::unset() { detail::DblLinkAccess::unset(*this); }

void FieldPtrDblLink::restore(const Stored& value) {
    const Stored current = value_;
    value_ = value;
    Base::onSet(current);
}

// ---- FieldRefDblLink ---------------------------------------------------------------------

FieldRefDblLink::FieldRefDblLink(Ko::Kest::Object& owner, const char* name, BackFields backFields, std::uint32_t flags)
    : Base(owner, name, relationFlags(backFields, flags)), backFields_(backFields) {
    init();
}

FieldRefDblLink::~FieldRefDblLink() = default;

void FieldRefDblLink::init() {
    sigCanSet.connect([this](const SigCanSetData& data) { onSigCanSet(data); });
}

void FieldRefDblLink::onSigCanSet(const SigCanSetData& data) { detail::DblLinkAccess::onSigCanSet(*this, data, true); }

void FieldRefDblLink::onSet(const RefT<Ko::Kest::Object>& oldValue) {
    Base::onSet(oldValue);
    detail::DblLinkAccess::onSet(*this, oldValue);
}

void FieldRefDblLink::set(Field& partner) { detail::DblLinkAccess::setPartner(*this, partner, true); }

void FieldRefDblLink::unset() { detail::DblLinkAccess::unset(*this); }

void FieldRefDblLink::restore(const Stored& value) {
    const Stored current = value_;
    value_ = value;
    Base::onSet(current);
}

} // namespace Ko::Tesu::Kest
