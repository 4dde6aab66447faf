// Base of the simulation's objects: types, expressions, function values and
// nodes all know where they came from.
#pragma once

#include <koTesuSim/core/SrcRef.h>
#include <koUtil/Class.h>

namespace Ko::Tesu::Sim {

/// A shared object with the source reference it was made for. The reference
/// is set at construction and never changes.
class Class : public Ko::Class {
public:
    ~Class() override;

    const SrcRef& getSrcRef() const noexcept { return srcRef_; }

protected:
    explicit Class(const SrcRef& srcRef = SrcRef());

private:
    SrcRef srcRef_;
};

} // namespace Ko::Tesu::Sim
