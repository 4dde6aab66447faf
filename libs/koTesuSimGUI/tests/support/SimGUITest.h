// Shared pieces of the koTesuSimGUI tests: a small simulation cell built
// with the engine's constructors and an editor view of 640 × 480 pixels
// whose camera looks down −z with W = −z, so that a point at z = −1 lands at
// its own x and y in normalised device coordinates and a point at z > 0
// lies behind the viewer.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKestGUI/View3d.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include <string>

namespace KoSimGUITest {

namespace Sim = Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;
using V = Ko::Vector3T<double>;

struct Cell {
    Sim::Manager manager{1};
    Sim::Project& project = manager.getProject();

    RefT<Sim::Body> body(const std::string& name, Sim::Role role, const V& pos = V(0, 0, -1), bool snap = false);
    RefT<Sim::Buffer> buffer(const std::string& name, const RefT<Sim::Body>& resource, const V& pos = V(0, 0, 0));
    RefT<Sim::Project> ref() { return RefT<Sim::Project>(&project); }
};

/// The camera of the fixture: world to normalised device coordinates.
Ko::Matrix4x4T<double> cameraProj();

class TestView : public Ko::Tesu::Kest::GUI::View3d {
public:
    TestView();
    ~TestView() override;
    Ko::Matrix4x4T<float> mat() const;
};

} // namespace KoSimGUITest
