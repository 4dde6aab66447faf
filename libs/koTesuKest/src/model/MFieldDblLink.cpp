// The list side of the relations. A change is checked before it is stored
// (no object twice: the new values against the list's object index and
// against each other), then the partner of each removed and of each new
// object is told; the positions told so far are kept with where each partner
// stood, so that a refusal undoes exactly those.
#include <koTesuKest/model/MFieldDblLink.h>

#include "model/DblLink.h"

#include <koUtil/Prop.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace Ko::Tesu::Kest::detail {

using Ko::Kest::ErrorFieldLocked;
using Ko::Kest::Field;

namespace {

std::ptrdiff_t at(std::uint64_t i) { return static_cast<std::ptrdiff_t>(i); }

/// An old entry whose partner drops the list: its position and object.
struct Leaving {
    std::uint64_t at;
    const Ko::Class* obj;
    const Ko::Class* getClass() const { return obj; }
};

/// Whether an object stands twice among `objs` (none null): each is put
/// into a table of at least twice their number of slots at a place taken
/// from its address, so that a big list's new values (a project's bodies
/// as a load links them) cost one probe run each instead of a sort.
bool standsTwice(const std::vector<const Ko::Class*>& objs) {
    if (objs.size() < 2) return false;
    const unsigned bits = static_cast<unsigned>(std::bit_width(2 * objs.size() - 1));
    const std::size_t mask = (std::size_t(1) << bits) - 1;
    std::vector<const Ko::Class*> slots(mask + 1, nullptr);
    for (const Ko::Class* obj : objs) {
        // Fibonacci hashing: the high bits of the product mix all of the
        // address, whose low bits are the same for every object.
        std::size_t i =
            static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(obj) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        for (; slots[i]; i = (i + 1) & mask)
            if (slots[i] == obj) return true;
        slots[i] = obj;
    }
    return false;
}

} // namespace

template <class FT>
MFieldDblLinkT<FT>::MFieldDblLinkT(Ko::Kest::Object& owner, const char* name, BackFields backFields,
                                   std::uint32_t flags)
    : Base(owner, name, relationFlags(backFields, flags)), backFields_(backFields) {
    // The links follow the values place by place.
    this->keepStorageExact();
}

template <class FT>
MFieldDblLinkT<FT>::~MFieldDblLinkT() = default;

template <class FT>
void MFieldDblLinkT<FT>::checkValues(const SigCanReplaceData& data) const {
    Base::checkValues(data);
    if (inSet_ || data.numNew == 0) return;
    if (!hasNames(backFields_)) throw ErrorFieldLocked(*this);
    checkUnique(data);
    for (std::uint64_t k = 0; k < data.numNew; ++k) {
        const Ko::Kest::Object* obj = data.values[k].get();
        if (!obj) continue;
        const Field* partner = findBackFieldIn(backFields_, *obj);
        if (!partner || !isAccepted(*partner, owning)) throw ErrorFieldLocked(*this);
    }
}

template <class FT>
void MFieldDblLinkT<FT>::checkUnique(const SigCanReplaceData& data) const {
    // The object index says where a value stands already: a change costs
    // its own values, not a pass over the list (a list filled one entry at
    // a time would cost the square of its length).
    const std::uint64_t end = data.index + data.numOld;
    const std::uint64_t size = this->values_.size();
    const auto standsOutside = [&](const Value& v) {
        return this->findIndex(v) < data.index || this->findIndex(v, end) < size;
    };
    if (data.numNew == 1) {
        if (data.values[0].getClass() && standsOutside(data.values[0])) throw ErrorFieldLocked(*this);
        return;
    }
    // A value that stands in the replaced run is told apart from the others
    // there by its first position in it, one mark per old position: a big
    // removal puts back what stays between the removed entries (half of a
    // big project's bodies), and sorting those would cost more than linear
    // time. Only values new to the list go into a table.
    std::vector<const Ko::Class*> fresh;
    std::vector<bool> seenAt;
    for (std::uint64_t k = 0; k < data.numNew; ++k) {
        const Ko::Class* obj = data.values[k].getClass();
        if (!obj) continue;
        const std::uint64_t first = this->findIndex(data.values[k]);
        if (first >= size) {
            fresh.push_back(obj);
            continue;
        }
        if (first < data.index || first >= end || this->findIndex(data.values[k], end) < size)
            throw ErrorFieldLocked(*this);
        if (seenAt.empty()) seenAt.assign(data.numOld, false);
        if (seenAt[first - data.index]) throw ErrorFieldLocked(*this);
        seenAt[first - data.index] = true;
    }
    // Twice among the values new to the list.
    if (standsTwice(fresh)) throw ErrorFieldLocked(*this);
}

