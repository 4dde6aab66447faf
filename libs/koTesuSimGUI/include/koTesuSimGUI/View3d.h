// Ko::Tesu::Sim::GUI::View3d: the 3-D view of a running or replayed
// simulation, derived from the editor view.
//
// With `sim` false (the default) every override hands over to the editor
// view, so the widget is the editor view over the model. With `sim` true it
// shows the bound simulation project: bodies, joints, tracks and sensors
// through the simulation GL drawers, buffers and snap marks as a 2-D scene
// painted over them, the run statistics and the frame rate, and it follows
// the project's zoom-to-fit port drivers.
//
//     View3d view(exporter, importer, window);
//     view.set(viewerImage);   // the viewer's own project image
//     view.sim.set(true);
//     ...                      // on every new frame of the manager:
//     view.update(0, ManagerImg::Stats());
//
// Threads. The simulation steps on a thread of its own; everything of the
// view runs on the GUI thread and takes no lock. The view is bound to the
// viewer's private project image, which the host refreshes from the shared
// image (ProjectImg::update(shared), under the shared image's mutex, on the
// GUI thread) before each tick. Scene nodes, GL drawers, menus, the node
// selection and the queued requests hold nodes of that image only. Viewer
// edits travel back through that refresh alone: the tick hands each queued
// request to the image, the next update(shared) moves it into the shared
// image, and the manager takes it at its next step.
#pragma once

#include <koMath3d/BSphere.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGUI/View3d.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSimGL/Project.h>
#include <koTesuSimGUI/PickMenus.h>
#include <koTesuSimGUI/Scene.h>
#include <koTesuSimGUI/StatsPlot.h>
#include <koUtil/Prop.h>
#include <koUtil/Time.h>

#include <QtCore/QPoint>

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QMouseEvent;
class QPainter;
class QPixmap;

namespace Ko::Kest {
class Exporter;
namespace Xml {
class Importer;
}
} // namespace Ko::Kest

namespace Ko::Tesu::Sim::GUI {

class View3d : public Ko::Tesu::Kest::GUI::View3d {
public:
    using EditorView = Ko::Tesu::Kest::GUI::View3d;

    /// Editor mode, unbound; no GL call.
    explicit View3d(const RefT<Ko::Kest::Exporter>& exporter = RefT<Ko::Kest::Exporter>(),
                    const RefT<Ko::Kest::Xml::Importer>& importer = RefT<Ko::Kest::Xml::Importer>(),
                    QWidget* parent = nullptr);
    /// Drops the drawers with the GL context current, then releases it.
    ~View3d() override;

    PropT<bool> sim;                   //!< simulation mode; a change repaints
    PropT<Vector4T<float>> statsColor; //!< statistics frame, scale and frame-rate text (RGBA 0 … 1)
    PropT<bool> renderStats;           //!< frame-rate text in the top right corner
    PropT<bool> dragGL;                //!< a left press drags a body through the GL project

    /// Binds `project` (empty: unbinds). Another project than the bound one
    /// drops the node selection, the queued requests and any drag; the same
    /// one keeps them. In simulation mode, update() follows.
    void set(const RefT<Sim::Project>& project);
    const PtrT<Sim::Project>& get() const noexcept { return glProject.get(); }

    using QWidget::update;
    /// Repaints; in simulation mode with a bound project, follows the
    /// zoom-to-fit port drivers.
    void update();
    /// The tick: brings drawers and scene up to the project, drops vanished
    /// nodes from the selection (emitting sigSel once when any went), hands
    /// the queued requests to the project, and in simulation mode takes the
    /// statistics of the graphs of `statsGraphs` (0: none shown), repaints
    /// and follows the zoom-to-fit port drivers.
    void update(std::uint32_t statsGraphs, const ManagerImg::Stats& stats);

    /// Replaces the node selection, highlights it and, unless the editor's
    /// signal lock is held, writes it into the model selection and emits
    /// sigSel. Nothing while the view changes its node selection itself.
    void setSimSel(const std::set<RefT<Sim::Node>>& nodes);
    std::set<RefT<Sim::Node>> getSimSel() const { return simSel; }

    /// Fits the sphere as the editor view does, in both modes.
    void zoomToFit3D(const BSphereT<double>& sphere, const Time& time) override;
    /// In simulation mode: the selected drawers, else all that are drawn.
    void zoomToFit3D(const Time& time) override;
    using EditorView::zoomToFit3D;

    /// In simulation mode: shows or hides the selected bodies.
    void setVisibleSelected(bool visible) override;
    /// In simulation mode: every body of the project changes its visibility.
    void toggleVisibility() override;

protected:
    /// Values of dragState.
    enum DragState : std::uint32_t {
        DragNone = 0,          //!< also while a pick menu of a press is tracked
        DragTransferArmed = 1, //!< pressed on a product's snap joint
        DragAttachArmed = 2,   //!< pressed on a resource's attach joint
        DragTrackArmed = 3,    //!< pressed on a resource's track joint
        DragTransfer = 4,      //!< a product on its way to another buffer
        DragAttach = 5,        //!< a resource on its way to another body
        DragTrackAttach = 6,   //!< a resource on its way to a track or body
        DragGL = 7,            //!< a body dragged through the GL project
    };

    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void onInit() override;
    void onPaint(QPainter& painter) override;
    using EditorView::onPaint;
    void onRender() override;
    /// In simulation mode: no drawer of the project and no extra drawer,
    /// nor the tracks of a drag onto a track; else the editor view's answer.
    bool isSceneEmpty() const override;
    bool onMouseMove(QMouseEvent* e) override;
    bool onMouseButtonPress(QMouseEvent* e) override;
    bool onMouseButtonRelease(QMouseEvent* e) override;
    bool onKeyPress(QKeyEvent* e) override;
    bool onKeyRelease(QKeyEvent* e) override;
    void onOpenMenu(QMouseEvent* e) override;

