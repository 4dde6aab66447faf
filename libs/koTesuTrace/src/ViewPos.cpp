#include <koTesuTrace/ViewPos.h>

#include <koKest/CloneOf.h>

namespace Ko::Tesu::Trace::Kest {

// Constant-initialised: the base record of another library may be linked in
// any order of load-time initialisation.
constinit const Ko::Kest::ClassInfo ViewPos::classInfo{&Ko::Kest::Object::classInfo, "TesuTraceViewPos"};

constinit const char* const ViewPos::FieldName = "name";
constinit const char* const ViewPos::FieldMat = "mat";
constinit const char* const ViewPos::FieldCenterOrbit = "centerOrbit";
constinit const char* const ViewPos::FieldSpeedPanZoom = "speedPanZoom";

namespace {

struct Xyz {
    double v[ViewPos::NumCenterOrbit];
    explicit Xyz(const Ko::Vector3T<double>& p) : v{p.x, p.y, p.z} {}
};

} // namespace

ViewPos::ViewPos(const std::string& nameValue, const Ko::Matrix4x4T<double>& matValue,
                 const Ko::Vector3T<double>& centerOrbitValue, double speedPanZoomValue)
    : Ko::Kest::Object(0),
      name(*this, FieldName, 0, nameValue),
      mat(*this, FieldMat, Ko::Kest::Field::FlagFix, NumMat, matValue.m),
      centerOrbit(*this, FieldCenterOrbit, Ko::Kest::Field::FlagFix, NumCenterOrbit, Xyz(centerOrbitValue).v),
      speedPanZoom(*this, FieldSpeedPanZoom, 0, speedPanZoomValue) {}

ViewPos::ViewPos(const ViewPos& src)
    : Ko::Kest::Object(src),
      name(*this, src.name),
      mat(*this, src.mat),
      centerOrbit(*this, src.centerOrbit),
      speedPanZoom(*this, src.speedPanZoom) {}

ViewPos::~ViewPos() = default;

const Ko::Kest::ClassInfo& ViewPos::getClassInfo() const { return classInfo; }

Ko::RefT<Ko::Kest::Object> ViewPos::clone() const { return Ko::Kest::cloneOf(*this); }

} // namespace Ko::Tesu::Trace::Kest
