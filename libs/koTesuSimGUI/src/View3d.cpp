// The simulation view: binding, the tick, rendering, painting, the mode
// switch of the overrides and the visibility commands.
#include "koTesuSimGUI/View3d.h"

#include "HLModes.h"

#include <koGL/GL.h>
#include <koKest/Object.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKestGL/Render.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuSimGL/Render.h>
#include <koTesuSimGL/Track.h>
#include <koTesuSimGUI/Buffer.h>

#include <QtGui/QOpenGLContext>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace Ko::Tesu::Sim::GUI {

// Starts in editor mode, as `sim` is false. glProject needs getKestGLMap(), which is available
// here because the base class is constructed before the members.
View3d::View3d(const RefT<Ko::Kest::Exporter>& exporter, const RefT<Ko::Kest::Xml::Importer>& importer, QWidget* parent)
    : EditorView(exporter, importer, parent),
      sim(*this, false),
      statsColor(*this, Vector4T<float>(0, 0, 0, 1)),
      renderStats(*this, false),
      dragGL(*this, false),
      glProject(getKestGLMap()),
      fpsTime(getNow()) {
    // Both signals belong to the view itself: the connections end with it.
    sigSel.connect([this](const SigVoidData& sig) { onSigSel(sig); });
    sim.sigSet.connect([this](const PropT<bool>::SigSetData& sig) { onSimSigSet(sig); });
}

View3d::~View3d() {
    // The drawers hold GL objects: they go while the context is current.
    if (context() && context()->isValid()) {
        makeCurrent();
        // The sets are emptied first, as they hold references to simulation nodes. A null project
        // followed by one more update makes glProject give up its drawers before doneCurrent().
        simSel.clear();
        snapNodes.clear();
        glProject.set(RefT<Sim::Project>());
        glProject.update();
        doneCurrent();
    }
    releaseGL();
}

// ---- binding and the tick --------------------------------------------------

void View3d::set(const RefT<Sim::Project>& project) {
    // A different project invalidates all that refers to nodes of the old one: queued requests, a
    // drag in progress, the tracked node, the pick menu and the selection. Setting the same
    // project again keeps all of it.
    if (!(glProject.get() && glProject.get().get() == project.get())) {
        modifyQueue.clear();
        dragState = 0;
        dragLabel = RefT<PickMenuNodes>();
        pressNode = RefT<Sim::Node>();
        snapNodes.clear();
        trackNode = RefT<Sim::Node>();
        trackPos = {0, 0.0};
        pickMenu = RefT<PickMenuNodes>();
        simSel.clear();
    }
    // Both scenes must show the same project, since selection and highlights are looked up in each
    // of them by simulation node.
    glProject.set(project);
    guiProject.set(project);
    if (sim.get()) update();
}

void View3d::update() {
    QWidget::update();
    if (sim.get() && glProject.get()) updateZoomToFit(*glProject.get());
}

// The regular tick. Both scenes are matched to the project first, then queued requests are handed
// over, and a changed selection is published last, when find() already answers for the new state.
// Scenes and requests are served in editor mode too; only statistics and repainting depend on
// `sim`.
void View3d::update(std::uint32_t graphs, const ManagerImg::Stats& record) {
    bool selChanged = false;
    const Sim::GL::Project::Changes gl = glProject.update();
    // A node may vanish from both scenes, but erase() counts it only the first time, and the flag
    // stays set either way.
    for (const RefT<Sim::GL::Node>& drawer : gl.first) selChanged |= simSel.erase(drawer->getSimNode()) != 0;
    const auto nodes = guiProject.update();
    for (const RefT<Node>& node : nodes.first) selChanged |= simSel.erase(node->getSimNode()) != 0;

    if (Sim::Project* project = glProject.get().get()) {
        // Only the image's own add marks the image, so that the request
        // travels toward the simulation with the next refresh.
        if (auto* image = dynamic_cast<Sim::ProjectImg*>(project)) {
            for (const RefT<Sim::Modify>& request : modifyQueue) image->add(request);
        } else {
            for (const RefT<Sim::Modify>& request : modifyQueue) project->add(request);
        }
    }
    // Cleared even without a project, so requests made while none is set are dropped instead of
    // reaching a later one.
    modifyQueue.clear();

    if (sim.get()) {
        statsGraphs = graphs;
        if (statsGraphs != 0) updateStats(record);
        QWidget::update();
        if (glProject.get()) updateZoomToFit(*glProject.get());
    }
    if (selChanged) publishSelChange();
}

