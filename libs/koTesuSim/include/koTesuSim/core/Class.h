// Base of the simulation's objects: types, expressions, function values and
// nodes all know where they came from.
#pragma once

#include <koTesuSim/core/SrcRef.h>
#include <koUtil/Class.h>

namespace Ko::Tesu::Sim {

/// A shared object with the source reference it was made for. The reference
/// is set at construction and never changes.
///
/// The reference lives in a shared, immutable, counted record, so that an
/// object costs one pointer for it: an object made with another object's
/// getSrcRef() shares that object's record (copies of expression trees pay
/// one count instead of a copy of the model object reference and the field
/// text). Records are counted like any Ko::Class, so objects of one record
/// may live and die on different threads.
class Class : public Ko::Class {
public:
    ~Class() override;
    /// A copy shares `other`'s record.
    Class(const Class& other);
    Class& operator=(const Class&) = delete;

    const SrcRef& getSrcRef() const noexcept { return *srcRef_; }

protected:
    explicit Class(const SrcRef& srcRef = SrcRef());

private:
    const SrcRef* srcRef_; //!< inside a counted record; one count held
};

} // namespace Ko::Tesu::Sim
