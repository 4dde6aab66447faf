// Kinematic joints: their frames relative to the kinematic bodies of both
// sides, the value that inverse kinematics varies, their Jacobian columns
// and loop errors.
#include <koMath3d/Vector.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>

#include "kinematics/kin/RotationVector.h"
#include "kinematics/kin/WrapRepeated.h"

#include <charconv>
#include <cmath>
#include <ostream>

namespace Ko::Tesu::Sim::Kin {

namespace {

const Matrix4x4T<double>& identityMat() {
    static const Matrix4x4T<double> identity;
    return identity;
}

/// The track that a body is, or null.
Track* asTrack(Sim::Body* body) noexcept { return dynamic_cast<Track*>(body); }

/// Clamps into [0, length], or into [length, 0] for a negative length; a
/// length that is no number clamps to 0.
double clampToGroup(double x, double length) noexcept {
    const double lo = length < 0 ? length : 0.0;
    const double hi = length > 0 ? length : 0.0;
    return x < lo ? lo : x > hi ? hi : x;
}

/// Whether the joint matrix of `joint` follows its track group's value
/// rather than the joint's own body 1.
bool followsTrackGroup(const JointTrack& joint) {
    return !joint.isActive() && joint.getElementIndex() != JointTrack::NoIndex && joint.getGroup().get();
}

/// Writes "new index in track group: iTrack = <i>" with a line end.
void writeNewIndex(std::size_t index) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    getDebugStream() << "new index in track group: iTrack = " << std::string_view(digits, std::size_t(end - digits))
                     << '\n';
}

} // namespace

Joint::Joint(Sim::Joint& joint)
    : simJoint_(&joint), mat_(joint.getStateMat().getValue()), creationNumber_(joint.getCreationNumber()) {
    setBody1(RefT<Sim::Body>(joint.getStateBody1().getValue()), RefT<Sim::Body>(), false);
    setBody2(RefT<Sim::Body>(joint.getStateBody2().getValue()), RefT<Sim::Body>(), false);
    setFlag(FlagSplit, false);
    switch (joint.getType()) {
        case JointTypeAttach: static_cast<JointAttach&>(joint).setKinJoint(PtrT<Joint>(this)); break;
        case JointTypeRevolute:
        case JointTypePrismatic: {
            auto& axis = static_cast<JointAxis&>(joint);
            axis.setKinJoint(PtrT<Joint>(this));
            setFlag(FlagSplit, axis.getStateSplit().getValue());
            break;
        }
        case JointTypeTrack:
            static_cast<JointTrack&>(joint).setKinJoint(PtrT<Joint>(this));
            setFlag(FlagTrack, true);
            break;
        default: break;
    }
}

Joint::Joint(const Joint&) = default;

Joint::~Joint() = default;

std::string Joint::getName() const {
    const Sim::Joint* j = simJoint_.get();
    return j ? j->getStateName().getValue() : std::string();
}

JointType Joint::getType() const noexcept {
    const Sim::Joint* j = simJoint_.get();
    return j ? j->getType() : JointTypeNone;
}

const Matrix4x4T<double>& Joint::worldOf(const PtrT<Kin::Body>& body) const noexcept {
    const Kin::Body* b = body.get();
    return b ? b->getMat() : identityMat();
}

void Joint::setMatBody1(const Matrix4x4T<double>& mat) {
    matBody1_ = mat;
    invMatBody1_ = mat.invertTR();
    setJntDirty();
}

void Joint::setBody1(const RefT<Sim::Body>& newBody, const RefT<Sim::Body>& oldBody, bool mounted) {
    setBody1(newBody.get(), oldBody.get(), mounted);
}

