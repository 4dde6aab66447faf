/*
 * Turns generic reads, resets and removals into calls on the typed field classes. The casts give
 * null unless both the type id and the dynamic type fit; such a field then reads as null or stays
 * unchanged. Changes go through the typed set and remove functions, so whatever these raise
 * reaches the caller.
 */
#include "FieldAccess.h"

namespace Ko::Kest::detail {

// The result is a raw pointer that does not keep the object alive. The index is ignored for single
// values.
Object* objectAt(Field& field, std::uint64_t index) {
    switch (field.getType()) {
        case Field::TypePtr:
            if (auto* f = single<FieldTypePtr>(field)) return f->get().get();
            break;
        case Field::TypeRef:
            if (auto* f = single<FieldTypeRef>(field)) return f->get().get();
            break;
        case Field::TypePtrs:
            if (auto* f = multi<FieldTypePtrs>(field)) return index < f->getNum() ? f->get(index).get() : nullptr;
            break;
        case Field::TypeRefs:
            if (auto* f = multi<FieldTypeRefs>(field)) return index < f->getNum() ? f->get(index).get() : nullptr;
            break;
        default: break;
    }
    return nullptr;
}

// List types reach the default branch and keep their values.
void setEmpty(Field& field) {
    switch (field.getType()) {
        case Field::TypeBool:
            if (auto* f = single<FieldTypeBool>(field)) f->set(Bool(false));
            break;
        case Field::TypeInt:
            if (auto* f = single<FieldTypeInt>(field)) f->set(0);
            break;
        case Field::TypeReal:
            if (auto* f = single<FieldTypeReal>(field)) f->set(0.0);
            break;
        case Field::TypeString:
            if (auto* f = single<FieldTypeString>(field)) f->set(std::string());
            break;
        case Field::TypePtr:
            if (auto* f = single<FieldTypePtr>(field)) f->set(PtrT<Object>());
            break;
        case Field::TypeRef:
            if (auto* f = single<FieldTypeRef>(field)) f->set(RefT<Object>());
            break;
        default: break;
    }
}

namespace {

// Returns whether the type fitted, not whether a value changed, so that the caller's chain can
// stop there. The index is passed on unchecked.
template <class FT>
bool setEmptyAtT(MField& field, std::uint64_t index) {
    auto* f = multi<FT>(field);
    if (f) f->set(index, typename FT::Value());
    return f != nullptr;
}

} // namespace

// The || chain ends at the first type that fits, so at most one set runs.
void setEmptyAt(MField& field, std::uint64_t index) {
    setEmptyAtT<FieldTypeBools>(field, index) || setEmptyAtT<FieldTypeInts>(field, index) ||
        setEmptyAtT<FieldTypeReals>(field, index) || setEmptyAtT<FieldTypeStrings>(field, index) ||
        setEmptyAtT<FieldTypePtrs>(field, index) || setEmptyAtT<FieldTypeRefs>(field, index);
}

namespace {

template <class FT>
bool removeAtT(MField& field, std::uint64_t index) {
    auto* f = multi<FT>(field);
    if (f) f->remove(index);
    return f != nullptr;
}

} // namespace

// Tries the types in turn like setEmptyAt, but later values move down instead of keeping their
// index.
void removeAt(MField& field, std::uint64_t index) {
    removeAtT<FieldTypeBools>(field, index) || removeAtT<FieldTypeInts>(field, index) ||
        removeAtT<FieldTypeReals>(field, index) || removeAtT<FieldTypeStrings>(field, index) ||
        removeAtT<FieldTypePtrs>(field, index) || removeAtT<FieldTypeRefs>(field, index);
}

} // namespace Ko::Kest::detail
