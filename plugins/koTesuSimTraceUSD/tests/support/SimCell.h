// A simulation project with bodies on prototypes of a model project, for
// the export context's tests: bodies are made, moved, hidden and taken out
// between the frames that the context records.
#pragma once

#include "support/ProjectFixture.h"

#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Role.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include <koMath3d/Matrix4x4.h>

#include <string>

namespace UsdTest {

namespace Sim = Ko::Tesu::Sim;

class CellManager : public Sim::Manager {
public:
    CellManager() : Sim::Manager(1) {}
};

/// A project whose body list the tests may reorder.
class CellProject : public Sim::Project {
public:
    explicit CellProject(Sim::Manager& manager) : Sim::Project(manager, Sim::SrcRef(), "cell", "cell", 1) {}
    using Sim::Project::getBodies;
};

struct SimCell : ProjectFixture {
    CellManager manager;
    CellProject sim{manager};

    /// A body at the end of the project's list.
    RefT<Sim::Body> body(const std::string& name, const RefT<Kest::BodyProto>& proto,
                         Sim::Role role = Sim::RoleResource, bool visible = true) {
        return RefT<Sim::Body>(new Sim::Body(sim, Sim::SrcRef(), name, name, role, Ko::Matrix4x4T<double>(),
                                             Ko::Vector3T<double>(0, 0, 0), false, false, Ko::Vector3T<float>(0, 0, 0),
                                             1.0f, 0.0f, proto, -1, visible));
    }
    void move(Sim::Body& b, double x) {
        Ko::Matrix4x4T<double> m;
        m(0, 3) = x;
        b.getStateMat().set(manager.getStep(), m);
    }
    void show(Sim::Body& b, bool visible) { b.getStateVisible().set(manager.getStep(), visible); }
    /// Takes `b` out of the project's list.
    void remove(const RefT<Sim::Body>& b) { sim.removeBody(b); }
    /// Moves `b` to the end of the project's list.
    void toBack(const RefT<Sim::Body>& b) {
        sim.getBodies().remove(b);
        sim.getBodies().add(b);
    }
};

} // namespace UsdTest
