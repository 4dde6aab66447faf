// CoordSys: abstract base of the model classes that carry a coordinate
// system (bodies and joints).
#pragma once

#include <koTesuKest/model/Class.h>

namespace Ko::Tesu::Kest {

class CoordSys : public Class {
public:
    /// "TesuCoordSys".
    static const Ko::Kest::ClassInfo classInfo;

    CoordSys();
    CoordSys(const CoordSys& src);
    ~CoordSys() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
};

} // namespace Ko::Tesu::Kest
