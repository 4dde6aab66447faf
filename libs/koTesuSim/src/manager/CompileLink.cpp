// Late links between nodes (buffers of bodies, snap sets) and the checks of
// the finished graph of bodies and joints.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koTesuSim/project/KinGraph.h>
#include <koUtil/LocText.h>

#include <set>
#include <utility>

namespace Ko::Tesu::Sim {

namespace {

/// The snap set of a node: every listed model object of class M whose node
/// is an N enters `set`.
template <class M, class N, class Set, class List>
void linkSnapSet(const Compiler& compiler, const List& list, Set& set) {
    // Entries that are null, of another class or without a node are passed over without a message.
    // The callers look at the filled set afterwards to see whether anything was left.
    for (std::uint64_t i = 0; i < list.getNum(); ++i)
        if (N* node = compiler.findNode<N>(dynamic_cast<const M*>(list.get(i).get()))) set.insert(PtrT<N>(node));
}

} // namespace

// Adds at the end of the list and ignores entries without a buffer node. Nothing removes
// duplicates, so a buffer named by a body and again by one of its frames appears twice.
void Compiler::appendBuffer(const Ko::Kest::Object* entry, std::vector<PtrT<Buffer>>& buffers) const {
    if (Buffer* buffer = findNode<Buffer>(dynamic_cast<const Ko::Tesu::Kest::Buffer*>(entry)))
        buffers.emplace_back(buffer);
}

// Runs after the nodes exist, since buffers and joints are looked up in the node map. A body whose
// source is not a model body is left untouched.
void Compiler::linkBody(Body& body) {
    const auto* model = Ko::detail::castDynamic<const Ko::Tesu::Kest::Body>(body.getSrcRef().object.get());
    if (!model) return;
    std::vector<PtrT<Buffer>> buffers;
    // The body's own buffers come first, followed by those of its frames in model order. A body
    // with two buffers and one frame with three gets a list of five if all have nodes.
    for (std::uint64_t i = 0; i < model->buffers.getNum(); ++i) appendBuffer(model->buffers.get(i).get(), buffers);
    for (std::uint64_t f = 0; f < model->frames.getNum(); ++f)
        if (const RefT<Ko::Tesu::Kest::Frame> frame = model->frames.get(f))
            for (std::uint64_t i = 0; i < frame->buffers.getNum(); ++i)
                appendBuffer(frame->buffers.get(i).get(), buffers);
    // The state is set even when the list is empty, at the manager's current step.
    body.getStateBuffers().set(manager.getStep(), buffers);
    // The set matters only for a body that snaps to chosen joints. With snapAll on the list is not
    // read, and checkSnapJoints has already warned about entries in it.
    if (body.canSnap() && !body.canSnapAll()) {
        linkSnapSet<Ko::Tesu::Kest::Joint, Joint>(*this, model->snapJoints, body.getSnapJoints());
        // Tests the linked set and not the model list, so a body that lists two joints, both
        // disabled, is warned about as well.
        if (body.getSnapJoints().empty()) reportWarning(body.getSrcRef(), getLocText(_WarnSnapJointsEmpty));
    }
}

// Attach joints snap to bodies and track joints to tracks; other kinds have no set to fill and
// pass through unchanged. Like linkBody, it needs the nodes it names to exist already.
void Compiler::linkJoint(Joint& joint) {
    const Ko::Kest::Object* model = joint.getSrcRef().object.get();
    if (auto* attach = Ko::detail::castDynamic<JointAttach>(&joint)) {
        const auto* m = Ko::detail::castDynamic<const Ko::Tesu::Kest::JointAttach>(model);
        // Leaves early when snapping is off or open to all bodies, so the warning about an empty
        // set appears just where the set is used.
        if (!m || !attach->canSnap() || attach->canSnapAll()) return;
        linkSnapSet<Ko::Tesu::Kest::Body, Body>(*this, m->snapBodies, attach->getSnapBodies());
        if (attach->getSnapBodies().empty()) reportWarning(joint.getSrcRef(), getLocText(_WarnSnapBodiesEmpty));
    } else if (auto* onTrack = Ko::detail::castDynamic<JointTrack>(&joint)) {
        const auto* m = Ko::detail::castDynamic<const Ko::Tesu::Kest::JointTrack>(model);
        if (!m || !onTrack->canSnap() || onTrack->canSnapAll()) return;
        linkSnapSet<Ko::Tesu::Kest::Track, Track>(*this, m->snapTracks, onTrack->getSnapTracks());
        if (onTrack->getSnapTracks().empty()) reportWarning(joint.getSrcRef(), getLocText(_WarnSnapTracksEmpty));
    }
}

// Two separate checks on the linked project: each connected group of bodies should have a fixed
// member, which is a warning, and no two joints may connect the same pair of bodies, which is an
// error.
void Compiler::checkKinGraph() {
    const Project& sim = manager.getProject();
    std::set<const Body*> seen;
    for (Body* body = sim.getBodies().getFirst().get(); body; body = body->getNext().get()) {
        // Bodies reached from an earlier start are done already, and track groups do not start a
        // walk of their own. For connected bodies A, B and C, the walk from A marks B and C, so
        // the group gets at most one warning.
        if (seen.count(body) || Ko::detail::castDynamic<const TrackGroup>(body)) continue;
        bool fixed = false;
        for (const RefT<Node>& node : getKinGraph(RefT<Body>(body)))
            if (const auto* member = Ko::detail::castDynamic<const Body>(node.get())) {
                // The walk meets each body once as the start of its graph:
                // only the other members are met again. A cell of loose
                // bodies then fills no set.
                if (member != body) seen.insert(member);
                // One fixed member is enough for the group. The loop still runs to its end,
                // because the remaining members have to enter the seen set.
                fixed = fixed || member->getStateFix().getValue();
            }
        // The warning points at the body that started the walk, the first of its group in project
        // order.
        if (!fixed) reportWarning(body->getSrcRef(), getLocText(_WarnNoFixBody));
    }

    // Pairs in creation order, so that the names come in the same order on
    // every run.
    std::set<std::pair<std::uint64_t, std::uint64_t>> pairs;
    for (const Joint* joint = sim.getJoints().getFirst().get(); joint; joint = joint->getNext().get()) {
        // Joints that do not stem from a joint in the model are skipped, so the pair check covers
        // what the user drew.
        if (!Ko::detail::castDynamic<const Ko::Tesu::Kest::Joint>(joint->getSrcRef().object.get())) continue;
        // The bodies are read from the joint's states, not from the model, and a joint with an
        // open side has no pair to compare.
        const Body* a = joint->getStateBody1().getValue().get();
        const Body* b = joint->getStateBody2().getValue().get();
        if (!a || !b) continue;
        // Puts the older body first, so direction does not matter: a joint from body 7 to body 3
        // and one from 3 to 7 both give the pair (3, 7).
        if (b->getCreationNumber() < a->getCreationNumber()) std::swap(a, b);
        if (a == b)
            reportError(joint->getSrcRef(),
                        compose(getLocText(_ErrorBody_1_Selfconnection), a->getStateName().getValue()));
        // The insertion fails when the pair is known, so the first joint of a pair passes and each
        // later one is reported. Three joints between the same two bodies give two errors.
        if (!pairs.emplace(a->getCreationNumber(), b->getCreationNumber()).second)
            reportError(joint->getSrcRef(), compose(getLocText(_ErrorBody_1_Body_2_AlreadyConnected),
                                                    a->getStateName().getValue(), b->getStateName().getValue()));
    }
}

} // namespace Ko::Tesu::Sim
