// Learning the field layout of a class from its first object.
#include "xml/WriterLayouts.h"

namespace Ko::Kest::Xml::detail {

const FieldLayout* FieldLayouts::findOrMake(const Object& obj, const std::type_info* type) {
    for (const auto& known : layouts_)
        if (known->type == type) return known.get();
    return make(obj, type);
}

const FieldLayout* FieldLayouts::make(const Object& obj, const std::type_info* type) {
    // Made in a scratch record: objects with dynamic fields, which leave no
    // layout, cost no allocation each.
    FieldLayout& layout = scratch_;
    layout.offsets.clear();
    layout.types.clear();
    layout.objectFields.clear();
    layout.type = type;
    layout.index = static_cast<std::uint32_t>(layouts_.size());
    const char* base = reinterpret_cast<const char*>(&obj);
    for (const RefT<Field>& ref : obj.getFields()) {
        const Field& field = fieldOf(ref);
        if (field.isAllocated()) return nullptr;
        const Field::Type fieldType = field.getType();
        if (holdsObjects(fieldType)) layout.objectFields.push_back(static_cast<std::uint32_t>(layout.types.size()));
        layout.offsets.push_back(reinterpret_cast<const char*>(ref.getClass()) - base);
        layout.types.push_back(fieldType);
    }
    layouts_.push_back(std::make_unique<FieldLayout>(layout));
    return layouts_.back().get();
}

} // namespace Ko::Kest::Xml::detail
