// The controller that connects tracks.
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/Project.h>

#include "flow/TrackMotion.h"
#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

#include <cmath>
#include <cstddef>

namespace Ko::Tesu::Sim {

// Hands joints waiting at the end of one track over to the track joined to it. The base class does
// the handover itself: reversing, tilting, and letting joints through one by one if asked. One
// derived controller finds pairs by comparing the position and direction of the track ends, the
// other takes a pair from two index states. Both re-evaluate their pairs in the first exec of a
// step, split pairs that ended, join new ones and then pass joints. exec returns true to report a
// change, and it may be called several times in one step.
const char* const CtrlTrackConnect::StateCondition = "condition";
const char* const CtrlTrackConnect::StateResetTilt = "resetTilt";
const char* const CtrlTrackConnect::StateRevertMode = "revertMode";
const char* const CtrlTrackConnect::StateSeparate = "separate";
const char* const CtrlTrackConnect::StateTiltAngle = "tiltAngle";

CtrlTrackConnect::CtrlTrackConnect(Project& project, const SrcRef& srcRef, const std::string& id,
                                   const std::string& name, const TrackEnds& trackEnds,
                                   Ko::Tesu::Kest::CtrlTrackConnect::RevertMode revertMode, DegreeT<double> tiltAngle,
                                   bool resetTilt, bool separate)
    : Ctrl(project, srcRef, id, name),
      trackEnds_(trackEnds),
      armed_(true),
      stateSeparate_(*this, StateSeparate, false, separate),
      stateRevertMode_(*this, StateRevertMode, false, static_cast<std::int8_t>(revertMode)),
      stateTiltAngle_(*this, StateTiltAngle, false, tiltAngle.value),
      stateResetTilt_(*this, StateResetTilt, false, resetTilt),
      stateCondition_(*this, StateCondition, false, true) {}

// armed_ starts false here, unlike above: in separate mode the condition must first be seen false
// before a joint may pass.
CtrlTrackConnect::CtrlTrackConnect(Project& project, const SrcRef& srcRef)
    : Ctrl(project, srcRef),
      armed_(false),
      stateSeparate_(*this, StateSeparate, false, false),
      stateRevertMode_(*this, StateRevertMode, false, std::int8_t(0)),
      stateTiltAngle_(*this, StateTiltAngle, false, 0.0),
      stateResetTilt_(*this, StateResetTilt, false, false),
      stateCondition_(*this, StateCondition, false, false) {}

// Bindings to expressions are taken over, but the values start at their defaults and the track
// ends are not passed on.
CtrlTrackConnect::CtrlTrackConnect(const CtrlTrackConnect& source, ProjectImg& image, unsigned index)
    : Ctrl(source, image, index),
      armed_(false),
      stateSeparate_(*this, StateSeparate, source.stateSeparate_.isBoundToExpr(), false),
      stateRevertMode_(*this, StateRevertMode, source.stateRevertMode_.isBoundToExpr(), std::int8_t(0)),
      stateTiltAngle_(*this, StateTiltAngle, source.stateTiltAngle_.isBoundToExpr(), 0.0),
      stateResetTilt_(*this, StateResetTilt, source.stateResetTilt_.isBoundToExpr(), false),
      stateCondition_(*this, StateCondition, source.stateCondition_.isBoundToExpr(), false) {}

CtrlTrackConnect::~CtrlTrackConnect() = default;

// Decides the joint's direction flag on the new track. By default it is kept when the joint leaves
// at an end and enters at a beginning, or the other way round, and flipped between ends of the
// same kind: two track ends meeting turn false into true. Mode 1 does the opposite. Modes 2 and 3
// ignore the old flag and look only at the side of entry.
bool CtrlTrackConnect::adjustReverse(bool reversed, bool fromEnd, bool toEnd) const {
    switch (stateRevertMode_.getValue()) {
        case 1: return reversed != (fromEnd != toEnd);
        case 2: return toEnd;
        case 3: return !toEnd;
        default: return reversed != (fromEnd == toEnd);
    }
}

namespace {

/// The segment position of a track end: (last segment, 1) or (0, 0).
std::pair<std::size_t, double> trackEndSegPos(const Track& track, bool end) {
    const std::size_t segs = track.getNumSegs();
    // A track without segments is answered with segment 0, because segs - 1 would wrap around for
    // an unsigned zero.
    return end ? std::pair<std::size_t, double>(segs == 0 ? 0 : segs - 1, 1.0) : std::pair<std::size_t, double>(0, 0.0);
}

} // namespace

// Computes the rotation between two directions of travel, out of one track and into the other.
// Tangents run from beginning to end, so the sign is turned when leaving at a beginning or
// entering at an end. Both directions are brought into common coordinates by their track's matrix
// before they are compared.
Matrix4x4T<double> CtrlTrackConnect::getTiltMatrix(const Track& from, bool fromEnd, const Track& to, bool toEnd) const {
    const auto [segA, tA] = trackEndSegPos(from, fromEnd);
    const auto [segB, tB] = trackEndSegPos(to, toEnd);
    const Vector3T<double> leaving = from.getTan(segA, tA) * (fromEnd ? 1.0 : -1.0);
    const Vector3T<double> entering = to.getTan(segB, tB) * (toEnd ? -1.0 : 1.0);
    const Vector3T<double> w1 = from.getStateMat().getValue().transformAffDir(leaving);
    const Vector3T<double> w2 = to.getStateMat().getValue().transformAffDir(entering);
    const Matrix4x4T<double> frame = from.getTransform(segA, tA);
    const Vector3T<double> up(frame(2, 0), frame(2, 1), frame(2, 2));
    return detail::tiltRotation(w1, w2, stateTiltAngle_.getValue(), true, up);
}

// Moves the joints registered at one track end onto the other track. None means that nothing
// moved, Some that at least one joint did, and Stop that separate mode let one through and closed
// the gate.
CtrlTrackConnect::Passed CtrlTrackConnect::handOver(const TrackEnd& from, const TrackEnd& to, bool value0) {
    const RefT<Track> a(from.track.get()), b(to.track.get());
    if (!a || !b) return Passed::None;
    Track::Joints& set = from.end ? a->getEndJoints() : a->getBeginJoints();
    if (set.empty()) return Passed::None;
    const Step& n = currentStep();
    const Matrix4x4T<double> tilt = getTiltMatrix(*a, from.end, *b, to.end);
    // The joint arrives at the full length when it enters at the end of the track, and at 0 when
    // it enters at the beginning.
    const double x = to.end ? b->getStateLength().getValue() : 0.0;
    const bool separate = stateSeparate_.getValue();
    // Copied first: the writes below may run handlers that touch the set.
    std::vector<RefT<JointTrack>> waiting;
    for (const CreationEntryT<JointTrack>& entry : set)
        if (JointTrack* joint = entry.get()) waiting.emplace_back(joint);
    Passed passed = Passed::None;
    for (const RefT<JointTrack>& joint : waiting) {
        // A joint passes freely once per step. A second time in the same step it must have
        // travelled since, as each handover sets the travel to 0; otherwise it would jump back and
        // forth between two joined ends without moving.
        if (joint->getConnectStep() < n.get())
            joint->setConnectStep(n.get());
        else if (joint->getTravel() == 0)
            continue;
        joint->setTravel(0);
        joint->getStateBody1().set(n, PtrT<Body>(b.get()));
        joint->setReversed(adjustReverse(joint->isReversed(), from.end, to.end));
        joint->getStateValue().set(n, x);
        // The start value is overwritten only on request: CtrlTrackSwitch asks for it,
        // CtrlTrackMatch does not.
        if (value0) joint->getStateValue0().set(n, x);
        // Without a reset the tilts of successive connections accumulate on the joint.
        joint->setTilt(stateResetTilt_.getValue() ? Matrix4x4T<double>() : joint->getTilt() * tilt);
        // Looked up again by creation number, since a handler run by the writes above may already
        // have removed the entry.
        const auto it = set.find(joint->getCreationNumber());
        if (it != set.end()) set.erase(it);
        // Separate mode lets a single joint through. The gate stays closed until gate() or exec
        // sees the condition false.
        if (separate) {
            armed_ = false;
            return Passed::Stop;
        }
        passed = Passed::Some;
    }
    return passed;
}

// Serves both directions of a pair. Stop from the first direction skips the second, so that
// separate mode cannot release two joints in one call.
CtrlTrackConnect::Passed CtrlTrackConnect::handOverBoth(const TrackEnd& a, const TrackEnd& b, bool value0) {
    const Passed there = handOver(a, b, value0);
    if (there == Passed::Stop) return there;
    const Passed back = handOver(b, a, value0);
    return back == Passed::None ? there : back;
}

// Tells whether joints may pass now. In separate mode the condition works like a button: true lets
// one joint through, staying true passes nothing more, and false arms the gate for the next true.
// Outside this mode the gate is kept armed, so switching to separate later lets one joint through
// at once.
bool CtrlTrackConnect::gate() {
    const bool condition = stateCondition_.getValue();
    if (stateSeparate_.getValue()) {
        if (!condition) armed_ = true;
        return condition && armed_;
    }
    armed_ = true;
    return condition;
}

// A missing track counts as the origin.
Vector3T<double> CtrlTrackConnect::trackEndPos(const TrackEnd& end) {
    const Track* track = end.track.get();
    if (!track) return {0, 0, 0};
    const auto [seg, t] = trackEndSegPos(*track, end.end);
    return track->getStateMat().getValue().transformAffPos(track->getPos(seg, t));
}

void CtrlTrackConnect::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlTrackConnect::classInfo, &Ctrl::initBuiltInStatesDB,
                               {
                                   {StateSeparate, &CtrlTrackConnect::stateSeparate_},
                                   {StateRevertMode, &CtrlTrackConnect::stateRevertMode_},
                                   {StateTiltAngle, &CtrlTrackConnect::stateTiltAngle_},
                                   {StateResetTilt, &CtrlTrackConnect::stateResetTilt_},
                                   {StateCondition, &CtrlTrackConnect::stateCondition_},
                               });
}

