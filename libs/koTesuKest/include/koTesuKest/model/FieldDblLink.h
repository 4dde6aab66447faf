// Single-valued relation fields.
//
// A relation between two model objects is a pair of fields, one on each
// object, that always point at each other's owners. When the value of one
// side changes, it finds the matching field on the new target (its partner,
// the first field named in its back-field list), tells the old partner to
// drop the link and tells the new partner to add it.
//
// An owning side (a reference field or list) only accepts a weak partner, so
// no relation can form an ownership cycle. A change that a partner or a slot
// refuses after the value was stored is rolled back: it either completes on
// both sides or leaves both as they were. A partner told to take its old
// link back during a rollback gets it through the change protocol; when it
// refuses that too, the link is put back without the protocol.
#pragma once

#include <koKest/FieldT.h>

namespace Ko::Tesu::Kest {

class DataClass;

/// A null-terminated list of partner field names, not owned; null or a list
/// whose first entry is null means no names.
using BackFields = const char* const*;

namespace detail {

/// Undoes what a change told its partners (DblLink.cpp).
class Relink;

/// The single-valued side over a pointer (weak) or reference (owning) field
/// type. Used through FieldPtrDblLink and FieldRefDblLink.
template <class FT>
class FieldDblLinkT : public Ko::Kest::FieldT<FT> {
    using Base = Ko::Kest::FieldT<FT>;

public:
    using typename Base::SigCanSetData;
    using typename Base::SigSetData;
    using typename Base::Stored;

    /// An owning side holds its target.
    static constexpr bool owning = FT::id == Ko::Kest::Field::TypeRef;

    /// Flag Field::FlagTransient is added when `backFields` has no names: a
    /// back side is not saved, it is rebuilt from the saved side.
    FieldDblLinkT(Ko::Kest::Object& owner, const char* name, BackFields backFields, std::uint32_t flags);
    ~FieldDblLinkT() override;

    /// The change protocol with a new target. The owner lives until the
    /// change is complete, even when the old partner held its last
    /// reference.
    void set(const Stored& value);
    /// Links this field to the given partner field: the value becomes the
    /// partner's owner. Nothing happens when it is the current partner.
    /// ErrorFieldLocked when the partner's name is not in the back-field
    /// list or the partner is of a kind this field does not accept.
    void set(Ko::Kest::Field& partner);
    /// Drops the relation from this side; nothing when there is no partner.
    /// Both set(partner) and unset leave value and link as they were when
    /// they raise.
    void unset();

    /// True while the field updates its partners.
    bool isInSet() const { return inSet_; }

    /// While a hold lives, partners leave this side as it is. A caller that
    /// takes many objects out of one list and into another keeps their
    /// links through the first change (no object is without its relation
    /// in between), and the second change re-points them. A field that is
    /// already updating its partners is not held. The field must outlive
    /// the hold.
    class Hold {
    public:
        explicit Hold(FieldDblLinkT& field) noexcept : flag_(field.inSet_ ? nullptr : &field.inSet_) {
            if (flag_) *flag_ = true;
        }
        Hold(Hold&& o) noexcept : flag_(o.flag_) { o.flag_ = nullptr; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold() {
            if (flag_) *flag_ = false;
        }

    private:
        bool* flag_;
    };
    BackFields getBackFields() const { return backFields_; }
    /// The partner field on the target; empty when unlinked.
    const PtrT<Ko::Kest::Field>& getLink() const { return link_; }

protected:
    void onSet(const Stored& oldValue) override;
    /// Refuses a target without a partner this field accepts.
    void checkSet(const Stored& value) const override;
    /// The owner's cut of its relations when the value goes from an object
    /// to none (see DataClass::unlinkOnLeave).
    void onSetSignal(const SigSetData& data) override;

private:
    friend class Relink;
    friend class Ko::Tesu::Kest::DataClass;

    /// Puts back a value without the change protocol (a change rolled back).
    void restore(const Stored& value);
    /// Puts back a value and its link without the change protocol.
    void restore(const Stored& value, const PtrT<Ko::Kest::Field>& link);
    /// Puts back a value and its link that the set signal already reported
    /// as changed: stored without asking, then reported again, so that
    /// watchers stay in step. What a slot raises then is dropped: the
    /// relation is whole again whatever it says.
    void putBack(const Stored& value, const PtrT<Ko::Kest::Field>& link);
    /// Tells the old partner to drop this field; puts `oldValue` back when
    /// it refuses. Returns what Relink::undoDrop needs to tell it again.
    std::uint64_t dropOld(const PtrT<Ko::Kest::Field>& oldLink, const Stored& oldValue);

    BackFields backFields_;
    bool inSet_ = false;
    /// Set by the owner, a DataClass, for its "project".
    bool unlinksOwnerOnLeave_ = false;
    PtrT<Ko::Kest::Field> link_;
};

extern template class FieldDblLinkT<Ko::Kest::FieldTypePtr>;
extern template class FieldDblLinkT<Ko::Kest::FieldTypeRef>;

} // namespace detail

/// Weak pointer side of a relation (field type 5).
class FieldPtrDblLink : public detail::FieldDblLinkT<Ko::Kest::FieldTypePtr> {
public:
    using FieldDblLinkT::FieldDblLinkT;
};

/// Owning reference side of a relation (field type 6). The model has no
/// relation of this kind; it is offered for other libraries.
class FieldRefDblLink : public detail::FieldDblLinkT<Ko::Kest::FieldTypeRef> {
public:
    using FieldDblLinkT::FieldDblLinkT;
};

/// A weak relation side whose target must be a T (or empty): other targets
/// raise ErrorTypeMismatch, also when a partner sets the value.
template <class T>
class FieldPtrDblLinkT : public FieldPtrDblLink {
public:
    FieldPtrDblLinkT(Ko::Kest::Object& owner, const char* name, BackFields backFields, std::uint32_t flags)
        : FieldPtrDblLink(owner, name, backFields, flags) {}

    /// The target as a T; empty when there is none or it is no T.
    PtrT<T> get() const { return PtrT<T>(value_); }

protected:
    void checkSet(const Stored& value) const override {
        // The back-field check comes first.
        FieldPtrDblLink::checkSet(value);
        Ko::Class* obj = value.getClass();
        if (obj && !Ko::detail::isA<T>(obj)) throw Ko::Kest::ErrorTypeMismatch(*this);
    }
};

} // namespace Ko::Tesu::Kest
