// Field access by name, shared by the destroy and the move: both walk
// objects of every class through the names of their links and lists. The
// class test isA comes with the class facts.
#pragma once

#include "model/ClassFacts.h"
#include "model/FieldCast.h"

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Kest::detail {

using PtrField = Ko::Kest::FieldT<Ko::Kest::FieldTypePtr>;
using PtrList = Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>;
using RefList = Ko::Kest::MFieldT<Ko::Kest::FieldTypeRefs>;

/// The field that obj.findField(name) finds, or null. Only fields are
/// listed, so it takes no checked cast: the walks below name fields of every
/// class in turn, which a cast's memo of the classes met last cannot keep,
/// and a failed cast walks the field's whole class hierarchy. A field whose
/// destruction reached Ko::Class is no field any more.
inline Ko::Kest::Field* findListedField(const Ko::Kest::Object& obj, const char* name) {
    const std::uint64_t index = obj.findFieldIndex(name);
    if (index >= obj.getNumFields()) return nullptr;
    Ko::Class* listed = obj.getField(index).getClass();
    return listed && !listed->isDestroyed() ? static_cast<Ko::Kest::Field*>(listed) : nullptr;
}

/// The target of the pointer field `name`; empty when there is none.
inline RefT<Ko::Kest::Object> getLink(const Ko::Kest::Object& obj, const char* name) {
    Ko::Kest::Field* f = findListedField(obj, name);
    auto* link = f && f->getType() == Ko::Kest::Field::TypePtr ? castField<PtrField>(f) : nullptr;
    return link ? RefT<Ko::Kest::Object>(link->get()) : RefT<Ko::Kest::Object>();
}

/// The current entries of the weak or owning list `name`, held: walking
/// them may change the list.
inline std::vector<RefT<Ko::Kest::Object>> getEntries(const Ko::Kest::Object& obj, const char* name) {
    std::vector<RefT<Ko::Kest::Object>> out;
    Ko::Kest::Field* f = findListedField(obj, name);
    if (!f) return out;
    if (f->getType() == Ko::Kest::Field::TypeRefs) {
        if (auto* refs = castField<RefList>(f)) out.assign(refs->get().begin(), refs->get().end());
    } else if (f->getType() == Ko::Kest::Field::TypePtrs) {
        if (auto* ptrs = castField<PtrList>(f)) {
            out.reserve(ptrs->getNum());
            for (const PtrT<Ko::Kest::Object>& p : ptrs->get()) out.emplace_back(p);
        }
    }
    return out;
}

} // namespace Ko::Tesu::Kest::detail
