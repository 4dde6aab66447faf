// The simulation view: the mouse in simulation mode (picking, hover
// tooltips, click selection, the pick menus of a press and the direct drag
// of a body). The snap drags are in View3dSnap.cpp.
#include "koTesuSimGUI/View3d.h"

#include "DragPlane.h"
#include "HLModes.h"

#include <koKest/FieldT.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuKestGUI/InputHandler.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/project/Project.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <optional>

namespace Ko::Tesu::Sim::GUI {

// Runs two passes and returns the hit of the first that finds a node, so a selected drawer wins
// even over an unselected one nearer to the eye. The press handler reads hit.hlMode to tell the
// passes apart. A hit without a node means that nothing lies under the pixel.
Sim::GL::Isect::Hit View3d::pickGL(int x, int y) {
    Ko::Tesu::Kest::GUI::MouseContext mouse = makeMouseContext(QPoint(x, y));
    Sim::GL::Isect::Hit hit;
    // Selected drawers first: a press on one drags the selection.
    Ko::Tesu::Kest::GL::Isect::Context selCtx(HLSel, getGLDrawMode(DrawModes(drawModesHL2.get() | drawModes.get())));
    glProject.isect(mouse.seg, mouse.frust, selCtx, hit);
    if (hit.node) return hit;
    // This pass takes drawModes alone, so a kind enabled just in drawModesHL2 takes part in the
    // selection pass but not here.
    Ko::Tesu::Kest::GL::Isect::Context ctx(HLNone, getGLDrawMode(drawModes.get()));
    glProject.isect(mouse.seg, mouse.frust, ctx, hit);
    return hit;
}

bool View3d::onMouseMove(QMouseEvent* e) {
    if (!sim.get()) return EditorView::onMouseMove(e);
    if (!(e->buttons() & Qt::LeftButton)) {
        if (tooltip.get()) updateTooltip(e->pos());
    } else {
        switch (dragState) {
            case DragNone:
                if (pickMenu) pickMenu->setActive(e->pos());
                break;
            case DragTransferArmed:
            case DragAttachArmed:
            case DragTrackArmed:
                // Keeps a slightly shaky click from becoming a drag: with a distance of 10, a move
                // by (6, 3) leaves the state armed and a move by (6, 4) starts the drag. A release
                // while still armed counts as a click.
                if ((e->pos() - pressPos).manhattanLength() >= QApplication::startDragDistance())
                    startSnapDrag(e->pos());
                break;
            case DragTransfer:
            case DragAttach: moveDropTargets(e->pos()); break;
            case DragTrackAttach: moveTrackTargets(e->pos()); break;
            case DragGL: moveDirectDrag(e->pos()); break;
            default: break;
        }
    }
    return Ko::GL::GUI::View3d::onMouseMove(e);
}

void View3d::updateTooltip(const QPoint& pos) {
    std::vector<RefT<Ko::Kest::Object>> objects;
    const std::vector<RefT<Node>> nodes = pickGUI(pos.x(), pos.y());
    for (const RefT<Node>& node : nodes)
        if (const RefT<Ko::Kest::Object>& object = node->getSimNode()->getSrcRef().object) objects.push_back(object);
    // The 3D pick runs when no scene node was hit at all. The test is on nodes, not objects, so a
    // scene node without a source object still hides the drawers behind it.
    if (nodes.empty()) {
        const Sim::GL::Isect::Hit hit = pickGL(pos.x(), pos.y());
        if (hit.node)
            if (const RefT<Ko::Kest::Object>& object = hit.node->getKestObject()) objects.push_back(object);
    }
    QString text;
    for (const RefT<Ko::Kest::Object>& object : objects) {
        const auto* field = dynamic_cast<const Ko::Kest::FieldString*>(object->findField(getFieldTooltip()).get());
        // The cast gives null both for an absent field and for one that is not a string, so either
        // is skipped like an empty text.
        if (!field || field->get().empty()) continue;
        text += QStringLiteral("<p>\n");
        text += QString::fromStdString(field->get());
    }
    // Also runs with an empty text, which removes the tooltip left from the previous position.
    setToolTip(text);
}

void View3d::moveDirectDrag(const QPoint& pos) {
    if (!glProject.isDrag()) return;
    const Matrix4x4T<double>& cam = matCam.get();
    Vector3T<double> axis(cam(0, 2), cam(1, 2), cam(2, 2));
    axis.normalize(1e-10);
    const Vector3T<double>& touch = glProject.getTouchPos();
    const Ko::Tesu::Kest::GUI::MouseContext mouse = makeMouseContext(pos);
    // The drag gets the offset from the touch position, not the point itself: touch (1, 0, 0) and
    // point (3, 0, 0) give (2, 0, 0). Without an intersection the body stays where it is.
    if (const std::optional<Vector3T<double>> point = intersectDragPlane(axis, touch, mouse.seg.p0, mouse.seg.p1))
        glProject.drag(*point - touch);
}

bool View3d::onMouseButtonPress(QMouseEvent* e) {
    if (!sim.get()) return EditorView::onMouseButtonPress(e);
    if (e->button() == Qt::RightButton) {
        const Sim::GL::Isect::Hit hit = pickGL(e->pos().x(), e->pos().y());
        // The orbit centre has to be set before the base class handles the press below.
        if (hit.node && orbitOnRMB.get()) centerOrbit.set(hit.pos);
        return Ko::GL::GUI::View3d::onMouseButtonPress(e);
    }
    if (e->button() != Qt::LeftButton) return true;

    dragState = DragNone;
    pressPos = e->pos();
    if (dragGL.get()) {
        Ko::Tesu::Kest::GUI::MouseContext mouse = makeMouseContext(pressPos);
        glDragStarted = glProject.startDrag(mouse.seg, mouse.frust);
        // Set even when startDrag found nothing: moves then end at the isDrag test in
        // moveDirectDrag, and the release neither changes the selection nor calls stopDrag.
        dragState = DragGL;
        return true;
    }

    const std::vector<RefT<Node>> sceneHits = pickGUI(pressPos.x(), pressPos.y());
    std::set<RefT<Sim::Node>> picked;
    // Several scene nodes of one simulation node collapse into a single menu entry.
    for (const RefT<Node>& node : sceneHits) picked.insert(node->getSimNode());
    // Scene nodes take precedence over drawers. dragState stays DragNone, so moves just change the
    // active item and the release selects it in clickSelect.
    if (!picked.empty()) {
        pickMenu = RefT<PickMenuNodes>(
            new PickMenuNodes(*this, std::vector<RefT<Sim::Node>>(picked.begin(), picked.end()), pressPos));
        pickMenu->setActive(pressPos);
        update();
        return true;
    }

    const Sim::GL::Isect::Hit hit = pickGL(pressPos.x(), pressPos.y());
    if (!hit.node) return true;
    if (hit.hlMode == HLSel) {
        dragSelNodes();
        return true;
    }
    // May leave dragState at DragNone when the node has no joint to snap; the release is then an
    // ordinary click.
    armSnap(hit.node->getSimNode());
    glProject.setHighlight(HLHover, false, true);
    guiProject.setHighlight(HLHover, false, true);
    hit.node->setHighlight(HLHover, true, false);
    update();
    return true;
}

bool View3d::onMouseButtonRelease(QMouseEvent* e) {
    if (!sim.get()) return EditorView::onMouseButtonRelease(e);
    if (e->button() == Qt::RightButton) return Ko::GL::GUI::View3d::onMouseButtonRelease(e);
    if (e->button() != Qt::LeftButton) return true;

    bool changed = false;
    // clickSelect and endSnapDrag read pickMenu and pressNode, so these are reset after the
    // switch, not before.
    switch (dragState) {
        case DragNone:
        case DragTransferArmed:
        case DragAttachArmed:
        case DragTrackArmed: changed = clickSelect(e); break;
        case DragTransfer:
        case DragAttach:
        case DragTrackAttach: endSnapDrag(e); break;
        case DragGL:
            if (glDragStarted) glProject.stopDrag();
            glDragStarted = false;
            break;
        default: break;
    }
    pickMenu = RefT<PickMenuNodes>();
    dragLabel = RefT<PickMenuNodes>();
    pressNode = RefT<Sim::Node>();
    dragState = DragNone;

    glProject.setHighlight(HLHover, false, true);
    guiProject.setHighlight(HLHover, false, true);
    glProject.setHighlight(HLSel, false, true);
    guiProject.setHighlight(HLSel, false, true);
    // Rebuilds the selection marks from simSel. startSnapDrag empties that set and marks the moved
    // nodes instead, so those marks vanish here once the drag is over.
    for (const RefT<Sim::Node>& node : simSel) {
        if (const RefT<Sim::GL::Node> drawer = glProject.find(node.get())) drawer->setHighlight(HLSel, true, false);
        if (const RefT<Node> sceneNode = guiProject.find(node.get())) sceneNode->setHighlight(HLSel, true);
    }
    update();
    if (changed) publishSel();
    return true;
}

bool View3d::clickSelect(QMouseEvent* e) {
    bool changed = false;
    // Without Ctrl the set is emptied first, so a toggle can just add. From {A, B}, a plain click
    // on B gives {B}, while Ctrl and a click on B gives {A}. A plain click counts as a change even
    // if it hits nothing.
    if (!(e->modifiers() & Qt::ControlModifier)) {
        simSel.clear();
        changed = true;
    }
    const auto toggle = [this](const RefT<Sim::Node>& node) {
        if (simSel.erase(node) == 0) simSel.insert(node);
    };
    if (pickMenu) {
        // The item under the release position counts, not the one under the press.
        const PtrT<Ko::Tesu::Kest::GUI::PickMenuItem> item = pickMenu->setActive(e->pos());
        if (const auto* nodeItem = dynamic_cast<const PickMenuItemNode*>(item.get())) {
            if (const RefT<Node> sceneNode = guiProject.find(nodeItem->node.get())) {
                toggle(sceneNode->getSimNode());
                changed = true;
            }
        }
    } else {
        const Sim::GL::Isect::Hit hit = pickGL(e->pos().x(), e->pos().y());
        if (hit.node) {
            toggle(hit.node->getSimNode());
            changed = true;
        }
    }
    return changed;
}

} // namespace Ko::Tesu::Sim::GUI
