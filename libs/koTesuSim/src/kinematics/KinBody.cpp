// Kinematic bodies: their members and joint lists.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/kinematics/TrackGroup.h>

#include <algorithm>

namespace Ko::Tesu::Sim::Kin {

// Holds what belongs to one kinematic body: kinematic joints in lists chosen by an index,
// simulated bodies, fixed joints, and the track groups its tracks run in. Adding a simulated body
// or fixed joint also sets the link from that member back to this body, while removing one only
// drops the entry here. Removing something that is not listed changes nothing.
Body::Body(const Matrix4x4T<double>& mat) : mat_(mat) {}

Body::~Body() = default;

void Body::insertKinJoint(const PtrT<Kin::Joint>& joint, std::size_t index) { joints_[index].emplace_back(joint); }

void Body::removeKinJoint(const PtrT<Kin::Joint>& joint, std::size_t index) {
    KinJoints& list = joints_[index];
    const Kin::Joint* target = joint.get();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const RefT<Kin::Joint>& j) { return j.get() == target; });
    // Only the first match goes, so a joint inserted twice into the same list is still there once.
    if (it != list.end()) list.erase(it);
}

void Body::addSimBody(Sim::Body& body, const Matrix4x4T<double>& matKinBody) {
    simBodies_.emplace_back(&body);
    body.setMatKinBody(matKinBody);
    body.setKinBody(PtrT<Body>(this));
}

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

void Body::setTrackGroup(const PtrT<Track>& track, const PtrT<TrackGroup>& group, const PtrT<TrackGroup>& oldGroup) {
    if (const TrackGroup* old = oldGroup.get()) {
        // makeTrackGroup calls this once per member track, and several tracks may leave the same
        // old group, so its entry can already be gone.
        const auto it = mapTrackGroups_.find(old->getCreationNumber());
        if (it != mapTrackGroups_.end()) mapTrackGroups_.erase(it);
    }
    TrackGroup* g = group.get();
    if (!g) return;
    // A new entry keeps the group's number beside its pointer; an existing
    // one only takes the track.
    mapTrackGroups_[CreationEntryT<TrackGroup>(*g)] = track;
}

} // namespace Ko::Tesu::Sim::Kin
