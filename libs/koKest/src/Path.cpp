/*
 * Keeps a route through a tree of objects as a root plus entries of field and index, and uses such
 * routes to collect or delete what they lead to. Pushes and pops move the end of the route and set
 * its type along with it. validate() walks the route again from the root, since the tree may have
 * changed in the meantime. The bulk functions filter with it first, and the removals then work in
 * descending path order, which keeps the indexes still to come right.
 */
#include <koKest/Path.h>

#include "FieldAccess.h"

#include <algorithm>
#include <functional>

namespace Ko::Kest {

// Gives the root, or the object at the last entry's index. A path that ends at a whole field, or
// whose last field is gone, gives null.
PtrT<Object> Path::getObj() const {
    switch (type) {
        case TypeObject: return rootObj;
        case TypeValue: {
            if (entries.empty()) return PtrT<Object>();
            Field* field = entries.back().field.get();
            if (!field) return PtrT<Object>();
            return PtrT<Object>(detail::objectAt(*field, entries.back().index));
        }
        default: return PtrT<Object>();
    }
}

// Follows the entries down from the root: a field must still belong to the object reached before
// it, and an index into a list of objects must be below its count. Without a root, only the empty
// object path is valid.
bool Path::validate() const {
    if (!rootObj.getClass()) return entries.empty() && type == TypeObject;
    Object* current = rootObj.get();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        Field* field = entries[k].field.get();
        if (!current || !field || &field->getObj() != current) return false;
        if (k + 1 == entries.size() && type == TypeField) return true;
        switch (field->getType()) {
            case Field::TypePtr:
            case Field::TypeRef: current = detail::objectAt(*field, 0); break;
            case Field::TypePtrs:
            case Field::TypeRefs:
                if (entries[k].index >= static_cast<MField*>(field)->getNum()) return false;
                current = detail::objectAt(*field, entries[k].index);
                break;
            // Such a field leads to no object, so it can stand last, while a further entry fails
            // on the null current.
            default: current = nullptr; break;
        }
    }
    return true;
}

// On an object path the owner of the pushed field becomes the root, replacing the one before;
// deeper pushes keep it. Index 0 is a placeholder until pushValue() sets another.
void Path::pushField(Field& field) {
    if (type == TypeObject) rootObj = PtrT<Object>(field.getObj());
    entries.push_back(Entry{PtrT<Field>(field), 0});
    type = TypeField;
}

void Path::pushValue(Field& field) {
    pushField(field);
    type = TypeValue;
}

void Path::pushValue(MField& field, std::uint64_t index) {
    pushField(field);
    entries.back().index = index;
    type = TypeValue;
}

// The entry that becomes last still has its index, so the path is a value path again: push value 3
// of a list, then a field of that object, and one pop leads back to value 3.
void Path::pop() {
    if (entries.empty()) return;
    entries.pop_back();
    type = entries.empty() ? TypeObject : TypeValue;
}

// The root stays, so getObj() still gives it until the next push replaces it.
void Path::clear() {
    entries.clear();
    type = TypeObject;
}

// Compares the roots, then field and index entry by entry, and puts a path before its own
// extensions. Read backwards, this gives list[3].x, list[3], list[1]: contents before their
// holder, high indexes before low ones. std::less is needed because a plain comparison of
// unrelated pointers has no specified order.
bool operator<(const Path& a, const Path& b) {
    std::less<const Class*> less;
    if (a.rootObj.getClass() != b.rootObj.getClass()) return less(a.rootObj.getClass(), b.rootObj.getClass());
    const std::size_t n = std::min(a.entries.size(), b.entries.size());
    for (std::size_t k = 0; k < n; ++k) {
        const Class* fa = a.entries[k].field.getClass();
        const Class* fb = b.entries[k].field.getClass();
        if (fa != fb) return less(fa, fb);
        if (a.entries[k].index != b.entries[k].index) return a.entries[k].index < b.entries[k].index;
    }
    if (a.entries.size() != b.entries.size()) return a.entries.size() < b.entries.size();
    return a.type < b.type;
}

bool operator==(const Path& a, const Path& b) { return !(a < b) && !(b < a); }

// Appends to objs without clearing it. Invalid paths and null values are skipped; an object
// reached by two paths is added twice.
void getObjs(const std::vector<Path>& paths, std::vector<PtrT<Object>>& objs) {
    for (const Path& path : paths) {
        if (!path.validate()) continue;
        PtrT<Object> obj = path.getObj();
        if (obj) objs.push_back(std::move(obj));
    }
}

void getObjs(const std::vector<Path>& paths, std::vector<RefT<Object>>& objs) {
    for (const Path& path : paths) {
        if (!path.validate()) continue;
        RefT<Object> obj(path.getObj());
        if (obj) objs.push_back(std::move(obj));
    }
}

namespace {

/// The valid paths whose type `accept` takes, last in path order first,
/// each place once.
template <class Accept>
std::vector<Path> selectDescending(std::vector<Path>& paths, Accept accept) {
    // Selected paths are moved out of the caller's vector, which is why remove() and removeObjs()
    // take theirs by value.
    std::vector<Path> selected;
    for (Path& path : paths)
        if (accept(path) && path.validate()) selected.push_back(std::move(path));
    std::sort(selected.begin(), selected.end(), [](const Path& a, const Path& b) { return b < a; });
    // A place named twice is removed once: a second removal would take the
    // value that moved into its position.
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    return selected;
}

// Types below TypeBools hold a single value, so the index is ignored. A fixed list keeps its count
// and has one value emptied; other lists close the gap, which lowers the later indexes by one.
void removeValue(Field& field, std::uint64_t index) {
    if (field.getType() < Field::TypeBools) {
        detail::setEmpty(field);
        return;
    }
    MField& multi = static_cast<MField&>(field);
    if (multi.isFix())
        detail::setEmptyAt(multi, index);
    else
        detail::removeAt(multi, index);
}

} // namespace

void remove(std::vector<Path> paths) {
    auto selected = selectDescending(
        paths, [](const Path& p) { return p.getType() == Path::TypeField || p.getType() == Path::TypeValue; });
    // Many places of one long list, later ones first: each removal moves
    // only the values up to the one removed before it.
    const detail::RemovalRun run;
    for (const Path& path : selected) {
        Field* field = path.getLast().field.get();
        if (!field) continue; // went with an earlier removal
        if (path.getType() == Path::TypeField) {
            if (!field->isAllocated()) continue; // member fields stay with their class
            Object& owner = field->getObj();
            // Looked up at this moment, as earlier removals may have shifted the owner's fields.
            std::uint64_t index = owner.findFieldIndex(*field);
            if (index != NoIndex) owner.removeField(index);
        } else {
            removeValue(*field, path.getLast().index);
        }
    }
}

// Narrower than remove(): whole fields, and values of types that hold no objects, are left alone.
void removeObjs(std::vector<Path> paths) {
    auto selected = selectDescending(paths, [](const Path& p) { return p.getType() == Path::TypeValue; });
    const detail::RemovalRun run;
    for (const Path& path : selected) {
        Field* field = path.getLast().field.get();
        if (!field || !detail::holdsObjects(field->getType())) continue;
        removeValue(*field, path.getLast().index);
    }
}

} // namespace Ko::Kest