const char* const CtrlTrackMatch::StateTanAngleThreshold = "tanAngleThreshold";
const char* const CtrlTrackMatch::StateThreshold = "threshold";
const char* const CtrlTrackMatch::StateUpAngleThreshold = "upAngleThreshold";

CtrlTrackMatch::CtrlTrackMatch(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                               const TrackEnds& trackEnds, Ko::Tesu::Kest::CtrlTrackConnect::RevertMode revertMode,
                               DegreeT<double> tiltAngle, bool resetTilt, bool separate, double threshold,
                               DegreeT<double> tanAngleThreshold, DegreeT<double> upAngleThreshold)
    : CtrlTrackConnect(project, srcRef, id, name, trackEnds, revertMode, tiltAngle, resetTilt, separate),
      stateThreshold_(*this, StateThreshold, false, threshold),
      stateTanAngleThreshold_(*this, StateTanAngleThreshold, false, tanAngleThreshold.value),
      stateUpAngleThreshold_(*this, StateUpAngleThreshold, false, upAngleThreshold.value),
      matches_(trackEnds.size()) {}

// matches_ stays empty here. The loops run up to the smaller of the two sizes, so no pair is
// looked for.
CtrlTrackMatch::CtrlTrackMatch(Project& project, const SrcRef& srcRef)
    : CtrlTrackConnect(project, srcRef),
      stateThreshold_(*this, StateThreshold, false, 0.0),
      stateTanAngleThreshold_(*this, StateTanAngleThreshold, false, 0.0),
      stateUpAngleThreshold_(*this, StateUpAngleThreshold, false, 0.0) {}

