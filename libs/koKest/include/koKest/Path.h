// Paths to places in trees of model objects, and removal by paths.
#pragma once

#include <koKest/Field.h>
#include <koKest/Object.h>
#include <koUtil/Check.h>
#include <koUtil/Class.h>

#include <cstdint>
#include <vector>

namespace Ko::Kest {

/// One place in a tree of model objects, from a root object: the root, a
/// field of an object reached from the root, or one value of such a field.
/// A path holds only weak pointers; validate tells whether it still leads
/// through existing objects and fields.
class Path {
public:
    /// One step: a field of the object reached so far and, for multi-value
    /// fields, the position of the value (0 otherwise).
    struct Entry {
        PtrT<Field> field;
        std::uint64_t index = 0;
    };

    enum Type : std::uint32_t {
        TypeObject = 0, //!< the root object; no entries
        TypeField = 1,  //!< the field of the last entry
        TypeValue = 2,  //!< the value of the last entry
    };

    Path(const PtrT<Object>& root = PtrT<Object>()) : rootObj(root) {}
    Path(const Object& root) : rootObj(const_cast<Object&>(root)) {}

    const PtrT<Object>& getRootObj() const { return rootObj; }
    Type getType() const { return type; }
    std::uint64_t getNum() const { return entries.size(); }
    /// The index must be below getNum.
    const Entry& get(std::uint64_t index) const {
        KO_CHECK(index < entries.size());
        return entries[index];
    }
    /// The path must have an entry.
    const Entry& getLast() const {
        KO_CHECK(!entries.empty());
        return entries.back();
    }

    /// The object the path names: the root for an object path, the value of
    /// the last entry for a value path; empty otherwise.
    PtrT<Object> getObj() const;
    /// Whether the path still leads through existing objects and fields.
    bool validate() const;

    /// Appends a field step; an object path takes the field's owner as root.
    void pushField(Field& field);
    /// Appends a step to the value of a single-value field.
    void pushValue(Field& field);
    /// Appends a step to the value at `index` of a multi-value field.
    void pushValue(MField& field, std::uint64_t index);
    /// Removes the last entry.
    void pop();
    /// Removes all entries; the root stays.
    void clear();

    /// The order in which removal handles paths (ascending): by root
    /// address, then entry by entry by field address and index, then the
    /// shorter path, then the lower type.
    friend bool operator<(const Path& a, const Path& b);
    friend bool operator==(const Path& a, const Path& b);

private:
    PtrT<Object> rootObj;
    std::vector<Entry> entries;
    Type type = TypeObject;
};

/// Appends the object of every valid path that names one.
void getObjs(const std::vector<Path>& paths, std::vector<PtrT<Object>>& objs);
void getObjs(const std::vector<Path>& paths, std::vector<RefT<Object>>& objs);

/// Removes every field and value the valid field and value paths name:
/// dynamic fields leave their owner, single values become empty, values of
/// multi-value fields are removed (set empty in fixed-size fields). Later
/// positions and longer paths go first, so earlier removals do not move
/// what later paths name.
void remove(std::vector<Path> paths);
/// Removes every object the valid value paths name from the pointer and
/// reference fields that hold them.
void removeObjs(std::vector<Path> paths);

} // namespace Ko::Kest
