// ViewPos: a stored camera position.
#pragma once

#include <koKest/ViewPosBase.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

#include <string>

namespace Ko::Tesu::Kest {

/// A camera pose with its orbit centre and navigation speed. A plain
/// object-field object (no model class id); projects may list them in a
/// dynamic reference list "viewPoses". The fields and their names are those
/// of Ko::Kest::ViewPosBase.
class ViewPos : public Ko::Kest::ViewPosBase {
public:
    /// "TesuViewPos", below the object-field Object.
    static const Ko::Kest::ClassInfo classInfo;

    explicit ViewPos(const std::string& name = std::string(),
                     const Matrix4x4T<double>& mat = Matrix4x4T<double>::identity(),
                     const Vector3T<double>& centerOrbit = Vector3T<double>(0, 0, 0), double speedPanZoom = 10.0);
    ViewPos(const ViewPos& src);
    ~ViewPos() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
};

} // namespace Ko::Tesu::Kest
