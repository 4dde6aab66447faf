// Ownership through reference fields, as the XML reader must keep it: a
// document may ask a reference field to own an object that already owns the
// field's object, which would make a cycle of references that never ends.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace Ko::Kest::Xml {

/// Whether `from`, or an object that `from` owns through reference fields
/// (types 6 and 12, at any depth), satisfies `hit`.
template <class Hit>
bool ownsAny(const Object& from, Hit&& hit) {
    std::vector<const Object*> todo{&from};
    // Most objects own few others: a short list is searched until it grows.
    std::vector<const Object*> seenList{&from};
    std::unordered_set<const Object*> seenSet;
    auto visit = [&](const Object* obj) {
        if (!obj) return;
        if (seenSet.empty()) {
            if (std::find(seenList.begin(), seenList.end(), obj) != seenList.end()) return;
            seenList.push_back(obj);
            if (seenList.size() > 32) seenSet.insert(seenList.begin(), seenList.end());
        } else if (!seenSet.insert(obj).second) {
            return;
        }
        todo.push_back(obj);
    };
    while (!todo.empty()) {
        const Object* obj = todo.back();
        todo.pop_back();
        if (hit(obj)) return true;
        for (const RefT<Field>& ref : obj->getFields()) {
            const Field& field = *static_cast<const Field*>(ref.getClass());
            if (field.getType() == Field::TypeRef) {
                visit(static_cast<const Object*>(static_cast<const FieldBaseT<FieldTypeRef>&>(field).get().getClass()));
            } else if (field.getType() == Field::TypeRefs) {
                for (const RefT<Object>& value : static_cast<const MFieldBaseT<FieldTypeRefs>&>(field).get())
                    visit(static_cast<const Object*>(value.getClass()));
            }
        }
    }
    return false;
}

} // namespace Ko::Kest::Xml