void Joint::setBody1(Sim::Body* newBody, Sim::Body* oldBody, bool mounted) {
    Sim::Joint* j = simJoint_.get();
    if (!j) return;
    JointTrack* trackJoint = j->getType() == JointTypeTrack ? static_cast<JointTrack*>(j) : nullptr;
    Track* track = asTrack(newBody);
    setFlag(FlagBody1OnTrack, trackJoint && (!newBody || track));
    const bool oldInCluster = oldBody && oldBody->getKinBody().get();
    if (!newBody) {
        // Nothing to hang from: the frame stays where it was on the old body.
        if (mounted && oldInCluster) setMatBody1(oldBody->getMatKinBody().invertTR() * matBody1_);
        return;
    }
    if (trackJoint && track) trackJoint->setGroup(PtrT<TrackGroup>(j->getProject().getTrackGroup(RefT<Track>(track))));
    if (mounted) stepBody1Mounted_ = j->getStep();
    // From the kinematic body as it stands: the graph lives on the thread
    // that steps the manager, so no guard against it dying elsewhere.
    body1_ = newBody->getKinBody().get();
    if (const Kin::Body* b1 = body1_.get()) {
        if (mounted) {
            // The joint keeps its pose relative to the simulation body.
            Matrix4x4T<double> r = newBody->getMatKinBody();
            if (oldInCluster) r = r * oldBody->getMatKinBody().invertTR();
            setMatBody1(r * matBody1_);
            return;
        }
        if (trackJoint && oldBody && oldBody != newBody && body2_.get() && !followsTrackGroup(*trackJoint)) {
            // Handed over: the motion starts again on the new body 1, from
            // the frame that body 2 hangs in now, the joint frame carried
            // along by the motion so far. From the joint frame itself body 2
            // would go back to where the joint entered its earlier track.
            mat_ = worldOf(body2_) * matBody2_;
            j->getStateMat().set(j->getProject().getManager().getStep(), mat_);
        }
        matBody1_ = b1->getMat().invertTR() * mat_;
        invMatBody1_ = matBody1_.invertTR();
        if (trackJoint && track)
            trackJoint->setPlacement(j->getStateMat().getValue().invertTR() * track->getStateMat().getValue());
        setJntDirty();
    } else if (mounted) {
        return;
    }
    if (trackJoint) {
        // The offset that makes the joint matrix the identity at "value0".
        trackJoint->setTrackOffset(track ? track->getTransform(trackJoint->getStateValue0().getValue()).invertTR() *
                                               trackJoint->getInvPlacement()
                                         : Matrix4x4T<double>());
        trackJoint->setJntDirty();
    }
}

void Joint::setBody2(const RefT<Sim::Body>& newBody, const RefT<Sim::Body>& oldBody, bool mounted) {
    setBody2(newBody.get(), oldBody.get(), mounted);
}

void Joint::setBody2(Sim::Body* newBody, Sim::Body* oldBody, bool mounted) {
    body2_ = newBody ? newBody->getKinBody().get() : nullptr;
    const Kin::Body* b2 = body2_.get();
    if (!b2) return;
    if (mounted) {
        Matrix4x4T<double> r = newBody->getMatKinBody();
        if (oldBody && oldBody->getKinBody().get()) r = r * oldBody->getMatKinBody().invertTR();
        if (r == identityMat()) return;
        matBody2_ = r * matBody2_;
    } else {
        matBody2_ = b2->getMat().invertTR() * mat_ * getJntMat();
    }
    invMatBody2_ = matBody2_.invertTR();
    setJntDirty();
}

const Matrix4x4T<double>& Joint::getJntMat() {
    Sim::Joint* j = simJoint_.get();
    return j ? j->getJntMat() : identityMat();
}

const Matrix4x4T<double>& Joint::getInvJntMat() {
    Sim::Joint* j = simJoint_.get();
    return j ? j->getInvJntMat() : identityMat();
}

const Matrix4x4T<double>& Joint::getMat12() {
    if (flags_ & FlagMat12Dirty) {
        mat12_ = matBody1_ * getJntMat() * invMatBody2_;
        flags_ &= std::uint8_t(~FlagMat12Dirty);
    }
    return mat12_;
}

const Matrix4x4T<double>& Joint::getMat12ForwKin(Matrix4x4T<double>& scratch) {
    // A moving joint's cache would be written in every step and read by
    // nothing: two lines more of every carried product's joint to fetch and
    // write back.
    if (!(flags_ & FlagMat12Dirty) || !(flags_ & FlagMoved)) {
        flags_ &= std::uint8_t(~FlagMoved);
        return getMat12();
    }
    scratch = matBody1_ * getJntMat() * invMatBody2_;
    flags_ &= std::uint8_t(~FlagMoved);
    return scratch;
}

const Matrix4x4T<double>& Joint::getMat21() {
    if (flags_ & FlagMat21Dirty) {
        mat21_ = matBody2_ * getInvJntMat() * invMatBody1_;
        flags_ &= std::uint8_t(~FlagMat21Dirty);
    }
    return mat21_;
}

double Joint::getValue() const {
    const Sim::Joint* j = simJoint_.get();
    if (!j) return 0;
    switch (j->getType()) {
        case JointTypeRevolute:
        case JointTypePrismatic: return static_cast<const JointAxis*>(j)->getStateValue().getValue();
        case JointTypeTrack: return static_cast<const JointTrack*>(j)->getTrackGroupValue();
        default: return 0;
    }
}

