// Kinematic bodies: the breadth-first merge of a rigid cluster, its joint
// lists, its target and the track groups it places.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/LocText.h>

#include "internal/HeldNode.h"
#include "kinematics/kin/RotationVector.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace Ko::Tesu::Sim::Kin {

// Merges simulation bodies held together by fix joints into one rigid cluster with a single pose,
// mat_. The constructor walks the fix joints outwards from one body, gives each member its pose in
// the cluster frame and collects the other joints as links to neighbouring clusters. Members and
// fix joints point back to the cluster, and the walk relies on those links to know what it has
// visited. Targets are worked out on demand: targetDirty_ makes the next getter run
// updateTarget().
const char* const _ErrorIncompatibleTargets =
    "[Ko::Tesu::Sim::ErrorIncompatibleTargets]Targets of Body '%1' and Body '%2' are incompatible!";

Body::Body(const Matrix4x4T<double>& mat) : mat_(mat), matPrev_(mat) {}

// The starting body defines the cluster frame, so its own relative pose is the identity. matPrev_
// is copied from mat_, which therefore has to be declared before it in the class.
Body::Body(Sim::Body& body)
    : mat_(body.getStateMat().getValue()), matPrev_(mat_), creationNumber_(body.getCreationNumber()) {
    const Matrix4x4T<double> invMat = mat_.invertTR();
    std::deque<std::pair<RefT<Sim::Body>, Matrix4x4T<double>>> queue;
    queue.emplace_back(RefT<Sim::Body>(&body), Matrix4x4T<double>());
    while (!queue.empty()) {
        const RefT<Sim::Body> c = std::move(queue.front().first);
        const Matrix4x4T<double> m = queue.front().second;
        queue.pop_front();
        // Fix joints that close a ring reach a member a second time: it
        // stays one member, counted once.
        if (c->getKinBody().get() == this) continue;
        if (c->getStateFix().getValue()) ++nFixBodies_;
        if (c->getStateFlagsTarget().getValue() != 0) targetDirty_ = true;
        // Must come before the joints are visited: it sets the link that stops a second visit, and
        // a new Kin::Joint looks up its bodies' clusters through the same link.
        addSimBody(*c, m);
        for (std::size_t i = 0; i < 2; ++i) {
            // A copy: creating a kinematic joint changes no simulation list,
            // but the walk must not depend on that.
            const NeighborNodesT<PtrT<Sim::Joint>> joints = c->getJoints(unsigned(i));
            for (const PtrT<Sim::Joint>& ptr : joints) {
                Sim::Joint* j = ptr.get();
                if (!j) continue;
                const RefT<Sim::Body> other((i == 1 ? j->getStateBody1() : j->getStateBody2()).getValue());
                if (j->getType() == JointTypeFix) {
                    auto& fix = static_cast<JointFix&>(*j);
                    // Both ends list the joint, so the second end finds it already taken and does
                    // not walk back.
                    if (fix.getKinBody().get()) continue;
                    fix.setMatKinBody(invMat * fix.getStateMat().getValue());
                    if (other) queue.emplace_back(other, invMat * other->getStateMat().getValue());
                    // The joint was made earlier, from its other end. Only the side that this
                    // member fills is set, with its frame computed afresh from the world poses.
                    addSimFixJoint(fix);
                } else if (const RefT<Kin::Joint> kj{j->getKinJoint()}) {
                    if (i == 1)
                        kj->setBody2(c, RefT<Sim::Body>(), false);
                    else
                        kj->setBody1(c, RefT<Sim::Body>(), false);
                    insertKinJoint(PtrT<Kin::Joint>(kj), i);
                } else {
                    // List 0 holds the joints that have this cluster as body 1, list 1 those that
                    // have it as body 2, hence 1 - i for the other end. An other body without a
                    // cluster yet is left out here; its own walk can find the joint later.
                    const RefT<Kin::Joint> created(new Kin::Joint(*j));
                    insertKinJoint(PtrT<Kin::Joint>(created), i);
                    if (other)
                        if (Body* otherKin = other->getKinBody().get())
                            otherKin->insertKinJoint(PtrT<Kin::Joint>(created), 1 - i);
                }
            }
        }
    }
    // Each group keeps the last member track that it holds.
    Project& project = body.getProject();
    for (const PtrT<Sim::Body>& member : simBodies_) {
        auto* track = dynamic_cast<Track*>(member.get());
        if (!track) continue;
        if (TrackGroup* group = project.getTrackGroup(RefT<Track>(track)).get())
            mapTrackGroups_[CreationEntryT<TrackGroup>(*group)] = PtrT<Track>(track);
    }
}

