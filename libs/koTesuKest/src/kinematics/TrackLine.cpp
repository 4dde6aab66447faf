/*
 * Implements the straight segment of a track, which stores its end point and is handed its start
 * point by the caller. update() caches the distance between the two in length_, and the
 * conversions between length and parameter read that cache, so it must run again after either
 * point moves. Position, tangent and closest point are worked out from the current points instead.
 */
#include <koTesuKest/kinematics/TrackClosest.h>
#include <koTesuKest/kinematics/TrackLine.h>

#include <koKest/CloneOf.h>

#include "TrackMath.h"

#include <koTesuKest/model/FieldConv.h>

#include <algorithm>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo TrackLine::classInfo = {&TrackSegment::classInfo, "TesuTrackLine"};

TrackLine::TrackLine(const Vector3T<double>& p, const Vector3T<double>& n) : TrackSegment(p, n) {}

TrackLine::TrackLine(const TrackLine& src) : TrackSegment(src), length_(src.length_) {}

TrackLine::~TrackLine() = default;

const Ko::Kest::ClassInfo& TrackLine::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> TrackLine::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId TrackLine::getClassId() const { return ClassId::TrackLine; }

void TrackLine::update(const Vector3T<double>& start, const Vector3T<double>&) {
    length_ = (getVec3(pos) - start).getLength();
}

double TrackLine::getLength(double t) const { return t * length_; }

double TrackLine::getLength() const { return length_; }

// A line of zero length gives parameter 0 instead of a division by zero; with length_ 4, a length
// of 1 gives 0.25.
double TrackLine::getParam(double len) const { return length_ > 0 ? len / length_ : 0; }

Vector3T<double> TrackLine::getPos(const Vector3T<double>& start, double t) const {
    return start * (1 - t) + getVec3(pos) * t;
}

Vector3T<double> TrackLine::getTan(const Vector3T<double>& start, double) const {
    // When start and end are less than 1e-10 apart, the short difference comes back as it is, not
    // as a unit vector.
    return detail::normalizedIfLong(getVec3(pos) - start);
}

double TrackLine::getClosestPoint(const Vector3T<double>& start, const Vector3T<double>& p) const {
    return closestOnLine(p, start, getVec3(pos));
}

void TrackLine::transform(const Matrix4x4T<double>& m) {
    const Vector3T<double> e = m.transformAffPos(getVec3(pos));
    const Vector3T<double> n = m.transformAffDir(getVec3(normal));
    pos.set(std::vector<double>{e.x, e.y, e.z});
    normal.set(std::vector<double>{n.x, n.y, n.z});
}

} // namespace Ko::Tesu::Kest