void Joint::setValue(const Step& step, double value) {
    Sim::Joint* j = simJoint_.get();
    if (!j) return;
    switch (j->getType()) {
        case JointTypeRevolute:
        case JointTypePrismatic: static_cast<JointAxis*>(j)->getStateValue().set(step, value); return;
        case JointTypeTrack: break;
        default: return;
    }
    auto* trackJoint = static_cast<JointTrack*>(j);
    TrackGroup* group = trackJoint->getGroup().get();
    // No number is no place on the group, nor an element to stand on.
    if (!group || std::isnan(value)) return;
    const double length = group->getLength();
    double x = value;
    if (group->isLoop() && asTrack(trackJoint->getStateBody1().getValue().get())) {
        // A loop without a usable length is treated as an open group.
        if (!(length > 0) || !std::isfinite(length))
            x = clampToGroup(x, length);
        else if (!detail::wrapRepeated(x, length)) {
            // Only an infinite value has no place on a loop; a finite one
            // too far out for the length to move it wraps exactly.
            if (std::isinf(x)) return;
            x = std::fmod(x, length);
            if (x < 0) x += length;
            if (x >= length) x -= length;
        }
    } else if (!group->isLoop()) {
        x = clampToGroup(x, length);
    }
    trackJoint->setTrackGroupValue(x);
    trackJoint->setJntDirty();
    setJntDirty();
    const std::size_t i = group->findTrackByLength(x);
    if (i != trackJoint->getElementIndex()) {
        trackJoint->setElementIndex(i);
        writeNewIndex(i);
    }
    trackJoint->getStateValue().set(step, group->getTrackValue(x));
}

// A track joint is known by the kind it was made as (the simulation joint
// never changes): its kind is a line of the simulation joint that the
// searches over a track's products would read for nothing.

bool Joint::isActive() const {
    const Sim::Joint* j = simJoint_.get();
    if (!j || (!wasMadeTrackJoint() && j->getType() == JointTypeAttach)) return false;
    return j->isActive();
}

bool Joint::isPassive() const {
    const Sim::Joint* j = simJoint_.get();
    if (!j || isActive()) return false;
    if (wasMadeTrackJoint()) return (flags_ & FlagBody1OnTrack) != 0;
    return j->getType() != JointTypeAttach;
}

void Joint::initTrackGroupValues() {
    Sim::Joint* j = simJoint_.get();
    if (!j || j->getType() != JointTypeTrack) return;
    auto* trackJoint = static_cast<JointTrack*>(j);
    const TrackGroup* group = trackJoint->getGroup().get();
    if (!group) return;
    if (trackJoint->getElementIndex() == JointTrack::NoIndex)
        trackJoint->setElementIndex(group->getTrackIndex(PtrT<Track>(asTrack(j->getStateBody1().getValue().get()))));
    trackJoint->setGroupIndex(trackJoint->getElementIndex());
    const double v = group->getTrackGroupValue(trackJoint->getElementIndex(), trackJoint->getStateValue().getValue());
    // A NaN group value always differs.
    if (!(v == trackJoint->getTrackGroupValue())) {
        trackJoint->setTrackGroupValue(v);
        trackJoint->setJntDirty();
    }
    trackJoint->setGroupFrame(group->getStateMat().getValue().invertTR() * mat_);
}