// Every member, both list links and the shared joints included.
Body::Body(const Body&) = default;

Body::~Body() = default;

// A null member still gets its separator: "A", null and "C" give "A /  / C".
std::string Body::getName() const {
    std::string name;
    for (std::size_t i = 0; i < simBodies_.size(); ++i) {
        if (i) name += " / ";
        if (const Sim::Body* b = simBodies_[i].get()) name += b->getStateName().getValue();
    }
    return name;
}

void Body::insertKinJoint(const PtrT<Kin::Joint>& joint, std::size_t index) {
    // Counted and linked from the joint as it stands, as a promotion would
    // take it: the graph lives on the thread that steps the manager, so no
    // guard against it dying elsewhere.
    Kin::Joint* j = joint.get();
    // A null or unownable joint still adds an entry, a null one, so readers of the list have to
    // expect nulls.
    joints_[index].emplace_back(j && Sim::detail::isOwnable(*j) ? j : nullptr);
}

// Erases the first match only, while insertKinJoint does not check for duplicates; a joint
// inserted twice has to be removed twice.
void Body::removeKinJoint(const PtrT<Kin::Joint>& joint, std::size_t index) {
    KinJoints& list = joints_[index];
    const Kin::Joint* target = joint.get();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const RefT<Kin::Joint>& j) { return j.get() == target; });
    if (it != list.end()) list.erase(it);
}

// Joint::syncTrackGroupValues registers a joint here when it runs onto a gap, on the cluster of
// the track before that gap, and removes it once it is back on a track.
void Body::addUnconnectedJoint(const PtrT<Kin::Joint>& joint) { unconnectedJoints_.push_back(joint); }

void Body::removeUnconnectedJoint(const Kin::Joint* joint) {
    const auto it = std::find_if(unconnectedJoints_.begin(), unconnectedJoints_.end(),
                                 [&](const PtrT<Kin::Joint>& j) { return j.get() == joint; });
    if (it != unconnectedJoints_.end()) unconnectedJoints_.erase(it);
}

void Body::addSimBody(Sim::Body& body, const Matrix4x4T<double>& matKinBody) {
    simBodies_.emplace_back(&body);
    body.setMatKinBody(matKinBody);
    body.setKinBody(PtrT<Body>(this));
}

// Changes the list alone: the body's own link to the cluster, nFixBodies_ and targetDirty_ stay as
// they are.
void Body::removeSimBody(const Sim::Body* body) {
    const auto it =
        std::find_if(simBodies_.begin(), simBodies_.end(), [&](const PtrT<Sim::Body>& b) { return b.get() == body; });
    if (it != simBodies_.end()) simBodies_.erase(it);
}

void Body::addSimFixJoint(JointFix& joint) {
    simFixJoints_.emplace(joint);
    joint.setKinBody(PtrT<Body>(this));
}

void Body::removeSimFixJoint(const JointFix& joint) {
    const auto it = simFixJoints_.find(joint.getCreationNumber());
    if (it != simFixJoints_.end()) simFixJoints_.erase(it);
}

// Meaningful only while getTargetFlags() is not TargetNone; without a target, target_ keeps its
// earlier value.
const Matrix4x4T<double>& Body::getTarget() {
    if (targetDirty_) updateTarget();
    return target_;
}