CtrlTrackMatch::CtrlTrackMatch(const CtrlTrackMatch& source, ProjectImg& image, unsigned index)
    : CtrlTrackConnect(source, image, index),
      stateThreshold_(*this, StateThreshold, source.stateThreshold_.isBoundToExpr(), 0.0),
      stateTanAngleThreshold_(*this, StateTanAngleThreshold, source.stateTanAngleThreshold_.isBoundToExpr(), 0.0),
      stateUpAngleThreshold_(*this, StateUpAngleThreshold, source.stateUpAngleThreshold_.isBoundToExpr(), 0.0) {}

CtrlTrackMatch::~CtrlTrackMatch() = default;

RefT<Node> CtrlTrackMatch::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<CtrlTrackMatch>(*this, image, index);
}

void CtrlTrackMatch::updateImg(const Node& source) { setStep(source.getStep()); }

// The tangent is turned to point out of the track at either end. Two tracks that continue each
// other therefore have opposite tangents where they meet.
CtrlTrackMatch::Frame CtrlTrackMatch::trackEndFrame(const TrackEnd& end) {
    Frame frame;
    const Track* track = end.track.get();
    if (!track) return frame;
    const auto [seg, t] = trackEndSegPos(*track, end.end);
    const Matrix4x4T<double>& mat = track->getStateMat().getValue();
    frame.pos = mat.transformAffPos(track->getPos(seg, t));
    frame.tan = mat.transformAffDir(track->getTan(seg, t) * (end.end ? 1.0 : -1.0));
    frame.up = mat.transformAffDir(track->getUp(seg, t));
    return frame;
}

