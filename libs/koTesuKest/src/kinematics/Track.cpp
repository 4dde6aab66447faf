// Beside the cumulative lengths, the track keeps each segment's start and a
// box around it, so that the search for the path point nearest to a given
// one asks only the segments whose box could hold a nearer point.
#include <koTesuKest/kinematics/Track.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackBodyGen.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/kinematics/TrackSegment.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Prop.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Track::classInfo = {&Body::classInfo, "TesuTrack"};

const char* const Track::FieldNormal = "normal";
const char* const Track::FieldSegments = "segments";
const char* const Track::FieldEpsLen = "epsLen";
const char* const Track::FieldExtrudes = "extrudes";
const char* const Track::FieldRepeats = "repeats";
const char* const Track::FieldMaxPrims = "maxPrims";
const char* const Track::FieldLength = "length";
const char* const Track::FieldSegmentsBackFields[2] = {"track", nullptr};
const char* const Track::FieldExtrudesBackFields[2] = {"track", nullptr};
const char* const Track::FieldRepeatsBackFields[2] = {"track", nullptr};

namespace {

const double DefaultNormal[3] = {0.0, 0.0, 1.0};

/// A box around the segment: Bézier curves stay inside the hull of their
/// control points. It is widened a little, so that a point of the curve
/// computed with rounding errors never lies outside. Kinds not known here
/// get the box of all space.
void boundSegment(const TrackSegment& seg, const Vector3T<double>& start, Vector3T<double>& lo, Vector3T<double>& hi) {
    // Four slots cover the largest case, a cubic curve with its start, two control points and end;
    // a line fills two and a quadratic curve three.
    Vector3T<double> pts[4];
    unsigned n = 0;
    pts[n++] = start;
    if (auto* b2 = dynamic_cast<const TrackBezier2*>(&seg)) {
        pts[n++] = getVec3(b2->ctrlPos);
    } else if (auto* b3 = dynamic_cast<const TrackBezier3*>(&seg)) {
        pts[n++] = getVec3(b3->ctrlPos0);
        pts[n++] = getVec3(b3->ctrlPos1);
    } else if (!dynamic_cast<const TrackLine*>(&seg)) {
        // Infinite sides make sqrDistance return 0 for a finite point, so findValue never rules
        // such a segment out by its box.
        const double inf = std::numeric_limits<double>::infinity();
        lo = Vector3T<double>(-inf, -inf, -inf);
        hi = Vector3T<double>(inf, inf, inf);
        return;
    }
    // The end point is read from the segment, so the segment's own update must have run before its
    // box is built.
    pts[n++] = getVec3(seg.pos);
    lo = hi = pts[0];
    for (unsigned i = 1; i < n; ++i)
        for (unsigned k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], pts[i][k]);
            hi[k] = std::max(hi[k], pts[i][k]);
        }
    for (unsigned k = 0; k < 3; ++k) {
        // The margin grows with the coordinates, and the 1 keeps it above zero for a box at the
        // origin. Sides at -1 and 2 move out by 1e-9 * (1 + 2 + 1) = 4e-9.
        const double margin = 1e-9 * (std::fabs(lo[k]) + std::fabs(hi[k]) + 1);
        lo[k] -= margin;
        hi[k] += margin;
    }
}

/// The segment at `i`; null for an empty entry.
TrackSegment* segmentAt(const MFieldRefDblLinkT<TrackSegment>& segments, std::uint64_t i) {
    // The plain value, without taking a reference for every look.
    return dynamic_cast<TrackSegment*>(segments.get()[i].getClass());
}

/// Squared distance from the point to the box (0 inside).
double sqrDistance(const Vector3T<double>& p, const Vector3T<double>& lo, const Vector3T<double>& hi) {
    double d = 0;
    for (unsigned k = 0; k < 3; ++k) {
        // A coordinate can lie beyond one side only, so the excess is measured against that side.
        // For a box from 0 to 1 on each axis and the point (3, 0.5, -1) the excesses are 2, 0 and
        // 1, which gives 5. No point in the box is nearer than this.
        const double e = p[k] < lo[k] ? lo[k] - p[k] : p[k] > hi[k] ? p[k] - hi[k] : 0.0;
        d += e * e;
    }
    return d;
}

} // namespace