    /// The drawer under widget pixel (x, y): a selected one (hit mode 0)
    /// before any other (hit mode −1); an empty drawer for nothing.
    Sim::GL::Isect::Hit pickGL(int x, int y);
    /// The scene nodes under widget pixel (x, y) shown under `modes`: those
    /// of selected nodes first, each node once.
    std::vector<RefT<Node>> pickGUI(int x, int y, DrawModes modes) const;
    std::vector<RefT<Node>> pickGUI(int x, int y) const;

    /// Empties the node selection and its highlight; publishes nothing.
    void clearSelection();
    /// Writes the model objects of the node selection into the editor's
    /// selection when they differ from it; emits nothing.
    void updateKestSelection();
    /// The model selection with scene objects replaced by their bodies and
    /// sensors, and those of their children at any depth.
    std::set<RefT<Ko::Tesu::Kest::DataClass>> mapKestSelection() const;
    /// Drags the selected nodes out of the view, as nodes and as their model
    /// objects; returns when the drop has ended.
    void dragSelNodes();
    /// Runs the platform's drag (QDrag) of `mime` (taken over) until the drop
    /// has ended, so that other programs may take the drop too; tests
    /// replace it so that no modal loop runs.
    virtual void runDrag(QMimeData* mime, const QPixmap& pixmap);
    /// After the handlers changed simSel themselves: the model selection
    /// follows, then sigSel unless the editor holds its signal lock.
    void publishSel();

    /// Paints the scene, the highlighted selection and the drag candidates.
    void paintScene(QPainter& painter);
    void paintStats(QPainter& painter);
    void paintRenderStats(QPainter& painter);
    void updateStats(const ManagerImg::Stats& stats);
    void updateZoomToFit(Sim::Project& project);

    /// Modification requests of the mouse handlers, handed to the project
    /// by the next tick.
    std::vector<RefT<Sim::Modify>> modifyQueue;
    Sim::GL::Project glProject;
    Project guiProject;
    std::uint32_t statsGraphs = 0;
    StatsPlot stats;
    BSphereT<double> zoomSphere; //!< last port-driver fit
    Vector3T<double> zoomLOS;
    Vector3T<double> zoomUp;
    std::set<RefT<Sim::Node>> simSel;
    /// Held while the view changes its own node selection and emits sigSel.
    bool simSelLock = false;
    std::uint32_t dragState = 0; //!< 0 idle; 4, 5, 6 paint drag candidates
    QPoint pressPos;
    RefT<PickMenuNodes> pickMenu;
    std::uint32_t savedDrawModes = 0;
    RefT<PickMenuNodes> dragLabel;
    RefT<Sim::Node> pressNode;
    std::vector<RefT<Sim::Node>> snapNodes;
    RefT<Sim::Node> trackNode;
    Vector3T<double> trackPoint;
    std::pair<std::size_t, double> trackPos{0, 0.0};
    bool glDragStarted = false;
    Time fpsTime;
    std::uint32_t fpsFrames = 0;
    std::uint32_t fps = 0;

private:
    /// The tooltip fields of the model objects under `pos`, one paragraph
    /// each; an empty text removes the tooltip.
    void updateTooltip(const QPoint& pos);
    /// Moves the grabbed body within the plane through the touch point
    /// facing the camera; raises Ko::ErrorBadNullVector for a camera without
    /// a viewing axis.
    void moveDirectDrag(const QPoint& pos);
    /// A click in states 0 to 3: the selection becomes, or with Ctrl
    /// toggles, the node under the cursor; true when simSel was written.
    bool clickSelect(QMouseEvent* e);
    /// At a press on an unselected drawer: arms a snap drag when its node
    /// leads to the snap joint of a product or resource.
    void armSnap(const RefT<Sim::Node>& node);
    /// From an armed state into its drag, then the move at `pos`.
    void startSnapDrag(const QPoint& pos);
    /// The drop or pick menu over a candidate's buffer or snap mark.
    void moveDropTargets(const QPoint& pos);
    /// The track under the cursor, else a pick menu of candidate bodies.
    void moveTrackTargets(const QPoint& pos);
    /// The snap marks of the candidates under `pos`.
    NodeHits pickSnapMarks(const QPoint& pos) const;
    /// Restores the draw modes and queues the request of the target under
    /// the cursor, if any.
    void endSnapDrag(QMouseEvent* e);
    void onSigSel(const SigVoidData& sig);
    void onSimSigSet(const PropT<bool>::SigSetData& sig);
    /// Sets a body's "visible" state as an override and copies it to the
    /// model body; false for a state bound to an expression (left alone).
    bool setBodyVisible(Sim::Body& body, bool visible);
    /// The drawers' and the scene's highlight of the selection anew, then
    /// sigSel once under both locks.
    void publishSelChange();
};

} // namespace Ko::Tesu::Sim::GUI
