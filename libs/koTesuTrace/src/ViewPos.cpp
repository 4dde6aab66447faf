#include <koTesuTrace/ViewPos.h>

#include <koKest/CloneOf.h>

namespace Ko::Tesu::Trace::Kest {

// Constant-initialised: the base record of another library may be linked in
// any order of load-time initialisation.
constinit const Ko::Kest::ClassInfo ViewPos::classInfo{&Ko::Kest::Object::classInfo, "TesuTraceViewPos"};

ViewPos::ViewPos(const std::string& nameValue, const Ko::Matrix4x4T<double>& matValue,
                 const Ko::Vector3T<double>& centerOrbitValue, double speedPanZoomValue)
    : Ko::Kest::ViewPosBase(nameValue, matValue.m, {centerOrbitValue.x, centerOrbitValue.y, centerOrbitValue.z},
                            speedPanZoomValue) {}

ViewPos::ViewPos(const ViewPos& src) = default;

ViewPos::~ViewPos() = default;

const Ko::Kest::ClassInfo& ViewPos::getClassInfo() const { return classInfo; }

Ko::RefT<Ko::Kest::Object> ViewPos::clone() const { return Ko::Kest::cloneOf(*this); }

} // namespace Ko::Tesu::Trace::Kest
