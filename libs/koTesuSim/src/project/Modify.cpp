// The modification requests and their debug output.
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>

#include <atomic>
#include <cmath>
#include <iostream>

namespace Ko::Tesu::Sim {

namespace {

// Null stands for std::cout, which getDebugStream() puts in at each call. The atomic covers the
// pointer alone: whoever sets a stream keeps it alive while it is set.
std::atomic<std::ostream*> debugStream{nullptr};

/// The node of `handle` as an X, or null.
template <class X>
X* find(const void* handle, const Handles& handles) {
    // The lookup comes first because the handle may be the address of a node that is gone. Until
    // it is found it is only compared, never read; the dynamic_cast below reads the object.
    if (!handles.count(handle)) return nullptr;
    // Project::modify() fills the set with Node addresses, so the void pointer has to be cast back
    // to Node before it is cast to X.
    return dynamic_cast<X*>(static_cast<Node*>(const_cast<void*>(handle)));
}

const std::string& nameOf(const Node& node) { return node.getStateName().getValue(); }

/// "  Mount 'joint' on 'body'." or "  Attach 'joint' to 'body'.".
void writeAttachLine(std::ostream& out, const Node& joint, const Node& body, bool mount) {
    out << (mount ? "  Mount '" : "  Attach '") << nameOf(joint) << "' " << (mount ? "on" : "to") << " '"
        << nameOf(body) << "'.\n";
}

/// The body's matrix relative to its kinematic body, for the world matrix
/// `mat`.
void setMatKinBody(Body& body, const Matrix4x4T<double>& mat) {
    // World matrix = kinematic body's matrix * relative matrix, solved here for the relative one.
    // With the kinematic body shifted by (1, 0, 0) and `mat` by (3, 0, 0), the result is a shift
    // by (2, 0, 0). Without a kinematic body nothing is written.
    if (const Kin::Body* kinBody = body.getKinBody().get()) body.setMatKinBody(kinBody->getMat().invertTR() * mat);
}

} // namespace

std::ostream& getDebugStream() noexcept {
    std::ostream* stream = debugStream.load();
    return stream ? *stream : std::cout;
}

// Returns the stream set before, so a caller can put it back later; null means that output went to
// std::cout.
std::ostream* setDebugStream(std::ostream* stream) noexcept { return debugStream.exchange(stream); }

// Unlike find(), this checks no class, which lets ModifyPlace report a listed node that it cannot
// place.
Node* Modify::castHandle(const void* handle, const Handles& handles) {
    return handles.count(handle) ? static_cast<Node*>(const_cast<void*>(handle)) : nullptr;
}

// ModifyAttach

ModifyAttach::ModifyAttach(const void* joint, const void* body, bool mount)
    : joint_(joint), body_(body), mount_(mount) {}

ModifyAttach::~ModifyAttach() = default;

void ModifyAttach::apply(Project& project, const Handles& handles) const {
    Body* body = find<Body>(body_, handles);
    // Handles are resolved when the request runs, not when it is made, so a request whose node has
    // left the lists meanwhile is dropped without output.
    if (!body) return;
    const Step& step = project.getManager().getStep();
    std::ostream& out = getDebugStream();
    if (JointAttach* joint = find<JointAttach>(joint_, handles)) {
        out << "DEBUG: Ko::Tesu::Sim::ModifyAttach::apply()\n";
        writeAttachLine(out, *joint, *body, mount_);
        // The lock is written before the body, so whatever runs on the change of body already
        // finds this request's lock.
        joint->getStateLockMat1().set(step, mount_);
        joint->getStateBody1().set(step, PtrT<Body>(body));
    } else if (JointTrack* track = find<JointTrack>(joint_, handles)) {
        writeAttachLine(out, *track, *body, mount_);
        // A track joint goes back to its initial value before it gets the new body.
        track->getStateValue().set(step, track->getStateValue0().getValue());
        track->getStateLockMat1().set(step, mount_);
        track->getStateBody1().set(step, PtrT<Body>(body));
    }
}

// ModifyBody2Mat

ModifyBody2Mat::ModifyBody2Mat(const void* joint, Matrix4x4T<double> matrix) : joint_(joint), mat_(matrix) {}

ModifyBody2Mat::~ModifyBody2Mat() = default;

void ModifyBody2Mat::apply(Project& project, const Handles& handles) const {
    Joint* joint = find<Joint>(joint_, handles);
    if (!joint) return;
    std::ostream& out = getDebugStream();
    out << "DEBUG: Ko::Tesu::Sim::ModifyBody2Mat::apply()\n";
    // The reference holds the body while the joint's state, from which it came, is emptied and
    // refilled below.
    RefT<Body> body(joint->getStateBody2().getValue());
    if (!body) return;
    out << "Set matrix of body2=" << nameOf(*body) << " of joint=" << nameOf(*joint) << "\n";
    const Step& step = project.getManager().getStep();
    // The joint lets go of the body before the matrix is written. The same body goes back in last,
    // after lock 2 is cleared.
    joint->getStateBody2().set(step, PtrT<Body>());
    body->getStateMat().set(step, mat_);
    setMatKinBody(*body, mat_);
    joint->getStateLockMat2().set(step, false);
    joint->getStateBody2().set(step, PtrT<Body>(body));
}

// ModifyPlace

ModifyPlace::ModifyPlace(const void* node, Matrix4x4T<double> matrix) : node_(node) {
    Matrix4x4T<double> r;
    // Only the orthonormal factor is kept, in mat_; `r` is there because the call needs somewhere
    // to put the other one.
    orthonormalize(matrix, mat_, r, 1e-4);
}

ModifyPlace::~ModifyPlace() = default;

void ModifyPlace::apply(Project& project, const Handles& handles) const {
    Node* node = castHandle(node_, handles);
    if (!node) return;
    std::ostream& out = getDebugStream();
    out << "DEBUG: Ko::Tesu::Sim::ModifyPlace::apply()\n";
    out << "  Place '" << nameOf(*node) << "'.\n";
    const Step& step = project.getManager().getStep();
    // The type id picks the branch and the cast only supplies the pointer. A node derived from
    // Body that reports another id is therefore not moved.
    Body* body = node->getTypeId() == TypeIdBody ? dynamic_cast<Body*>(node) : nullptr;
    Joint* joint = node->getTypeId() == TypeIdJoint ? dynamic_cast<Joint*>(node) : nullptr;
    if (body) {
        RefT<Body> self(body);
        // Both matrices are written before the joints are told, so a kinematic joint that reads
        // them finds the new place.
        body->getStateMat().set(step, mat_);
        setMatKinBody(*body, mat_);
        // Copies: a kinematic joint told of the move may change the lists.
        const NeighborNodesT<PtrT<Joint>> outJoints = body->getOutJoints();
        // The body is body1 of its outgoing joints and body2 of its incoming ones. It stays
        // attached, so it is passed for both arguments.
        for (const PtrT<Joint>& j : outJoints)
            if (j)
                if (RefT<Kin::Joint> kin{j->getKinJoint()}) kin->setBody1(self, self, false);
        // Copied only now, so it includes what the loop over the outgoing joints changed.
        const NeighborNodesT<PtrT<Joint>> inJoints = body->getInJoints();
        for (const PtrT<Joint>& j : inJoints)
            if (j)
                if (RefT<Kin::Joint> kin{j->getKinJoint()}) kin->setBody2(self, self, false);
    } else if (joint) {
        joint->getStateMat().set(step, mat_);
        if (RefT<Kin::Joint> kin{joint->getKinJoint()}) {
            if (RefT<Body> body1{joint->getStateBody1().getValue()}) kin->setBody1(body1, body1, false);
            if (RefT<Body> body2{joint->getStateBody2().getValue()}) kin->setBody2(body2, body2, false);
        }
    } else {
        out << "DEBUG: Ko::Tesu::Sim::ModifyPlace::apply()\n";
        out << "  Passed node is neither body or joint!\n";
    }
}

// ModifyTrackAttach

ModifyTrackAttach::ModifyTrackAttach(const void* joint, const void* track, double distance, bool mount)
    : joint_(joint), track_(track), kind_(0), param_(0), mount_(mount) {
    // With kind_ 0 the distance is used as given and param_ plays no part.
    pos_.distance = distance;
}

ModifyTrackAttach::ModifyTrackAttach(const void* joint, const void* track,
                                     const std::pair<std::uint64_t, double>& segPos, bool mount)
    : joint_(joint), track_(track), kind_(1), param_(segPos.second), mount_(mount) {
    // With kind_ 1 the distance must come from the track, which is known only as a handle here, so
    // apply() works it out.
    pos_.seg = segPos.first;
}

ModifyTrackAttach::~ModifyTrackAttach() = default;

void ModifyTrackAttach::apply(Project& project, const Handles& handles) const {
    Track* track = find<Track>(track_, handles);
    if (!track) return;
    JointTrack* joint = find<JointTrack>(joint_, handles);
    if (!joint) return;
    std::ostream& out = getDebugStream();
    out << "DEBUG: Ko::Tesu::Sim::ModifyTrackAttach::apply()\n";
    writeAttachLine(out, *joint, *track, mount_);
    const Step& step = project.getManager().getStep();
    joint->getStateLockMat1().set(step, mount_);
    joint->getStateBody1().set(step, PtrT<Body>(track));
    double distance;
    switch (kind_) {
        case 0: distance = pos_.distance; break;
        case 1: distance = track->getLength(std::size_t(pos_.seg), param_); break;
        // The constructors set only 0 or 1; this return keeps an unset distance from being
        // written.
        default: return;
    }
    joint->getStateValue().set(step, distance);
}

// ModifyTransfer

ModifyTransfer::ModifyTransfer(const void* joint, const void* source, const void* target, bool flag)
    : joint_(joint), source_(source), target_(target), flag_(flag) {}

ModifyTransfer::~ModifyTransfer() = default;

void ModifyTransfer::apply(Project&, const Handles& handles) const {
    Buffer* source = find<Buffer>(source_, handles);
    if (!source) return;
    Buffer* target = find<Buffer>(target_, handles);
    if (!target) return;
    JointAttach* joint = find<JointAttach>(joint_, handles);
    // Everything is tested before the source gives anything up, so a refused transfer leaves both
    // buffers as they were. The product is compared again here because it may have changed since
    // the request was queued.
    if (!joint || source->getStateProduct().getValue().get() != joint || target->isOccupied()) return;
    std::ostream& out = getDebugStream();
    out << "DEBUG: Ko::Tesu::Sim::ModifyTransfer::apply()\n";
    // This reference holds the joint while it is between the two buffers.
    RefT<Joint> taken = source->take(flag_);
    out << "  Take '" << nameOf(*joint) << "' from '" << nameOf(*source) << "'.\n";
    out << "  Place '" << nameOf(*joint) << "' on '" << nameOf(*target) << "'.\n";
    target->place(taken, flag_);
}

// orthonormalize

int orthonormalize(const Matrix4x4T<double>& m, Matrix4x4T<double>& q, Matrix4x4T<double>& r, double threshold) {
    // The work is done on the copy, so `m` keeps its values. One NaN component makes a column's
    // length NaN: (NaN, 1, 0) becomes (0, 0, 0). The fourth column is not tested.
    q = m;
    // A column that is not a number is degenerate like a zero column; as a
    // zero column it also adds nothing to the projections of the others.
    for (unsigned c = 0; c < 3; ++c)
        if (std::isnan(q.getColumn(c).getLength())) q.setColumn(c, Vector3T<double>(0, 0, 0));
    return q.orthonormalize(r, threshold) ? 1 : 0;
}

} // namespace Ko::Tesu::Sim
