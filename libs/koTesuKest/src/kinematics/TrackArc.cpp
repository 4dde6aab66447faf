/*
 * Computes a track segment that turns about an axis while climbing along it, a helix that is a
 * plain arc when the height is 0. Two descriptions of the shape exist, and mode_ says which one
 * leads: the end position, or the center, axis, angle and height. Field changes only switch the
 * mode; update then derives the other description from the segment's start, along with the radius,
 * center0_ and the arc length. The queries read these derived values, so update has to run before
 * them. While update or make writes fields, updating_ keeps those writes from switching the mode.
 */
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackClosest.h>

#include <koKest/CloneOf.h>

#include "TrackMath.h"

#include <koMath3d/Angle.h>
#include <koMath3d/Error.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/model/FieldConv.h>
#include <koUtil/Numeric.h>
#include <koUtil/Prop.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;
using Vec3 = Vector3T<double>;

const Ko::Kest::ClassInfo TrackArc::classInfo = {&TrackSegment::classInfo, "TesuTrackArc"};

const char* const TrackArc::FieldCenter = "center";
const char* const TrackArc::FieldAxis = "axis";
const char* const TrackArc::FieldRadius = "radius";
const char* const TrackArc::FieldAngle = "angle";
const char* const TrackArc::FieldHeight = "height";

namespace {

constexpr double DegToRad = std::numbers::pi / 180.0;

/// The unsigned angle between two vectors in degrees; 0 when either is not
/// longer than `tol`.
double angleDeg(const Vec3& a, const Vec3& b, double tol) { return getAngle(a, b, tol) / DegToRad; }

Vec3 rotate(const Vec3& axis, double degrees, const Vec3& v) {
    return Matrix4x4T<double>::makeRotation(axis, DegreeT<double>(degrees)).transformAffDir(v);
}

/// The point of the first line nearest to the second.
Vec3 meet(const Vec3& p, const Vec3& d1, const Vec3& q, const Vec3& d2, double e) {
    double t = 0, u = 0;
    getClosestLineParams(p, d1, q, d2, e, t, u);
    return p + d1 * t;
}

} // namespace

TrackArc::TrackArc(const Vec3& p, const Vec3& n, const Vec3& a)
    : TrackSegment(p, n),
      center(*this, FieldCenter, Field::FlagFix, detail::toValues(Vec3())),
      axis(*this, FieldAxis, Field::FlagFix, detail::toValues(a)),
      radius(*this, FieldRadius, Field::FlagTransient, 0.0),
      angle(*this, FieldAngle, 0, 0.0),
      height(*this, FieldHeight, 0, 0.0),
      mode_(ModePos) {
    init();
}

TrackArc::TrackArc(const Vec3& n, const Vec3& c, const Vec3& a, DegreeT<double> ang, double h)
    : TrackSegment(Vec3(), n),
      center(*this, FieldCenter, Field::FlagFix, detail::toValues(c)),
      axis(*this, FieldAxis, Field::FlagFix, detail::toValues(a)),
      radius(*this, FieldRadius, Field::FlagTransient, 0.0),
      angle(*this, FieldAngle, 0, ang.value),
      height(*this, FieldHeight, 0, h),
      mode_(ModeParams) {
    init();
}

// The copy is led by its parameters even if the source was led by its end position, since the
// derived values it takes over already describe the shape.
TrackArc::TrackArc(const TrackArc& src)
    : TrackSegment(src),
      center(*this, FieldCenter, Field::FlagFix, src.center.get()),
      axis(*this, FieldAxis, Field::FlagFix, src.axis.get()),
      radius(*this, FieldRadius, Field::FlagTransient, src.radius.get()),
      angle(*this, FieldAngle, 0, src.angle.get()),
      height(*this, FieldHeight, 0, src.height.get()),
      center0_(src.center0_),
      mode_(ModeParams) {
    init();
}

TrackArc::~TrackArc() = default;

void TrackArc::init() {
    // The slots live as long as the fields, members of this object.
    center.sigReplace.connect([this](const Ko::Kest::MFieldReals::SigReplaceData&) { onShapeChanged(); });
    axis.sigReplace.connect([this](const Ko::Kest::MFieldReals::SigReplaceData&) { onShapeChanged(); });
    angle.sigSet.connect([this](const Ko::Kest::FieldReal::SigSetData&) { onShapeChanged(); });
    height.sigSet.connect([this](const Ko::Kest::FieldReal::SigSetData&) { onShapeChanged(); });
    // The radius is a derived value: a write is refused unless it comes through setRadius, which
    // raises the flag for its duration.
    radius.sigCanSet.connect([this](const Ko::Kest::FieldReal::SigCanSetData&) {
        if (!testFlags(FlagRadiusWrite)) throw Ko::Kest::ErrorFieldLocked(radius);
    });
}