Track::Track()
    : Body(false, NumMemberFields),
      normal(*this, FieldNormal, Field::FlagFix, 3, DefaultNormal),
      segments(*this, FieldSegments, FieldSegmentsBackFields, 0),
      epsLen(*this, FieldEpsLen, 0, 0.00001),
      extrudes(*this, FieldExtrudes, FieldExtrudesBackFields, 0),
      repeats(*this, FieldRepeats, FieldRepeatsBackFields, 0),
      maxPrims(*this, FieldMaxPrims, 0, 1000000),
      length(*this, FieldLength, Field::FlagTransient, 0.0) {
    // The slots and the first update touch the fields, so this has to wait until they are all
    // built.
    init();
}

// The copy takes over the plain values but begins with empty segments, extrudes and repeats and
// with length 0.
Track::Track(const Track& src)
    : Body(src, false),
      normal(*this, FieldNormal, Field::FlagFix, src.normal.get()),
      segments(*this, FieldSegments, FieldSegmentsBackFields, 0),
      epsLen(*this, FieldEpsLen, 0, src.epsLen.get()),
      extrudes(*this, FieldExtrudes, FieldExtrudesBackFields, 0),
      repeats(*this, FieldRepeats, FieldRepeatsBackFields, 0),
      maxPrims(*this, FieldMaxPrims, 0, src.maxPrims.get()),
      length(*this, FieldLength, Field::FlagTransient, 0.0) {
    init();
}

Track::~Track() = default;

const Ko::Kest::ClassInfo& Track::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Track::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId Track::getClassId() const { return ClassId::Track; }

void Track::init() {
    update();
    // This write comes before the sigCanSet slot below is connected. From then on a write to
    // length needs settingLength_ to be true.
    length.set(getLength());
    // The slots live as long as the fields and signals, members of this
    // object.
    segments.sigReplace.connect([this](const MFieldRefDblLink::SigReplaceData& d) { onSegmentsSigReplace(d); });
    // The error names the place in the list, not in the batch: a wrong second value in an
    // insertion at 4 is reported as entry 5.
    snapJoints.sigCanReplace.connect([this](const Ko::Kest::MFieldPtrs::SigCanReplaceData& d) {
        for (std::uint64_t k = 0; k < d.numNew; ++k)
            if (!dynamic_cast<JointTrack*>(d.values[k].getClass()))
                throw Ko::Kest::ErrorTypeMismatch(snapJoints, d.index + k);
    });
    length.sigCanSet.connect([this](const Ko::Kest::FieldReal::SigCanSetData&) {
        if (!settingLength_) throw Ko::Kest::ErrorFieldLocked(length);
    });
    sigGeo.connect([this](const SigVoidData&) { onSigGeo(); });
}

// Keeping the cache

void Track::update() { update(segments.getNum()); }

// Brings the cache up to date for the first n segments. numUpdated_ counts the leading entries
// whose length, start and box are valid, so work resumes there: after a change in segment 3 of 10,
// entries 0 to 2 are left alone. A caller that needs one segment passes its index plus one, and
// later entries may stay stale.
void Track::update(std::uint64_t n) {
    LockBool lock(updating_);
    n = std::min<std::uint64_t>(n, segments.getNum());
    if (segLengths_.size() < n) {
        segLengths_.resize(n);
        segBounds_.resize(n);
    }
    if (numUpdated_ < n) {
        Vector3T<double> startPos, startUp;
        getStart(numUpdated_, startPos, startUp);
        double running = numUpdated_ ? segLengths_[numUpdated_ - 1] : 0.0;
        for (; numUpdated_ < n; ++numUpdated_) {
            if (auto* seg = segmentAt(segments, numUpdated_)) {
                // The segment may move its own end here and signal a change. That comes back to
                // onTrackSegmentSigChange while numUpdated_ still equals this index, so the
                // minimum taken there does not set the loop back, and the geometry signal waits
                // until the loop is done.
                seg->update(startPos, startUp);
                SegBounds& bounds = segBounds_[numUpdated_];
                bounds.start = startPos;
                boundSegment(*seg, startPos, bounds.lo, bounds.hi);
                running += seg->getLength();
                startPos = getVec3(seg->pos);
                startUp = getVec3(seg->normal);
            }
            // An empty entry repeats the running total and hands the start on unchanged: lengths
            // 2, none and 3 are stored as 2, 2, 5.
            segLengths_[numUpdated_] = running;
        }
    }
    if (geoPending_) {
        // Cleared before the emit, or an update started by a handler, as in onSigGeo, would find
        // the flag still set and emit again.
        geoPending_ = false;
        // The guard goes first: handlers of sigGeo may query the track.
        updating_ = false;
        sigGeo.emit(SigVoidData());
    }
}

