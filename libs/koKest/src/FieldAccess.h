// Typed access to fields that generic code knows only by their type id.
#pragma once

#include <koKest/Fields.h>

namespace Ko::Kest::detail {

template <class FT>
FieldBaseT<FT>* single(Field& field) {
    return field.getType() == FT::id ? dynamic_cast<FieldBaseT<FT>*>(&field) : nullptr;
}

template <class FT>
MFieldBaseT<FT>* multi(Field& field) {
    return field.getType() == FT::id ? dynamic_cast<MFieldBaseT<FT>*>(&field) : nullptr;
}

/// The object a pointer or reference field holds (at `index` for the list
/// types); null for other types, empty values and indices past the end.
Object* objectAt(Field& field, std::uint64_t index);

/// Whether the field holds objects (types 5, 6, 11, 12).
inline bool holdsObjects(Field::Type type) {
    return type == Field::TypePtr || type == Field::TypeRef || type == Field::TypePtrs || type == Field::TypeRefs;
}

/// Sets a single-value field to the empty value of its type.
void setEmpty(Field& field);
/// Sets the value at `index` of a multi-value field to the empty value.
void setEmptyAt(MField& field, std::uint64_t index);
/// Removes the value at `index` of a multi-value field.
void removeAt(MField& field, std::uint64_t index);

} // namespace Ko::Kest::detail