const Ko::Kest::ClassInfo& TrackArc::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> TrackArc::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId TrackArc::getClassId() const { return ClassId::TrackArc; }

// An outside change to the center, axis, angle or height makes the parameters lead, so the next
// update moves the end position. Writes made by update itself must not do this, or a segment led
// by its end would change sides on its first update.
void TrackArc::onShapeChanged() {
    if (updating_) return;
    mode_ = ModeParams;
    emitChange(ChangeShape);
}

void TrackArc::onPosSet(std::uint64_t, std::uint64_t, const double*) {
    if (!updating_) mode_ = ModePos;
}

void TrackArc::setRadius(double r) {
    Flags::Guard guard(*this, FlagRadiusWrite);
    radius.set(r);
}

// Updates

void TrackArc::update(const Vec3& start, const Vec3&) {
    {
        LockBool lock(updating_);
        if (mode_ == ModeParams)
            updatePos(start);
        else
            updateHelix(start);
    }
    // An unrolled helix is the slanted side of a right triangle, with the turned arc and the
    // height as its legs. Radius 1, angle 180 and height 4 give the legs 3.1416 and 4 and a length
    // of about 5.086.
    arcLength_ = pythagoras(angle.get() * DegToRad * radius.get(), height.get());
}

void TrackArc::updatePos(const Vec3& s) {
    const Vec3 a = getVec3(axis), c = getVec3(center);
    const double aa = a * a;
    // Dividing by the squared axis length lets the axis have any length. With start (2, 0, 5),
    // center at the origin and axis (0, 0, 2), h is 10 / 4 = 2.5, so center0_ becomes (0, 0, 5),
    // level with the start, and the radius 2.
    const double h = (aa < -1e-20 || aa > 1e-20) ? ((s - c) * a) / aa : 0.0;
    center0_ = c + a * h;
    setRadius((center0_ - s).getLength());
    const double eps = getEpsLen();
    // getPos reads center0_ and the radius, so both have to be written before this call.
    const Vec3 q = getPos(s, 1.0);
    if ((q - getVec3(pos)).getSqrLength() > eps * eps) pos.set(detail::toValues(q));
}

// Finds the helix that leaves the start in its present direction and ends at pos. In the plane
// across the axis, the center lies where the perpendicular bisector of the chord meets the normal
// to the start tangent. If a step throws ErrorMath3D, radius, angle and height become 0, and
// getPos and getTan use the straight line.
void TrackArc::updateHelix(const Vec3& s) {
    const double eps = getEpsLen();
    const Vec3 e = getVec3(pos);
    try {
        Vec3 n = getVec3(axis);
        n.normalize(1e-10);
        const Vec3 e1 = e - n * ((e - s) * n);
        // The tangent comes from the values of the last update, so it has to be read before
        // writeDerived replaces them.
        const Vec3 t = getTan(s, 0.0);
        const Vec3 t1 = t - n * (t * n);
        Vec3 d1 = (s - e1) % n, d2 = t1 % n;
        d1.normalize(eps);
        d2.normalize(eps);
        const Vec3 mid = (s + e1) * 0.5;
        double u = 0, v = 0;
        getClosestLineParams(mid, d1, s, d2, eps * eps, u, v);
        const Vec3 c0 = ((mid + d1 * u) + (s + d2 * v)) * 0.5;
        const double r = (c0 - s).getLength();
        const Vec3 vS = s - c0, vE = e1 - c0;
        const double theta = angleDeg(vS, vE, eps);
        // theta is unsigned and at most 180, so two signs settle the turn: g tells which way the
        // path leaves the start, side on which side the end lies. With the end a quarter turn
        // ahead, theta is 90 and the angle 90 if the path leaves towards it, or 90 - 360 = -270 if
        // it leaves the other way.
        const double g = n * (vS % t1), side = n * (vS % vE);
        double newAngle;
        if (side >= 0)
            newAngle = g >= 0 ? theta : double(float(theta) - 360.0f);
        else
            newAngle = g < 0 ? -theta : double(360.0f - float(theta));
        writeDerived(c0, r, newAngle, (e - s) * n, eps);
    } catch (const ErrorMath3D&) {
        writeDerived(s, 0.0, 0.0, 0.0, eps);
    }
}

void TrackArc::writeDerived(const Vec3& c0, double r, double newAngle, double newHeight, double eps) {
    center0_ = c0;
    // center0_ takes the exact value, while the fields are written only on a noticeable change, so
    // repeated updates do not keep signalling rounding noise.
    if ((c0 - getVec3(center)).getSqrLength() > eps * eps) center.set(detail::toValues(c0));
    setRadius(r);
    if (std::abs(newAngle - angle.get()) > 0.01) angle.set(newAngle);
    if (std::abs(newHeight - height.get()) > eps) height.set(newHeight);
}

// Queries

