// Queries over the kinematic graph of bodies and joints, and the copy of
// the part of it that hangs below a body or joint.
//
// Bodies and joints are the nodes; a joint links its "body1" and "body2",
// and leads downstream from the first to the second. Fixed bodies ground
// the parts they belong to.
#pragma once

#include <koTesuKest/kinematics/CoordSys.h>

#include <set>
#include <vector>

namespace Ko::Tesu::Kest {

class Project;

/// Bodies and joints, each once, ordered by object identity.
using KinNodes = std::set<RefT<CoordSys>>;

/// Every body and joint connected to `start`; empty unless it is a body or a joint.
KinNodes getKinGraph(CoordSys& start);
/// `start` and everything downstream of it (never a start joint's "body1").
KinNodes getKinSubGraph(CoordSys& start);
/// The nodes on the ways from `start` to a fixed body or a member of
/// `grounds`, with the closed loops that lie on such a way.
KinNodes getKinSubGraphSubGrounding(CoordSys& start, const KinNodes& grounds);
/// getKinSubGraphSubGrounding without further ground nodes.
KinNodes getKinSubGraphGrounding(CoordSys& start);
/// Every body and joint of the project's graph that lies on a closed loop.
KinNodes getKinGraphLoops(const RefT<Project>& project);
/// Every body and joint of the connected parts that hold no fixed body.
KinNodes getKinSubGraphUngrounded(const RefT<Project>& project);

/// Copies of `start` (first) and of every node downstream of it, in no
/// project: joints linked to the body copies as their sources are, bodies
/// sharing their sources' prototypes. Empty unless `start` is a body or joint.
std::vector<RefT<Ko::Kest::Object>> copyKinSubGraph(CoordSys& start);

} // namespace Ko::Tesu::Kest