// Chooses the best partner for each track end and splits the pairs that no longer hold. Returns
// whether anything was split. The new pairs are only noted in matches_; connect joins them in a
// later call of exec.
bool CtrlTrackMatch::matchAndSplit() {
    prevMatches_ = matches_;
    const std::size_t count = std::min(trackEnds_.size(), matches_.size());
    const double r = stateThreshold_.getValue();
    const double r2 = r * r;
    // The limits are cosines, for comparison with dot products. For unit vectors a threshold of
    // 180 gives cos 0 = 1 and demands exact alignment, 90 gives 0, and 0 gives -1 and accepts
    // every direction.
    const double cT = std::cos((180 - stateTanAngleThreshold_.getValue()) * Ko::DegToRad);
    const double cU = std::cos((180 - stateUpAngleThreshold_.getValue()) * Ko::DegToRad);
    if (!getStateCondition().getValue()) {
        // With the condition off no end has a partner, so the loop further down splits what was
        // joined.
        for (TrackEndMatch& match : matches_) match.partner = -1;
    } else {
        // Each frame once: the same numbers as computing the inner one
        // anew for every pair.
        std::vector<Frame> frames(count);
        for (std::size_t i = 0; i < count; ++i) frames[i] = trackEndFrame(trackEnds_[i]);
        for (std::size_t i = 0; i < count; ++i) {
            TrackEndMatch& match = matches_[i];
            match.partner = -1;
            // The search starts from the limits themselves. With a radius of 0, two coinciding
            // ends can still match, as the tie in distance is decided by tangent or up direction.
            double bestE = r2, bestF = cT, bestG = cU;
            const Frame& a = frames[i];
            for (std::size_t k = 0; k < count; ++k) {
                if (k == i) continue;
                const Frame& b = frames[k];
                const double e = (b.pos - a.pos).getSqrLength();
                // Negated because facing ends have opposite tangents: a perfect continuation gives
                // 1.
                const double f = -(a.tan * b.tan);
                const double g = a.up * b.up;
                // Written as a negated conjunction, so that a NaN from any comparison rejects the
                // candidate.
                if (!(e <= r2 && f >= cT && g >= cU)) continue;
                // Distance decides first, then the tangents, then the up directions. The
                // comparisons are strict, so the lower index wins a complete tie.
                if (e < bestE || (e == bestE && (f > bestF || (f == bestF && g > bestG)))) {
                    match.partner = static_cast<std::int64_t>(k);
                    // Kept for connect, which compares it with the offset of the step before to
                    // notice that the tracks moved.
                    match.offset = b.pos - a.pos;
                    bestE = e;
                    bestF = f;
                    bestG = g;
                }
            }
        }
    }
    const Step& n = currentStep();
    bool split = false;
    for (std::size_t l = 0; l < count; ++l) {
        const std::int64_t f = prevMatches_[l].partner;
        if (f < 0 || std::size_t(f) >= count || f == matches_[l].partner) continue;
        // A mutual pair is listed at both of its ends and must be split once, which the lower
        // index does. A one-sided pair is split by the end that named the other.
        if (std::int64_t(l) < f || prevMatches_[std::size_t(f)].partner != std::int64_t(l)) {
            // With the flag of the join, so that the split undoes it.
            const TrackEnd& a = trackEnds_[l];
            const TrackEnd& b = trackEnds_[std::size_t(f)];
            splitTracks(n, a.track, a.end, b.track, b.end, prevMatches_[l].onesided);
            split = true;
        }
    }
    return split;
}

