/*
 * Defines the base of the collision bodies, which holds a matrix and a link to a body prototype,
 * and the sphere as a concrete kind that adds the field r. A body reaches its project through the
 * prototype. Copies take the values but start without a prototype.
 */
#include <koTesuKest/geometry/VCDBody.h>

#include <koKest/CloneOf.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/CoordSys.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

namespace {
// A 4x4 identity matrix, so a new body starts untransformed.
const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

const Ko::Kest::ClassInfo VCDBody::classInfo = {&CoordSys::classInfo, "TesuVCDBody"};
const char* const VCDBody::FieldBodyProto = "bodyProto";
const char* const VCDBody::FieldMatL = "matL";
const char* const VCDBody::FieldBodyProtoBackFields[2] = {"vcdBodies", nullptr};

VCDBody::VCDBody()
    : bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, Field::FlagTransient),
      matL(*this, FieldMatL, Field::FlagFix, identity) {}

// The matrix is copied, the prototype link is not: the copy has no project until it is linked to a
// prototype.
VCDBody::VCDBody(const VCDBody& src)
    : DataClass(src),
      bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, Field::FlagTransient),
      matL(*this, FieldMatL, Field::FlagFix, src.matL.get()) {}

VCDBody::~VCDBody() = default;

const Ko::Kest::ClassInfo& VCDBody::getClassInfo() const { return classInfo; }

// The project is looked up through the prototype on each call and not stored here, so it follows
// the prototype when that moves. Null without a prototype.
RefT<DataClass> VCDBody::getProject() const {
    const PtrT<BodyProto> proto = bodyProto.get();
    return proto ? proto->getProject() : RefT<DataClass>();
}

const Ko::Kest::ClassInfo VCDBodySphere::classInfo = {&VCDBody::classInfo, "TesuVCDBodySphere"};
const char* const VCDBodySphere::FieldR = "r";

VCDBodySphere::VCDBodySphere() : r(*this, FieldR, 0, 0.0) {}

VCDBodySphere::VCDBodySphere(const VCDBodySphere& src) : VCDBody(src), r(*this, FieldR, 0, src.r.get()) {}

VCDBodySphere::~VCDBodySphere() = default;

const Ko::Kest::ClassInfo& VCDBodySphere::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> VCDBodySphere::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId VCDBodySphere::getClassId() const { return ClassId::VCDBodySphere; }

VCDBody::Type VCDBodySphere::getType() const { return Sphere; }

} // namespace Ko::Tesu::Kest
