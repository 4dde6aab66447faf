#include <koTesuKest/kinematics/Track.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/TrackBodyGen.h>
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
const double up[3] = {0.0, 0.0, 1.0};
} // namespace

Track::Track()
    : Body(false),
      normal(*this, FieldNormal, Field::FlagFix, 3, up),
      segments(*this, FieldSegments, FieldSegmentsBackFields, 0),
      epsLen(*this, FieldEpsLen, 0, 0.00001),
      extrudes(*this, FieldExtrudes, FieldExtrudesBackFields, 0),
      repeats(*this, FieldRepeats, FieldRepeatsBackFields, 0),
      maxPrims(*this, FieldMaxPrims, 0, 1000000),
      length(*this, FieldLength, Field::FlagTransient, 0.0) {
    init();
}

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

RefT<Ko::Kest::Object> Track::clone() const {
    RefT<Ko::Kest::Object> obj(new Track(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId Track::getClassId() const { return ClassId::Track; }

void Track::init() {
    update();
    length.set(getLength());
    // The slots live as long as the fields and signals, members of this
    // object.
    segments.sigReplace.connect([this](const MFieldRefDblLink::SigReplaceData& d) { onSegmentsSigReplace(d); });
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

void Track::update(std::uint64_t n) {
    LockBool lock(updating_);
    n = std::min<std::uint64_t>(n, segments.getNum());
    if (segLengths_.size() < n) segLengths_.resize(n);
    if (numUpdated_ < n) {
        Vector3T<double> startPos, startUp;
        getStart(numUpdated_, startPos, startUp);
        double running = numUpdated_ ? segLengths_[numUpdated_ - 1] : 0.0;
        for (; numUpdated_ < n; ++numUpdated_) {
            if (auto* seg = dynamic_cast<TrackSegment*>(segments.get(numUpdated_).getClass())) {
                seg->update(startPos, startUp);
                running += seg->getLength();
                startPos = getVec3(seg->pos);
                startUp = getVec3(seg->normal);
            }
            segLengths_[numUpdated_] = running;
        }
    }
    if (geoPending_) {
        geoPending_ = false;
        // The guard goes first: handlers of sigGeo may query the track.
        updating_ = false;
        sigGeo.emit(SigVoidData());
    }
}

void Track::getStart(std::uint64_t i, Vector3T<double>& startPos, Vector3T<double>& startUp) const {
    startPos = Vector3T<double>();
    startUp = getVec3(normal);
    for (std::uint64_t k = std::min<std::uint64_t>(i, segments.getNum()); k-- > 0;)
        if (auto* seg = dynamic_cast<TrackSegment*>(segments.get(k).getClass())) {
            startPos = getVec3(seg->pos);
            startUp = getVec3(seg->normal);
            return;
        }
}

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
        if (auto* seg = dynamic_cast<TrackSegment*>(segments.get(i).getClass()))
            segConnections_[i] = seg->sigChange.connect(
                [this](const TrackSegment::SigChangeData& d) { onTrackSegmentSigChange(d.index); });
    for (std::uint64_t i = p; i < segments.getNum(); ++i)
        if (auto* seg = dynamic_cast<TrackSegment*>(segments.get(i).getClass())) seg->i_ = i;
    segLengths_.resize(segments.getNum());
    numUpdated_ = std::min(numUpdated_, p);
    SigLengthData len;
    len.index = p;
    sigLength.emit(len);
    sigGeo.emit(SigVoidData());
}

void Track::onTrackSegmentSigChange(std::uint64_t index) {
    numUpdated_ = std::min(numUpdated_, index);
    SigLengthData len;
    len.index = index;
    sigLength.emit(len);
    if (updating_)
        geoPending_ = true;
    else
        sigGeo.emit(SigVoidData());
}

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
    if (!(len <= segLengths_.back())) return {NotFound, 0.0};
    const std::uint64_t i =
        std::uint64_t(std::lower_bound(segLengths_.begin(), segLengths_.end(), len) - segLengths_.begin());
    const double rest = i ? len - segLengths_[i - 1] : len;
    auto* seg = dynamic_cast<TrackSegment*>(segments.get(i).getClass());
    return {i, seg ? seg->getParam(rest) : 0.0};
}

double Track::getLength() {
    update();
    return segLengths_.empty() ? 0.0 : segLengths_.back();
}

TrackSegment* Track::prepare(std::uint64_t i) {
    const std::uint64_t n = segments.getNum();
    if (i >= n) throw ErrorOutOfRange(i, 0, std::int64_t(n) - 1);
    update(i + 1);
    return dynamic_cast<TrackSegment*>(segments.get(i).getClass());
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
    if (!x.tryNormalize(1e-10)) x = Vector3T<double>(1, 0, 0);
    Matrix4x4T<double> m;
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
    const Vector3T<double> p = getMat(mat).invertTR().transformAffPos(pWorld);
    Vector3T<double> startPos;
    std::uint64_t best = NotFound;
    double bestT = 0, bestDist = 0;
    const std::uint64_t n = segments.getNum();
    for (std::uint64_t i = 0; i < n; ++i) {
        auto* seg = dynamic_cast<TrackSegment*>(segments.get(i).getClass());
        if (!seg) continue;
        const double t = seg->getClosestPoint(startPos, p);
        const double d = (seg->getPos(startPos, t) - p).getSqrLength();
        if (best == NotFound || d < bestDist) {
            best = i;
            bestT = t;
            bestDist = d;
        }
        startPos = getVec3(seg->pos);
    }
    // Without a segment the start of the track is the only point there is.
    return best == NotFound ? 0.0 : getLength(best, bestT);
}

void Track::updateBodyProto(ErrorManager& errors, Progress& progress) {
    const RefT<Project> proj(getProject());
    if (!proj) {
        errors.add(ErrorClass(*this, getLocText(_ErrorNotInProject)));
        return;
    }
    const RefT<BodyProto> fresh = buildTrackBodyProto(*this, errors, progress);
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
