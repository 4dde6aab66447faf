// A stored camera view of a trace.
//
// A view position keeps the camera pose of the 3-D view (camera to world),
// the point the camera orbits around and the speed of panning and zooming,
// so that the player can return to it. Tracks and view times point to view
// positions weakly; the annotation project owns them.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

#include <string>

namespace Ko::Tesu::Trace::Kest {

class ViewPos : public Ko::Kest::Object {
public:
    /// Element name "TesuTraceViewPos".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldName;         //!< "name"
    static const char* const FieldMat;          //!< "mat"
    static const char* const FieldCenterOrbit;  //!< "centerOrbit"
    static const char* const FieldSpeedPanZoom; //!< "speedPanZoom"

    /// Number of values of "mat" and of "centerOrbit"; neither ever changes.
    static constexpr unsigned NumMat = 16;
    static constexpr unsigned NumCenterOrbit = 3;

    /// The fields get their values without signals: "mat" the sixteen values
    /// of `mat` in storage order, "centerOrbit" x, y and z.
    explicit ViewPos(const std::string& name = std::string(),
                     const Ko::Matrix4x4T<double>& mat = Ko::Matrix4x4T<double>(),
                     const Ko::Vector3T<double>& centerOrbit = Ko::Vector3T<double>(), double speedPanZoom = 10.0);
    /// The same values; dynamic fields are left to clone.
    ViewPos(const ViewPos& src);
    ViewPos& operator=(const ViewPos&) = delete;
    ~ViewPos() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// A new view position with this one's values and dynamic fields.
    Ko::RefT<Ko::Kest::Object> clone() const override;

    Ko::Kest::FieldString name;
    /// Camera to world, row by row (Ko::Matrix4x4T storage order).
    Ko::Kest::MFieldReals mat;
    Ko::Kest::MFieldReals centerOrbit;
    Ko::Kest::FieldReal speedPanZoom;
};

} // namespace Ko::Tesu::Trace::Kest
