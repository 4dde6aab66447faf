// The walks over the graph of bodies and joints that answer the kinematic
// questions, each node visited once.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/project/KinGraph.h>
#include <koTesuSim/project/Project.h>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

namespace Ko::Tesu::Sim {

namespace {

bool insert(NodeSet& set, Node& node) { return set.insert(RefT<Node>(&node)).second; }

Body* body1Of(const Joint& joint) { return joint.getStateBody1().getValue().get(); }
Body* body2Of(const Joint& joint) { return joint.getStateBody2().getValue().get(); }
std::int32_t roleOf(const Body& body) { return body.getStateRole().getValue(); }
std::int32_t roleOf(const Joint& joint) { return joint.getStateRole().getValue(); }

/// Depth-first walk from `start` along the bodies' "joints", on a stack of
/// its own so that long chains need no deep recursion. `enter` decides
/// whether a body is walked on from (and records it); `follow` gives the
/// body that a joint leads to, or null.
template <class Enter, class Follow>
void walk(Body* start, Enter&& enter, Follow&& follow) {
    if (!start || !enter(*start)) return;
    struct Frame {
        Body* body;
        std::size_t next;
    };
    std::vector<Frame> stack{{start, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const std::vector<PtrT<Joint>>& joints = frame.body->getStateJoints().getValues();
        if (frame.next >= joints.size()) {
            stack.pop_back();
            continue;
        }
        Body* body = frame.body;
        Joint* joint = joints[frame.next++].get();
        if (!joint) continue;
        Body* to = follow(*body, *joint);
        if (to && enter(*to)) stack.push_back({to, 0});
    }
}

/// The connected graph of `body`.
void connected(Body* body, NodeSet& set) {
    walk(
        body, [&](Body& b) { return insert(set, b); },
        [&](Body& b, Joint& j) -> Body* {
            if (!insert(set, j)) return nullptr;
            return body2Of(j) == &b ? body1Of(j) : body2Of(j);
        });
}

/// What hangs below `body`, from body 1 to body 2, whatever the roles.
void down(Body* body, NodeSet& set) {
    walk(
        body, [&](Body& b) { return insert(set, b); },
        [&](Body& b, Joint& j) -> Body* { return body2Of(j) != &b && insert(set, j) ? body2Of(j) : nullptr; });
}

/// The product part of `body`, in both directions.
void prod(Body* body, NodeSet& set) {
    walk(
        body, [&](Body& b) { return roleOf(b) == RoleProduct && insert(set, b); },
        [&](Body& b, Joint& j) -> Body* {
            if (roleOf(j) != RoleProduct || !insert(set, j)) return nullptr;
            return body1Of(j) == &b ? body2Of(j) : body1Of(j);
        });
}

/// The resource part below `body`.
void res(Body* body, NodeSet& set) {
    walk(
        body, [&](Body& b) { return roleOf(b) == RoleResource && insert(set, b); },
        [&](Body& b, Joint& j) -> Body* {
            return body2Of(j) != &b && roleOf(j) == RoleResource && insert(set, j) ? body2Of(j) : nullptr;
        });
}

/// Climbs from `start` (already in `visited`) through the joints that it
/// hangs below, to the first snap joint.
RefT<Joint> up(Body* start, NodeSet& visited) {
    RefT<Joint> found;
    walk(
        start, [](Body&) { return true; },
        [&](Body& b, Joint& j) -> Body* {
            if (found || body1Of(j) == &b) return nullptr;
            if (canSnap(RefT<Joint>(&j))) {
                found = RefT<Joint>(&j);
                return nullptr;
            }
            if (!insert(visited, j)) return nullptr;
            Body* b1 = body1Of(j);
            return b1 && insert(visited, *b1) ? b1 : nullptr;
        });
    return found;
}

/// The snap targets of `joint` among the candidates that `each` hands to
/// its callback, in that order.
template <class Each>
NodeVector match(const RefT<Joint>& joint, Each&& each) {
    NodeVector result;
    if (!canSnap(joint)) return result;
    switch (roleOf(*joint)) {
        case RoleProduct:
            each([&](const RefT<Node>& node) {
                const Buffer* buffer = dynamic_cast<const Buffer*>(node.get());
                if (buffer && buffer->canSnap(joint)) result.push_back(node);
            });
            break;
        case RoleResource: {
            const NodeSet below = getKinSubGraph(joint);
            each([&](const RefT<Node>& node) {
                const Body* body = dynamic_cast<const Body*>(node.get());
                if (body && !below.count(node) && body->canSnap(joint) && canSnap(joint, node)) result.push_back(node);
            });
            break;
        }
        default: break;
    }
    return result;
}

/// The bodies of a group in the order found, each once: in place while few
/// (a carried product is mostly alone), through a hash set beyond.
class GroupBodies {
public:
    std::size_t size() const noexcept { return size_; }
    Body* operator[](std::size_t i) const noexcept { return i < InPlace ? inPlace_[i] : more_[i - InPlace]; }
    void add(Body* body) {
        if (size_ < InPlace) {
            for (std::size_t i = 0; i < size_; ++i)
                if (inPlace_[i] == body) return;
            inPlace_[size_++] = body;
            if (size_ == InPlace) seen_.insert(inPlace_.begin(), inPlace_.end());
            return;
        }
        if (!seen_.insert(body).second) return;
        more_.push_back(body);
        ++size_;
    }

private:
    static constexpr std::size_t InPlace = 8;
    std::array<Body*, InPlace> inPlace_{};
    std::size_t size_ = 0;
    std::vector<Body*> more_;
    std::unordered_set<const Body*> seen_;
};

} // namespace

NodeSet getKinGraph(const RefT<Body>& body) {
    NodeSet set;
    connected(body.get(), set);
    return set;
}

NodeSet getKinSubGraph(const RefT<Body>& body) {
    NodeSet set;
    if (body && roleOf(*body) >= RoleProduct) down(body.get(), set);
    return set;
}

NodeSet getKinSubGraph(const RefT<Joint>& joint) {
    NodeSet set;
    if (!joint || roleOf(*joint) < RoleProduct) return set;
    insert(set, *joint);
    Body* body2 = body2Of(*joint);
    if (body2 && roleOf(*body2) >= RoleProduct) down(body2, set);
    return set;
}

NodeSet getProdKinSubGraph(const RefT<Body>& body) {
    NodeSet set;
    prod(body.get(), set);
    return set;
}

NodeSet getProdKinSubGraph(const RefT<Joint>& joint) {
    NodeSet set;
    if (!joint || roleOf(*joint) != RoleProduct) return set;
    insert(set, *joint);
    prod(body1Of(*joint), set);
    prod(body2Of(*joint), set);
    return set;
}

NodeSet getResKinSubGraph(const RefT<Body>& body) {
    NodeSet set;
    res(body.get(), set);
    return set;
}

NodeSet getResKinSubGraph(const RefT<Joint>& joint) {
    NodeSet set;
    if (!joint || roleOf(*joint) != RoleResource) return set;
    insert(set, *joint);
    res(body2Of(*joint), set);
    return set;
}

bool canSnap(const RefT<Joint>& joint) {
    if (const JointAttach* attach = dynamic_cast<const JointAttach*>(joint.get())) return attach->canSnap();
    if (const JointTrack* track = dynamic_cast<const JointTrack*>(joint.get())) return track->canSnap();
    return false;
}

bool canSnap(const RefT<Joint>& joint, const RefT<Node>& node) {
    if (!joint || !node) return false;
    if (const JointAttach* attach = dynamic_cast<const JointAttach*>(joint.get())) {
        switch (roleOf(*attach)) {
            case RoleProduct: return dynamic_cast<const Buffer*>(node.get()) && attach->canSnap();
            case RoleResource: {
                RefT<Body> body(node);
                return body && attach->canSnap(body);
            }
            default: return false;
        }
    }
    if (const JointTrack* track = dynamic_cast<const JointTrack*>(joint.get())) {
        RefT<Body> body(node);
        return body && track->canSnap(body);
    }
    return false;
}

RefT<Joint> findSnapJoint(const RefT<Body>& body) {
    if (!body) return RefT<Joint>();
    NodeSet visited;
    insert(visited, *body);
    return up(body.get(), visited);
}

RefT<Joint> findSnapJoint(const RefT<Joint>& joint) {
    if (!joint) return RefT<Joint>();
    if (canSnap(joint)) return joint;
    NodeSet visited;
    insert(visited, *joint);
    Body* body1 = body1Of(*joint);
    if (!body1 || !insert(visited, *body1)) return RefT<Joint>();
    return up(body1, visited);
}

NodeVector matchSnapJoint(const RefT<Joint>& joint, const Project& project) {
    return match(joint, [&](auto&& f) {
        if (roleOf(*joint) == RoleProduct) {
            for (const RefT<Buffer>* b = &project.getBufs().getFirst(); *b; b = &(*b)->getNext()) f(RefT<Node>(*b));
        } else {
            for (const RefT<Body>* b = &project.getBodies().getFirst(); *b; b = &(*b)->getNext()) f(RefT<Node>(*b));
        }
    });
}

NodeVector matchSnapJoint(const RefT<Joint>& joint, const NodeVector& nodes) {
    return match(joint, [&](auto&& f) {
        for (const RefT<Node>& node : nodes)
            if (node) f(node);
    });
}

bool accumulateOnTrack(const Track& track, const JointTrack& joint, bool reverse) {
    Body* carried = body2Of(joint);
    if (!carried || roleOf(*carried) < RoleProduct) return false;
    // The group's bodies, found without the node set of the general walks
    // (a node and two reference counts per member): the controllers ask for
    // every carried product in every step. Bodies suffice: a joint met again
    // from its other side leads to a body already listed. The order of the
    // bodies does not matter, any touch stops the group.
    GroupBodies group;
    group.add(carried);
    for (std::size_t i = 0; i < group.size(); ++i) {
        Body* b = group[i];
        for (const PtrT<Joint>& ptr : b->getStateJoints().getValues()) {
            // The carrying joint is skipped as the object itself, without
            // reading its kind: on a long track that is a line of each
            // product fetched for nothing.
            if (ptr.getClass() == static_cast<const Ko::Class*>(&joint)) continue;
            const Joint* j = ptr.get();
            if (!j || j->getType() == JointTypeTrack) continue;
            Body* to = body2Of(*j) == b ? body1Of(*j) : body2Of(*j);
            if (to) group.add(to);
        }
    }

    Vector3T<double> t = track.getTan(joint.getStateValue().getValue());
    if (reverse) t = -t;
    const Matrix4x4T<double>& trackMat = track.getStateMat().getValue();
    const Vector3T<double> d(trackMat.m[0] * t.x + trackMat.m[1] * t.y + trackMat.m[2] * t.z,
                             trackMat.m[4] * t.x + trackMat.m[5] * t.y + trackMat.m[6] * t.z,
                             trackMat.m[8] * t.x + trackMat.m[9] * t.y + trackMat.m[10] * t.z);

    for (std::size_t i = 0; i < group.size(); ++i) {
        const Body* body = group[i];
        // Tracks and other kinds of body in the group are not tested.
        if (body->getTypeId() != TypeIdBody) continue;
        const Ko::Tesu::Kest::BodyProto* proto = body->getProto().get();
        // A body without geometry has no middle to be touched in front of.
        if (!proto || !proto->getBBox().valid) continue;
        const BBoxT<double> box(proto->getBBox());
        const Matrix4x4T<double>& mat = body->getStateMat().getValue();
        double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
        for (unsigned corner = 0; corner < 8; ++corner) {
            const Vector3T<double> p((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                                     (corner & 4) ? box.max.z : box.min.z);
            const Vector3T<double> w(mat.m[0] * p.x + mat.m[1] * p.y + mat.m[2] * p.z + mat.m[3],
                                     mat.m[4] * p.x + mat.m[5] * p.y + mat.m[6] * p.z + mat.m[7],
                                     mat.m[8] * p.x + mat.m[9] * p.y + mat.m[10] * p.z + mat.m[11]);
            const double s = w * d;
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        const double middle = (lo + hi) * 0.5;
        const std::vector<PtrT<Body>>& collisions = body->getStateCollisions().getValues();
        const std::vector<Vector3T<double>>& hints = body->getStateCollisionHints().getValues();
        for (const PtrT<Body>& other : collisions) {
            const std::size_t idx = body->getCollisionIdx(other);
            if (idx == std::size_t(-1) || idx >= hints.size()) continue;
            if (hints[idx] * d > middle) return true;
        }
    }
    return false;
}

} // namespace Ko::Tesu::Sim
