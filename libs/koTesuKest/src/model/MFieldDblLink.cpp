#include <koTesuKest/model/MFieldDblLink.h>

#include "model/DblLink.h"

#include <koUtil/Prop.h>

#include <unordered_map>
#include <unordered_set>

namespace Ko::Tesu::Kest::detail {

using Ko::Kest::ErrorFieldLocked;
using Ko::Kest::Field;

namespace {

std::ptrdiff_t at(std::uint64_t i) { return static_cast<std::ptrdiff_t>(i); }

} // namespace

template <class FT>
MFieldDblLinkT<FT>::MFieldDblLinkT(Ko::Kest::Object& owner, const char* name, BackFields backFields,
                                   std::uint32_t flags)
    : Base(owner, name, relationFlags(backFields, flags)), backFields_(backFields) {
    init();
}

template <class FT>
MFieldDblLinkT<FT>::~MFieldDblLinkT() = default;

template <class FT>
void MFieldDblLinkT<FT>::init() {
    this->sigCanReplace.connect([this](const SigCanReplaceData& data) { onSigCanReplace(data); });
}

template <class FT>
void MFieldDblLinkT<FT>::onSigCanReplace(const SigCanReplaceData& data) {
    if (inSet_ || data.numNew == 0) return;
    if (!hasNames(backFields_)) throw ErrorFieldLocked(*this);
    const auto& values = this->values_;
    std::unordered_set<const Ko::Class*> seen;
    const std::uint64_t end = data.index + data.numOld;
    for (std::uint64_t i = 0; i < values.size(); ++i)
        if ((i < data.index || i >= end) && values[i].getClass()) seen.insert(values[i].getClass());
    for (std::uint64_t k = 0; k < data.numNew; ++k) {
        const Ko::Class* obj = data.values[k].getClass();
        if (obj && !seen.insert(obj).second) throw ErrorFieldLocked(*this);
    }
    for (std::uint64_t k = 0; k < data.numNew; ++k) {
        const Ko::Kest::Object* obj = data.values[k].get();
        if (!obj) continue;
        const PtrT<Field> partner = findBackField(backFields_, *obj);
        if (!partner || !isAccepted(*partner, owning)) throw ErrorFieldLocked(*this);
    }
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
    std::unordered_map<const Ko::Class*, PtrT<Field>> kept;
    if (owning && numOld && numNew) {
        std::unordered_set<const Ko::Class*> fresh;
        for (std::uint64_t i = 0; i < numNew; ++i)
            if (const Ko::Class* obj = values[pos + i].getClass()) fresh.insert(obj);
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
            dropPartner(*partner, *this);
            dropped.push_back(i);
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
            if (auto it = kept.find(obj); it != kept.end()) {
                links_[pos + i] = it->second;
                continue;
            }
            links_[pos + i] = findBackField(backFields_, *obj);
            if (Field* partner = links_[pos + i].get()) {
                linkPartner(*partner, *this);
                linked.push_back(i);
            }
        }
    } catch (...) {
        // A partner refused: undo what was told, put the old values and
        // links back and tell the dropped partners again.
        for (auto it = linked.rbegin(); it != linked.rend(); ++it) {
            if (Field* partner = links_[pos + *it].get()) {
                try {
                    dropPartner(*partner, *this);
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
            if (Field* partner = oldLinks[*it].get()) {
                try {
                    linkPartner(*partner, *this);
                } catch (...) {
                    links_[pos + *it].reset();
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
void MFieldDblLinkT<FT>::add(Field& partner) {
    if (inSet_) return;
    LockBool lock(inSet_);
    if (hasNames(backFields_) && !hasName(backFields_, partner.getName())) throw ErrorFieldLocked(*this);
    if (!isAccepted(partner, owning)) throw ErrorFieldLocked(*this);
    KeepAlive keep(this->getObj());
    Base::add(Value(&partner.getObj()), this->getNum());
    links_.resize(this->getNum() - 1);
    links_.push_back(PtrT<Field>(&partner));
    linkPartner(partner, *this);
}

template <class FT>
void MFieldDblLinkT<FT>::remove(Field& partner) {
    if (inSet_) return;
    LockBool lock(inSet_);
    // Only the positions of the partner's owner can be linked to it.
    std::uint64_t i = this->findIndex(&partner.getObj());
    while (i < links_.size() && links_[i].get() != &partner) i = this->findIndex(&partner.getObj(), i + 1);
    if (i >= links_.size()) return;
    KeepAlive keep(this->getObj());
    // The removed object lives until its partner was told.
    const RefT<Ko::Kest::Object> hold(this->values_[i]);
    Base::remove(i);
    links_.erase(links_.begin() + at(i));
    dropPartner(partner, *this);
}

template class MFieldDblLinkT<Ko::Kest::FieldTypePtrs>;
template class MFieldDblLinkT<Ko::Kest::FieldTypeRefs>;

} // namespace Ko::Tesu::Kest::detail
