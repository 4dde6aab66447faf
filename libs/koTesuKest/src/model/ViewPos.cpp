/*
 * Implements a named view whose matrix, orbit centre and speed are held in fields bound to the
 * object. The constructors flatten the matrix and the vector into lists of doubles, and cloning
 * hands the object to a shared helper.
 */
#include <koTesuKest/model/ViewPos.h>

#include <koKest/CloneOf.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo ViewPos::classInfo = {&Ko::Kest::Object::classInfo, "TesuViewPos"};
const char* const ViewPos::FieldName = "name";
const char* const ViewPos::FieldMat = "mat";
const char* const ViewPos::FieldCenterOrbit = "centerOrbit";
const char* const ViewPos::FieldSpeedPanZoom = "speedPanZoom";

// Reading from &m[0] up to 16 elements further relies on the matrix storing its values
// contiguously.
ViewPos::ViewPos(const std::string& n, const Matrix4x4T<double>& m, const Vector3T<double>& c, double speed)
    : name(*this, FieldName, 0, n),
      mat(*this, FieldMat, Field::FlagFix, std::vector<double>(&m[0], &m[0] + 16)),
      centerOrbit(*this, FieldCenterOrbit, Field::FlagFix, std::vector<double>{c.x, c.y, c.z}),
      speedPanZoom(*this, FieldSpeedPanZoom, 0, speed) {}

// Each field is built anew with this object as its owner and takes only the value from the source.
ViewPos::ViewPos(const ViewPos& src)
    : Ko::Kest::Object(src),
      name(*this, FieldName, 0, src.name.get()),
      mat(*this, FieldMat, Field::FlagFix, src.mat.get()),
      centerOrbit(*this, FieldCenterOrbit, Field::FlagFix, src.centerOrbit.get()),
      speedPanZoom(*this, FieldSpeedPanZoom, 0, src.speedPanZoom.get()) {}

ViewPos::~ViewPos() = default;

const Ko::Kest::ClassInfo& ViewPos::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> ViewPos::clone() const { return Ko::Kest::cloneOf(*this); }

} // namespace Ko::Tesu::Kest
