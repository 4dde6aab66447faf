// What the four relation field classes share: finding and judging a partner,
// telling it to link or drop, keeping an owner alive through a change.
#pragma once

#include <koKest/Field.h>
#include <koKest/Object.h>
#include <koTesuKest/model/FieldDblLink.h>

#include <string>

namespace Ko::Tesu::Kest::detail {

bool hasNames(BackFields names);
/// The flags of a relation field: Field::FlagTransient added when it has
/// no back-field names.
std::uint32_t relationFlags(BackFields names, std::uint32_t flags);
bool hasName(BackFields names, const std::string& name);

/// The first field of `target` named in `names`, whatever its kind; null
/// when none. Checks that keep no link use this form: it makes no pointer.
Ko::Kest::Field* findBackFieldIn(BackFields names, const Ko::Kest::Object& target);
/// The same as a pointer to keep.
PtrT<Ko::Kest::Field> findBackField(BackFields names, const Ko::Kest::Object& target);

/// Whether `partner` is a relation field that a side of this kind may face:
/// a weak side faces any relation field, an owning side only weak ones.
bool isAccepted(const Ko::Kest::Field& partner, bool owning);

/// Tells a partner to add `self` (set or add given a partner field), unless
/// the partner is in its own update. A list partner inserts at `index`.
void linkPartner(Ko::Kest::Field& partner, Ko::Kest::Field& self, std::uint64_t index = Ko::Kest::NoIndex);
/// Tells a partner to drop `self` (unset or remove given a partner field),
/// unless the partner is in its own update. Returns where `self` was for
/// Relink::undoDrop: the list position, 0 for a single partner, NoIndex when
/// the partner was not told or did not hold `self`.
std::uint64_t dropPartner(Ko::Kest::Field& partner, Ko::Kest::Field& self);

/// The rollback of what a change told its partners. Each undo goes through
/// the change protocol so that the partner's watchers hear it; when the
/// partner refuses, the link is put back without the protocol, because a
/// relation must never be left set on one side only. A partner in its own
/// update is left to roll itself back.
class Relink {
public:
    /// A partner that dropped `self` (dropPartner returned `index`) takes it
    /// back, a list at its old position.
    static void undoDrop(Ko::Kest::Field& partner, Ko::Kest::Field& self, std::uint64_t index);
    /// A partner that linked `self` drops it again.
    static void undoLink(Ko::Kest::Field& partner, Ko::Kest::Field& self);

    /// Where a single partner stood before it was linked to `self`: its
    /// former partner and the position it held there.
    struct Before {
        PtrT<Ko::Kest::Field> prev;
        std::uint64_t index = Ko::Kest::NoIndex;
    };
    static Before before(Ko::Kest::Field& partner, const Ko::Kest::Field& self);
    /// A partner that linked `self` goes back to where it stood before (an
    /// object moved in from another list goes back to its place there).
    static void undoLink(Ko::Kest::Field& partner, Ko::Kest::Field& self, const Before& before);
};

/// Holds one count of an object for a scope when it is a heap object that a
/// reference already holds, so that a change cannot end the object's life
/// half-way. Other objects are left alone (resident objects are never
/// deleted, and taking the first count of a new object would own it).
class KeepAlive {
public:
    explicit KeepAlive(Ko::Class& obj) noexcept
        : obj_(obj.isAllocated() && obj.getNumRefs() ? static_cast<Ko::Class*>(obj.hold()) : nullptr) {}
    ~KeepAlive() {
        if (obj_) obj_->release();
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    Ko::Class* obj_;
};

} // namespace Ko::Tesu::Kest::detail
