// A filter of (class name, field name) pairs that selects fields of objects
// by class.
#pragma once

#include <koKest/ClassInfo.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace Ko::Kest {

class Field;

/// Ordered map from class name to a set of field names. An empty field name
/// stands for every field of its class, an empty class name for every class.
/// The map never holds a class with an empty set.
class ClassFieldsMap {
public:
    /// One (class name, field name) pair.
    struct Entry {
        std::string className;
        std::string fieldName;
    };

    ClassFieldsMap() = default;
    ClassFieldsMap(const ClassFieldsMap&) = default;
    ClassFieldsMap& operator=(const ClassFieldsMap&) = default;
    ~ClassFieldsMap() = default;

    bool empty() const { return map_.empty(); }
    void clear() { map_.clear(); }

    /// Inserts the pair; false when it was present already.
    bool add(const std::string& className, const std::string& fieldName);
    bool add(const Entry& entry) { return add(entry.className, entry.fieldName); }

    /// Removes the pair (and the class once its set is empty); false when the
    /// pair was not present.
    bool remove(const std::string& className, const std::string& fieldName);
    bool remove(const Entry& entry) { return remove(entry.className, entry.fieldName); }

    /// Whether the field `fieldName` of class `info` (or of a class on its
    /// base chain) is selected.
    bool matches(const ClassInfo& info, std::string_view fieldName) const;
    /// matches() with the class of the field's owner and the field's name.
    bool matches(const Field& field) const;

private:
    using Names = std::set<std::string, std::less<>>;

    static bool selects(const Names& names, std::string_view fieldName);

    std::map<std::string, Names, std::less<>> map_;
};

} // namespace Ko::Kest
