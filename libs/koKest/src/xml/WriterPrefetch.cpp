// What the writer asks for ahead of its two walks, step by step of each
// object's chain of memory.
#include "xml/WriterPrefetch.h"

#include <algorithm>

namespace Ko::Kest::Xml::detail {

namespace {

/// How far ahead of the walk a list's objects have their heads and table
/// entries asked for; the later steps follow closer.
constexpr std::size_t HeadsAhead = 16;

/// Asks for the head of a list's object (class and field list) and its
/// entry in the table.
void prefetchObject(const Object* obj, const ObjTable& table) {
    if (!obj) return;
    __builtin_prefetch(obj);
    __builtin_prefetch(reinterpret_cast<const char*>(obj) + 56);
    table.prefetch(obj);
}

/// Asks for the lines of obj's fields: the field's head and the value behind
/// it, which lie on the next one or two lines.
void prefetchFieldLines(const Object& obj) {
    for (const RefT<Field>& field : obj.getFields()) {
        const char* head = reinterpret_cast<const char*>(field.getClass());
        __builtin_prefetch(head);
        __builtin_prefetch(head + 64);
        __builtin_prefetch(head + 127);
    }
}

/// Asks for the lines of a field list.
void prefetchFieldList(const Object& obj) {
    const Object::Fields& fields = obj.getFields();
    const char* list = reinterpret_cast<const char*>(fields.data());
    const std::size_t bytes = fields.size() * sizeof(RefT<Field>);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(list + at);
    if (bytes != 0) __builtin_prefetch(list + bytes - 1);
}

/// Asks for the first values of a list.
template <class Values>
void prefetchData(const Values& values) {
    const char* data = reinterpret_cast<const char*>(values.data());
    const std::size_t bytes = std::min<std::size_t>(values.size() * sizeof(values[0]), 256);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(data + at);
    if (bytes != 0) __builtin_prefetch(data + bytes - 1);
}

/// Asks for what obj's fields hold outside the object: texts and the
/// values of lists; for pointers, their targets' table entries.
void prefetchValues(const Object& obj, const ObjTable& table) {
    for (const RefT<Field>& ref : obj.getFields()) {
        const Field& field = fieldOf(ref);
        switch (field.getType()) {
            case Field::TypeString: __builtin_prefetch(typed<FieldTypeString>(field).get().data()); break;
            case Field::TypePtr: table.prefetch(objOf(typed<FieldTypePtr>(field).get())); break;
            case Field::TypeBools: prefetchData(mtyped<FieldTypeBools>(field).get()); break;
            case Field::TypeInts: prefetchData(mtyped<FieldTypeInts>(field).get()); break;
            case Field::TypeReals: prefetchData(mtyped<FieldTypeReals>(field).get()); break;
            case Field::TypeStrings: prefetchData(mtyped<FieldTypeStrings>(field).get()); break;
            case Field::TypePtrs: prefetchData(mtyped<FieldTypePtrs>(field).get()); break;
            default: break;
        }
    }
}

/// Asks for the value of a field that holds objects: the pointer itself or
/// the list's head.
void prefetchObjectValue(const Field& field, Field::Type type) {
    switch (type) {
        case Field::TypePtr: __builtin_prefetch(&typed<FieldTypePtr>(field).get()); break;
        case Field::TypeRef: __builtin_prefetch(&typed<FieldTypeRef>(field).get()); break;
        case Field::TypePtrs: __builtin_prefetch(&mtyped<FieldTypePtrs>(field).get()); break;
        case Field::TypeRefs: __builtin_prefetch(&mtyped<FieldTypeRefs>(field).get()); break;
        default: break;
    }
}

/// The first entries of a list, or a pointer's table entry.
void prefetchEntries(const Field& field, Field::Type type, const ObjTable& table) {
    switch (type) {
        case Field::TypePtr: table.prefetch(objOf(typed<FieldTypePtr>(field).get())); break;
        case Field::TypeRef: table.prefetch(objOf(typed<FieldTypeRef>(field).get())); break;
        case Field::TypePtrs: prefetchData(mtyped<FieldTypePtrs>(field).get()); break;
        case Field::TypeRefs: prefetchData(mtyped<FieldTypeRefs>(field).get()); break;
        default: break;
    }
}

} // namespace

void prefetchFields(const Object& obj) {
    for (const RefT<Field>& field : obj.getFields()) __builtin_prefetch(field.getClass());
}

void prefetchAhead(std::span<const RefT<Object>> values, std::size_t next, const ObjTable& table) {
    if (next == 0)
        for (std::size_t k = 0; k < std::min(values.size(), HeadsAhead); ++k) prefetchObject(objOf(values[k]), table);
    if (next + HeadsAhead < values.size()) prefetchObject(objOf(values[next + HeadsAhead]), table);
    if (next + 1 < values.size())
        if (const Object* obj = objOf(values[next + 1])) prefetchValues(*obj, table);
    if (next + 2 < values.size())
        if (const Object* obj = objOf(values[next + 2])) prefetchFieldLines(*obj);
    if (next + 3 < values.size())
        if (const Object* obj = objOf(values[next + 3])) prefetchFieldList(*obj);
}

void DiscoveryPrefetch::ahead(const std::vector<Object*>& objs, std::size_t i, const ObjTable& table) {
    const std::size_t n = objs.size();
    if (i + Head < n) {
        const char* obj = reinterpret_cast<const char*>(objs[i + Head]);
        __builtin_prefetch(obj);
        __builtin_prefetch(obj + 56);
    }
    if (i + List < n) prefetchFieldList(*objs[i + List]);
    if (i + Fields < n) {
        const Object& obj = *objs[i + Fields];
        const FieldLayout* layout = layouts_.find(obj);
        known_[(i + Fields) % Ring] = Known{i + Fields, layout};
        const Object::Fields& fields = obj.getFields();
        auto head = [](const RefT<Field>& field) {
            const char* at = reinterpret_cast<const char*>(field.getClass());
            __builtin_prefetch(at);
            __builtin_prefetch(at + sizeof(Class) + sizeof(Flags) - 1);
        };
        if (layout) {
            // The types are known: the values are asked for with the heads.
            for (std::uint32_t k : layout->objectFields) {
                head(fields[k]);
                prefetchObjectValue(fieldOf(fields[k]), layout->types[k]);
            }
        } else {
            for (const RefT<Field>& field : fields) head(field);
        }
    }
    if (i + Values < n) {
        const Object& obj = *objs[i + Values];
        const FieldLayout* layout = layoutOf(objs, i + Values);
        if (layout)
            forEachObjectField(obj, layout,
                               [&](const Field& field, Field::Type type) { prefetchEntries(field, type, table); });
        else
            forEachObjectField(obj, nullptr, prefetchObjectValue);
    }
    if (i + Entries < n) {
        const Object& obj = *objs[i + Entries];
        if (!layoutOf(objs, i + Entries))
            forEachObjectField(obj, nullptr,
                               [&](const Field& field, Field::Type type) { prefetchEntries(field, type, table); });
    }
}

} // namespace Ko::Kest::Xml::detail