Body::TargetType Body::getTargetFlags() {
    if (targetDirty_) updateTarget();
    return targetFlags_;
}

// The number of doubles that getTargetError() writes, and so the room its caller must provide.
std::size_t Body::getTargetDim() {
    switch (getTargetFlags()) {
        case TargetPos:
        case TargetRot: return 3;
        case TargetPosRot: return 6;
        default: return 0;
    }
}

void Body::updateTarget() {
    // Cleared before the loop, so a conflict throws once; until the flag is set again, the getters
    // return the first member's target.
    targetDirty_ = false;
    targetFlags_ = TargetNone;
    const Sim::Body* first = nullptr;
    for (const PtrT<Sim::Body>& ptr : simBodies_) {
        Sim::Body* b = ptr.get();
        if (!b) continue;
        const auto flags = TargetType(b->getStateFlagsTarget().getValue());
        if (flags == TargetNone) continue;
        // The pose of the cluster that brings this member onto its target.
        const Matrix4x4T<double> implied = b->getStateTarget().getValue() * b->getMatKinBody().invertTR();
        // The first member with a target sets the reference, and later ones must ask for the same
        // kind and imply the same pose within 1e-6. With unrotated frames, a member at x = 2 in
        // the cluster and a target of x = 5 imply a cluster at x = 3.
        if (!first) {
            first = b;
            targetFlags_ = flags;
            target_ = implied;
        } else if (flags != targetFlags_ || !implied.isEqual(target_, 1e-6)) {
            throw Error(b->getSrcRef(), compose(Ko::getLocText(_ErrorIncompatibleTargets),
                                                first->getStateName().getValue(), b->getStateName().getValue()));
        }
    }
}

// Position comes first and rotation after it, the row order of Joint::makeJacobian. A
// rotation-only target starts at out[0], a full one puts its rotation at out[3].
void Body::getTargetError(double* out) {
    const TargetType flags = getTargetFlags();
    if (flags == TargetNone || flags > TargetPosRot) return;
    std::size_t row = 0;
    if (flags & TargetPos) {
        for (unsigned i = 0; i < 3; ++i) out[i] = target_(i, 3) - mat_(i, 3);
        row = 3;
    }
    // The rotation that turns the present orientation into the target one, expressed in world
    // axes.
    if (flags & TargetRot) detail::rotationVector(target_ * mat_.invertAff(1e-10), out + row);
}

// The old entry goes first, so passing the same group as old and new replaces its track. A null
// group only removes.
void Body::setTrackGroup(const PtrT<Track>& track, const PtrT<TrackGroup>& group, const PtrT<TrackGroup>& oldGroup) {
    if (const TrackGroup* old = oldGroup.get()) {
        const auto it = mapTrackGroups_.find(old->getCreationNumber());
        if (it != mapTrackGroups_.end()) mapTrackGroups_.erase(it);
    }
    TrackGroup* g = group.get();
    if (!g) return;
    // A new entry keeps the group's number beside its pointer; an existing
    // one only takes the track.
    mapTrackGroups_[CreationEntryT<TrackGroup>(*g)] = track;
}

void Body::updateTrackGroupsMat() {
    for (const auto& [entry, trackPtr] : mapTrackGroups_) {
        TrackGroup* group = entry.get();
        Track* track = trackPtr.get();
        // A group can have tracks in several clusters; only the one that is its kinematic parent
        // places it.
        if (!group || !track || group->getKinParent() != this) continue;
        const std::size_t i = group->getTrackIndex(trackPtr);
        if (i >= group->getTracks().size()) continue;
        const Matrix4x4T<double> rel = track->getMatKinBody() * group->getTracks()[i].mat;
        group->setMatKinBody(rel);
        // At the group's own step: placing a group is no change of it.
        group->getStateMat().set(group->getStep(), mat_ * rel);
    }
}

} // namespace Ko::Tesu::Sim::Kin