// The start of segment i is the end of the nearest present segment before it; with none before it,
// the track's own normal gives the up direction. The earlier segment must already be up to date,
// so callers run prepare first or, like update, work in path order.
void Track::getStart(std::uint64_t i, Vector3T<double>& startPos, Vector3T<double>& startUp) const {
    startPos = Vector3T<double>();
    startUp = getVec3(normal);
    // The test comes before the decrement, so the unsigned index runs from i - 1 down to 0 and the
    // loop is skipped for i = 0.
    for (std::uint64_t k = std::min<std::uint64_t>(i, segments.getNum()); k-- > 0;)
        if (auto* seg = segmentAt(segments, k)) {
            startPos = getVec3(seg->pos);
            startUp = getVec3(seg->normal);
            return;
        }
}

// The list has already changed when this runs, so entries from index on are the new ones.
// segConnections_ has to mirror the list: old slots are cut out and empty ones put in at the same
// place. Replacing entries 1 and 2 of four by a single one leaves three connections, the last
// still belonging to the segment that was entry 3.
void Track::onSegmentsSigReplace(const MFieldRefDblLink::SigReplaceData& data) {
    const std::uint64_t p = data.index;
    const std::uint64_t end = std::min<std::uint64_t>(p + data.numOld, segConnections_.size());
    if (p < end)
        segConnections_.erase(segConnections_.begin() + std::ptrdiff_t(p),
                              segConnections_.begin() + std::ptrdiff_t(end));
    const std::uint64_t at = std::min<std::uint64_t>(p, segConnections_.size());
    std::vector<Ko::Kest::ScopedConnection> fresh(data.numNew);
    segConnections_.insert(segConnections_.begin() + std::ptrdiff_t(at), std::make_move_iterator(fresh.begin()),
                           std::make_move_iterator(fresh.end()));
    for (std::uint64_t i = p; i < p + data.numNew && i < segments.getNum(); ++i)
        if (auto* seg = segmentAt(segments, i))
            segConnections_[i] = seg->sigChange.connect(
                [this](const TrackSegment::SigChangeData& d) { onTrackSegmentSigChange(d.index); });
    // Entries behind the replaced range may have shifted, so they are numbered afresh too, not
    // just the new ones.
    for (std::uint64_t i = p; i < segments.getNum(); ++i)
        if (auto* seg = segmentAt(segments, i)) seg->i_ = i;
    // One slot per list entry is a rule here, since getLength and findSegByLen take the last slot
    // as the total.
    segLengths_.resize(segments.getNum());
    segBounds_.resize(segments.getNum());
    // Each segment starts where the one before it ends, so everything from the first replaced
    // entry on is stale.
    numUpdated_ = std::min(numUpdated_, p);
    SigLengthData len;
    len.index = p;
    // The signals come after the cache is marked stale, so a handler that queries the track gets
    // fresh values.
    sigLength.emit(len);
    sigGeo.emit(SigVoidData());
}

void Track::onTrackSegmentSigChange(std::uint64_t index) {
    numUpdated_ = std::min(numUpdated_, index);
    SigLengthData len;
    len.index = index;
    sigLength.emit(len);
    // While update runs, the signal is only noted; update then emits it once, however many
    // segments have moved.
    if (updating_)
        geoPending_ = true;
    else
        sigGeo.emit(SigVoidData());
}

// settingLength_ does two jobs: it lets the write past the sigCanSet slot, and it ends the
// recursion when getLength runs an update that emits sigGeo again.
void Track::onSigGeo() {
    if (settingLength_) return;
    LockBool lock(settingLength_);
    length.set(getLength());
}

// Queries

