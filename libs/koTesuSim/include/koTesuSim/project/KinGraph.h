// Questions about the graph of bodies and joints of a project or project
// image: what hangs together, where a product or resource may be snapped on,
// and whether a body carried along a track runs into something.
#pragma once

#include <koTesuSim/core/Node.h>

#include <set>
#include <vector>

namespace Ko::Tesu::Sim {

class Body;
class Joint;
class JointTrack;
class Project;
class Track;

/// Bodies and joints, ordered by node address: the order says nothing
/// about the graph and differs between runs.
using NodeSet = std::set<RefT<Node>>;
/// Nodes in the order in which they were found.
using NodeVector = std::vector<RefT<Node>>;

// Every walk follows a body's "joints" in their order, depth first, and
// enters each node once, so cycles end. An empty reference, or one to a
// node of another class, gives the empty result.

/// The connected graph of `body`, through joints of every kind and role.
NodeSet getKinGraph(const RefT<Body>& body);
/// What hangs below a product or resource body: the joints whose body 1
/// it is and, from their bodies 2, on downwards. Empty for a role below 2.
NodeSet getKinSubGraph(const RefT<Body>& body);
/// A joint of a product or resource and what hangs below its body 2 when
/// that body's role is 2 or more. Empty for a role below 2.
NodeSet getKinSubGraph(const RefT<Joint>& joint);
/// The product bodies and product joints connected with `body`, in either
/// direction; empty unless the body is a product.
NodeSet getProdKinSubGraph(const RefT<Body>& body);
/// The product part connected with a product joint, through both bodies.
NodeSet getProdKinSubGraph(const RefT<Joint>& joint);
/// The resource bodies and resource joints that hang below `body`; empty
/// unless the body is a resource.
NodeSet getResKinSubGraph(const RefT<Body>& body);
/// A resource joint and the resource part below its body 2.
NodeSet getResKinSubGraph(const RefT<Joint>& joint);

/// Whether `joint` is a snap joint: an attach or track joint whose snap
/// flag is set.
bool canSnap(const RefT<Joint>& joint);
/// Whether `joint` may be snapped onto `node`: a product's attach joint
/// into a buffer, a resource's attach joint onto a body it accepts, a track
/// joint onto a body (a track or other) it accepts.
bool canSnap(const RefT<Joint>& joint, const RefT<Node>& node);
/// The first snap joint above `body`, climbing from body 2 to body 1.
RefT<Joint> findSnapJoint(const RefT<Body>& body);
/// `joint` when it snaps itself, else the first snap joint above it.
RefT<Joint> findSnapJoint(const RefT<Joint>& joint);
/// The nodes of `project` onto which `joint` may be snapped: for a product
/// the buffers that accept it, for a resource the bodies that accept it,
/// never one that hangs below the joint itself.
NodeVector matchSnapJoint(const RefT<Joint>& joint, const Project& project);
/// The same among `nodes`, in their order.
NodeVector matchSnapJoint(const RefT<Joint>& joint, const NodeVector& nodes);

/// Whether the group that `joint` carries along `track` must stop: whether
/// something touches one of the group's bodies in front of that body's
/// middle, seen in the direction of travel (against the track's direction
/// when `reverse` is set). The group is what hangs together with the
/// carried body, not crossing track joints; bodies without geometry are
/// not tested.
bool accumulateOnTrack(const Track& track, const JointTrack& joint, bool reverse);

} // namespace Ko::Tesu::Sim
