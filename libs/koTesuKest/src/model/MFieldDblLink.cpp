#include <koTesuKest/model/MFieldDblLink.h>

#include "model/DblLink.h"

#include <koUtil/Prop.h>

#include <unordered_map>
#include <unordered_set>

namespace Ko::Tesu::Kest {

using Ko::Kest::ErrorFieldLocked;
using Ko::Kest::Field;

namespace detail {

// The protocol of both list sides; F is MFieldPtrDblLink or MFieldRefDblLink,
// `owning` tells which.
struct MDblLinkAccess {
    using Links = std::vector<PtrT<Field>>;

    template <class F>
    static void onSigCanReplace(F& f, const typename F::SigCanReplaceData& data, bool owning) {
        if (f.inSet_ || data.numNew == 0) return;
        if (!hasNames(f.backFields_)) throw ErrorFieldLocked(f);
        const auto& values = f.values_;
        std::unordered_set<const Ko::Class*> seen;
        const std::uint64_t end = data.index + data.numOld;
        for (std::uint64_t i = 0; i < values.size(); ++i)
            if ((i < data.index || i >= end) && values[i].getClass()) seen.insert(values[i].getClass());
        for (std::uint64_t k = 0; k < data.numNew; ++k) {
            const Ko::Class* obj = data.values[k].getClass();
            if (obj && !seen.insert(obj).second) throw ErrorFieldLocked(f);
        }
        for (std::uint64_t k = 0; k < data.numNew; ++k) {
            const Ko::Kest::Object* obj = data.values[k].get();
            if (!obj) continue;
            const PtrT<Field> partner = findBackField(f.backFields_, *obj);
            if (!partner || !isAccepted(*partner, owning)) throw ErrorFieldLocked(f);
        }
    }

    /// `restoreValues` puts the old values back in place of the new ones
    /// (with the list's own bookkeeping) when a partner refuses.
    template <class F, class Restore>
    static void onReplace(F& f, std::uint64_t pos, std::uint64_t numOld, const typename F::Value* oldValues,
                          std::uint64_t numNew, bool owning, Restore restoreValues) {
        if (f.inSet_) return;
        LockBool lock(f.inSet_);
        KeepAlive keep(f.getObj());
        Links& links = f.links_;
        // Entries and links grow together; a list filled around the protocol
        // gets empty links.
        const std::uint64_t numBefore = f.values_.size() - numNew + numOld;
        if (links.size() != numBefore) links.resize(numBefore);

        const Links oldLinks(links.begin() + static_cast<std::ptrdiff_t>(pos),
                             links.begin() + static_cast<std::ptrdiff_t>(pos + numOld));
        // An owning list keeps the link of an object that the change removes
        // and puts back, and its partner hears nothing.
        std::unordered_map<const Ko::Class*, PtrT<Field>> kept;
        if (owning && numOld && numNew) {
            std::unordered_set<const Ko::Class*> fresh;
            for (std::uint64_t i = 0; i < numNew; ++i)
                if (const Ko::Class* obj = f.values_[pos + i].getClass()) fresh.insert(obj);
            for (std::uint64_t i = 0; i < numOld; ++i)
                if (const Ko::Class* obj = oldValues[i].getClass(); obj && fresh.count(obj)) kept[obj] = oldLinks[i];
        }

        std::vector<std::uint64_t> dropped;
        std::vector<std::uint64_t> linked;
        bool resized = false;
        try {
            for (std::uint64_t i = numOld; i-- > 0;) {
                Field* partner = oldLinks[i].get();
                if (!partner || kept.count(oldValues[i].getClass())) continue;
                dropPartner(*partner, f);
                dropped.push_back(i);
            }
            const auto first = links.begin() + static_cast<std::ptrdiff_t>(pos);
            if (numNew < numOld)
                links.erase(first + static_cast<std::ptrdiff_t>(numNew), first + static_cast<std::ptrdiff_t>(numOld));
            else
                links.insert(first + static_cast<std::ptrdiff_t>(numOld), numNew - numOld, PtrT<Field>());
            resized = true;
            for (std::uint64_t i = 0; i < numNew; ++i) links[pos + i].reset();
            for (std::uint64_t i = 0; i < numNew; ++i) {
                const Ko::Kest::Object* obj = f.values_[pos + i].get();
                if (!obj) continue;
                if (auto it = kept.find(obj); it != kept.end()) {
                    links[pos + i] = it->second;
                    continue;
                }
                links[pos + i] = findBackField(f.backFields_, *obj);
                if (Field* partner = links[pos + i].get()) {
                    linkPartner(*partner, f);
                    linked.push_back(i);
                }
            }
        } catch (...) {
            // A partner refused: undo what was told, put the old values and
            // links back and tell the dropped partners again.
            for (auto it = linked.rbegin(); it != linked.rend(); ++it) {
                if (Field* partner = links[pos + *it].get()) {
                    try {
                        dropPartner(*partner, f);
                    } catch (...) {}
                }
            }
            restoreValues();
            if (resized) {
                const auto first = links.begin() + static_cast<std::ptrdiff_t>(pos);
                links.erase(first, first + static_cast<std::ptrdiff_t>(numNew));
                links.insert(links.begin() + static_cast<std::ptrdiff_t>(pos), oldLinks.begin(), oldLinks.end());
            }
            for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
                if (Field* partner = oldLinks[*it].get()) {
                    try {
                        linkPartner(*partner, f);
                    } catch (...) {
                        links[pos + *it].reset();
                    }
                }
            }
            throw;
        }
    }

