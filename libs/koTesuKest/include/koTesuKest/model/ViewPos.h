// ViewPos: a stored camera position.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

#include <string>

namespace Ko::Tesu::Kest {

/// A camera pose with its orbit centre and navigation speed. A plain
/// object-field object (no model class id); projects may list them in a
/// dynamic reference list "viewPoses".
class ViewPos : public Ko::Kest::Object {
public:
    /// "TesuViewPos", below the object-field Object.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldName;         //!< "name"
    static const char* const FieldMat;          //!< "mat"
    static const char* const FieldCenterOrbit;  //!< "centerOrbit"
    static const char* const FieldSpeedPanZoom; //!< "speedPanZoom"

    explicit ViewPos(const std::string& name = std::string(),
                     const Matrix4x4T<double>& mat = Matrix4x4T<double>::identity(),
                     const Vector3T<double>& centerOrbit = Vector3T<double>(0, 0, 0), double speedPanZoom = 10.0);
    ViewPos(const ViewPos& src);
    ~ViewPos() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;

    Ko::Kest::FieldString name;        //!< shown to the user
    Ko::Kest::MFieldReals mat;         //!< camera pose, 16 values row by row
    Ko::Kest::MFieldReals centerOrbit; //!< point the camera orbits around
    Ko::Kest::FieldReal speedPanZoom;  //!< navigation speed
};

} // namespace Ko::Tesu::Kest