std::pair<std::uint64_t, double> Track::findSegByLen(double len) {
    // Written to send a length that is no number the same way.
    if (!(len >= 0) || !segments.getNum()) return {NotFound, 0.0};
    update();
    // Past this check the last entry is not below len, so the search that follows cannot run off
    // the end.
    if (!(len <= segLengths_.back())) return {NotFound, 0.0};
    // The first entry whose end is not below len wins, so a boundary belongs to the earlier
    // segment. With ends 2, 5, 5, 9, where entry 2 is empty, a length of 5 gives segment 1 with a
    // rest of 3, and 6 gives segment 3 with a rest of 1.
    const std::uint64_t i =
        std::uint64_t(std::lower_bound(segLengths_.begin(), segLengths_.end(), len) - segLengths_.begin());
    const double rest = i ? len - segLengths_[i - 1] : len;
    auto* seg = segmentAt(segments, i);
    return {i, seg ? seg->getParam(rest) : 0.0};
}

double Track::getLength() {
    update();
    return segLengths_.empty() ? 0.0 : segLengths_.back();
}

// Checks the index and updates up to and including segment i, so that afterwards the caller may
// read segLengths_[i - 1] and call getStart. Null stands for an empty entry, which the callers
// treat as having no length.
TrackSegment* Track::prepare(std::uint64_t i) {
    const std::uint64_t n = segments.getNum();
    if (i >= n) throw ErrorOutOfRange(i, 0, std::int64_t(n) - 1);
    update(i + 1);
    return segmentAt(segments, i);
}

double Track::getLength(std::uint64_t i, double t) {
    TrackSegment* seg = prepare(i);
    const double before = i ? segLengths_[i - 1] : 0.0;
    return seg ? before + seg->getLength(t) : before;
}

Vector3T<double> Track::getPos(std::uint64_t i, double t) {
    TrackSegment* seg = prepare(i);
    Vector3T<double> startPos, startUp;
    getStart(i, startPos, startUp);
    return seg ? seg->getPos(startPos, t) : startPos;
}

Vector3T<double> Track::getUp(std::uint64_t i, double t) {
    TrackSegment* seg = prepare(i);
    Vector3T<double> startPos, startUp;
    getStart(i, startPos, startUp);
    return seg ? seg->getUp(startPos, startUp, t) : startUp;
}

Vector3T<double> Track::getTan(std::uint64_t i, double t) {
    TrackSegment* seg = prepare(i);
    Vector3T<double> startPos, startUp;
    getStart(i, startPos, startUp);
    return seg ? seg->getTan(startPos, t) : Vector3T<double>();
}

Matrix4x4T<double> Track::getTransform(std::uint64_t i, double t) {
    const Vector3T<double> u = getUp(i, t);
    const Vector3T<double> p = getPos(i, t);
    Vector3T<double> x = getTan(i, t);
    // A tangent too short to give a direction is replaced by the local x axis, so the frame still
    // has a first column.
    if (!x.tryNormalize(1e-10)) x = Vector3T<double>(1, 0, 0);
    Matrix4x4T<double> m;
    // The columns form a right-handed frame: tangent (1, 0, 0) and up (0, 0, 1) give y = (0, 1, 0)
    // and z = (0, 0, 1). z is rebuilt from x and y because up need not be perpendicular to the
    // tangent. When up is parallel to the tangent there is no y, and only the position is written.
    Vector3T<double> y = u % x;
    if (y.tryNormalize(1e-10)) {
        const Vector3T<double> z = x % y;
        m.setColumn(0, x);
        m.setColumn(1, y);
        m.setColumn(2, z);
    }
    m.setColumn(3, p);
    return m;
}

void Track::throwLengthOutOfRange(double len) { throw ErrorOutOfRange(len, 0, getLength()); }

Vector3T<double> Track::getPos(double len) {
    const auto [i, t] = findSegByLen(len);
    // A length outside the track, or one that is no number, comes back as NotFound and ends in the
    // error here. A track without segments throws for every length, 0 included.
    if (i >= segments.getNum()) throwLengthOutOfRange(len);
    return getPos(i, t);
}

Vector3T<double> Track::getUp(double len) {
    const auto [i, t] = findSegByLen(len);
    if (i >= segments.getNum()) throwLengthOutOfRange(len);
    return getUp(i, t);
}