template <class FT>
void MFieldDblLinkT<FT>::onReplace(std::uint64_t pos, std::uint64_t numOld, const Value* oldValues,
                                   std::uint64_t numNew) {
    Base::onReplace(pos, numOld, oldValues, numNew);
    if (inSet_) return;
    LockBool lock(inSet_);
    KeepAlive keep(this->getObj());
    auto& values = this->values_;
    // Entries and links grow together; a list filled around the protocol
    // gets empty links.
    const std::uint64_t numBefore = values.size() - numNew + numOld;
    if (links_.size() != numBefore) links_.resize(numBefore);

    const std::vector<PtrT<Field>> oldLinks(links_.begin() + at(pos), links_.begin() + at(pos + numOld));
    // An owning list keeps the link of an object that the change puts back:
    // for each new position the old one whose link it takes (NoIndex for
    // none), and which old positions stay. The object index lists the new
    // values already, so each old value costs one look-up: no hash set of
    // its own, whose nodes a big change (half of a big project's bodies
    // leaving) would allocate and free one by one.
    std::vector<std::uint64_t> keptFrom;
    std::vector<bool> oldKept;
    if (owning && numOld && numNew) {
        for (std::uint64_t i = 0; i < numOld; ++i) {
            if (!oldValues[i].getClass()) continue;
            for (std::uint64_t j = this->findIndex(oldValues[i], pos); j < pos + numNew;
                 j = this->findIndex(oldValues[i], j + 1)) {
                if (keptFrom.empty()) {
                    keptFrom.assign(numNew, Ko::Kest::NoIndex);
                    oldKept.assign(numOld, false);
                }
                keptFrom[j - pos] = i;
                oldKept[i] = true;
            }
        }
    }

    // Positions of the old values whose partners dropped this list, with
    // where each partner held it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> dropped;
    // Positions of the new values whose partners linked this list, with
    // where each partner stood before.
    std::vector<std::pair<std::uint64_t, Relink::Before>> linked;
    bool resized = false;
    try {
        // The entries that leave (half of a big project's bodies) each cut
        // their object's relations as their partner drops this list, and
        // those objects left the caches long ago: the next ones are asked
        // for ahead, and only they, not the entries that stay between them.
        std::vector<Leaving> leaving;
        for (std::uint64_t i = numOld; i-- > 0;)
            if (oldLinks[i].get() && (oldKept.empty() || !oldKept[i]))
                leaving.push_back({i, oldValues ? oldValues[i].getClass() : nullptr});
        for (std::uint64_t j = 0; j < leaving.size(); ++j) {
            Ko::Kest::Object::prefetchAhead(leaving.data(), leaving.size(), j, false,
                                            Ko::Kest::Object::FieldsAhead::Relations,
                                            [](const Ko::Class&) { return false; });
            const std::uint64_t i = leaving[j].at;
            Field* partner = oldLinks[i].get();
            if (!partner) continue;
            dropped.emplace_back(i, dropPartner(*partner, *this));
        }
        const auto first = links_.begin() + at(pos);
        if (numNew < numOld)
            links_.erase(first + at(numNew), first + at(numOld));
        else
            links_.insert(first + at(numOld), numNew - numOld, PtrT<Field>());
        resized = true;
        for (std::uint64_t i = 0; i < numNew; ++i) links_[pos + i].reset();
        for (std::uint64_t i = 0; i < numNew; ++i) {
            const Ko::Kest::Object* obj = values[pos + i].get();
            if (!obj) continue;
            if (!keptFrom.empty() && keptFrom[i] != Ko::Kest::NoIndex) {
                links_[pos + i] = oldLinks[keptFrom[i]];
                continue;
            }
            links_[pos + i] = findBackField(backFields_, *obj);
            if (Field* partner = links_[pos + i].get()) {
                Relink::Before before = Relink::before(*partner, *this);
                linkPartner(*partner, *this);
                linked.emplace_back(i, std::move(before));
            }
        }
    } catch (...) {
        // A partner refused (and is as it was): undo what was told, put the
        // old values and links back and tell the dropped partners again.
        for (auto it = linked.rbegin(); it != linked.rend(); ++it) {
            if (Field* partner = links_[pos + it->first].get()) {
                try {
                    Relink::undoLink(*partner, *this, it->second);
                } catch (...) {}
            }
        }
        rollBack(pos, numOld, oldValues, numNew);
        if (resized) {
            const auto first = links_.begin() + at(pos);
            links_.erase(first, first + at(numNew));
            links_.insert(links_.begin() + at(pos), oldLinks.begin(), oldLinks.end());
        }
        for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
            if (Field* partner = oldLinks[it->first].get()) {
                try {
                    Relink::undoDrop(*partner, *this, it->second);
                } catch (...) {
                    links_[pos + it->first].reset();
                }
            }
        }
        throw;
    }
}

