// Field access and per-class field layouts of the object-file writer.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

namespace Ko::Kest::Xml::detail {

template <class FT>
const FieldBaseT<FT>& typed(const Field& field) {
    return static_cast<const FieldBaseT<FT>&>(field);
}

template <class FT>
const MFieldBaseT<FT>& mtyped(const Field& field) {
    return static_cast<const MFieldBaseT<FT>&>(field);
}

/// The object of a pointer or reference without the checked cast of get():
/// the values of object fields are model objects.
inline Object* objOf(const Ptr& ptr) { return static_cast<Object*>(ptr.getClass()); }

/// The field of an object's field list, likewise without the checked cast.
inline const Field& fieldOf(const RefT<Field>& ref) { return *static_cast<const Field*>(ref.getClass()); }

inline bool holdsObjects(Field::Type type) {
    return type == Field::TypePtr || type == Field::TypeRef || type == Field::TypePtrs || type == Field::TypeRefs;
}

/// Where the fields of the objects of one C++ class lie. Two objects of one
/// class hold their member fields at the same offsets, each of the same
/// type: an object whose field list names exactly such fields at those
/// offsets has its field types known without a look at its fields, and the
/// numbering reads only the fields that can hold objects.
struct FieldLayout {
    const std::type_info* type = nullptr;
    std::vector<std::ptrdiff_t> offsets;
    std::vector<Field::Type> types;
    std::vector<std::uint32_t> objectFields; //!< positions of the pointer and reference fields
    std::uint32_t index = 0;                 //!< its place among the layouts of the save
};

/// The layouts met in one save.
class FieldLayouts {
public:
    /// obj's layout, or null when its fields are not all member fields at
    /// the places of its class's.
    const FieldLayout* find(const Object& obj) {
        const std::type_info* type = &typeid(obj);
        const FieldLayout* layout = last_ && last_->type == type ? last_ : nullptr;
        if (!layout) {
            layout = findOrMake(obj, type);
            if (!layout) return nullptr;
            last_ = layout;
        }
        const Object::Fields& fields = obj.getFields();
        if (fields.size() != layout->offsets.size()) return nullptr;
        const char* base = reinterpret_cast<const char*>(&obj);
        for (std::size_t k = 0; k < fields.size(); ++k)
            if (reinterpret_cast<const char*>(fields[k].getClass()) - base != layout->offsets[k]) return nullptr;
        return layout;
    }

private:
    const FieldLayout* findOrMake(const Object& obj, const std::type_info* type);
    /// Learnt from an object without dynamic fields.
    const FieldLayout* make(const Object& obj, const std::type_info* type);

    std::vector<std::unique_ptr<FieldLayout>> layouts_;
    FieldLayout scratch_;
    const FieldLayout* last_ = nullptr;
};

/// Calls f(field, type) for each field of obj that may hold objects and is
/// not transient, in list order.
template <class F>
void forEachObjectField(const Object& obj, const FieldLayout* layout, F&& f) {
    const Object::Fields& fields = obj.getFields();
    if (layout) {
        for (std::uint32_t k : layout->objectFields) {
            const Field& field = fieldOf(fields[k]);
            if (!field.isTransient()) f(field, layout->types[k]);
        }
        return;
    }
    for (const RefT<Field>& ref : fields) {
        const Field& field = fieldOf(ref);
        if (field.isTransient()) continue;
        const Field::Type type = field.getType();
        if (holdsObjects(type)) f(field, type);
    }
}

} // namespace Ko::Kest::Xml::detail