void View3d::publishSelChange() {
    glProject.setHighlight(HLHover, false, true);
    guiProject.setHighlight(HLHover, false, true);
    for (const RefT<Sim::Node>& node : simSel) {
        // A selected node may be present in only one of the two scenes, so each lookup can come
        // back null.
        if (const RefT<Sim::GL::Node> drawer = glProject.find(node.get())) drawer->setHighlight(HLSel, true, false);
        if (const RefT<Node> sceneNode = guiProject.find(node.get())) sceneNode->setHighlight(HLSel, true);
    }
    // The view is connected to sigSel itself, so its own onSigSel() runs inside this emit. Both
    // locks are held until the end of the function and therefore cover it.
    LockBool lock(simSelLock);
    LockBool sigLock(getSigSelLock());
    SigVoidData sig;
    sigSel.emit(sig);
}

void View3d::onSimSigSet(const PropT<bool>::SigSetData& sig) {
    // Setting `sim` to the value it already has causes no repaint.
    if (sig.oldValue != sim.get()) QWidget::update();
}

// ---- rendering and painting ------------------------------------------------

void View3d::onInit() { EditorView::onInit(); }

void View3d::onRender() {
    if (!sim.get()) {
        EditorView::onRender();
        return;
    }
    // The GL state goes back to its defaults whatever happens below.
    Kest::GL::ResetGLState resetGL;

    const bool buttons = getMouseButtons() != Qt::NoButton;
    // While a mouse button is down nothing is picked and the hover highlight stays on the node it
    // had when the button went down.
    if (hoverHighlight.get() && !buttons) {
        const QPoint pos = mapFromGlobal(getCursorPos());
        glProject.setHighlight(HLHover, false, true);
        const Sim::GL::Isect::Hit hit = pickGL(pos.x(), pos.y());
        if (hit.node) hit.node->setHighlight(HLHover, true, false);
    }
    // Used as a factor on the draw mode of the first highlight: 0 switches that pass off, 1 leaves
    // its mode unchanged. A pressed button keeps it on even if hover highlighting is disabled.
    const unsigned hover = buttons || hoverHighlight.get() ? 1u : 0u;
    const bool shadowOn = shadow.get() && lightMode.get() == Sun;
    const Matrix4x4T<double> viewProj = matProj.get() * matView.get();
    // Axis length and grip size are given in pixels; the scale turns them into scene units, so
    // they look equally large at any zoom.
    const double axes = lenAxis.get() * getScaleToPixel();
    const double grip = gripSize.get() * getScaleToPixel();
    Ko::Tesu::Kest::GL::Context& ctx = getGLRenderContext();
    Sim::GL::render(ctx, glProject, getGLAuxScene(), getDefaultFBO(), static_cast<unsigned>(width()),
                    static_cast<unsigned>(height()), getGLDrawMode(drawModes.get()),
                    getGLDrawMode(DrawModes(drawModes.get() | drawModesHL1.get())) * hover,
                    getGLDrawMode(DrawModes(drawModes.get() | drawModesHL2.get())), matCam.get(), viewProj,
                    makeGLLight(), shadowOn, transparency.get(), axes, grip, thicknessHL.get(), colorHL1.get(),
                    colorHL2.get(), matHL1.get(), matHL2.get());

    if (dragState == 6) {
        // Every highlight mode takes part in this pass.
        ctx.initHUDRender(matCam.get(), viewProj, Matrix4x4T<double>(), axes, grip, HLNone, colorHL2.get());
        // Without the depth test the tracks are drawn over the scene instead of being hidden
        // inside bodies. resetGL restores the state on return.
        glDisable(GL_DEPTH_TEST);
        for (const RefT<Sim::Node>& node : snapNodes) {
            const RefT<Sim::GL::Node> drawer = glProject.find(node.get());
            // The cast also covers candidates without a drawer, since casting null yields null.
            if (auto* track = dynamic_cast<Sim::GL::Track*>(drawer.get())) track->renderHUD(ctx);
        }
    }
}

