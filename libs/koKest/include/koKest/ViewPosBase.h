// The fields of a stored camera view, shared by the model's and the trace
// annotations' view positions.
//
// Both keep the same four fields in the same order; each library derives its
// own class with its own class record (the element name of its files) and
// the defaults of its constructor. The values come as plain numbers so that
// this library needs no geometry types.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <string>

namespace Ko::Kest {

class ViewPosBase : public Object {
public:
    static const char* const FieldName;         //!< "name"
    static const char* const FieldMat;          //!< "mat"
    static const char* const FieldCenterOrbit;  //!< "centerOrbit"
    static const char* const FieldSpeedPanZoom; //!< "speedPanZoom"

    /// Number of values of "mat" and of "centerOrbit"; neither ever changes.
    static constexpr unsigned NumMat = 16;
    static constexpr unsigned NumCenterOrbit = 3;

    ViewPosBase& operator=(const ViewPosBase&) = delete;
    ~ViewPosBase() override;

    FieldString name;        //!< shown to the user
    MFieldReals mat;         //!< camera to world, 16 values row by row (Ko::Matrix4x4T storage order)
    MFieldReals centerOrbit; //!< x, y and z of the point the camera orbits around
    FieldReal speedPanZoom;  //!< speed of panning and zooming

protected:
    /// The fields get their values without signals.
    ViewPosBase(const std::string& nameValue, const double (&matValues)[NumMat],
                const double (&centerOrbitValues)[NumCenterOrbit], double speedPanZoomValue);
    /// The same values and field flags; dynamic fields are left to clone.
    ViewPosBase(const ViewPosBase& src);
};

} // namespace Ko::Kest
