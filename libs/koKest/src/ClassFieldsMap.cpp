/*
 * Keeps a set of field names per class name and answers whether a field is selected. An empty
 * class name applies to objects of every class, an empty field name to every field.
 */
#include <koKest/ClassFieldsMap.h>

#include <koKest/Field.h>
#include <koKest/Object.h>

namespace Ko::Kest {

bool ClassFieldsMap::add(const std::string& className, const std::string& fieldName) {
    return map_[className].insert(fieldName).second;
}

bool ClassFieldsMap::remove(const std::string& className, const std::string& fieldName) {
    auto cls = map_.find(className);
    if (cls == map_.end() || cls->second.erase(fieldName) == 0) return false;
    // A class leaves with its last name, so the map is empty again once nothing is selected, which
    // matches() tests first.
    if (cls->second.empty()) map_.erase(cls);
    return true;
}

bool ClassFieldsMap::selects(const Names& names, std::string_view fieldName) {
    return names.count(std::string_view()) != 0 || names.count(fieldName) != 0;
}

bool ClassFieldsMap::matches(const ClassInfo& info, std::string_view fieldName) const {
    if (map_.empty()) return false;
    // A name listed for a base class also selects the field in derived objects.
    for (const ClassInfo* cls = &info; cls; cls = cls->base) {
        auto it = map_.find(std::string_view(cls->name));
        if (it != map_.end() && selects(it->second, fieldName)) return true;
    }
    auto any = map_.find(std::string_view());
    return any != map_.end() && selects(any->second, fieldName);
}

bool ClassFieldsMap::matches(const Field& field) const {
    return matches(field.getObj().getClassInfo(), field.getName());
}

} // namespace Ko::Kest
