#include "model/DblLink.h"

#include <koTesuKest/model/MFieldDblLink.h>

#include <cstring>

namespace Ko::Tesu::Kest::detail {

using Ko::Kest::Field;

bool hasNames(BackFields names) { return names && names[0]; }

std::uint32_t relationFlags(BackFields names, std::uint32_t flags) {
    return hasNames(names) ? flags : flags | Field::FlagTransient;
}

bool hasName(BackFields names, const std::string& name) {
    if (!names) return false;
    for (; *names; ++names)
        if (name == *names) return true;
    return false;
}

Field* findBackFieldIn(BackFields names, const Ko::Kest::Object& target) {
    if (!names) return nullptr;
    for (; *names; ++names) {
        const std::uint64_t index = target.findFieldIndex(*names);
        if (index < target.getNumFields())
            if (Field* field = target.getField(index).get()) return field;
    }
    return nullptr;
}

PtrT<Field> findBackField(BackFields names, const Ko::Kest::Object& target) {
    return PtrT<Field>(findBackFieldIn(names, target));
}

bool isAccepted(const Field& partner, bool owning) {
    switch (partner.getType()) {
        case Field::TypePtr: return dynamic_cast<const FieldPtrDblLink*>(&partner) != nullptr;
        case Field::TypeRef: return !owning && dynamic_cast<const FieldRefDblLink*>(&partner) != nullptr;
        case Field::TypePtrs: return dynamic_cast<const MFieldPtrDblLink*>(&partner) != nullptr;
        case Field::TypeRefs: return !owning && dynamic_cast<const MFieldRefDblLink*>(&partner) != nullptr;
        default: return false;
    }
}

// The field's type names the one relation class it can be: one cast, not a
// walk through the four (a failed dynamic_cast visits the whole hierarchy).

void linkPartner(Field& partner, Field& self) {
    switch (partner.getType()) {
        case Field::TypePtr:
            if (auto* p = dynamic_cast<FieldPtrDblLink*>(&partner); p && !p->isInSet()) p->set(self);
            break;
        case Field::TypeRef:
            if (auto* r = dynamic_cast<FieldRefDblLink*>(&partner); r && !r->isInSet()) r->set(self);
            break;
        case Field::TypePtrs:
            if (auto* mp = dynamic_cast<MFieldPtrDblLink*>(&partner); mp && !mp->isInSet()) mp->add(self);
            break;
        case Field::TypeRefs:
            if (auto* mr = dynamic_cast<MFieldRefDblLink*>(&partner); mr && !mr->isInSet()) mr->add(self);
            break;
        default: break;
    }
}

void dropPartner(Field& partner, Field& self) {
    switch (partner.getType()) {
        case Field::TypePtr:
            if (auto* p = dynamic_cast<FieldPtrDblLink*>(&partner); p && !p->isInSet()) p->unset();
            break;
        case Field::TypeRef:
            if (auto* r = dynamic_cast<FieldRefDblLink*>(&partner); r && !r->isInSet()) r->unset();
            break;
        case Field::TypePtrs:
            if (auto* mp = dynamic_cast<MFieldPtrDblLink*>(&partner); mp && !mp->isInSet()) mp->remove(self);
            break;
        case Field::TypeRefs:
            if (auto* mr = dynamic_cast<MFieldRefDblLink*>(&partner); mr && !mr->isInSet()) mr->remove(self);
            break;
        default: break;
    }
}

} // namespace Ko::Tesu::Kest::detail
