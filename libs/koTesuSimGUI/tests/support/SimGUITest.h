// Shared pieces of the koTesuSimGUI tests: a small simulation cell built
// with the engine's constructors and an editor view of 640 × 480 pixels
// whose camera looks down −z with W = −z, so that a point at z = −1 lands at
// its own x and y in normalised device coordinates and a point at z > 0
// lies behind the viewer; the simulation view with its protected parts
// opened, the mouse on it, and the simulation's debug lines caught.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTest/SimImages.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKestGUI/View3d.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuSimGUI/View3d.h>

#include <QtGui/QMouseEvent>

#include <cstddef>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

/// The manager with the shared image and the viewer's (KoTest::SimImages)
/// and factories of compiled nodes, stamped so that the images take them.
struct Engine : KoTest::SimImages {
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
    /// A resource without geometry at `at` whose snap mark takes every snap
    /// joint.
    RefT<Sim::Body> station(const std::string& name, const V& at);
    /// Takes a node made by hand, stamped like the factories' nodes.
    template <class N>
    RefT<N> add(N* node) {
        return stamped(node);
    }
    /// The host's round: the simulation takes the shared image's edits, steps,
    /// refreshes the shared image, and the viewer's image follows it.
    void refresh();
    /// The image in the viewer of the simulation body `node`.
    Sim::Body* imageOf(const Sim::Body& node) const { return SimImages::imageOf(*viewer, project, node); }
};

/// A prototype whose box runs from −h to h on every axis.
RefT<Ko::Tesu::Kest::BodyProto> boxProto(float h);

using Cube = KoTest::SimCube;
using KoTest::makeCube;

/// A product cube in the middle of the picture, attached by a snapping joint
/// to a resource far behind it and held by that resource's buffer; a second
/// resource above it with an open buffer. The images take it at the next
/// refresh.
struct SnapCell {
    Engine engine;
    Cube cube = makeCube(V(1, 0, 0));
    RefT<Sim::Body> holder, other, product;
    RefT<Sim::JointAttach> joint;
    RefT<Sim::Buffer> from, to;
    SnapCell();
};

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

/// Left-button events delivered to a simulation view as its window would
/// deliver them; the view's button state and cursor follow them.
struct Mouse {
    SimView& view;

    void send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier);
    void press(const QPoint& pos) { send(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
    void move(const QPoint& pos) { send(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
    void release(const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        send(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, mods);
    }
    void click(const QPoint& pos) {
        press(pos);
        release(pos);
    }
    /// One frame of the 2-D scene, which lays out the labels and menus.
    void paint();
    /// A pixel (of every second row and column) where the scene pick finds
    /// the buffer label (`buffer`) or else the snap mark of the armed
    /// candidate whose original is `key`; none when it is not shown.
    std::optional<QPoint> candidatePixel(const void* key, bool buffer) const;
};

/// How often `what` (not empty) stands in `text`, overlaps counted.
std::size_t occurrences(std::string_view text, std::string_view what);

/// Catches the debug lines of the simulation (those of the requests it
/// applies among them) while it lives.
class DebugLines {
public:
    DebugLines();
    ~DebugLines();
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    std::string text() const { return out_.str(); }
    /// How often `what` stands in the lines.
    std::size_t count(std::string_view what) const { return occurrences(out_.str(), what); }

private:
    std::ostringstream out_;
    std::ostream* previous_;
};

} // namespace KoSimGUITest
