// Icon tables and their fallback chain.
#include <koKestGUI/ObjectIconDB.h>

#include <koKest/Field.h>

namespace Ko::Kest::GUI {

// Finds an icon for an object by asking one table after another. The class table looks up class
// names from the object's class towards its bases, and the field table looks up the value of a
// named field. Both hand an object they have no icon for to the base find, which asks the fallback
// set with setObjIconDB. A null icon stands for no match, so the chain goes on past it. The chain
// has to end: a table reached again through its own fallback would recurse without end.
ObjectIconDB::ObjectIconDB() = default;
ObjectIconDB::~ObjectIconDB() = default;

void ObjectIconDB::setObjIconDB(const RefT<ObjectIconDB>& fallback) { fallback_ = fallback; }

QIcon ObjectIconDB::find(const RefT<Object>& obj) const { return fallback_ ? fallback_->find(obj) : QIcon(); }

ObjectClassIconDB::ObjectClassIconDB() = default;
ObjectClassIconDB::~ObjectClassIconDB() = default;

void ObjectClassIconDB::add(const std::string& className, const QIcon& icon) { map_[className] = icon; }

void ObjectClassIconDB::clear() { map_.clear(); }

QIcon ObjectClassIconDB::find(const ClassInfo& info, bool walk) const {
    // Without walk the loop stops after the class itself. With it the nearest class wins: for C
    // derived from B derived from A, with icons for A and B, a C gets B's icon.
    for (const ClassInfo* c = &info; c; c = walk ? c->base : nullptr) {
        auto it = map_.find(c->name);
        if (it != map_.end()) return it->second;
    }
    return QIcon();
}

QIcon ObjectClassIconDB::find(const RefT<Object>& obj) const {
    if (obj) {
        QIcon icon = find(obj->getClassInfo(), true);
        // A null icon stored for a class ends the walk above, so base classes are not asked, but
        // the fallback still is.
        if (!icon.isNull()) return icon;
    }
    return ObjectIconDB::find(obj);
}

template <class F>
ObjectFieldIconDBT<F>::ObjectFieldIconDBT(const std::vector<std::pair<Value, QIcon>>& pairs) {
    // On duplicate values emplace keeps the first pair, while add replaces: {1, a}, {1, b} gives a
    // here.
    for (const auto& [value, icon] : pairs) map_.emplace(value, icon);
}

template <class F>
ObjectFieldIconDBT<F>::~ObjectFieldIconDBT() = default;

template <class F>
void ObjectFieldIconDBT<F>::setField(const std::string& name) {
    field_ = name;
}

template <class F>
void ObjectFieldIconDBT<F>::add(const Value& value, const QIcon& icon) {
    map_[value] = icon;
}

template <class F>
void ObjectFieldIconDBT<F>::clear() {
    map_.clear();
}

template <class F>
QIcon ObjectFieldIconDBT<F>::find(const Value& value) const {
    auto it = map_.find(value);
    return it != map_.end() ? it->second : QIcon();
}

template <class F>
QIcon ObjectFieldIconDBT<F>::findMasked(const RefT<Object>& obj, const Value& mask) const {
    if (!field_.empty() && obj) {
        // A field of the name but of another class counts as absent.
        if (PtrT<F> field = obj->findField<F>(field_)) {
            // The table is asked for the masked value: with mask 0x0F a field value of 0x13 looks
            // up 3. A key with bits outside the mask is therefore never found this way.
            QIcon icon = find(Value(field->get() & mask));
            if (!icon.isNull()) return icon;
        }
    }
    return ObjectIconDB::find(obj);
}

template <class F>
QIcon ObjectFieldIconDBT<F>::find(const RefT<Object>& obj) const {
    // The complement of zero has all bits set, so the field's value is looked up unchanged.
    return findMasked(obj, Value(~Value()));
}

// The member bodies are in this source file, so a further field type needs its own instantiation
// here to link.
template class ObjectFieldIconDBT<FieldInt>;

ObjectFieldIntIconDB::ObjectFieldIntIconDB(const std::vector<std::pair<int, QIcon>>& pairs)
    : ObjectFieldIconDBT<FieldInt>(pairs) {}

ObjectFieldIntIconDB::~ObjectFieldIntIconDB() = default;

QIcon ObjectFieldIntIconDB::find(const RefT<Object>& obj) const { return findMasked(obj, mask_); }

} // namespace Ko::Kest::GUI
