#include <koTesuPly/AnnotationWatch.h>

#include <algorithm>
#include <utility>

namespace Ko::Tesu {

using Ko::Kest::Field;
using Ko::Kest::Object;

namespace {

/// What a reference holds, without get()'s checked cast: the annotation
/// fields hold objects of their declared type only, and the table meets
/// tens of thousands of them.
template <class T>
T* target(const Ko::Ptr& ref) {
    return static_cast<T*>(ref.getClass());
}

/// Connects `changed` to the change signal of a single-value field of type
/// FT. A small callable: the table makes one slot per field.
template <class FT, class Changed>
Ko::Signal::Connection connectSet(Field& field, const Changed& changed) {
    using F = Ko::Kest::FieldBaseT<FT>;
    return static_cast<F&>(field).sigSet.connect([changed](const typename F::SigSetData&) { changed(); });
}

/// The same for a multi-value field.
template <class FT, class Changed>
Ko::Signal::Connection connectReplace(Field& field, const Changed& changed) {
    using F = Ko::Kest::MFieldBaseT<FT>;
    return static_cast<F&>(field).sigReplace.connect([changed](const typename F::SigReplaceData&) { changed(); });
}

} // namespace

void AnnotationWatch::Record::disconnect() {
    if (fieldConns)
        for (Ko::Signal::Connection& c : *fieldConns) c.disconnect();
}

AnnotationWatch::AnnotationWatch(std::function<void(const Field&)> onChange) : onChange_(std::move(onChange)) {}

AnnotationWatch::AnnotationWatch(std::function<void()> onChange)
    : onChange_([onChange = std::move(onChange)](const Field&) { onChange(); }) {}

AnnotationWatch::~AnnotationWatch() { clear(); }

void AnnotationWatch::clear() {
    // Oldest first, which is the order in which the objects, their fields
    // and the signals' slots were met: the walk then runs through memory
    // much as the watch did, instead of in the table's hash order.
    for (Record* record = first_; record; record = record->next) {
        record->disconnect();
        record->obj.reset();
        record->fieldConns.reset();
    }
    first_ = last_ = nullptr;
    // The buckets too: a table of a hundred thousand tracks keeps a
    // megabyte of them.
    std::unordered_map<const Object*, Record>().swap(records_);
    if (listening_) {
        Trace::Kest::unlisten(*this);
        Ko::Kest::unlistenToFieldLists(*this);
    }
    listening_ = false;
}

void AnnotationWatch::link(Record& record) noexcept {
    record.prev = last_;
    record.next = nullptr;
    (last_ ? last_->next : first_) = &record;
    last_ = &record;
}

void AnnotationWatch::unlink(Record& record) noexcept {
    (record.prev ? record.prev->next : first_) = record.next;
    (record.next ? record.next->prev : last_) = record.prev;
    record.prev = record.next = nullptr;
}

bool AnnotationWatch::isWatched(const Object& obj) const {
    const auto it = records_.find(&obj);
    return it != records_.end() && it->second.obj.getClass() == &obj;
}

AnnotationWatch::Record* AnnotationWatch::findRecord(const Object& obj) {
    const auto it = records_.find(&obj);
    return it != records_.end() && it->second.obj.getClass() == &obj ? &it->second : nullptr;
}

void AnnotationWatch::watchObject(const PtrT<Object>& ptr) { watch(static_cast<Object*>(ptr.get())); }

void AnnotationWatch::unwatchObject(const PtrT<Object>& ptr) { unwatch(static_cast<Object*>(ptr.get())); }

void AnnotationWatch::watch(Object* obj) {
    if (!obj) return;
    if (!listening_) {
        Trace::Kest::listen(*this);
        Ko::Kest::listenToFieldLists(*this);
        listening_ = true;
    }
    const auto [it, made] = records_.try_emplace(obj);
    Record& record = it->second;
    if (record.obj.getClass() == obj) {
        // Reached once more: its fields are watched already.
        ++record.count;
        return;
    }
    // New, or the record of a dead object at the same address.
    if (made) link(record);
    record.disconnect();
    record.obj = PtrT<Object>(obj);
    record.count = 1;
    record.fieldConns.reset();
    // The record stays where it is while the fields' targets get theirs.
    for (std::uint64_t i = 0; i < obj->getNumFields(); ++i) watchField(record, i, *target<Field>(obj->getField(i)));
    obj->reportFieldList();
}

void AnnotationWatch::unwatch(Object* obj) {
    if (!obj) return;
    const auto it = records_.find(obj);
    if (it == records_.end()) return;
    if (it->second.obj.getClass() == obj && --it->second.count > 0) return;
    it->second.disconnect();
    unlink(it->second);
    records_.erase(it);
    for (std::uint64_t i = 0; i < obj->getNumFields(); ++i) {
        const Field& field = *target<Field>(obj->getField(i));
        if (isWatchedField(field)) forTargets(field, false);
    }
}

void AnnotationWatch::forTargets(const Field& field, bool watching) {
    if (field.getType() == Field::TypeRef) {
        Object* obj = target<Object>(static_cast<const Ko::Kest::FieldRef&>(field).get());
        watching ? watch(obj) : unwatch(obj);
    } else if (field.getType() == Field::TypeRefs) {
        // Connecting and disconnecting run no handler, so the list stays as
        // it is; its length is read anew all the same.
        const auto& refs = static_cast<const Ko::Kest::MFieldRefs&>(field);
        // A long list (the tracks of a trace) takes its room in the table at
        // once rather than by a doubling and a move of every record so far
        // at each step. Room is asked for only when the list does not fit,
        // and then at least twice what the table holds: room for just the
        // list would move every record again at each of many short lists
        // (each track's view times).
        if (const std::size_t wanted = records_.size() + std::size_t(refs.getNum());
            watching && float(wanted) > records_.max_load_factor() * float(records_.bucket_count()))
            records_.reserve(std::max(wanted, 2 * records_.size()));
        for (std::uint64_t i = 0; i < refs.getNum(); ++i) {
            Object* obj = target<Object>(refs.get()[i]);
            watching ? watch(obj) : unwatch(obj);
        }
    }
}

void AnnotationWatch::watchField(Record& record, std::uint64_t index, Field& field) {
    if (!isWatchedField(field)) return;
    if (Trace::Kest::reportsItself(field)) {
        forTargets(field, true);
        return;
    }
    if (!record.fieldConns) record.fieldConns = std::make_unique<std::vector<Ko::Signal::Connection>>();
    std::vector<Ko::Signal::Connection>& conns = *record.fieldConns;
    // Every field has its entry, a transient one too (empty), so that entry
    // i stays field i's as fields come and go.
    if (conns.size() < field.getObj().getNumFields()) conns.resize(field.getObj().getNumFields());
    connectField(conns[index], field);
}

void AnnotationWatch::connectField(Ko::Signal::Connection& slot, Field& field) {
    const auto changed = [this, &field] { onFieldChanged(field); };
    switch (field.getType()) {
        case Field::TypeBool: slot = connectSet<Ko::Kest::FieldTypeBool>(field, changed); break;
        case Field::TypeInt: slot = connectSet<Ko::Kest::FieldTypeInt>(field, changed); break;
        case Field::TypeReal: slot = connectSet<Ko::Kest::FieldTypeReal>(field, changed); break;
        case Field::TypeString: slot = connectSet<Ko::Kest::FieldTypeString>(field, changed); break;
        case Field::TypePtr: slot = connectSet<Ko::Kest::FieldTypePtr>(field, changed); break;
        case Field::TypeRef: {
            auto& ref = static_cast<Ko::Kest::FieldRef&>(field);
            slot =
                ref.sigSet.connect([this, &ref](const Ko::Kest::FieldRef::SigSetData& d) { onRefFieldSigSet(ref, d); });
            forTargets(field, true);
            break;
        }
        case Field::TypeBools: slot = connectReplace<Ko::Kest::FieldTypeBools>(field, changed); break;
        case Field::TypeInts: slot = connectReplace<Ko::Kest::FieldTypeInts>(field, changed); break;
        case Field::TypeReals: slot = connectReplace<Ko::Kest::FieldTypeReals>(field, changed); break;
        case Field::TypeStrings: slot = connectReplace<Ko::Kest::FieldTypeStrings>(field, changed); break;
        case Field::TypePtrs: slot = connectReplace<Ko::Kest::FieldTypePtrs>(field, changed); break;
        case Field::TypeRefs: {
            auto& refs = static_cast<Ko::Kest::MFieldRefs&>(field);
            slot = refs.sigReplace.connect(
                [this, &refs](const Ko::Kest::MFieldRefs::SigReplaceData& d) { onRefsFieldSigReplace(refs, d); });
            forTargets(field, true);
            break;
        }
        default: break; // other types are not watched
    }
}

void AnnotationWatch::onFieldChanged(const Field& field) { onChange_(field); }

bool AnnotationWatch::isReported(const Field& field) {
    return isWatchedField(field) && findRecord(field.getObj()) &&
           field.getObj().findFieldIndex(field) != Ko::Kest::NoIndex;
}

void AnnotationWatch::onMemberSet(Field& field) {
    if (isReported(field)) onFieldChanged(field);
}

void AnnotationWatch::onMemberReplace(Ko::Kest::MFieldRefs& field, const Ko::Kest::MFieldRefs::SigReplaceData& data) {
    if (isReported(field)) onRefsFieldSigReplace(field, data);
}

void AnnotationWatch::onRefFieldSigSet(Ko::Kest::FieldRef& field, const Ko::Kest::FieldRef::SigSetData& data) {
    unwatchObject(data.oldValue);
    watchObject(field.get());
    onFieldChanged(field);
}

void AnnotationWatch::onRefsFieldSigReplace(Ko::Kest::MFieldRefs& field,
                                            const Ko::Kest::MFieldRefs::SigReplaceData& data) {
    for (std::uint64_t i = data.numOld; i-- > 0;) unwatchObject(data.oldValues[i]);
    // Copies: a watch may run handlers that change the list.
    std::vector<RefT<Object>> added;
    for (std::uint64_t i = 0; i < data.numNew && data.index + i < field.getNum(); ++i)
        added.push_back(field.get()[data.index + i]);
    for (const RefT<Object>& obj : added) watchObject(obj);
    onFieldChanged(field);
}

void AnnotationWatch::onFieldAdded(Object& obj, const Object::SigAddFieldData& data) {
    if (data.index >= obj.getNumFields() || !findRecord(obj)) return;
    Field& field = *obj.getField(data.index);
    const bool watched = isWatchedField(field);
    if (watched) onFieldChanged(field);
    Record* record = findRecord(obj);
    if (!record) return;
    if (record->fieldConns) {
        std::vector<Ko::Signal::Connection>& conns = *record->fieldConns;
        conns.emplace(conns.begin() + std::ptrdiff_t(std::min<std::uint64_t>(data.index, conns.size())));
    }
    if (watched) watchField(*record, data.index, field);
}

void AnnotationWatch::onFieldRemoved(Object& obj, const Object::SigRemoveFieldData& data) {
    if (!findRecord(obj)) return;
    const Field& field = *data.field;
    if (isWatchedField(field)) {
        onFieldChanged(field);
        forTargets(field, false);
    }
    Record* record = findRecord(obj);
    if (!record || !record->fieldConns) return;
    std::vector<Ko::Signal::Connection>& conns = *record->fieldConns;
    if (data.index >= conns.size()) return;
    conns[data.index].disconnect();
    conns.erase(conns.begin() + std::ptrdiff_t(data.index));
}

} // namespace Ko::Tesu