    template <class F>
    static void addPartner(F& f, Field& partner, bool owning) {
        if (f.inSet_) return;
        LockBool lock(f.inSet_);
        if (hasNames(f.backFields_) && !hasName(f.backFields_, partner.getName())) throw ErrorFieldLocked(f);
        if (!isAccepted(partner, owning)) throw ErrorFieldLocked(f);
        KeepAlive keep(f.getObj());
        f.F::Base::add(typename F::Value(&partner.getObj()), f.getNum());
        f.links_.resize(f.getNum() - 1);
        f.links_.push_back(PtrT<Field>(&partner));
        linkPartner(partner, f);
    }

    template <class F>
    static void removePartner(F& f, Field& partner) {
        if (f.inSet_) return;
        LockBool lock(f.inSet_);
        std::uint64_t i = 0;
        while (i < f.links_.size() && f.links_[i].get() != &partner) ++i;
        if (i == f.links_.size()) return;
        KeepAlive keep(f.getObj());
        // The removed object lives until its partner was told.
        const RefT<Ko::Kest::Object> hold(f.values_[i]);
        f.F::Base::remove(i);
        f.links_.erase(f.links_.begin() + static_cast<std::ptrdiff_t>(i));
        dropPartner(partner, f);
    }
};

} // namespace detail

namespace {

std::uint32_t relationFlags(BackFields backFields, std::uint32_t flags) {
    return detail::hasNames(backFields) ? flags : flags | Field::FlagTransient;
}

/// Puts `oldValues` back in place of the `numNew` values at `pos`.
template <class Stored, class Value>
void putBack(Stored& values, std::uint64_t pos, std::uint64_t numNew, const Value* oldValues, std::uint64_t numOld) {
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(pos);
    values.erase(first, first + static_cast<std::ptrdiff_t>(numNew));
    if (numOld) values.insert(values.begin() + static_cast<std::ptrdiff_t>(pos), oldValues, oldValues + numOld);
}

} // namespace

// ---- MFieldPtrDblLink --------------------------------------------------------------------

MFieldPtrDblLink::MFieldPtrDblLink(Ko::Kest::Object& owner, const char* name, BackFields backFields,
                                   std::uint32_t flags)
    : Base(owner, name, relationFlags(backFields, flags)), backFields_(backFields) {
    init();
}

MFieldPtrDblLink::~MFieldPtrDblLink() = default;

void MFieldPtrDblLink::init() {
    sigCanReplace.connect([this](const SigCanReplaceData& data) { onSigCanReplace(data); });
}

void MFieldPtrDblLink::onSigCanReplace(const SigCanReplaceData& data) {
    detail::MDblLinkAccess::onSigCanReplace(*this, data, false);
}

void MFieldPtrDblLink::onReplace(std::uint64_t index, std::uint64_t numOld, const Value* oldValues,
                                 std::uint64_t numNew) {
    Base::onReplace(index, numOld, oldValues, numNew);
    detail::MDblLinkAccess::onReplace(*this, index, numOld, oldValues, numNew, false, [&] {
        putBack(values_, index, numNew, oldValues, numOld);
        Base::onReplace(index, numNew, nullptr, numOld);
    });
}

void MFieldPtrDblLink::add(Field& partner) { detail::MDblLinkAccess::addPartner(*this, partner, false); }

void MFieldPtrDblLink::remove(Field& partner) { detail::MDblLinkAccess::removePartner(*this, partner); }

// ---- MFieldRefDblLink --------------------------------------------------------------------

MFieldRefDblLink::MFieldRefDblLink(Ko::Kest::Object& owner, const char* name, BackFields backFields,
                                   std::uint32_t flags)
    : Base(owner, name, relationFlags(backFields, flags)), backFields_(backFields) {
    init();
}

MFieldRefDblLink::~MFieldRefDblLink() = default;

void MFieldRefDblLink::init() {
    sigCanReplace.connect([this](const SigCanReplaceData& data) { onSigCanReplace(data); });
}

void MFieldRefDblLink::onSigCanReplace(const SigCanReplaceData& data) {
    detail::MDblLinkAccess::onSigCanReplace(*this, data, true);
}

void MFieldRefDblLink::onReplace(std::uint64_t index, std::uint64_t numOld, const Value* oldValues,
                                 std::uint64_t numNew) {
    Base::onReplace(index, numOld, oldValues, numNew);
    detail::MDblLinkAccess::onReplace(*this, index, numOld, oldValues, numNew, true, [&] {
        putBack(values_, index, numNew, oldValues, numOld);
        Base::onReplace(index, numNew, nullptr, numOld);
    });
}

void MFieldRefDblLink::add(Field& partner) { detail::MDblLinkAccess::addPartner(*this, partner, true); }

void MFieldRefDblLink::remove(Field& partner) { detail::MDblLinkAccess::removePartner(*this, partner); }

} // namespace Ko::Tesu::Kest