// Joins the pairs that are new since prevMatches_ and updates the offset of those that stayed.
// Relies on matchAndSplit having run earlier in this step.
void CtrlTrackMatch::connect() {
    const Step& n = currentStep();
    const std::size_t count = std::min(trackEnds_.size(), matches_.size());
    auto mutual = [&](std::size_t i, std::size_t m) { return matches_[m].partner == std::int64_t(i); };
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t p = matches_[i].partner;
        if (p < 0 || std::size_t(p) >= count) continue;
        const std::size_t m = std::size_t(p);
        // The end that joined the pair, or joins it now: the lower index of
        // a mutual pair, else the end that names the other.
        const bool joiner = i < m || !mutual(i, m);
        if (!joiner) continue;
        const TrackEnd& a = trackEnds_[i];
        const TrackEnd& b = trackEnds_[m];
        if (p == prevMatches_[i].partner) {
            // The length is squared, so movements up to 1e-4 are ignored.
            if ((matches_[i].offset - prevMatches_[i].offset).getSqrLength() <= 1e-8) continue;
            const RefT<Track> track(a.track.get());
            if (!track) continue;
            if (const RefT<TrackGroup>& group = getProject().getTrackGroup(track))
                group->updateAuxTrack(n, a.track, b.track, matches_[i].offset);
            continue;
        }
        const bool onesided = !mutual(i, m);
        try {
            joinTracks(n, a.track, a.end, b.track, b.end, onesided);
        } catch (...) {
            // The pairs not joined yet, this one included, are taken for
            // unmatched, so that the next step tries them again instead of
            // treating them as joined.
            std::vector<std::size_t> drop;
            // `by` is the index at which the loop above joins the pair of j; pairs with by < i are
            // done and keep their partner. If i = 2 fails, a new mutual pair 1 and 4 has by = 1
            // and stays, while 2 and 3 both have by = 2 and are dropped.
            for (std::size_t j = 0; j < count; ++j) {
                const std::int64_t q = matches_[j].partner;
                if (q < 0 || std::size_t(q) >= count || q == prevMatches_[j].partner) continue;
                const std::size_t by = std::size_t(q) < j && mutual(j, std::size_t(q)) ? std::size_t(q) : j;
                if (by >= i) drop.push_back(j);
            }
            // Cleared only after all pairs were examined, because mutual() reads the partners that
            // are erased here.
            for (std::size_t j : drop) matches_[j].partner = -1;
            throw;
        }
        // Remembered for the later split, which has to be given the same flag.
        matches_[i].onesided = onesided;
    }
}

// Works in two phases. The first call in a step only matches and splits and returns true, so that
// it is called again; the following calls join new pairs and pass joints for as long as something
// moves.
bool CtrlTrackMatch::exec() {
    const Step& n = currentStep();
    if (execStep_ < n.get()) {
        execStep_ = n.get();
        matchAndSplit();
        return true;
    }
    connect();
    // Marks the pairs as joined, so that further calls in this step do not join them again. It is
    // not reached when connect throws.
    prevMatches_ = matches_;
    if (!gate()) return false;
    const std::size_t count = std::min(trackEnds_.size(), matches_.size());
    bool passed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t m = matches_[i].partner;
        if (m < 0 || std::size_t(m) >= count) continue;
        const TrackEnd& a = trackEnds_[i];
        const TrackEnd& b = trackEnds_[std::size_t(m)];
        // The same track end may be listed twice and would then match itself; there is nothing to
        // hand over.
        if (a.track.get() == b.track.get() && a.end == b.end) continue;
        // A mutual pair comes up at both of its indices. The second visit does no harm, as joints
        // without travel since their handover are skipped.
        const Passed result = handOverBoth(a, b, false);
        if (result == Passed::Stop) return true;
        passed = passed || result == Passed::Some;
    }
    return passed;
}

void CtrlTrackMatch::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlTrackMatch::classInfo, &CtrlTrackConnect::initBuiltInStatesDB,
                               {
                                   {StateThreshold, &CtrlTrackMatch::stateThreshold_},
                                   {StateTanAngleThreshold, &CtrlTrackMatch::stateTanAngleThreshold_},
                                   {StateUpAngleThreshold, &CtrlTrackMatch::stateUpAngleThreshold_},
                               });
}

const char* const CtrlTrackSwitch::StateI1 = "i1";
const char* const CtrlTrackSwitch::StateI2 = "i2";

// Taking the current step as already executed means that the indices are first read in the step
// after creation.
CtrlTrackSwitch::CtrlTrackSwitch(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                                 const TrackEnds& trackEnds, Ko::Tesu::Kest::CtrlTrackConnect::RevertMode revertMode,
                                 DegreeT<double> tiltAngle, bool resetTilt, bool separate, unsigned i1, unsigned i2)
    : CtrlTrackConnect(project, srcRef, id, name, trackEnds, revertMode, tiltAngle, resetTilt, separate),
      stateI1_(*this, StateI1, false, std::uint32_t(i1)),
      stateI2_(*this, StateI2, false, std::uint32_t(i2)),
      execStep_(currentStep().get()) {}