bool View3d::isSceneEmpty() const {
    if (!sim.get()) return EditorView::isSceneEmpty();
    const bool noDrawers = glProject.getBodyList().getNum() == 0 && glProject.getJointList().getNum() == 0 &&
                           glProject.getSensorList().getNum() == 0;
    const auto& extra = getGLAuxScene();
    // The auxiliary scene may contain null entries, so its size alone does not tell whether there
    // is something to draw.
    const bool noExtra =
        std::none_of(extra.begin(), extra.end(), [](const RefT<Ko::Tesu::Kest::GL::DataClass>& d) { return bool(d); });
    return noDrawers && noExtra && !(dragState == DragTrackAttach && !snapNodes.empty());
}

void View3d::onPaint(QPainter& painter) {
    if (!sim.get()) {
        EditorView::onPaint(painter);
        // Restarting the count here means that the first interval after a switch to simulation
        // mode does not include time spent in the editor.
        fpsTime = getNow();
        fpsFrames = 0;
        return;
    }
    // The order sets what covers what: statistics at the bottom, then the scene's marks, then the
    // base view's overlay, with the pick menu and the drag label on top.
    if (statsGraphs != 0) paintStats(painter);
    paintScene(painter);
    // Calls the common base directly, so the editor's own overlay is left out in simulation mode.
    Ko::GL::GUI::View3d::onPaint(painter);
    if (pickMenu) pickMenu->paint(painter);
    if (dragLabel) {
        // Repositioned on every paint so that it follows the cursor, 16 pixels to the right and
        // below.
        dragLabel->moveTo(mapFromGlobal(getCursorPos()) + QPoint(16, 16));
        dragLabel->paint(painter);
    }
    if (renderStats.get()) {
        paintRenderStats(painter);
    } else {
        fpsTime = getNow();
        fpsFrames = 0;
    }
}

