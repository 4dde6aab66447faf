// Noticing every change of an annotation object graph: the watch table
// follows every field of every object reachable through owning references
// from the objects watched, follows those references as they change, and
// reports each change, an equal value included, through one callback.
//
// The member fields of tracks and view times tell their changes themselves
// (koTesuTrace/ReportedField.h): the table listens to them all at once and
// keeps a slot only for the other fields; the objects it watches tell it of
// their fields coming and going through the field-list listeners of the
// thread (koKest/Object.h). So a trace of a hundred thousand tracks costs
// each track its record alone.
#pragma once

#include <koKest/Field.h>
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koTesuTrace/ReportedField.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Ko::Tesu {

/// Used on one thread. Fields flagged transient are neither watched nor
/// reported, nor are their addition and removal.
class AnnotationWatch final : private Trace::Kest::ChangeListener, private Ko::Kest::FieldListListener {
public:
    /// `onChange` learns which field changed (or which field was added or
    /// removed): handlers that follow some fields of the graph ask it
    /// instead of a slot of their own on every object.
    explicit AnnotationWatch(std::function<void(const Ko::Kest::Field&)> onChange);
    explicit AnnotationWatch(std::function<void()> onChange);
    AnnotationWatch(const AnnotationWatch&) = delete;
    AnnotationWatch& operator=(const AnnotationWatch&) = delete;
    /// Disconnects everything.
    ~AnnotationWatch();

    /// Watches `obj` and what it references (owning), unless it is empty.
    /// An object reached twice (a view time listed by its track and by the
    /// project) is watched once and counted, so that it stays watched while
    /// one of its references remains.
    void watchObject(const PtrT<Ko::Kest::Object>& obj);
    /// Undoes one watchObject of `obj`; the last one disconnects it and
    /// unwatches what it references.
    void unwatchObject(const PtrT<Ko::Kest::Object>& obj);
    /// Disconnects every record; no handler runs afterwards.
    void clear();

    bool isWatched(const Ko::Kest::Object& obj) const;
    /// Number of objects watched.
    std::size_t size() const noexcept { return records_.size(); }

private:
    struct Record {
        PtrT<Ko::Kest::Object> obj; //!< empty once the object died
        std::uint32_t count = 0;    //!< watchObject calls not yet undone
        /// Per field, in the object's order, an empty one for a field that
        /// reports itself or is transient; none while every field is such.
        std::unique_ptr<std::vector<Ko::Signal::Connection>> fieldConns;
        /// The records in the order they were made (see clear).
        Record* prev = nullptr;
        Record* next = nullptr;

        void disconnect();
    };

    /// watchObject and unwatchObject on a plain pointer (may be null): the
    /// table walks thousands of objects, and a weak pointer costs a lock.
    void watch(Ko::Kest::Object* obj);
    void unwatch(Ko::Kest::Object* obj);
    /// Connects a slot to `field` at `index` of `record`'s object unless
    /// the field reports itself, and watches what it references.
    void watchField(Record& record, std::uint64_t index, Ko::Kest::Field& field);
    void connectField(Ko::Signal::Connection& slot, Ko::Kest::Field& field);
    /// watchObject or unwatchObject of every target of a reference field
    /// (types 6 and 12), in order.
    void forTargets(const Ko::Kest::Field& field, bool watching);
    void onFieldChanged(const Ko::Kest::Field& field);
    void onRefFieldSigSet(Ko::Kest::FieldRef& field, const Ko::Kest::FieldRef::SigSetData& data);
    void onRefsFieldSigReplace(Ko::Kest::MFieldRefs& field, const Ko::Kest::MFieldRefs::SigReplaceData& data);
    /// Any object that reports its field list, a watched one or not.
    void onFieldAdded(Ko::Kest::Object& obj, const Ko::Kest::Object::SigAddFieldData& data) override;
    void onFieldRemoved(Ko::Kest::Object& obj, const Ko::Kest::Object::SigRemoveFieldData& data) override;
    /// The record of `obj` when it is watched, else null.
    Record* findRecord(const Ko::Kest::Object& obj);
    /// Whether a report of a member field's change is this table's: its
    /// object is watched, and it stands in the object's field list.
    bool isReported(const Ko::Kest::Field& field);
    void onMemberSet(Ko::Kest::Field& field) override;
    void onMemberReplace(Ko::Kest::MFieldRefs& field, const Ko::Kest::MFieldRefs::SigReplaceData& data) override;

    static bool isWatchedField(const Ko::Kest::Field& field) {
        return (field.getFlags() & Ko::Kest::Field::FlagTransient) == 0;
    }

    void link(Record& record) noexcept;
    void unlink(Record& record) noexcept;

    std::function<void(const Ko::Kest::Field&)> onChange_;
    // Node-based: a record stays where it is while others come and go.
    std::unordered_map<const Ko::Kest::Object*, Record> records_;
    Record* first_ = nullptr; //!< the oldest record
    Record* last_ = nullptr;  //!< the newest record
    bool listening_ = false;  //!< among this thread's listeners of both kinds while it watches something
};

} // namespace Ko::Tesu
