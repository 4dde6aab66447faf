// CoordSys: abstract base of the model classes that carry a pose in space
// (bodies and joints).
#pragma once

#include <koKest/MFieldT.h>
#include <koTesuKest/model/Class.h>

namespace Ko::Tesu::Kest {

/// Files never hold a bare coordinate system: its constructors are for the
/// derived classes only.
class CoordSys : public Class {
public:
    /// "TesuCoordSys".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldMat; //!< "mat"

    ~CoordSys() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;

    /// Pose in the world: 16 values row by row, translation in values 3, 7
    /// and 11; the number of values is fixed.
    Ko::Kest::MFieldReals mat;

protected:
    /// "mat" is the identity.
    CoordSys();
    /// The Class copy and the source's "mat".
    CoordSys(const CoordSys& src);
};

} // namespace Ko::Tesu::Kest
