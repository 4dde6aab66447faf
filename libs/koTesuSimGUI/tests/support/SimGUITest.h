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
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuSimGUI/View3d.h>

#include <memory>
#include <string>
#include <vector>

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

/// A manager with two image slots, as a player holds it: slot 0 the shared
/// image that the stepping side refreshes, slot 1 the viewer's own image.
/// Nodes are stamped at the step about to run, so that images take them.
struct Engine {
    Sim::Manager manager{2};
    Sim::Project& project = manager.getProject();
    Sim::ManagerImg shared{manager, 0};
    RefT<Sim::ProjectImg> viewer{new Sim::ProjectImg(manager, 1)};

    RefT<Sim::Body> body(const std::string& name, const RefT<Ko::Tesu::Kest::BodyProto>& proto = {},
                         const Ko::Matrix4x4T<double>& mat = {}, Sim::Role role = Sim::RoleResource);
    RefT<Sim::Buffer> buffer(const std::string& name, const RefT<Sim::Body>& resource,
                             const RefT<Ko::Kest::Object>& source = {});
    /// A body or a sensor compiled from the model object `source`.
    RefT<Sim::Body> bodyFrom(const std::string& name, const RefT<Ko::Kest::Object>& source);
    RefT<Sim::Sensor> sensorFrom(const RefT<Ko::Kest::Object>& source);
    /// A user-interface port driver that lets the user drag `bodies`.
    RefT<Sim::PortDrvUI> uiDrv(const std::vector<RefT<Sim::Body>>& bodies);
    /// The viewer image's first user-interface port driver.
    Sim::PortDrvUI* imageUIDrv() const;
    RefT<Sim::PortDrvZoomToFit> zoomDrv(const std::string& name, bool on, const std::vector<RefT<Sim::Body>>& bodies,
                                        const V& los = V(0, 0, 0), const V& up = V(0, 0, 0));
    /// Takes a node made by hand, stamped like the factories' nodes.
    template <class N>
    RefT<N> add(N* node) {
        return stamped(node);
    }
    /// Writes a state at the step about to run, as the simulation would.
    template <class S, class T>
    void write(S& state, const T& value) {
        state.set(nextStep(), value);
    }
    /// The host's round: the simulation takes the shared image's edits, steps,
    /// refreshes the shared image, and the viewer's image follows it.
    void refresh();
    RefT<Sim::Project> viewerRef() { return RefT<Sim::Project>(viewer); }
    /// The image in the viewer of the simulation body `node`.
    Sim::Body* imageOf(const Sim::Body& node) const;

private:
    Sim::Step nextStep() const { return Sim::Step(manager.getStep().get() + 1); }
    template <class N>
    RefT<N> stamped(N* node) {
        const Sim::Step step = nextStep();
        for (const auto& entry : node->getStates()) entry.second->setStep(step);
        return RefT<N>(node);
    }
};

/// A prototype whose box runs from −h to h on every axis.
RefT<Ko::Tesu::Kest::BodyProto> boxProto(float h);

/// A drawable unit cube in one colour (emission alone) with the graphics
/// state and material that its triangles are drawn with.
struct Cube {
    RefT<Ko::Tesu::Kest::BodyProto> proto;
    RefT<Ko::Kest::Object> gstate;
    RefT<Ko::Kest::Object> material;
};
Cube makeCube(const V& emission);

/// A request that records where it was applied, in order.
class RecordedModify : public Sim::Modify {
public:
    RecordedModify(std::vector<int>& log, int id) : log_(log), id_(id) {}
    ~RecordedModify() override;

protected:
    void apply(Sim::Project& project, const Sim::Handles& handles) const override;

private:
    std::vector<int>& log_;
    int id_;
};

/// The simulation view with its protected parts opened, a clock of its own
/// and fixed input devices.
class SimView : public Ko::Tesu::Sim::GUI::View3d {
public:
    SimView();
    ~SimView() override;

    Ko::Time now;
    Qt::MouseButtons buttons = Qt::NoButton;
    QPoint cursor;

    using View3d::clearSelection;
    using View3d::dragLabel;
    using View3d::dragSelNodes;
    using View3d::dragState;
    using View3d::fps;
    using View3d::fpsFrames;
    using View3d::fpsTime;
    using View3d::getSigSelLock;
    using View3d::glDragStarted;
    using View3d::glProject;
    using View3d::guiProject;
    using View3d::mapKestSelection;
    using View3d::modifyQueue;
    using View3d::pickGL;
    using View3d::pickGUI;
    using View3d::pickMenu;
    using View3d::pressNode;
    using View3d::publishSel;
    using View3d::savedDrawModes;
    using View3d::simSel;
    using View3d::snapNodes;
    using View3d::stats;
    using View3d::statsGraphs;
    using View3d::trackNode;
    using View3d::trackPos;
    using View3d::updateKestSelection;
    using View3d::zoomLOS;
    using View3d::zoomSphere;
    using View3d::zoomUp;
    /// What the drags that runDrag was given offered.
    struct DragRecord {
        std::vector<RefT<Sim::Node>> nodes;
        std::vector<RefT<Ko::Kest::Object>> objects;
        std::vector<RefT<Ko::Kest::Object>> copies;
        bool hasNodes = false;
        bool hasObjects = false;
        bool hasCopies = false;
        std::shared_ptr<QMimeData> payload; //!< the bytes of every format, kept
    };
    std::vector<DragRecord> drags;
    void paintTo(QPainter& painter) { onPaint(painter); }
    bool key(QKeyEvent& e) { return onKeyPress(&e); }
    void openMenu(QMouseEvent& e) { onOpenMenu(&e); }
    bool deliver(QEvent& e) { return event(&e); }
    /// One step of the running camera move.
    void fireZoom();
    bool isZooming() { return getZoomTimer().isActive(); }

protected:
    Ko::Time getNow() const override { return now; }
    Qt::MouseButtons getMouseButtons() const override { return buttons; }
    QPoint getCursorPos() const override { return mapToGlobal(cursor); }
    /// Reads the formats while they are published, as a drop would; no
    /// modal loop.
    void runDrag(QMimeData* mime, const QPixmap& pixmap) override;
};

} // namespace KoSimGUITest
