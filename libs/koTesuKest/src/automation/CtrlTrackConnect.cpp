// The track-connecting controllers. For each of its track ends a controller
// watches the end's track and that track's project, in connections kept
// parallel to "trackEnds"; an end whose track is cleared or lost, or whose
// track leaves its project, is taken out of the list. Ends taken out are
// held until the next change from outside begins, so their signals finish
// first.
#include <koTesuKest/automation/CtrlTrackConnect.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>

#include <iterator>

namespace Ko::Tesu::Kest {

using Ko::Kest::FieldPtr;

const Ko::Kest::ClassInfo CtrlTrackConnect::classInfo = {&Ctrl::classInfo, "TesuCtrlTrackConnect"};
const char* const CtrlTrackConnect::FieldTrackEnds = "trackEnds";
// Each track end refers back to its controller through its "parent" field; nullptr ends the list.
const char* const CtrlTrackConnect::FieldTrackEndsBackFields[2] = {"parent", nullptr};
const char* const CtrlTrackConnect::FieldRevertMode = "revertMode";
const char* const CtrlTrackConnect::FieldTiltAngle = "tiltAngle";
const char* const CtrlTrackConnect::FieldResetTilt = "resetTilt";
const char* const CtrlTrackConnect::FieldSeparate = "separate";

CtrlTrackConnect::CtrlTrackConnect()
    : trackEnds(*this, FieldTrackEnds, FieldTrackEndsBackFields, 0),
      revertMode(*this, FieldRevertMode),
      tiltAngle(*this, FieldTiltAngle, 0, 15.0),
      resetTilt(*this, FieldResetTilt),
      separate(*this, FieldSeparate) {
    init();
}

// The settings are taken over but the list of track ends starts empty, so a copy watches nothing
// until ends are added to it.
CtrlTrackConnect::CtrlTrackConnect(const CtrlTrackConnect& src)
    : Ctrl(src),
      trackEnds(*this, FieldTrackEnds, FieldTrackEndsBackFields, 0),
      revertMode(*this, src.revertMode),
      tiltAngle(*this, src.tiltAngle),
      resetTilt(*this, src.resetTilt),
      separate(*this, src.separate) {
    init();
}

CtrlTrackConnect::~CtrlTrackConnect() {
    // The watches go before the fields and the track ends they watch.
    trackEndConns_.clear();
}

const Ko::Kest::ClassInfo& CtrlTrackConnect::getClassInfo() const { return classInfo; }

// Sets up the watches for whatever the list holds already, then follows each later change of the
// list.
void CtrlTrackConnect::init() {
    onTrackEndsSigReplace(0, 0, trackEnds.getNum());
    trackEnds.sigReplace.connect([this](const MFieldRefDblLink::SigReplaceData& d) {
        Busy busy(*this);
        // A handler may change the list again while it is being processed. The depth tells
        // onTrackEndsSigReplace() about this, and it is restored on an exception too, or every
        // later change would count as nested.
        ++replaceDepth_;
        try {
            onTrackEndsSigReplace(d.index, d.numOld, d.numNew);
        } catch (...) {
            --replaceDepth_;
            throw;
        }
        --replaceDepth_;
    });
}

// Brings trackEndConns_ in line with the list after r entries at position p were replaced by n.
// For example, removing entry 1 of 5 gives p=1, r=1, n=0: slots 1 to 4 are disconnected, slot 1 is
// erased, and positions 1 to 3 are connected again.
void CtrlTrackConnect::onTrackEndsSigReplace(std::uint64_t p, std::uint64_t r, std::uint64_t n) {
    // A nested change, or one whose data no longer fits the list, rebuilds
    // every position.
    const std::uint64_t num = trackEnds.getNum();
    // The order of the tests matters: p is checked first, so size() - p cannot wrap below zero,
    // and the same holds for size() - r in the last test.
    if (replaceDepth_ > 1 || p > trackEndConns_.size() || r > trackEndConns_.size() - p ||
        trackEndConns_.size() - r + n != num) {
        p = 0;
        r = trackEndConns_.size();
        n = num;
    }
    // Each handler has captured its own index. If the count changes, all entries behind p shift,
    // so their watches have to be renewed as well; with r equal to n, only the replaced range is
    // touched.
    const std::uint64_t e = r == n ? p + r : trackEndConns_.size();
    for (std::uint64_t i = p; i < e; ++i)
        for (auto& c : trackEndConns_[i]) c.disconnect();
    const auto at = trackEndConns_.begin() + static_cast<std::ptrdiff_t>(p);
    if (r > n)
        trackEndConns_.erase(at + static_cast<std::ptrdiff_t>(n), at + static_cast<std::ptrdiff_t>(r));
    else if (n > r) {
        // Inserting 2 entries at position 1 of 3 gives p=1, r=0, n=2: two empty slots go in at 1,
        // and positions 1 to 4 are then connected.
        std::vector<Conns> fresh(n - r);
        trackEndConns_.insert(at + static_cast<std::ptrdiff_t>(r), std::make_move_iterator(fresh.begin()),
                              std::make_move_iterator(fresh.end()));
    }
    const std::uint64_t f = r == n ? p + n : num;
    for (std::uint64_t i = p; i < f; ++i) connectTrackEnd(i);
}

// Fills the four connections of slot i: 0 and 1 watch the end's track, 2 and 3 that track's
// project. An empty entry keeps its slot without connections, so the indices stay parallel.
void CtrlTrackConnect::connectTrackEnd(std::uint64_t i) {
    const RefT<TrackEnd> te = trackEnds.get(i);
    if (!te) return;
    Conns& c = trackEndConns_[i];
    c[0] = te->track.sigSet.connect([this, i](const FieldPtr::SigSetData& d) {
        Busy busy(*this);
        onTrackEndTrackSigSet(i, d);
    });
    c[1] = te->track.sigLost.connect([this, i](const SigVoidData&) {
        Busy busy(*this);
        drop(i);
    });
    connectTrack(i);
}

// Moves the project watches to the end's present track. The old ones are cut first, so without a
// track both stay disconnected, which onTrackEndTrackSigSet() relies on.
void CtrlTrackConnect::connectTrack(std::uint64_t i) {
    Conns& c = trackEndConns_[i];
    c[2].disconnect();
    c[3].disconnect();
    const RefT<TrackEnd> te = trackEnds.get(i);
    const RefT<Track> track = te ? RefT<Track>(te->track.get()) : RefT<Track>();
    if (!track) return;
    c[2] = track->project.sigSet.connect([this, i](const FieldPtrDblLink::SigSetData& d) {
        Busy busy(*this);
        onTrackEndTrackProjectSigSet(i, d);
    });
    c[3] = track->project.sigLost.connect([this, i](const SigVoidData&) {
        Busy busy(*this);
        drop(i);
    });
}

void CtrlTrackConnect::onTrackEndTrackSigSet(std::uint64_t i, const FieldPtr::SigSetData& d) {
    const RefT<TrackEnd> te = i < trackEnds.getNum() ? trackEnds.get(i) : RefT<TrackEnd>();
    if (!te) return;
    Ko::Class* track = te->track.get().getClass();
    // An end that never had a track may stay in the list. If old and new value are both null but
    // slot 2 is still connected, a track was being watched and is now gone, so the end is dropped
    // after all.
    if (track == d.oldValue.getClass() && (track || !trackEndConns_[i][2].isConnected())) return;
    // This has to come before drop(), which removes the entry and renumbers the slots, so that i
    // would then mean another end.
    connectTrack(i);
    if (!track) drop(i);
}

// Only a change from some project to none drops the end. A track that moves straight to another
// project, or never had one, keeps its end.
void CtrlTrackConnect::onTrackEndTrackProjectSigSet(std::uint64_t i, const FieldPtr::SigSetData& d) {
    const RefT<TrackEnd> te = i < trackEnds.getNum() ? trackEnds.get(i) : RefT<TrackEnd>();
    const RefT<Track> track = te ? RefT<Track>(te->track.get()) : RefT<Track>();
    if (!track || track->project.get().getClass()) return;
    if (d.oldValue.getClass()) drop(i);
}

// Created at the start of each handler. A nested one finds busy_ above zero and leaves dropped_
// alone, since an end held there may be the one whose signal is still running.
CtrlTrackConnect::Busy::Busy(CtrlTrackConnect& ctrl) : ctrl_(ctrl) {
    // A change from outside: track ends dropped by earlier changes have
    // finished their signals.
    if (ctrl.busy_ == 0) ctrl.dropped_.clear();
    ++ctrl.busy_;
}

// The reference is stored before the removal, because the list may hold the last other one and the
// end's own signal may be what led here. The removal then reaches onTrackEndsSigReplace() through
// sigReplace.
void CtrlTrackConnect::drop(std::uint64_t i) {
    if (i >= trackEnds.getNum()) return;
    dropped_.push_back(trackEnds.get(i));
    trackEnds.remove(i);
}

const Ko::Kest::ClassInfo CtrlTrackMatch::classInfo = {&CtrlTrackConnect::classInfo, "TesuCtrlTrackMatch"};
const char* const CtrlTrackMatch::FieldThreshold = "threshold";
const char* const CtrlTrackMatch::FieldTanAngleThreshold = "tanAngleThreshold";
const char* const CtrlTrackMatch::FieldUpAngleThreshold = "upAngleThreshold";

// The base constructor has already connected the list handling, so only the three thresholds are
// set up here, at 0.01, 0.1 and 0.1.
CtrlTrackMatch::CtrlTrackMatch()
    : threshold(*this, FieldThreshold, 0, 0.01),
      tanAngleThreshold(*this, FieldTanAngleThreshold, 0, 0.1),
      upAngleThreshold(*this, FieldUpAngleThreshold, 0, 0.1) {}
CtrlTrackMatch::CtrlTrackMatch(const CtrlTrackMatch& src)
    : CtrlTrackConnect(src),
      threshold(*this, src.threshold),
      tanAngleThreshold(*this, src.tanAngleThreshold),
      upAngleThreshold(*this, src.upAngleThreshold) {}
CtrlTrackMatch::~CtrlTrackMatch() = default;
const Ko::Kest::ClassInfo& CtrlTrackMatch::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> CtrlTrackMatch::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId CtrlTrackMatch::getClassId() const { return ClassId::CtrlTrackMatch; }

const Ko::Kest::ClassInfo CtrlTrackSwitch::classInfo = {&CtrlTrackConnect::classInfo, "TesuCtrlTrackSwitch"};
const char* const CtrlTrackSwitch::FieldI1 = "i1";
const char* const CtrlTrackSwitch::FieldI2 = "i2";

CtrlTrackSwitch::CtrlTrackSwitch() : i1(*this, FieldI1), i2(*this, FieldI2) {}
// Takes over i1 and i2, while the base part of the copy starts without track ends.
CtrlTrackSwitch::CtrlTrackSwitch(const CtrlTrackSwitch& src)
    : CtrlTrackConnect(src), i1(*this, src.i1), i2(*this, src.i2) {}
CtrlTrackSwitch::~CtrlTrackSwitch() = default;
const Ko::Kest::ClassInfo& CtrlTrackSwitch::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> CtrlTrackSwitch::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId CtrlTrackSwitch::getClassId() const { return ClassId::CtrlTrackSwitch; }

} // namespace Ko::Tesu::Kest
