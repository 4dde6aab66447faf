#include <koTesuKest/kinematics/TrackBezier.h>

#include <koKest/CloneOf.h>

#include "TrackMath.h"

#include <koTesuKest/model/FieldConv.h>

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Kest {

using detail::Vec3;
using Ko::Kest::Field;

namespace {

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

double TrackBezier2::getLength(double t) const { return TrackSegment::getLength(table_, t); }

double TrackBezier2::getLength() const { return table_.empty() ? 0 : table_.back(); }

double TrackBezier2::getParam(double len) const { return TrackSegment::getParam(table_, len); }

Vec3 TrackBezier2::getPos(const Vec3& start, double t) const {
    const double u = 1 - t;
    return start * (u * u) + getVec3(ctrlPos) * (2 * u * t) + getVec3(pos) * (t * t);
}

Vec3 TrackBezier2::getTan(const Vec3& start, double t) const {
    const Vec3 c = getVec3(ctrlPos), e = getVec3(pos);
    return detail::normalizedIfLong((c * (1 - t) + e * t) - (start * (1 - t) + c * t));
}

double TrackBezier2::getClosestPoint(const Vec3& start, const Vec3& p) const {
    const Vec3 c = getVec3(ctrlPos), e = getVec3(pos);
    const Vec3 a = c - start, b = e - c * 2 + start, d = start - p;
    const double coeffs[4] = {d * a, 2 * (a * a) + d * b, 3 * (a * b), b * b};
    double candidates[5];
    unsigned n = detail::solvePoly3(coeffs, 1e-10, candidates);
    candidates[n++] = 0;
    candidates[n++] = 1;
    double best = 0, bestDist = 0;
    bool found = false;
    for (unsigned i = 0; i < n; ++i) {
        const double t = candidates[i];
        if (!(t >= 0 && t <= 1)) continue;
        const double dist = (getPos(start, t) - p).getSqrLength();
        if (!found || dist < bestDist) {
            best = t;
            bestDist = dist;
            found = true;
        }
    }
    return best;
}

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

Vec3 TrackBezier3::getTan(const Vec3& start, double t) const {
    const double u = 1 - t;
    const Vec3 c0 = getVec3(ctrlPos0), c1 = getVec3(ctrlPos1), e = getVec3(pos);
    const Vec3 mid = c0 * u + c1 * t;
    const Vec3 l = (start * u + c0 * t) * u + mid * t;
    const Vec3 r = mid * u + (c1 * u + e * t) * t;
    return detail::normalizedIfLong(r - l);
}

double TrackBezier3::getClosestPoint(const Vec3& s, const Vec3& p) const {
    const Vec3 c0 = getVec3(ctrlPos0), c1 = getVec3(ctrlPos1), e = getVec3(pos);

    // 1. The nearest point of the control polygon, mapped to a curve
    //    parameter by the polygon's length.
    const Vec3 legs[3][2] = {{s, c0}, {c0, c1}, {c1, e}};
    const double a = (c0 - s).getLength(), b = (c1 - c0).getLength(), c = (e - c1).getLength();
    const double total = a + b + c;
    const double before[3] = {0, a, a + b}, lens[3] = {a, b, c};
    double best = 0, bestDist = 0;
    for (unsigned i = 0; i < 3; ++i) {
        const Vec3 leg = legs[i][1] - legs[i][0];
        const double ll = leg.getSqrLength();
        const double u = std::clamp(ll > 1e-20 ? ((p - legs[i][0]) * leg) / ll : 0.0, 0.0, 1.0);
        const double t = total > 0 ? (before[i] + lens[i] * u) / total : 0;
        const double dist = (getPos(s, t) - p).getSqrLength();
        if (i == 0 || dist < bestDist) {
            best = t;
            bestDist = dist;
        }
    }

    // 2. Newton's method on the derivative of the squared distance.
    double t = best;
    bool met = false;
    for (unsigned updates = 0;; ++updates) {
        const double u = 1 - t;
        const Vec3 d1 = ((c0 - s) * (u * u) + (c1 - c0) * (2 * u * t) + (e - c1) * (t * t)) * 3;
        const Vec3 d2 = ((c1 - c0 * 2 + s) * u + (e - c1 * 2 + c0) * t) * 6;
        const Vec3 diff = getPos(s, t) - p;
        const double f = 2 * (d1 * diff);
        if (std::fabs(f) < 1e-10) {
            met = true;
            break;
        }
        if (updates == 100) break;
        t -= f / (2 * (d1.getSqrLength() + d2 * diff));
    }

    // 3. Keep the polygon's answer when Newton did not settle on a nearer
    //    point (a parameter that is no number never counts as nearer).
    if (!met || !std::isfinite(t) || !((getPos(s, t) - p).getSqrLength() <= bestDist)) t = best;
    t = std::clamp(t, 0.0, 1.0);

    // 4. The polygon can lead Newton into a local minimum, far from the
    //    nearest point where the curve bends back towards p. A second search
    //    from the nearest of 17 points along the curve, kept in [0, 1],
    //    replaces the answer only when it finds a point strictly nearer.
    double seed = 0, seedDist = 0;
    for (unsigned k = 0; k <= 16; ++k) {
        const double u = k / 16.0;
        const double dist = (getPos(s, u) - p).getSqrLength();
        if (k == 0 || dist < seedDist) seed = u, seedDist = dist;
    }
    for (unsigned updates = 0; updates < 100; ++updates) {
        const double u = 1 - seed;
        const Vec3 d1 = ((c0 - s) * (u * u) + (c1 - c0) * (2 * u * seed) + (e - c1) * (seed * seed)) * 3;
        const Vec3 d2 = ((c1 - c0 * 2 + s) * u + (e - c1 * 2 + c0) * seed) * 6;
        const Vec3 diff = getPos(s, seed) - p;
        const double f = 2 * (d1 * diff), df = 2 * (d1.getSqrLength() + d2 * diff);
        if (std::fabs(f) < 1e-10 || !(df > 0)) break;
        const double next = std::clamp(seed - f / df, 0.0, 1.0);
        if (next == seed) break;
        seed = next;
    }
    if ((getPos(s, seed) - p).getSqrLength() < (getPos(s, t) - p).getSqrLength()) t = seed;
    return t;
}

void TrackBezier3::transform(const Matrix4x4T<double>& m) {
    setPoint(pos, m);
    setPoint(ctrlPos0, m);
    setPoint(ctrlPos1, m);
    setDir(normal, m);
}

} // namespace Ko::Tesu::Kest
