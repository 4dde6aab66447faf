// Field access by name, shared by the destroy and the move: both walk
// objects of every class through the names of their links and lists. The
// class test isA comes with the class facts.
#pragma once

#include "model/ClassFacts.h"

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <vector>

namespace Ko::Tesu::Kest::detail {

using PtrField = Ko::Kest::FieldT<Ko::Kest::FieldTypePtr>;
using PtrList = Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>;
using RefList = Ko::Kest::MFieldT<Ko::Kest::FieldTypeRefs>;

/// The target of the pointer field `name`; empty when there is none.
inline RefT<Ko::Kest::Object> getLink(const Ko::Kest::Object& obj, const char* name) {
    auto f = obj.findField<PtrField>(name);
    return f ? RefT<Ko::Kest::Object>(f->get()) : RefT<Ko::Kest::Object>();
}

/// The current entries of the weak or owning list `name`, held: walking
/// them may change the list.
inline std::vector<RefT<Ko::Kest::Object>> getEntries(const Ko::Kest::Object& obj, const char* name) {
    std::vector<RefT<Ko::Kest::Object>> out;
    if (auto refs = obj.findField<RefList>(name)) {
        out.assign(refs->get().begin(), refs->get().end());
    } else if (auto ptrs = obj.findField<PtrList>(name)) {
        out.reserve(ptrs->getNum());
        for (const PtrT<Ko::Kest::Object>& p : ptrs->get()) out.emplace_back(p);
    }
    return out;
}

} // namespace Ko::Tesu::Kest::detail
