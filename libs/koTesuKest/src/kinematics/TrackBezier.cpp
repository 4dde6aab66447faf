/*
 * Implements the quadratic and cubic Bézier segments of a track. A segment holds its control
 * points, end point and normal as fields, while the start point is passed in by the caller on each
 * call that needs it. Positions, tangents and nearest points are computed directly from the
 * fields, but length queries read table_, which update fills. After a change of shape or start,
 * update therefore has to run before lengths are asked for.
 */
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackClosest.h>

#include <koKest/CloneOf.h>

#include "TrackMath.h"

#include <koTesuKest/model/FieldConv.h>

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Kest {

using detail::Vec3;
using Ko::Kest::Field;

namespace {

// Moves the field as a point, so the translation of m counts; setDir leaves the translation out,
// which is why normals go through that one.
void setPoint(Ko::Kest::MFieldReals& field, const Matrix4x4T<double>& m) {
    const Vec3 v = m.transformAffPos(getVec3(field));
    field.set(detail::toValues(v));
}

void setDir(Ko::Kest::MFieldReals& field, const Matrix4x4T<double>& m) {
    const Vec3 v = m.transformAffDir(getVec3(field));
    field.set(detail::toValues(v));
}

} // namespace

// TrackBezier2

const Ko::Kest::ClassInfo TrackBezier2::classInfo = {&TrackSegment::classInfo, "TesuTrackBezier2"};
const char* const TrackBezier2::FieldCtrlPos = "ctrlPos";

TrackBezier2::TrackBezier2(const Vec3& p, const Vec3& n, const Vec3& c)
    : TrackSegment(p, n), ctrlPos(*this, FieldCtrlPos, Field::FlagFix, detail::toValues(c)) {
    watchShape(ctrlPos);
}

// Only the value comes from src. The field is built anew with *this as owner, and watchShape is
// called again because the base copy constructor cannot know a field of the derived class.
TrackBezier2::TrackBezier2(const TrackBezier2& src)
    : TrackSegment(src), ctrlPos(*this, FieldCtrlPos, Field::FlagFix, src.ctrlPos.get()) {
    watchShape(ctrlPos);
}

TrackBezier2::~TrackBezier2() = default;

const Ko::Kest::ClassInfo& TrackBezier2::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> TrackBezier2::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId TrackBezier2::getClassId() const { return ClassId::TrackBezier2; }

void TrackBezier2::update(const Vec3& start, const Vec3&) {
    buildBezierTable(std::array<Vec3, 3>{start, getVec3(ctrlPos), getVec3(pos)}, getEpsLen(), table_);
}

// The qualified name is needed: the overloads declared here hide those of TrackSegment that take a
// table.
double TrackBezier2::getLength(double t) const { return TrackSegment::getLength(table_, t); }

// The last table entry is the whole length. Before the table is filled the answer is 0.
double TrackBezier2::getLength() const { return table_.empty() ? 0 : table_.back(); }

double TrackBezier2::getParam(double len) const { return TrackSegment::getParam(table_, len); }

Vec3 TrackBezier2::getPos(const Vec3& start, double t) const {
    const double u = 1 - t;
    return start * (u * u) + getVec3(ctrlPos) * (2 * u * t) + getVec3(pos) * (t * t);
}

// The difference of the two points one de Casteljau step before the curve point. It is half the
// derivative, which is enough for a direction. With start (0,0,0), control (1,0,0), end (1,1,0)
// and t = 0.5 it is (1,0.5,0) - (0.5,0,0) = (0.5,0.5,0). A control point equal to the start gives
// a null vector at t = 0.
Vec3 TrackBezier2::getTan(const Vec3& start, double t) const {
    const Vec3 c = getVec3(ctrlPos), e = getVec3(pos);
    return detail::normalizedIfLong((c * (1 - t) + e * t) - (start * (1 - t) + c * t));
}

double TrackBezier2::getClosestPoint(const Vec3& start, const Vec3& p) const {
    return closestOnBezier2(p, start, getVec3(ctrlPos), getVec3(pos), 1e-10);
}

// The start is not stored here, so the caller has to move whatever supplies it by the same matrix.
void TrackBezier2::transform(const Matrix4x4T<double>& m) {
    setPoint(pos, m);
    setPoint(ctrlPos, m);
    setDir(normal, m);
}

// TrackBezier3

const Ko::Kest::ClassInfo TrackBezier3::classInfo = {&TrackSegment::classInfo, "TesuTrackBezier3"};
const char* const TrackBezier3::FieldCtrlPos0 = "ctrlPos0";
const char* const TrackBezier3::FieldCtrlPos1 = "ctrlPos1";

TrackBezier3::TrackBezier3(const Vec3& p, const Vec3& n, const Vec3& c0, const Vec3& c1)
    : TrackSegment(p, n),
      ctrlPos0(*this, FieldCtrlPos0, Field::FlagFix, detail::toValues(c0)),
      ctrlPos1(*this, FieldCtrlPos1, Field::FlagFix, detail::toValues(c1)) {
    watchShape(ctrlPos0);
    watchShape(ctrlPos1);
}

TrackBezier3::TrackBezier3(const TrackBezier3& src)
    : TrackSegment(src),
      ctrlPos0(*this, FieldCtrlPos0, Field::FlagFix, src.ctrlPos0.get()),
      ctrlPos1(*this, FieldCtrlPos1, Field::FlagFix, src.ctrlPos1.get()) {
    watchShape(ctrlPos0);
    watchShape(ctrlPos1);
}

TrackBezier3::~TrackBezier3() = default;

const Ko::Kest::ClassInfo& TrackBezier3::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> TrackBezier3::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId TrackBezier3::getClassId() const { return ClassId::TrackBezier3; }

void TrackBezier3::update(const Vec3& start, const Vec3&) {
    buildBezierTable(std::array<Vec3, 4>{start, getVec3(ctrlPos0), getVec3(ctrlPos1), getVec3(pos)}, getEpsLen(),
                     table_);
}

double TrackBezier3::getLength(double t) const { return TrackSegment::getLength(table_, t); }

double TrackBezier3::getLength() const { return table_.empty() ? 0 : table_.back(); }

double TrackBezier3::getParam(double len) const { return TrackSegment::getParam(table_, len); }

Vec3 TrackBezier3::getPos(const Vec3& start, double t) const {
    const double u = 1 - t;
    return start * (u * u * u) + getVec3(ctrlPos0) * (3 * u * u * t) + getVec3(ctrlPos1) * (3 * u * t * t) +
           getVec3(pos) * (t * t * t);
}

// As in the quadratic case, but one step deeper: l and r are the last two de Casteljau points, and
// r - l is a third of the derivative. At t = 0 it is c0 - start.
Vec3 TrackBezier3::getTan(const Vec3& start, double t) const {
    const double u = 1 - t;
    const Vec3 c0 = getVec3(ctrlPos0), c1 = getVec3(ctrlPos1), e = getVec3(pos);
    const Vec3 mid = c0 * u + c1 * t;
    const Vec3 l = (start * u + c0 * t) * u + mid * t;
    const Vec3 r = mid * u + (c1 * u + e * t) * t;
    return detail::normalizedIfLong(r - l);
}

// The 1e-10 bounds the derivative of the squared distance at which the Newton search stops; in the
// quadratic segment the same number decides which polynomial coefficients count as zero.
double TrackBezier3::getClosestPoint(const Vec3& s, const Vec3& p) const {
    return closestOnBezier3(p, s, getVec3(ctrlPos0), getVec3(ctrlPos1), getVec3(pos), 1e-10);
}

void TrackBezier3::transform(const Matrix4x4T<double>& m) {
    setPoint(pos, m);
    setPoint(ctrlPos0, m);
    setPoint(ctrlPos1, m);
    setDir(normal, m);
}

} // namespace Ko::Tesu::Kest
