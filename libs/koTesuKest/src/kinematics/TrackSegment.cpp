// What every segment kind shares: the change signals of its shape fields,
// the mapping between lengths and parameters through a kind's length table,
// and the cubic solver (TrackMath.h) of the Bézier closest-point search.
#include <koTesuKest/kinematics/TrackSegment.h>

#include "TrackMath.h"

#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/FieldConv.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo TrackSegment::classInfo = {&DataClass::classInfo, "TesuTrackSegment"};

const char* const TrackSegment::FieldTrack = "track";
const char* const TrackSegment::FieldPos = "pos";
const char* const TrackSegment::FieldNormal = "normal";
const char* const TrackSegment::FieldTrackBackFields[2] = {"segments", nullptr};

// The point and the normal are stored as fixed lists of three values, which getVec3 turns back
// into vectors.
TrackSegment::TrackSegment(const Vector3T<double>& p, const Vector3T<double>& n)
    : track(*this, FieldTrack, FieldTrackBackFields, Field::FlagTransient),
      pos(*this, FieldPos, Field::FlagFix, detail::toValues(p)),
      normal(*this, FieldNormal, Field::FlagFix, detail::toValues(n)) {
    init();
}

TrackSegment::TrackSegment(const TrackSegment& src)
    : DataClass(src),
      track(*this, FieldTrack, FieldTrackBackFields, Field::FlagTransient),
      pos(*this, FieldPos, Field::FlagFix, src.pos.get()),
      normal(*this, FieldNormal, Field::FlagFix, src.normal.get()) {
    init();
}

TrackSegment::~TrackSegment() = default;

// Both constructors call this, since the slots capture this object and cannot be taken over from
// src. In each slot the hook runs before the signal, so data that a kind derives from the field is
// up to date when listeners hear of the change.
void TrackSegment::init() {
    // The slots live as long as the fields, members of this object.
    pos.sigReplace.connect([this](const Ko::Kest::MFieldReals::SigReplaceData& d) {
        onPosSet(d.index, d.numNew, pos.get().data() + d.index);
        emitChange(ChangePos);
    });
    normal.sigReplace.connect([this](const Ko::Kest::MFieldReals::SigReplaceData& d) {
        onNormalSet(d.index, d.numNew, normal.get().data() + d.index);
        emitChange(ChangeNormal);
    });
}

// For the extra fields of a segment kind that alter its shape; a replacement there is reported as
// ChangeShape, with no hook call.
void TrackSegment::watchShape(Ko::Kest::MFieldReals& field) {
    field.sigReplace.connect([this](const Ko::Kest::MFieldReals::SigReplaceData&) { emitChange(ChangeShape); });
}

void TrackSegment::emitChange(ChangeKind kind) {
    SigChangeData data;
    data.index = i_;
    data.kind = kind;
    sigChange.emit(data);
}

void TrackSegment::onPosSet(std::uint64_t, std::uint64_t, const double*) {}

void TrackSegment::onNormalSet(std::uint64_t, std::uint64_t, const double*) {}

const Ko::Kest::ClassInfo& TrackSegment::getClassInfo() const { return classInfo; }

RefT<DataClass> TrackSegment::getProject() const {
    const PtrT<Track> t = track.get();
    return t ? t->getProject() : RefT<DataClass>();
}

// A segment without a track falls back to DefaultEpsLen, and either value passes through
// usableEpsLen.
double TrackSegment::getEpsLen() const {
    const PtrT<Track> t = track.get();
    return usableEpsLen(t ? t->epsLen.get() : DefaultEpsLen);
}

// Blends the two normals linearly and then normalises. Opposite normals cancel at t = 0.5, and the
// near-zero vector is returned unscaled.
Vector3T<double> TrackSegment::getUp(const Vector3T<double>&, const Vector3T<double>& startUp, double t) const {
    return detail::normalizedIfLong(startUp * (1 - t) + getVec3(normal) * t);
}

// The table holds lengths at evenly spaced parameters from 0 to 1, and values between them are
// interpolated. For {0, 2, 6} and t = 0.75, x is 1.5 and k is 1, giving 0.5 * 2 + 0.5 * 6 = 4.
double TrackSegment::getLength(const std::vector<double>& table, double t) {
    const std::size_t n = table.size();
    if (t <= 0 || n < 2) return 0;
    if (t >= 1) return table.back();
    const double x = double(n - 1) * t;
    // The cap keeps k + 1 inside the table should rounding lift x to n - 1.
    const std::size_t k = std::min<std::size_t>(std::size_t(x), n - 2);
    return (double(k + 1) - x) * table[k] + (x - double(k)) * table[k + 1];
}

// Inverse of the table lookup above, for a table in ascending order: {0, 2, 6} with len 4 gives k
// = 2 and x = 0.5, hence 0.5 * 0.5 + 1 * 0.5 = 0.75.
double TrackSegment::getParam(const std::vector<double>& table, double len) {
    if (table.empty() || len <= table[0]) return 0;
    if (len >= table.back()) return 1;
    const std::size_t n = table.size();
    // len lies above table[0], so k is at least 1.
    const std::size_t k = std::size_t(std::lower_bound(table.begin(), table.end() - 1, len) - table.begin());
    // The search ensures table[k - 1] < len <= table[k], so the divisor is positive even where the
    // table has equal neighbours.
    const double x = (len - table[k - 1]) / (table[k] - table[k - 1]);
    return (double(k - 1) / double(n - 1)) * (1 - x) + (double(k) / double(n - 1)) * x;
}

} // namespace Ko::Tesu::Kest
