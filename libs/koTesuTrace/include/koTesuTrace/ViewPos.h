// A stored camera view of a trace.
//
// A view position keeps the camera pose of the 3-D view (camera to world),
// the point the camera orbits around and the speed of panning and zooming,
// so that the player can return to it. Tracks and view times point to view
// positions weakly; the annotation project owns them.
#pragma once

#include <koKest/ViewPosBase.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>

#include <string>

namespace Ko::Tesu::Trace::Kest {

/// The fields and their names are those of Ko::Kest::ViewPosBase.
class ViewPos : public Ko::Kest::ViewPosBase {
public:
    /// Element name "TesuTraceViewPos".
    static const Ko::Kest::ClassInfo classInfo;

    /// "mat" gets the sixteen values of `mat` in storage order,
    /// "centerOrbit" x, y and z.
    explicit ViewPos(const std::string& name = std::string(),
                     const Ko::Matrix4x4T<double>& mat = Ko::Matrix4x4T<double>(),
                     const Ko::Vector3T<double>& centerOrbit = Ko::Vector3T<double>(), double speedPanZoom = 10.0);
    /// The same values; dynamic fields are left to clone.
    ViewPos(const ViewPos& src);
    ~ViewPos() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// A new view position with this one's values and dynamic fields.
    Ko::RefT<Ko::Kest::Object> clone() const override;
};

} // namespace Ko::Tesu::Trace::Kest
