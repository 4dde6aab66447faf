/*
 * Sets up an object with one text field, two number arrays of fixed length and one single number,
 * each tied to its owner and to a name constant.
 */
#include <koKest/ViewPosBase.h>

namespace Ko::Kest {

// constinit demands a compile-time value, so the names are set before constructors of static
// objects run.
constinit const char* const ViewPosBase::FieldName = "name";
constinit const char* const ViewPosBase::FieldMat = "mat";
constinit const char* const ViewPosBase::FieldCenterOrbit = "centerOrbit";
constinit const char* const ViewPosBase::FieldSpeedPanZoom = "speedPanZoom";

ViewPosBase::ViewPosBase(const std::string& nameValue, const double (&matValues)[NumMat],
                         const double (&centerOrbitValues)[NumCenterOrbit], double speedPanZoomValue)
    : Object(0),
      name(*this, FieldName, 0, nameValue),
      mat(*this, FieldMat, Field::FlagFix, NumMat, matValues),
      centerOrbit(*this, FieldCenterOrbit, Field::FlagFix, NumCenterOrbit, centerOrbitValues),
      speedPanZoom(*this, FieldSpeedPanZoom, 0, speedPanZoomValue) {}

// The fields are built anew with this object as their owner, not that of src.
ViewPosBase::ViewPosBase(const ViewPosBase& src)
    : Object(src),
      name(*this, src.name),
      mat(*this, src.mat),
      centerOrbit(*this, src.centerOrbit),
      speedPanZoom(*this, src.speedPanZoom) {}

ViewPosBase::~ViewPosBase() = default;

} // namespace Ko::Kest
