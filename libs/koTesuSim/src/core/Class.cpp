// The base of the simulation's counted objects: their shared source reference.
#include <koTesuSim/core/Class.h>

#include <typeinfo>

namespace Ko::Tesu::Sim {

namespace {

/// The counted record of a source reference. Ko::Class first, so that
/// releasing its last count deletes it.
struct SrcRefRecord final : Ko::Class, SrcRef {
    explicit SrcRefRecord(const SrcRef& srcRef) : SrcRef(srcRef) {}
};

bool isEmpty(const SrcRef& srcRef) noexcept {
    return !srcRef.object && srcRef.field.empty() && !srcRef.file && srcRef.line == 0 && srcRef.col == 0;
}

/// The record of every empty reference: resident for good, so that the
/// objects made without a reference (most of the nodes a compile makes) take
/// no count, and it outlives every object at exit.
SrcRefRecord& emptyRecord() {
    static SrcRefRecord* const record = [] {
        auto* made = new SrcRefRecord(SrcRef());
        made->makeResident();
        return made;
    }();
    return *record;
}

/// A record of `srcRef` with one count taken for the caller unless the record
/// is resident: the record `srcRef` belongs to when it is one, else a new one.
const SrcRefRecord& holdRecord(const SrcRef& srcRef) {
    if (typeid(srcRef) == typeid(SrcRefRecord)) {
        auto& record = const_cast<SrcRefRecord&>(static_cast<const SrcRefRecord&>(srcRef));
        // The caller holds an object of this record, so it is not deleting.
        if (!record.isAllocated() || record.hold()) return record;
    }
    if (isEmpty(srcRef)) return emptyRecord();
    auto* made = new SrcRefRecord(srcRef);
    made->hold();
    return *made;
}

} // namespace

Class::Class(const SrcRef& srcRef) : srcRef_(&holdRecord(srcRef)) {}

Class::Class(const Class& other) : Ko::Class(other), srcRef_(&holdRecord(*other.srcRef_)) {}

Class::~Class() { const_cast<SrcRefRecord&>(static_cast<const SrcRefRecord&>(*srcRef_)).release(); }

} // namespace Ko::Tesu::Sim