template <class FT>
void MFieldDblLinkT<FT>::rollBack(std::uint64_t pos, std::uint64_t numOld, const Value* oldValues,
                                  std::uint64_t numNew) {
    auto& values = this->values_;
    values.erase(values.begin() + at(pos), values.begin() + at(pos + numNew));
    if (numOld) values.insert(values.begin() + at(pos), oldValues, oldValues + numOld);
    Base::onReplace(pos, numNew, nullptr, numOld);
}

template <class FT>
void MFieldDblLinkT<FT>::tell(std::uint64_t index, std::uint64_t numOld, const Value* oldValues,
                              std::uint64_t numNew) noexcept {
    SigReplaceData done;
    done.index = index;
    done.numOld = numOld;
    done.oldValues = oldValues;
    done.numNew = numNew;
    try {
        this->emitReplace(done);
    } catch (...) {}
}

template <class FT>
void MFieldDblLinkT<FT>::putBack(std::uint64_t index, const Value& value, const PtrT<Field>& link) {
    auto& values = this->values_;
    if (links_.size() != values.size()) links_.resize(values.size());
    index = std::min<std::uint64_t>(index, values.size());
    links_.insert(links_.begin() + at(index), link);
    try {
        values.insert(values.begin() + at(index), value);
    } catch (...) {
        links_.erase(links_.begin() + at(index));
        throw;
    }
    Base::onReplace(index, 0, nullptr, 1);
    tell(index, 0, nullptr, 1);
}

template <class FT>
void MFieldDblLinkT<FT>::takeOut(std::uint64_t index) {
    auto& values = this->values_;
    if (index >= values.size()) return;
    // The object may be held by this entry only: it lives until the
    // watchers were told.
    const Value hold = values[index];
    values.erase(values.begin() + at(index));
    if (index < links_.size()) links_.erase(links_.begin() + at(index));
    Base::onReplace(index, 1, &hold, 0);
    tell(index, 1, &hold, 0);
}

template <class FT>
void MFieldDblLinkT<FT>::add(Field& partner, std::uint64_t index) {
    if (inSet_) return;
    LockBool lock(inSet_);
    if (hasNames(backFields_) && !hasName(backFields_, partner.getName())) throw ErrorFieldLocked(*this);
    if (!isAccepted(partner, owning)) throw ErrorFieldLocked(*this);
    KeepAlive keep(this->getObj());
    const std::uint64_t num = this->getNum();
    index = std::min(index, num);
    links_.resize(num);
    const PtrT<Field> link(&partner);
    try {
        Base::add(Value(&partner.getObj()), index);
    } catch (...) {
        // A slot refused after the entry was stored: the partner was not
        // told yet.
        if (this->getNum() != num) {
            links_.insert(links_.begin() + at(index), link);
            takeOut(index);
        }
        throw;
    }
    links_.insert(links_.begin() + at(index), link);
    try {
        linkPartner(partner, *this);
    } catch (...) {
        takeOut(index);
        throw;
    }
}

template <class FT>
std::uint64_t MFieldDblLinkT<FT>::remove(Field& partner) {
    if (inSet_) return Ko::Kest::NoIndex;
    LockBool lock(inSet_);
    // Only the positions of the partner's owner can be linked to it.
    std::uint64_t i = this->findIndex(&partner.getObj());
    while (i < links_.size() && links_[i].get() != &partner) i = this->findIndex(&partner.getObj(), i + 1);
    if (i >= links_.size()) return Ko::Kest::NoIndex;
    KeepAlive keep(this->getObj());
    // The removed object lives until its partner was told.
    const Value hold(this->values_[i]);
    const std::uint64_t num = this->getNum();
    const PtrT<Field> link = links_[i];
    try {
        Base::remove(i);
    } catch (...) {
        // A slot refused after the entry was taken out: the partner was not
        // told yet.
        if (this->getNum() != num) {
            links_.erase(links_.begin() + at(i));
            putBack(i, hold, link);
        }
        throw;
    }
    links_.erase(links_.begin() + at(i));
    try {
        dropPartner(partner, *this);
    } catch (...) {
        putBack(i, hold, link);
        throw;
    }
    return i;
}

template class MFieldDblLinkT<Ko::Kest::FieldTypePtrs>;
template class MFieldDblLinkT<Ko::Kest::FieldTypeRefs>;

} // namespace Ko::Tesu::Kest::detail
