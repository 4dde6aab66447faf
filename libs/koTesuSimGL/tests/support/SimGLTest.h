// Shared pieces of the koTesuSimGL tests: a manager with a shared image and
// a viewer's image, compiled nodes of every kind the mirror knows, a unit
// cube prototype and a camera that shows it as a block of pixels.
#pragma once

#include <koMath3d/Frustum.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Segment.h>
#include <koTest/GLContext.h>
#include <koTest/SimImages.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSimGL/Project.h>
#include <koTesuSimGL/Track.h>

#include <string>
#include <vector>

namespace KoSimGLTest {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
namespace Sim = Ko::Tesu::Sim;
namespace SGL = Ko::Tesu::Sim::GL;
using Ko::PtrT;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

using Cube = KoTest::SimCube;
using KoTest::makeCube;
using HostManager = KoTest::SimHostManager;

/// The manager with the shared image and the viewer's (KoTest::SimImages)
/// and factories of compiled nodes, stamped so that the images take them.
struct Cell : KoTest::SimImages {
    /// A compiled body: visible and clickable, alpha 1, no highlight.
    RefT<Sim::Body> body(const std::string& name, const RefT<Kest::BodyProto>& proto = RefT<Kest::BodyProto>(),
                         const M& mat = M(), Sim::Role role = Sim::RoleResource,
                         const Sim::SrcRef& src = Sim::SrcRef());
    /// A resource track of one line from the origin to `end`.
    RefT<Sim::Track> track(const std::string& name, const V& end = V(2, 0, 0));
    RefT<Sim::JointFix> joint(const std::string& name, const RefT<Sim::Body>& b1, const RefT<Sim::Body>& b2);
    RefT<Sim::JointTrack> jointTrack(const std::string& name, const RefT<Sim::Body>& track,
                                     const RefT<Sim::Body>& body);
    RefT<Sim::SensorTrack> sensorTrack(const std::string& name, Sim::Track& track);
    /// A sensor of another kind than a track sensor.
    RefT<Sim::Sensor> sensorOther();
    RefT<Sim::PortDrvUI> portDrv(const std::string& name, bool canAll, const std::vector<RefT<Sim::Body>>& bodies);

    /// Steps the simulation, refreshes the shared image from it and the
    /// viewer's from the shared one.
    void refresh();
};

/// Registers the scripts' built-in functions as compiling a model does
/// (here an empty one); call it before any node is made. False when the
/// compile reported anything.
bool compileEmptyModel(Cell& cell);
/// Binds `value` as a model's script would: the x of the driver `driver`'s
/// "vecDrag" while its "drag" is true, else 0. False when the script did not
/// compile.
bool bindToDrag(Sim::Project& project, Sim::StateT<Sim::TypePrimT<Sim::TypeIdDouble>>& value,
                const std::string& driver);

/// The simulation nodes of the GL project's body list, in order.
std::vector<const Ko::Class*> simNodesOf(SGL::Project& project);
/// The body nodes of `project` of role 2 or more, in order.
std::vector<const Ko::Class*> shownBodies(const Sim::Project& project);

/// An orthographic camera at height 10 looking down −z over x −2 … 2 and
/// y −2 … 2: on 64 × 64 pixels the unit cube at the origin covers pixels
/// 24 … 39 on both axes.
struct Camera {
    M cameraMat;
    M viewProjMat;
};
Camera topCamera();

/// A pick straight down −z at (x, y) from height 10, near 1, far 100, with a
/// small opening.
struct Pick {
    Ko::Segment3T<double> seg;
    Ko::FrustumT<double> frustum;
    Pick(double x, double y);
};

/// Colours of the drawing tests: the clear colour and the two highlight
/// colours.
inline const Ko::Vector4T<float> Background{0.2f, 0.4f, 0.6f, 1.0f};
inline const Ko::Vector4T<float> ColorHL0{0.0f, 1.0f, 0.0f, 1.0f};
inline const Ko::Vector4T<float> ColorHL1{0.0f, 0.0f, 1.0f, 1.0f};

/// The settings of one frame.
struct Frame {
    unsigned drawMode = 0x1;
    unsigned drawModeHL1 = 0x1;
    unsigned drawModeHL0 = 0x1;
    bool shadow = false;
    unsigned transparency = 0;
};

/// A view of a GL project on a 64 × 64 frame buffer through the top camera.
/// The host's order at the end: drawers dropped, registry released.
struct View {
    KoTest::GLContext gl;
    KGL::ClassMap map;
    KGL::Context ctx;
    SGL::Project project{map};

    View();
    ~View();
    /// Clears to Background and draws a frame.
    void draw(const Frame& frame = Frame(), const std::vector<RefT<KGL::DataClass>>& drawers = {});
};

/// Whether two colours agree within `tolerance` per component.
bool near(const KoTest::RGBA& a, const KoTest::RGBA& b, int tolerance = 4);
/// The same for red, green and blue only: blending mixes the alpha too.
bool nearRGB(const KoTest::RGBA& a, const KoTest::RGBA& b, int tolerance = 4);
/// The colour a·x + b·y + c·z, each component rounded.
KoTest::RGBA mix(double a, const KoTest::RGBA& x, double b, const KoTest::RGBA& y, double c = 0,
                 const KoTest::RGBA& z = {0, 0, 0, 0});
KoTest::RGBA rgba(const Ko::Vector4T<float>& c);
/// A pixel as text, for test messages.
std::string str(const KoTest::RGBA& c);

} // namespace KoSimGLTest