CtrlTrackSwitch::CtrlTrackSwitch(Project& project, const SrcRef& srcRef)
    : CtrlTrackConnect(project, srcRef),
      stateI1_(*this, StateI1, false, std::uint32_t(0)),
      stateI2_(*this, StateI2, false, std::uint32_t(0)) {}

CtrlTrackSwitch::CtrlTrackSwitch(const CtrlTrackSwitch& source, ProjectImg& image, unsigned index)
    : CtrlTrackConnect(source, image, index),
      stateI1_(*this, StateI1, source.stateI1_.isBoundToExpr(), std::uint32_t(0)),
      stateI2_(*this, StateI2, source.stateI2_.isBoundToExpr(), std::uint32_t(0)) {}

CtrlTrackSwitch::~CtrlTrackSwitch() = default;

RefT<Node> CtrlTrackSwitch::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<CtrlTrackSwitch>(*this, image, index);
}

void CtrlTrackSwitch::updateImg(const Node& source) { setStep(source.getStep()); }

// Follows the two index states. The first call in a step reads them, splits the old pair and joins
// the new one; further calls in that step keep the pair and only update offsets and pass joints.
bool CtrlTrackSwitch::exec() {
    const Step& n = currentStep();
    const std::size_t count = trackEnds_.size();
    auto valid = [count](std::uint32_t a, std::uint32_t b) { return a < count && b < count; };
    auto same = [](const TrackEnd& a, const TrackEnd& b) { return a.track.get() == b.track.get() && a.end == b.end; };
    bool pairChanged = false;
    const std::uint32_t old1 = curI1_, old2 = curI2_;
    if (execStep_ < n.get()) {
        execStep_ = n.get();
        const bool on = getStateCondition().getValue();
        // Switching the condition off removes the pair just as a change of index does: with ends 0
        // and 2 joined, both indices become NoEnd and 0 and 2 are split.
        curI1_ = on ? stateI1_.getValue() : NoEnd;
        curI2_ = on ? stateI2_.getValue() : NoEnd;
        if (curI1_ != old1 || curI2_ != old2) {
            pairChanged = true;
            // A pair naming the same end twice was never joined, since exec returns before joining
            // it, so there is nothing to split either.
            if (valid(old1, old2) && !same(trackEnds_[old1], trackEnds_[old2])) {
                try {
                    splitTracks(n, trackEnds_[old1].track, trackEnds_[old1].end, trackEnds_[old2].track,
                                trackEnds_[old2].end, false);
                } catch (...) {
                    // The old pair is still joined: keep it, and try again
                    // in the next step.
                    curI1_ = old1;
                    curI2_ = old2;
                    throw;
                }
            }
        }
    }
    if (!valid(curI1_, curI2_)) {
        // Without a pair gate() is not reached, so the arming for separate mode has to happen
        // here. Otherwise a false condition, which removes the pair, could never open the gate for
        // the next joint.
        if (getStateSeparate().getValue() && !getStateCondition().getValue()) armed_ = true;
        return false;
    }
    const TrackEnd& a = trackEnds_[curI1_];
    const TrackEnd& b = trackEnds_[curI2_];
    if (same(a, b)) return false;
    const Vector3T<double> previous = offset_;
    // Updated on every call with a valid pair, so that the comparison below measures the movement
    // since the last one.
    offset_ = trackEndPos(b) - trackEndPos(a);
    if (pairChanged) {
        try {
            joinTracks(n, a.track, a.end, b.track, b.end, false);
        } catch (...) {
            // Not joined: no pair, so that the next step tries again instead
            // of taking the pair for joined.
            curI1_ = curI2_ = NoEnd;
            throw;
        }
    } else if ((offset_ - previous).getSqrLength() > 1e-8) {
        // The pair is unchanged but has moved by more than 1e-4, the root of the limit: the tracks
        // stay joined and only their offset is passed to the group, if there is one.
        if (const RefT<Track> track{a.track.get()})
            if (const RefT<TrackGroup>& group = getProject().getTrackGroup(track))
                group->updateAuxTrack(n, a.track, b.track, offset_);
    }
    if (!gate()) return false;
    // Stop counts as a change too, as a joint has passed in that case.
    return handOverBoth(a, b, true) != Passed::None;
}

void CtrlTrackSwitch::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlTrackSwitch::classInfo, &CtrlTrackConnect::initBuiltInStatesDB,
                               {
                                   {StateI1, &CtrlTrackSwitch::stateI1_},
                                   {StateI2, &CtrlTrackSwitch::stateI2_},
                               });
}

} // namespace Ko::Tesu::Sim
