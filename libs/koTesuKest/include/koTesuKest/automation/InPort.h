// InPort: an input port of the simulation.
//
// Only what the model core needs of it is here yet; the rest joins with its
// own classes.
#pragma once
#include <koTesuKest/model/Class.h>

namespace Ko::Tesu::Kest {

class InPort : public Class {
public:
    /// "TesuInPort".
    static const Ko::Kest::ClassInfo classInfo;

    InPort();
    /// Relations start empty.
    InPort(const InPort& src);
    ~InPort() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
};

} // namespace Ko::Tesu::Kest