void Joint::syncTrackGroupValues(const Step& step) {
    Sim::Joint* j = simJoint_.get();
    if (!j || j->getType() != JointTypeTrack) return;
    auto* trackJoint = static_cast<JointTrack*>(j);
    const RefT<TrackGroup> group(trackJoint->getGroup());
    if (!group) return;
    const double x = trackJoint->getTrackGroupValue();
    trackJoint->getStateValue().set(step, group->getTrackValue(x));
    const std::size_t index = trackJoint->getElementIndex();
    const TrackGroup::Elements& elements = group->getTracks();
    if (index >= elements.size()) return;
    const RefT<Track> track(elements[index].track);
    const RefT<Sim::Body> oldBody1(j->getStateBody1().getValue());
    if (track.get() == oldBody1.get()) return;
    j->getStateBody1().set(step, PtrT<Sim::Body>(track.get()));
    const bool wasOnTrack = asTrack(oldBody1.get()) != nullptr;
    if (!track && wasOnTrack) {
        // Onto a gap: the joint hangs from the track before it.
        group->getGapJoints().emplace(*trackJoint);
        bodyUnconnected_ = PtrT<Kin::Body>();
        if (index > 0)
            if (const Track* before = elements[index - 1].track.get()) bodyUnconnected_ = before->getKinBody();
        if (Kin::Body* b = bodyUnconnected_.get()) b->addUnconnectedJoint(PtrT<Joint>(this));
    } else if (track && !wasOnTrack) {
        // Off a gap.
        const auto it = group->getGapJoints().find(trackJoint->getCreationNumber());
        if (it != group->getGapJoints().end()) group->getGapJoints().erase(it);
        if (Kin::Body* b = bodyUnconnected_.get()) b->removeUnconnectedJoint(this);
        bodyUnconnected_ = PtrT<Kin::Body>();
    }
    // Off a one-sided end the joint changes over to the group of its track.
    RefT<TrackGroup> group2 = group;
    if (track && group->isOnesided(index)) {
        if (const RefT<TrackGroup>& other = j->getProject().getTrackGroup(track); other) {
            group2 = other;
            const std::size_t index2 = other->getTrackIndex(PtrT<Track>(track));
            trackJoint->setGroup(PtrT<TrackGroup>(other));
            trackJoint->setElementIndex(index2);
            trackJoint->setTrackGroupValue(other->getTrackGroupValue(index2, trackJoint->getStateValue().getValue()));
            if (index2 < other->getTracks().size() && other->reverse(index2) != elements[index].reverse)
                trackJoint->setDirectionFlipped(!trackJoint->isDirectionFlipped());
        }
    }
    trackJoint->setJntDirty();
    setJntDirty();
    // The joint keeps its pose relative to the track it runs on.
    const std::size_t newIndex = trackJoint->getElementIndex();
    const std::size_t groupIndex = trackJoint->getGroupIndex();
    if (newIndex < group2->getTracks().size() && groupIndex < elements.size())
        trackJoint->setGroupFrame(group2->getTracks()[newIndex].mat.invertTR() * elements[groupIndex].mat *
                                  trackJoint->getGroupFrame());
}

void Joint::makeJacobian(double* out, const Matrix4x4T<double>& ref, unsigned flags) const {
    const Sim::Joint* j = simJoint_.get();
    if (!j) return;
    const bool pos = (flags & 1u) != 0;
    const bool rot = (flags & 2u) != 0;
    double* rotOut = pos ? out + 3 : out;
    auto write = [](double* to, const Vector3T<double>& v) {
        to[0] = v.x;
        to[1] = v.y;
        to[2] = v.z;
    };
    const Vector3T<double> zero(0, 0, 0);
    switch (j->getType()) {
        case JointTypeRevolute:
        case JointTypePrismatic: {
            Vector3T<double> axis = mat_.transformAffDir(static_cast<const JointAxis*>(j)->getStateAxis().getValue());
            axis.normalize(1e-10);
            if (j->getType() == JointTypeRevolute) {
                if (pos) write(out, axis.cross(ref.getTranslation() - mat_.getTranslation()));
                if (rot) write(rotOut, axis);
            } else {
                if (pos) write(out, axis);
                if (rot) write(rotOut, zero);
            }
            return;
        }
        case JointTypeTrack: {
            const TrackGroup* group = static_cast<const JointTrack*>(j)->getGroup().get();
            if (!group) return;
            Vector3T<double> tangent = group->getStateMat().getValue().transformAffDir(
                group->getTan(static_cast<const JointTrack*>(j)->getTrackGroupValue()));
            tangent.tryNormalize(1e-10);
            if (pos) write(out, tangent);
            if (rot) write(rotOut, zero);
            return;
        }
        default: return;
    }
}

void Joint::getLoopError(double* out) {
    Matrix4x4T<double> a;
    const Sim::Joint* j = simJoint_.get();
    const JointTrack* trackJoint = j && j->getType() == JointTypeTrack ? static_cast<const JointTrack*>(j) : nullptr;
    const TrackGroup* group = trackJoint ? trackJoint->getGroup().get() : nullptr;
    if (group && isPassive())
        a = group->getStateMat().getValue() * trackJoint->getGroupFrame() * getJntMat();
    else
        a = worldOf(body1_) * matBody1_ * getJntMat();
    const Matrix4x4T<double> b = worldOf(body2_) * matBody2_;
    for (unsigned i = 0; i < 3; ++i) out[i] = a(i, 3) - b(i, 3);
    detail::rotationVector(a * b.invertAff(1e-10), out + 3);
}

} // namespace Ko::Tesu::Sim::Kin
