// Multi-valued relation fields: the list side of the model's relations.
//
// Owning lists (MFieldRefDblLink) are how the model owns its parts; weak
// lists (MFieldPtrDblLink) hold the back side of relations whose saved side
// is a single field. Every change of a list tells the partner field on each
// removed object to drop the link and the partner on each new object to add
// it. A list changed through its own interface never holds an object twice.
#pragma once

#include <koKest/MFieldT.h>
#include <koTesuKest/model/FieldDblLink.h>

#include <vector>

namespace Ko::Tesu::Kest {

namespace detail {

/// The list side over a pointer (weak) or reference (owning) list type. Used
/// through MFieldPtrDblLink and MFieldRefDblLink.
template <class FT>
class MFieldDblLinkT : public Ko::Kest::MFieldT<FT> {
    using Base = Ko::Kest::MFieldT<FT>;

public:
    using typename Base::SigCanReplaceData;
    using typename Base::SigReplaceData;
    using typename Base::Value;

    /// An owning list holds its entries; an object that one change removes
    /// and puts back (a reordering) keeps its link, and its partner hears
    /// nothing.
    static constexpr bool owning = FT::id == Ko::Kest::Field::TypeRefs;

    MFieldDblLinkT(Ko::Kest::Object& owner, const char* name, BackFields backFields, std::uint32_t flags);
    ~MFieldDblLinkT() override;

    using Base::add;
    using Base::remove;
    /// Inserts the partner's owner at `index` (beyond the end appends) and
    /// links the partner (called by partners). ErrorFieldLocked for a
    /// partner whose name is not in the back-field list or whose kind this
    /// list does not accept. Leaves the list as it was when it raises.
    void add(Ko::Kest::Field& partner, std::uint64_t index = Ko::Kest::NoIndex);
    /// Removes the first entry linked to the partner and returns its
    /// position; nothing (and NoIndex) when none is. Leaves the list as it
    /// was when it raises.
    std::uint64_t remove(Ko::Kest::Field& partner);

    bool isInSet() const { return inSet_; }
    BackFields getBackFields() const { return backFields_; }
    /// One partner per value, in the same order; empty where none.
    const std::vector<PtrT<Ko::Kest::Field>>& getLinks() const { return links_; }

protected:
    void onReplace(std::uint64_t index, std::uint64_t numOld, const Value* oldValues, std::uint64_t numNew) override;
    /// Refuses a value that would stand twice or has no partner this list
    /// accepts.
    void checkValues(const SigCanReplaceData& data) const override;

private:
    friend class Relink;

    /// Raises ErrorFieldLocked when a new value would stand twice in the
    /// list.
    void checkUnique(const SigCanReplaceData& data) const;
    /// Inserts an entry and its link that the replace signal already
    /// reported as gone (a change rolled back): stored without asking, then
    /// reported, so that watchers stay in step. An index beyond the end
    /// appends. What a slot raises then is dropped: the relation is whole
    /// again whatever it says.
    void putBack(std::uint64_t index, const Value& value, const PtrT<Ko::Kest::Field>& link);
    /// Takes out an entry and its link that the replace signal already
    /// reported as added, the same way.
    void takeOut(std::uint64_t index);
    /// Reports a change made without the protocol; drops what slots raise.
    void tell(std::uint64_t index, std::uint64_t numOld, const Value* oldValues, std::uint64_t numNew) noexcept;
    /// Puts the old values and links back when a partner refused.
    void rollBack(std::uint64_t index, std::uint64_t numOld, const Value* oldValues, std::uint64_t numNew);

    BackFields backFields_;
    bool inSet_ = false;
    std::vector<PtrT<Ko::Kest::Field>> links_;
};

extern template class MFieldDblLinkT<Ko::Kest::FieldTypePtrs>;
extern template class MFieldDblLinkT<Ko::Kest::FieldTypeRefs>;

/// Raises ErrorTypeMismatch for the first new value that is neither empty nor
/// accepted by `isA`.
template <class F>
void checkDblLinkValues(const F& field, const typename F::SigCanReplaceData& data, bool (*isA)(Ko::Class*)) {
    for (std::uint64_t k = 0; k < data.numNew; ++k) {
        Ko::Class* obj = data.values[k].getClass();
        if (obj && !isA(obj)) throw Ko::Kest::ErrorTypeMismatch(field, data.index + k);
    }
}

} // namespace detail

/// Weak pointer list side of a relation (field type 11).
class MFieldPtrDblLink : public detail::MFieldDblLinkT<Ko::Kest::FieldTypePtrs> {
public:
    using MFieldDblLinkT::MFieldDblLinkT;
};

/// Owning reference list side of a relation (field type 12).
class MFieldRefDblLink : public detail::MFieldDblLinkT<Ko::Kest::FieldTypeRefs> {
public:
    using MFieldDblLinkT::MFieldDblLinkT;
};

/// A weak relation list whose values must be T objects (or empty).
template <class T>
class MFieldPtrDblLinkT : public MFieldPtrDblLink {
public:
    MFieldPtrDblLinkT(Ko::Kest::Object& owner, const char* name, BackFields backFields, std::uint32_t flags)
        : MFieldPtrDblLink(owner, name, backFields, flags) {}

    using MFieldPtrDblLink::get;
    /// The value at `index` as a T; empty when empty or no T.
    PtrT<T> get(std::uint64_t index) const { return PtrT<T>(values_[index]); }

protected:
    void checkValues(const SigCanReplaceData& data) const override {
        // The relation's checks come first.
        MFieldPtrDblLink::checkValues(data);
        detail::checkDblLinkValues(*this, data, &Ko::detail::isA<T>);
    }
};

/// An owning relation list whose values must be T objects (or empty).
template <class T>
class MFieldRefDblLinkT : public MFieldRefDblLink {
public:
    MFieldRefDblLinkT(Ko::Kest::Object& owner, const char* name, BackFields backFields, std::uint32_t flags)
        : MFieldRefDblLink(owner, name, backFields, flags) {}

    using MFieldRefDblLink::get;
    RefT<T> get(std::uint64_t index) const { return RefT<T>(values_[index]); }

protected:
    void checkValues(const SigCanReplaceData& data) const override {
        MFieldRefDblLink::checkValues(data);
        detail::checkDblLinkValues(*this, data, &Ko::detail::isA<T>);
    }
};

} // namespace Ko::Tesu::Kest