double TrackArc::getLength() const { return arcLength_; }

// The path is run at constant speed in t, so length and parameter are proportional, and getParam
// is the plain inverse.
double TrackArc::getLength(double t) const { return t * arcLength_; }

double TrackArc::getParam(double len) const { return arcLength_ > 0 ? len / arcLength_ : 0.0; }

Vec3 TrackArc::getPos(const Vec3& s, double t) const {
    if (radius.get() != 0) {
        try {
            const Vec3 n = detail::normalizedIfLong(getVec3(axis));
            // The start is turned about center0_ by a share of the angle and lifted by the same
            // share of the height. For start (1, 0, 0), center at the origin, axis z, angle 90 and
            // height 2, t = 0.5 gives about (0.707, 0.707, 1).
            return center0_ + rotate(n, angle.get() * t, s - center0_) + n * (height.get() * t);
        } catch (const ErrorMath3D&) {}
    }
    return s * (1 - t) + getVec3(pos) * t;
}

Vec3 TrackArc::getTan(const Vec3& s, double t) const {
    if (radius.get() != 0) {
        try {
            Vec3 n = getVec3(axis);
            n.normalize(getEpsLen());
            // This is the derivative of the path at t = 0. The angle must be in radians here to be
            // in proportion to the height, and its sign gives the direction of travel.
            const Vec3 t0 = (n % (s - center0_)) * (angle.get() * DegToRad) + n * height.get();
            return detail::normalizedIfLong(rotate(n, angle.get() * t, t0));
        } catch (const ErrorMath3D&) {}
    }
    return detail::normalizedIfLong(getVec3(pos) - s);
}

double TrackArc::getClosestPoint(const Vec3& s, const Vec3& p) const {
    return closestOnHelix(p, s, getVec3(center), getVec3(axis), angle.get(), height.get(), 1e-10);
}

// Editing

bool TrackArc::make(const Vec3& a, const Vec3& b, const Vec3& cDir, double eps) {
    Vec3 n = getVec3(axis);
    n.normalize(1e-10);
    const Vec3 e = getVec3(pos);
    const double h = (e - a) * n;
    const Vec3 e1 = e - n * h;
    Vec3 tB = b - n * (b * n), tC = cDir - n * (cDir * n);
    // A direction along the axis has no part in the plane. As a zero vector it makes both f and tB
    // * tC zero, which leads to the uncurved case below.
    if (!tB.tryNormalize(1e-10)) tB = Vec3();
    if (!tC.tryNormalize(1e-10)) tC = Vec3();
    const double f = n * (tB % tC);

    Vec3 newCenter;
    double newAngle = 0, newHeight = h;
    bool curved = true;
    if (std::abs(f) <= eps && tB * tC < 0) {
        // A half turn.
        const Vec3 z = meet(a, detail::normalizedIfLong(tB % n), e1, tC, 1e-10);
        newCenter = (a + z) * 0.5;
        newAngle = n * (tB % (z - a)) >= 0 ? 180.0 : -180.0;
    } else if (std::abs(f) <= eps) {
        newCenter = a;
        newHeight = 0;
        curved = false;
    } else {
        double s = 0, v = 0;
        getClosestLineParams(a, tB, e1, tC, 1e-10, s, v);
        const Vec3 x = a + tB * s;
        // Both tangents of an arc are equally long from their crossing point x, so stepping the
        // same s along tC gives the arc's end y. It need not match the present pos, which the next
        // update recomputes.
        const Vec3 y = x + tC * s;
        newCenter = meet(a, tB % n, y, tC % n, 1e-10);
        const double theta = angleDeg(a - newCenter, y - newCenter, 1e-10);
        const double sign = f > 0 ? 1.0 : -1.0;
        // A crossing behind the start means the long way round: for a quarter turn between the
        // directions with f > 0 and s = -1, the angle is -(360 - 90) = -270.
        newAngle = s > 0 ? sign * theta : -sign * (360.0 - theta);
    }
    {
        // The lock keeps onShapeChanged from emitting a change for each write, so the mode is set
        // by hand afterwards.
        LockBool lock(updating_);
        center.set(detail::toValues(newCenter));
        angle.set(newAngle);
        height.set(newHeight);
        if (!curved) setRadius(0);
    }
    mode_ = ModeParams;
    return curved;
}

void TrackArc::transform(const Matrix4x4T<double>& m) {
    const Vec3 n = m.transformAffDir(getVec3(normal));
    const Vec3 a = m.transformAffDir(getVec3(axis));
    const Vec3 c = m.transformAffPos(getVec3(center));
    // pos is not written here: the changes to axis and center make the parameters lead, and the
    // next update derives the end from them.
    normal.set(detail::toValues(n));
    axis.set(detail::toValues(a));
    center.set(detail::toValues(c));
}

} // namespace Ko::Tesu::Kest