void View3d::paintScene(QPainter& painter) {
    const QPen savedPen = painter.pen();
    const Matrix4x4T<float> mat(matProj.get() * matView.get());
    Context ctx(*this, painter, mat, drawModes.get());
    guiProject.paint(ctx);
    // Selected nodes come after the whole scene, so their highlights are not covered by other
    // nodes.
    for (const RefT<Sim::Node>& node : simSel)
        if (const RefT<Node> sceneNode = guiProject.find(node.get())) sceneNode->paintHL(ctx);

    // Uses its own context with a fixed mask, so drop candidates are shown even if the view's draw
    // modes hide that kind of node.
    const auto paintCandidates = [&](unsigned mask) {
        Context drag(*this, painter, mat, mask);
        for (const RefT<Sim::Node>& node : snapNodes)
            if (const RefT<Node> sceneNode = guiProject.find(node.get())) sceneNode->paint(drag);
    };
    // State 4 offers buffers, state 5 snap marks. State 6 offers snap marks until a track is
    // found; from then on a single icon marks the point on that track.
    if (dragState == 4) {
        paintCandidates(DrawModeBuffers);
    } else if (dragState == 5 || (dragState == 6 && !trackNode)) {
        paintCandidates(DrawModeSnapIcons);
    } else if (dragState == 6) {
        const WindowPoint p = projectToWindow(ctx.matFull, trackPoint);
        if (p.isInFront()) {
            const int size = labelIconSize.get();
            const QRect square(p.pixelX() - size / 2, p.pixelY() - size / 2, size, size);
            iconSnap.paint(&painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        }
    }
    painter.setPen(savedPen);
}

// ---- picking ---------------------------------------------------------------

std::vector<RefT<Node>> View3d::pickGUI(int x, int y, DrawModes modes) const {
    NodeHits hits;
    Pick::Context ctx(*this, (modes & DrawModeBuffers) != 0, (modes & DrawModeSnapIcons) != 0);
    // Selected nodes are tested first and so lead the result. The second pass meets them again,
    // but ctx.hit() ignores repeats.
    ctx.hlMode = HLSel;
    for (const RefT<Sim::Node>& node : simSel)
        if (const RefT<Node> sceneNode = guiProject.find(node.get())) sceneNode->pick(x, y, ctx, hits);
    ctx.hlMode = -1;
    guiProject.pick(x, y, ctx, hits);
    return hits;
}

std::vector<RefT<Node>> View3d::pickGUI(int x, int y) const { return pickGUI(x, y, drawModes.get()); }

// ---- the mode switch of the overrides --------------------------------------

void View3d::dragEnterEvent(QDragEnterEvent* e) {
    // In simulation mode the qualified call goes straight to QWidget, so the editor's drag and
    // drop handling is bypassed; the three handlers below follow the same pattern.
    if (sim.get())
        QWidget::dragEnterEvent(e);
    else
        EditorView::dragEnterEvent(e);
}

void View3d::dragMoveEvent(QDragMoveEvent* e) {
    if (sim.get())
        QWidget::dragMoveEvent(e);
    else
        EditorView::dragMoveEvent(e);
}

void View3d::dragLeaveEvent(QDragLeaveEvent* e) {
    if (sim.get())
        QWidget::dragLeaveEvent(e);
    else
        EditorView::dragLeaveEvent(e);
}

void View3d::dropEvent(QDropEvent* e) {
    if (sim.get())
        QWidget::dropEvent(e);
    else
        EditorView::dropEvent(e);
}

bool View3d::onKeyPress(QKeyEvent* e) {
    // Keys skip only the editor layer; the navigation class beneath it still receives them.
    return sim.get() ? Ko::GL::GUI::View3d::onKeyPress(e) : EditorView::onKeyPress(e);
}

bool View3d::onKeyRelease(QKeyEvent* e) {
    return sim.get() ? Ko::GL::GUI::View3d::onKeyRelease(e) : EditorView::onKeyRelease(e);
}

void View3d::onOpenMenu(QMouseEvent* e) {
    // In simulation mode the editor's menu is not opened and the event is left alone.
    if (!sim.get()) EditorView::onOpenMenu(e);
}

// ---- visibility --------------------------------------------------------------

bool View3d::setBodyVisible(Sim::Body& body, bool visible) {
    auto& state = body.getStateVisible();
    // A visibility computed by an expression cannot be set by hand; false tells the caller that
    // nothing changed.
    if (state.isBoundToExpr()) return false;
    // The new value is stored under the step the state already has, and then marked as an
    // override.
    state.set(state.getStep(), visible);
    state.setOverride();
    // Carries the change over to the body this one was made from, so that both modes show the
    // same. A body without such a source still counts as changed.
    if (const RefT<Ko::Kest::Object>& object = body.getSrcRef().object) {
        if (auto* kestBody = dynamic_cast<Ko::Tesu::Kest::Body*>(object.get()))
            EditorView::setVisible(RefT<Ko::Tesu::Kest::Body>(kestBody), visible);
    }
    return true;
}

void View3d::setVisibleSelected(bool visible) {
    if (!sim.get()) {
        EditorView::setVisibleSelected(visible);
        update();
        return;
    }
    // The bodies are gathered before any is changed, so the second loop does not depend on the
    // selection staying as it is. Selected nodes that are not bodies are ignored.
    std::set<RefT<Sim::Body>> bodies;
    for (const RefT<Sim::Node>& node : simSel)
        if (auto* body = dynamic_cast<Sim::Body*>(node.get())) bodies.insert(RefT<Sim::Body>(body));
    for (const RefT<Sim::Body>& body : bodies) setBodyVisible(*body, visible);
    update();
}

void View3d::toggleVisibility() {
    if (!sim.get()) {
        EditorView::toggleVisibility();
        update();
        return;
    }
    // Flips each body by its own value instead of setting one for all: visible and hidden become
    // hidden and visible. Bodies bound to an expression keep their state.
    if (Sim::Project* project = glProject.get().get()) {
        for (Sim::Body* body = std::as_const(*project).getBodies().getFirst().get(); body; body = body->getNext().get())
            setBodyVisible(*body, !body->getStateVisible().getValue());
    }
    update();
}

} // namespace Ko::Tesu::Sim::GUI
