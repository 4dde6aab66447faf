#include <koKest/ModifyManager.h>

#include "FieldAccess.h"

#include <utility>

namespace Ko::Kest {

namespace {

// Texts compare by content, objects by address, reals by == (so a NaN on
// either side counts as a difference).
template <class V>
bool same(const V& a, const V& b) {
    if constexpr (std::is_base_of_v<Ptr, V>)
        return a.getClass() == b.getClass();
    else
        return a == b;
}

} // namespace

ModifyManager::ModifyManager(std::uint32_t mask, std::uint32_t value) : mask_(mask), value_(value) {}

ModifyManager::~ModifyManager() { disconnectAll(); }

void ModifyManager::disconnectAll() noexcept {
    connections_.rootDelete.disconnect();
    // Every slot goes before any object is let go, so that objects deleted
    // by the release reach no slot of this manager.
    for (auto& [obj, record] : connections_.objects) {
        record.addField.disconnect();
        record.removeField.disconnect();
        for (auto& field : record.fields) field.connection.disconnect();
    }
    auto objects = std::move(connections_.objects);
    connections_.objects.clear();
    objects.clear();
}

void ModifyManager::setModified(bool modified) {
    if (modified_ == modified) return;
    modified_ = modified;
    SigVoidData data;
    sigChange.emit(data);
}

void ModifyManager::set(const RefT<Object>& root, bool modified) {
    start(root.get(), false);
    setModified(modified);
}

void ModifyManager::setOwner(Object& owner, bool modified) {
    start(&owner, true);
    setModified(modified);
}

void ModifyManager::start(Object* root, bool owner) {
    connections_.rootDelete.disconnect();
    // An owner outlives its manager and gets no count; any other old root is
    // held until the tree below it was let go.
    RefT<Object> oldRoot;
    if (!ownerRoot_) oldRoot = RefT<Object>(root_);
    disconnect(root_.get());
    // Objects reached only through a cycle of references still count each
    // other; they are not part of the new tree either.
    disconnectAll();
    root_.reset();
    ownerRoot_ = false;
    oldRoot.reset();

    root_ = PtrT<Object>(root);
    ownerRoot_ = owner && root;
    connect(root);
    if (root) connections_.rootDelete = root->sigDelete.connect([this](const SigVoidData&) { onPtrObjSigDelete(); });
}

ModifyManager::Connections::Object* ModifyManager::findRecord(const Object* obj) {
    auto it = connections_.objects.find(obj);
    return it == connections_.objects.end() ? nullptr : &it->second;
}

void ModifyManager::connect(Object* obj) {
    if (!obj) return;
    auto [it, isNew] = connections_.objects.try_emplace(obj);
    Connections::Object& record = it->second;
    if (!isNew && (record.ref.getClass() == obj || isOwner(obj))) {
        ++record.count;
        return;
    }
    // A new record, or one left by an object that died at this address.
    record = Connections::Object();
    if (!isOwner(obj)) record.ref = RefT<Object>(obj);
    record.count = 1;
    const std::uint64_t num = obj->getNumFields();
    record.fields.resize(num);
    for (std::uint64_t i = 0; i < num; ++i) {
        Field* field = obj->getField(i).get();
        // Records live in map nodes and the vector was sized before: the
        // recursion below does not move them.
        if (field && isWatched(*field)) connect(record.fields[i], *field);
    }
    record.addField =
        obj->sigAddField.connect([this, obj](const Object::SigAddFieldData& data) { onRefObjSigAddField(obj, data); });
    record.removeField =
        obj->sigRemoveField.connect([this](const Object::SigRemoveFieldData& data) { onRefObjSigRemoveField(data); });
}

void ModifyManager::connect(Connections::Field& record, Field& field) {
    if (field.isTransient()) return;

    auto single = [&]<class FT>(FT) {
        auto* f = detail::single<FT>(field);
        if (!f) return;
        using Data = typename FieldBaseT<FT>::SigSetData;
        record.connection = f->sigSet.connect([this, f](const Data& data) {
            if (!same(data.oldValue, f->get())) markModified();
        });
    };
    auto multi = [&]<class FT>(FT) {
        auto* f = detail::multi<FT>(field);
        if (!f) return;
        using Data = typename MFieldBaseT<FT>::SigReplaceData;
        record.connection = f->sigReplace.connect([this, f](const Data& data) {
            if (data.numOld == data.numNew) {
                std::uint64_t k = 0;
                while (k < data.numOld && same(data.oldValues[k], f->get(data.index + k))) ++k;
                if (k == data.numOld) return;
            }
            markModified();
        });
    };

    switch (field.getType()) {
        case Field::TypeBool: single(FieldTypeBool()); break;
        case Field::TypeInt: single(FieldTypeInt()); break;
        case Field::TypeReal: single(FieldTypeReal()); break;
        case Field::TypeString: single(FieldTypeString()); break;
        case Field::TypePtr: single(FieldTypePtr()); break;
        case Field::TypeRef:
            if (auto* f = detail::single<FieldTypeRef>(field)) {
                using Data = FieldBaseT<FieldTypeRef>::SigSetData;
                record.connection =
                    f->sigSet.connect([this, f](const Data& data) { onFieldRefSigSet(*f, data.oldValue); });
                connect(f->get().get());
            }
            break;
        case Field::TypeBools: multi(FieldTypeBools()); break;
        case Field::TypeInts: multi(FieldTypeInts()); break;
        case Field::TypeReals: multi(FieldTypeReals()); break;
        case Field::TypeStrings: multi(FieldTypeStrings()); break;
        case Field::TypePtrs: multi(FieldTypePtrs()); break;
        case Field::TypeRefs:
            if (auto* f = detail::multi<FieldTypeRefs>(field)) {
                using Data = MFieldBaseT<FieldTypeRefs>::SigReplaceData;
                record.connection = f->sigReplace.connect([this, f](const Data& data) {
                    onMFieldRefSigReplace(*f, data.index, data.numOld, data.oldValues, data.numNew);
                });
                for (std::uint64_t k = 0; k < f->getNum(); ++k) connect(f->get(k).get());
            }
            break;
        default: break;
    }
}

void ModifyManager::disconnect(Object* obj) {
    if (!obj) return;
    auto it = connections_.objects.find(obj);
    if (it == connections_.objects.end()) return;
    if (--it->second.count > 0) return;

    // The caller's reference keeps obj alive while its fields are visited.
    RefT<Object> keep = std::move(it->second.ref);
    connections_.objects.erase(it);
    if (keep.getClass() != obj && !isOwner(obj)) return; // a record left by a dead object

    const std::uint64_t num = obj->getNumFields();
    for (std::uint64_t i = 0; i < num; ++i) {
        Field* field = obj->getField(i).get();
        if (!field || !isWatched(*field) || field->isTransient()) continue;
        if (auto* ref = detail::single<FieldTypeRef>(*field)) {
            disconnect(ref->get().get());
        } else if (auto* refs = detail::multi<FieldTypeRefs>(*field)) {
            for (std::uint64_t k = 0; k < refs->getNum(); ++k) disconnect(refs->get(k).get());
        }
    }
}

void ModifyManager::onPtrObjSigDelete() {
    // The root is being destroyed: its fields are gone already, so the tree
    // is let go as a whole instead of being walked from the root.
    disconnectAll();
    root_.reset();
    ownerRoot_ = false;
    setModified(true);
}

void ModifyManager::onFieldRefSigSet(Field& field, const RefT<Object>& oldValue) {
    auto& f = static_cast<FieldBaseT<FieldTypeRef>&>(field);
    if (oldValue.getClass() == f.get().getClass()) return;
    disconnect(oldValue.get());
    connect(f.get().get());
    markModified();
}

void ModifyManager::onMFieldRefSigReplace(Field& field, std::uint64_t index, std::uint64_t numOld,
                                          const RefT<Object>* oldValues, std::uint64_t numNew) {
    auto& f = static_cast<MFieldBaseT<FieldTypeRefs>&>(field);
    if (numOld == numNew) {
        std::uint64_t k = 0;
        while (k < numOld && oldValues[k].getClass() == f.get(index + k).getClass()) ++k;
        if (k == numOld) return;
    }
    for (std::uint64_t k = numOld; k > 0; --k) disconnect(oldValues[k - 1].get());
    for (std::uint64_t k = 0; k < numNew; ++k) connect(f.get(index + k).get());
    markModified();
}

void ModifyManager::onRefObjSigAddField(Object* obj, const Object::SigAddFieldData& data) {
    Connections::Object* record = findRecord(obj);
    if (!record || data.index > record->fields.size() || data.index >= obj->getNumFields()) return;
    auto pos =
        record->fields.insert(record->fields.begin() + static_cast<std::ptrdiff_t>(data.index), Connections::Field());
    Field* field = obj->getField(data.index).get();
    if (field && isWatched(*field)) {
        markModified();
        connect(*pos, *field);
    }
}

void ModifyManager::onRefObjSigRemoveField(const Object::SigRemoveFieldData& data) {
    Field* field = data.field.get();
    if (!field) return;
    Object& owner = field->getObj();
    if (isWatched(*field)) {
        markModified();
        if (!field->isTransient()) {
            if (auto* ref = detail::single<FieldTypeRef>(*field)) {
                disconnect(ref->get().get());
            } else if (auto* refs = detail::multi<FieldTypeRefs>(*field)) {
                for (std::uint64_t k = 0; k < refs->getNum(); ++k) disconnect(refs->get(k).get());
            }
        }
    }
    // The owner's record may have gone meanwhile (the field held its last
    // way into the tree).
    if (Connections::Object* record = findRecord(&owner)) {
        if (data.index < record->fields.size())
            record->fields.erase(record->fields.begin() + static_cast<std::ptrdiff_t>(data.index));
    }
}

} // namespace Ko::Kest