Vector3T<double> Track::getTan(double len) {
    const auto [i, t] = findSegByLen(len);
    if (i >= segments.getNum()) throwLengthOutOfRange(len);
    return getTan(i, t);
}

Matrix4x4T<double> Track::getTransform(double len) {
    const auto [i, t] = findSegByLen(len);
    if (i >= segments.getNum()) throwLengthOutOfRange(len);
    return getTransform(i, t);
}

double Track::findValue(const Vector3T<double>& pWorld) {
    update();
    // Segments and boxes are kept in the track's own frame, so the world point is brought there
    // once.
    const Vector3T<double> p = getMat(mat).invertTR().transformAffPos(pWorld);
    const std::uint64_t n = segments.getNum();
    // The answer is the first segment, in path order, whose nearest point
    // is nearest of all. A segment whose box is farther than the best point
    // found so far cannot be that segment, so only the others are asked:
    // the one with the nearest box first, then the rest in path order.
    lowerBounds_.resize(n);
    std::uint64_t first = NotFound;
    for (std::uint64_t i = 0; i < n; ++i) {
        // An empty entry gets no bound, and its slot may hold a value from an earlier search; the
        // second loop therefore tests the entry before it reads the slot.
        if (!segments.get()[i].getClass()) continue;
        lowerBounds_[i] = sqrDistance(p, segBounds_[i].lo, segBounds_[i].hi);
        if (first == NotFound || lowerBounds_[i] < lowerBounds_[first]) first = i;
    }
    // Without a segment the start of the track is the only point there is.
    if (first == NotFound) return 0.0;
    std::uint64_t best = NotFound;
    double bestT = 0, bestDist = 0;
    auto consider = [&](std::uint64_t i) {
        auto* seg = segmentAt(segments, i);
        const Vector3T<double>& start = segBounds_[i].start;
        const double t = seg->getClosestPoint(start, p);
        const double d = (seg->getPos(start, t) - p).getSqrLength();
        // Segments are not asked in path order, so a tie has to be settled by index: if segment 5
        // was asked first and segment 2 is equally near, segment 2 takes over.
        if (best == NotFound || d < bestDist || (d == bestDist && i < best)) {
            best = i;
            bestT = t;
            bestDist = d;
        }
    };
    consider(first);
    // bestDist shrinks as segments are asked, so later boxes are ruled out more easily. A box
    // exactly at the best distance is still asked, as it may hold an earlier segment that wins the
    // tie.
    for (std::uint64_t i = 0; i < n; ++i)
        if (i != first && segments.get()[i].getClass() && !(lowerBounds_[i] > bestDist)) consider(i);
    return getLength(best, bestT);
}

void Track::updateBodyProto(ErrorManager& errors, Progress& progress) {
    const RefT<Project> proj(getProject());
    if (!proj) {
        errors.add(ErrorClass(*this, getLocText(_ErrorNotInProject)));
        return;
    }
    // The list may already hold errors from elsewhere, so failure is judged by the count having
    // changed.
    const std::uint32_t errorsBefore = errors.getNum();
    const RefT<BodyProto> fresh = buildTrackBodyProto(*this, errors, progress);
    // A generation that failed keeps the geometry the track has: a partial
    // or empty prototype must not replace a good one.
    if (errors.getNum() != errorsBefore && bodyProto.get()) return;
    // These values append the new prototype at the end. The old one is replaced in its place only
    // when this track is its sole body, it has no usages and the project lists it; otherwise it
    // stays in the list.
    std::uint64_t at = proj->bodyProtos.getNum(), replaced = 0;
    if (const PtrT<BodyProto> old = bodyProto.get();
        old && old->bodies.getNum() == 1 && old->bodies.get(0).getClass() == this && !old->usages.getNum()) {
        const std::uint64_t k = proj->bodyProtos.findIndex(old.get());
        if (k != Ko::Kest::NoIndex) {
            at = k;
            replaced = 1;
        }
    }
    const RefT<Ko::Kest::Object> value(fresh);
    proj->bodyProtos.replace(at, replaced, 1, &value);
    bodyProto.set(PtrT<Ko::Kest::Object>(fresh));
}

} // namespace Ko::Tesu::Kest
