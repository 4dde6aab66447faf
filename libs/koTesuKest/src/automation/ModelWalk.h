// Helpers of the selectors and paths: the class-specific links by which
// model objects hang below each other, read without raising.
#pragma once

#include "model/ClassFacts.h"

#include <koKest/MFieldT.h>
#include <koTesuKest/model/Class.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace Ko::Tesu::Kest::detail {

/// The object a single pointer field of `obj` names, as a T; null when the
/// field is missing, of another kind, empty, or names no T.
template <class T>
T* linkOf(const Ko::Kest::Object& obj, std::string_view field) {
    const PtrT<Ko::Kest::FieldPtr> f = obj.findField<Ko::Kest::FieldPtr>(field);
    return f ? dynamic_cast<T*>(f->get().getClass()) : nullptr;
}

/// A list of weak pointers or owning references of `obj`; null otherwise.
const Ko::Kest::MField* listOf(const Ko::Kest::Object& obj, std::string_view field);

/// The object at `i` of a list that listOf returned.
Ko::Class* valueAt(const Ko::Kest::MField& list, std::uint64_t i);

/// The group of an exact class id; Other for classes that no step places.
Kind kindOf(ClassId id);

/// Guards an upward walk along a chain of parents against a cycle that a
/// hand-edited file can hold.
class WalkGuard {
public:
    /// False when `obj` was met before on this walk (or the walk is
    /// implausibly deep); otherwise remembers it.
    bool enter(const Ko::Class* obj);
    void leave() { seen_.pop_back(); }

private:
    std::vector<const Ko::Class*> seen_;
};

} // namespace Ko::Tesu::Kest::detail
