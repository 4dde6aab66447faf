#include <koKest/Copy.h>

#include "FieldAccess.h"

#include <utility>

namespace Ko::Kest::Copy {

Context::Context() = default;

Context::~Context() {
    // Also while an exception unwinds the stack: the copies made so far may
    // be kept by a caller further up, and must not point into the source.
    if (copies_.empty()) return;
    try {
        end();
    } catch (...) {
        // A destructor has nowhere to pass the error: callers that must see
        // it call end() themselves.
    }
}

RefT<Object> Context::copy(const Object& obj) {
    if (const Entry* entry = findValid(copies_, &obj)) return RefT<Object>(entry->copy);

    RefT<Object> copy = obj.clone();
    if (!copy) return copy;
    // Recorded before the fields are visited, so that an object reached
    // again while its own fields are copied maps to this copy.
    copies_[&obj] = Entry{PtrT<Object>(const_cast<Object&>(obj)), PtrT<Object>(copy)};

    const std::uint64_t num = copy->getNumFields();
    for (std::uint64_t i = 0; i < num && i < copy->getNumFields(); ++i) {
        Field* field = copy->getField(i).get();
        if (!field) continue;
        if (auto* ref = detail::single<FieldTypeRef>(*field)) {
            RefT<Object> value = ref->get();
            if (value && !value->isSharable()) ref->set(this->copy(*value));
        } else if (auto* refs = detail::multi<FieldTypeRefs>(*field)) {
            for (std::uint64_t k = 0; k < refs->getNum(); ++k) {
                RefT<Object> value = refs->get(k);
                if (value && !value->isSharable()) refs->set(k, this->copy(*value));
            }
        }
    }
    return copy;
}

std::vector<RefT<Object>> Context::copy(const std::vector<RefT<Object>>& objs) {
    std::vector<RefT<Object>> copies;
    copies.reserve(objs.size());
    for (const RefT<Object>& obj : objs)
        if (obj) copies.push_back(copy(*obj));
    return copies;
}

RefT<Object> Context::clone(const Object& obj) {
    if (obj.isSharable()) return RefT<Object>(const_cast<Object&>(obj));
    return copy(obj);
}

RefT<Object> Context::clone(const RefT<Object>& obj) {
    if (!obj || obj->isSharable()) return obj;
    return copy(*obj);
}

std::vector<RefT<Object>> Context::clone(const std::vector<RefT<Object>>& objs) {
    std::vector<RefT<Object>> clones;
    clones.reserve(objs.size());
    for (const RefT<Object>& obj : objs) clones.push_back(clone(obj));
    return clones;
}

const Context::Entry* Context::findValid(const Copies& copies, const Class* src) {
    if (!src) return nullptr;
    auto it = copies.find(src);
    // A source that went may have left its address to a new object.
    if (it == copies.end() || it->second.src.getClass() != src) return nullptr;
    return &it->second;
}

void Context::end() {
    // Forgotten whatever happens, so that nothing is re-pointed twice.
    Copies copies = std::move(copies_);
    copies_.clear();
    for (const auto& [src, entry] : copies) {
        if (!entry.src.getClass()) continue;
        RefT<Object> copy(entry.copy);
        if (copy) repoint(copies, *copy);
    }
}

void Context::repoint(const Copies& copies, Object& copy) {
    const std::uint64_t num = copy.getNumFields();
    for (std::uint64_t i = 0; i < num && i < copy.getNumFields(); ++i) {
        Field* field = copy.getField(i).get();
        if (!field) continue;
        if (auto* ptr = detail::single<FieldTypePtr>(*field)) {
            if (const Entry* entry = findValid(copies, ptr->get().getClass())) ptr->set(entry->copy);
        } else if (auto* ref = detail::single<FieldTypeRef>(*field)) {
            if (const Entry* entry = findValid(copies, ref->get().getClass())) ref->set(RefT<Object>(entry->copy));
        } else if (auto* ptrs = detail::multi<FieldTypePtrs>(*field)) {
            std::vector<PtrT<Object>> values = ptrs->get();
            bool changed = false;
            for (PtrT<Object>& value : values)
                if (const Entry* entry = findValid(copies, value.getClass())) {
                    value = entry->copy;
                    changed = true;
                }
            if (changed) ptrs->replace(0, ptrs->getNum(), values);
        } else if (auto* refs = detail::multi<FieldTypeRefs>(*field)) {
            std::vector<RefT<Object>> values = refs->get();
            bool changed = false;
            for (RefT<Object>& value : values)
                if (const Entry* entry = findValid(copies, value.getClass())) {
                    value = RefT<Object>(entry->copy);
                    changed = true;
                }
            if (changed) refs->replace(0, refs->getNum(), values);
        }
    }
}

} // namespace Ko::Kest::Copy
