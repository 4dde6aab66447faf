// The simulation view: snap drags of products and resources onto buffers,
// bodies and tracks, ending in modification requests queued for the next
// tick. The view moves nothing itself.
#include "koTesuSimGUI/View3d.h"

#include "HLModes.h"

#include <koTesuKestGUI/InputHandler.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/project/KinGraph.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSimGL/Track.h>

#include <QtGui/QMouseEvent>

namespace Ko::Tesu::Sim::GUI {

// Finds the joint that a drag of this body or joint would move, and arms the drag that suits it.
// Each early return leaves dragState as the caller set it, so the press stays a click.
void View3d::armSnap(const RefT<Sim::Node>& node) {
    RefT<Sim::Joint> joint;
    if (auto* body = dynamic_cast<Sim::Body*>(node.get()))
        joint = findSnapJoint(RefT<Sim::Body>(body));
    else if (auto* own = dynamic_cast<Sim::Joint*>(node.get()))
        joint = findSnapJoint(RefT<Sim::Joint>(own));
    const Sim::Project* project = glProject.get().get();
    if (!joint || !project) return;

    NodeVector candidates = matchSnapJoint(joint, *project);
    // The role decides first: a product is transferred between buffers, whereas a resource is
    // attached to a body or a track depending on the class of its joint.
    switch (joint->getStateRole().getValue()) {
        case RoleProduct: dragState = DragTransferArmed; break;
        case RoleResource:
            if (dynamic_cast<Sim::JointAttach*>(joint.get()))
                dragState = DragAttachArmed;
            else if (dynamic_cast<Sim::JointTrack*>(joint.get()))
                dragState = DragTrackArmed;
            else
                return;
            break;
        default: return;
    }
    // Stored once the drag is armed, so pressNode holds the joint to move, not necessarily the
    // node that was hit.
    pressNode = RefT<Sim::Node>(joint);
    snapNodes = std::move(candidates);
}

void View3d::startSnapDrag(const QPoint& pos) {
    // Turns each armed state into its running one by a fixed offset, so both groups of constants
    // must keep the same order and spacing. If the armed ones were 1, 2, 3 and the running ones 4,
    // 5, 6, state 2 would become 5.
    dragState += DragTransfer - DragTransferArmed;
    auto* joint = dynamic_cast<Sim::Joint*>(pressNode.get());
    const NodeSet moved = joint ? getKinSubGraph(RefT<Sim::Joint>(joint)) : NodeSet();

    // Empties simSel first, so that the selection highlight shows just the nodes that move with
    // the joint.
    clearSelection();
    for (const RefT<Sim::Node>& node : moved) {
        if (const RefT<Sim::GL::Node> drawer = glProject.find(node.get())) drawer->setHighlight(HLSel, true, false);
        if (const RefT<Node> sceneNode = guiProject.find(node.get())) sceneNode->setHighlight(HLSel, true);
    }

    // Stays null when the joint has no second body; the label list below has two entries either
    // way.
    RefT<Sim::Node> body2;
    if (joint)
        if (Sim::Body* body = joint->getStateBody2().getValue().get()) body2 = RefT<Sim::Node>(body);
    dragLabel = RefT<PickMenuNodes>(
        new PickMenuNodes(*this, std::vector<RefT<Sim::Node>>{pressNode, body2}, pos + QPoint(16, 16)));

    // Must be saved before the mask is applied, since endSnapDrag restores the view from this
    // value.
    savedDrawModes = drawModes.get();
    const std::uint32_t hidden = dragState == DragTransfer ? DrawModeBuffers
                                 : dragState == DragAttach ? DrawModeSnapIcons
                                                           : DrawModeTracks;
    // Clears the hidden kind and keeps the rest: modes 1110 with hidden 0100 leave 1010 in binary.
    drawModes.set(DrawModes(savedDrawModes & ~hidden));

    // Looks for targets at once, so a release without a further move can already find one.
    if (dragState == DragTrackAttach)
        moveTrackTargets(pos);
    else
        moveDropTargets(pos);
}

void View3d::moveDropTargets(const QPoint& pos) {
    // While a menu is open, moves just change its active item. When the pointer leaves it, the
    // menu closes and new targets are looked for at the next move.
    if (pickMenu) {
        if (!pickMenu->setActive(pos)) pickMenu = RefT<PickMenuNodes>();
        update();
        return;
    }
    if (dragState == DragTransfer) {
        Pick::Context ctx(*this, true, false);
        ctx.hlMode = -1;
        std::set<RefT<Sim::Node>> buffers;
        // Picks the candidates from armSnap rather than the whole scene, so other buffers cannot
        // become drop targets.
        for (const RefT<Sim::Node>& candidate : snapNodes) {
            const RefT<Node> sceneNode = guiProject.find(candidate.get());
            if (!sceneNode) continue;
            NodeHits hits;
            sceneNode->pick(pos.x(), pos.y(), ctx, hits);
            for (const RefT<Node>& hit : hits) buffers.insert(hit->getSimNode());
        }
        if (!buffers.empty()) {
            pickMenu = RefT<PickMenuNodes>(
                new DropMenuBuffers(*this, std::vector<RefT<Sim::Node>>(buffers.begin(), buffers.end()), pos));
            pickMenu->setActive(pos);
        }
    } else {
        const NodeHits hits = pickSnapMarks(pos);
        if (!hits.empty()) {
            pickMenu = RefT<PickMenuNodes>(new PickMenuNodes(*this, hits, pos));
            pickMenu->setActive(pos);
        }
    }
    update();
}

// Collects the hits of all candidates in the order of snapNodes and changes no drag state; attach
// drags and track drags share it. Candidates without a scene node are skipped.
NodeHits View3d::pickSnapMarks(const QPoint& pos) const {
    Pick::Context ctx(*this, false, true);
    ctx.hlMode = -1;
    NodeHits hits;
    for (const RefT<Sim::Node>& candidate : snapNodes)
        if (const RefT<Node> sceneNode = guiProject.find(candidate.get())) sceneNode->pick(pos.x(), pos.y(), ctx, hits);
    return hits;
}

void View3d::moveTrackTargets(const QPoint& pos) {
    glProject.setHighlight(HLHover, false, true);
    guiProject.setHighlight(HLHover, false, true);
    // Cleared at every move, so a release away from the tracks cannot use a place found earlier.
    trackNode = RefT<Sim::Node>();
    Ko::Tesu::Kest::GUI::MouseContext mouse = makeMouseContext(pos);
    Sim::GL::Isect::Hit hit;
    bool bodies = false;
    for (const RefT<Sim::Node>& candidate : snapNodes) {
        const RefT<Sim::GL::Node> drawer = glProject.find(candidate.get());
        if (auto* track = dynamic_cast<Sim::GL::Track*>(drawer.get())) {
            const std::pair<std::size_t, double> place = track->isect(mouse.seg, mouse.frust, hit);
            // The hit is shared by all tracks, so its node names the track that wrote it last.
            // Node, point and position are taken over together and stay consistent with each
            // other.
            if (hit.node.get() == track) {
                trackNode = candidate;
                trackPoint = hit.pos;
                trackPos = place;
            }
        } else if (dynamic_cast<Sim::GL::Body*>(drawer.get())) {
            bodies = true;
        }
    }
    // Body marks are picked anew even while a menu is open, unlike in moveDropTargets. The menu
    // closes when no mark is hit and the pointer has left it.
    if (bodies) {
        const NodeHits hits = pickSnapMarks(pos);
        if (!hits.empty()) {
            pickMenu = RefT<PickMenuNodes>(new PickMenuNodes(*this, hits, pos));
            pickMenu->setActive(pos);
        } else if (pickMenu && !pickMenu->setActive(pos)) {
            pickMenu = RefT<PickMenuNodes>();
        }
        update();
    }
    if (hit.node) hit.node->setHighlight(HLHover, true, false);
}

void View3d::endSnapDrag(QMouseEvent* e) {
    const bool mount = !(e->modifiers() & Qt::ControlModifier);
    // Comes before the early return, so the hidden kind reappears even if no request is queued.
    drawModes.set(DrawModes(savedDrawModes));
    const Sim::Project* project = glProject.get().get();
    if (!project || !pressNode) return;

    // Gives the node of the menu item under the release position, or null without a menu or off
    // its items.
    const auto chosen = [&]() -> RefT<Sim::Node> {
        if (!pickMenu) return RefT<Sim::Node>();
        const PtrT<Ko::Tesu::Kest::GUI::PickMenuItem> item = pickMenu->setActive(e->pos());
        const auto* nodeItem = dynamic_cast<const PickMenuItemNode*>(item.get());
        return nodeItem ? nodeItem->node : RefT<Sim::Node>();
    };
    const auto attach = [&] {
        const RefT<Sim::Node> target = chosen();
        // The cast also rejects a null target, so a release over nothing queues no request.
        if (dynamic_cast<Sim::Body*>(target.get()))
            modifyQueue.emplace_back(new ModifyAttach(pressNode->getImgOrigKey(), target->getImgOrigKey(), mount));
    };

    if (dragState == DragTransfer) {
        const RefT<Sim::Node> target = chosen();
        if (!target) return;
        // A transfer needs its source too: the first buffer whose product is the pressed joint. If
        // none holds it, nothing is queued.
        for (const Sim::Buffer* buffer = project->getBufs().getFirst().get(); buffer;
             buffer = buffer->getNext().get()) {
            if (buffer->getStateProduct().getValue().get() != pressNode.get()) continue;
            modifyQueue.emplace_back(new ModifyTransfer(pressNode->getImgOrigKey(), buffer->getImgOrigKey(),
                                                        target->getImgOrigKey(), mount));
            return;
        }
    } else if (dragState == DragAttach) {
        // A track under the pointer takes precedence over a body mark; the last branch handles the
        // bodies.
        attach();
    } else if (trackNode) {
        modifyQueue.emplace_back(
            new ModifyTrackAttach(pressNode->getImgOrigKey(), trackNode->getImgOrigKey(),
                                  std::pair<std::uint64_t, double>(trackPos.first, trackPos.second), mount));
    } else {
        attach();
    }
}

} // namespace Ko::Tesu::Sim::GUI
