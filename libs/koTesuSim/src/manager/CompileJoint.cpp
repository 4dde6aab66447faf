// Joints and the track ends that controllers name.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

// Null comes back for three reasons: no body connected, a disabled body, or a body without a node.
// The first two are reported here; the third is not, so the caller must test the result and not
// the error count.
Body* Compiler::resolveJointBody(const Ko::Tesu::Kest::Joint& joint, const char* field,
                                 const Ko::Tesu::Kest::Body* body) {
    if (!body) {
        reportError(makeSrcRef(joint), compose(getLocText(_ErrorField_1_NotConnected), field));
        return nullptr;
    }
    // Checked before the lookup because compileBody makes no node for a disabled body. The lookup
    // alone would give null without telling the user why.
    if (body->disable.get()) {
        reportDisabled(joint, field, *body);
        return nullptr;
    }
    return findNode<Body>(body);
}

// Produces two messages: the error sits at the object that holds the link, and a note at the
// disabled target shows where to enable it. The note goes straight to the log and is not added as
// an error.
void Compiler::reportDisabled(const Ko::Tesu::Kest::Class& object, const char* field,
                              const Ko::Tesu::Kest::Class& target) {
    reportError(makeSrcRef(object),
                compose(getLocText(_ErrorField_1_Connected_2_Disabled), field, target.getClassInfo().name));
    reportNote(makeSrcRef(target), compose(getLocText(_InfoDisabled), target.name.get()));
}

// Needs the nodes of both bodies, so it must run after the bodies are compiled. A disabled joint
// returns first, which means its connections are not checked.
void Compiler::compileJoint(Ko::Tesu::Kest::Joint& joint) {
    using Ko::Tesu::Kest::ClassId;
    if (joint.disable.get()) return;
    // Both sides are examined, so that one joint tells of both faults.
    Body* body1 = resolveJointBody(joint, Ko::Tesu::Kest::Joint::FieldBody1, joint.body1.get().get());
    Body* body2 = resolveJointBody(joint, Ko::Tesu::Kest::Joint::FieldBody2, joint.body2.get().get());
    // A joint is never built with one side missing. The bodies are handed on as found, so body1
    // and body2 may be the same node here; checkKinGraph reports that later.
    if (!body1 || !body2) return;
    // Same treatment as for bodies: the scale in the joint matrix is dropped.
    const Matrix4x4T<double> mat = getNodeMat(joint.mat);
    Project& sim = manager.getProject();
    const SrcRef srcRef = makeSrcRef(joint);
    const std::string& id = joint.id.get();
    const std::string& name = joint.name.get();
    const PtrT<Body> b1(body1), b2(body2);
    const bool lock1 = joint.lockMat1.get(), lock2 = joint.lockMat2.get();
    RefT<Joint> node;
    switch (joint.getClassId()) {
        case ClassId::JointAttach: {
            const auto& j = static_cast<const Ko::Tesu::Kest::JointAttach&>(joint);
            node = RefT<Joint>(
                new JointAttach(sim, srcRef, id, name, mat, b1, b2, lock1, lock2, j.snap.get(), j.snapAll.get()));
            break;
        }
        case ClassId::JointFix:
            node = RefT<Joint>(new JointFix(sim, srcRef, id, name, mat, b1, b2, lock1, lock2));
            break;
        case ClassId::JointPrismatic: {
            // Prismatic and revolute joints keep their axis, limits, start value and flags in the
            // common model class JointAxis, so both cases read through it and differ just in the
            // node they create.
            const auto& j = static_cast<const Ko::Tesu::Kest::JointAxis&>(joint);
            node = RefT<Joint>(new JointPrismatic(sim, srcRef, id, name, mat, b1, b2, lock1, lock2,
                                                  Ko::Tesu::Kest::getVec3(j.axis), j.min.get(), j.max.get(),
                                                  j.value0.get(), j.active.get(), j.split.get()));
            break;
        }
        case ClassId::JointRevolute: {
            const auto& j = static_cast<const Ko::Tesu::Kest::JointAxis&>(joint);
            node = RefT<Joint>(new JointRevolute(sim, srcRef, id, name, mat, b1, b2, lock1, lock2,
                                                 Ko::Tesu::Kest::getVec3(j.axis), j.min.get(), j.max.get(),
                                                 j.value0.get(), j.active.get(), j.split.get()));
            break;
        }
        case ClassId::JointTrack: {
            const auto& j = static_cast<const Ko::Tesu::Kest::JointTrack&>(joint);
            node = RefT<Joint>(new JointTrack(sim, srcRef, id, name, mat, b1, b2, lock1, lock2, j.value0.get(),
                                              j.active.get(), j.snap.get(), j.snapAll.get()));
            break;
        }
        // Leaves the function rather than the switch, because node is still null and is
        // dereferenced right below.
        default: return;
    }
    // Each case that reaches this point has set node. As with bodies, the states come first and
    // registration last; from then on controllers and snap sets can find the joint.
    compileStates(joint.states, *node);
    addNode(joint, node);
}

// Pairs the node of a track with the end that the model names. A default TrackEnd stands for a
// track that could not be resolved.
TrackEnd Compiler::resolveTrackEnd(const Ko::Tesu::Kest::TrackEnd& end) {
    // The cast gives null both for an empty link and for an object that is not a track, so both
    // get the same message about the unconnected field.
    const auto* track = dynamic_cast<const Ko::Tesu::Kest::Track*>(end.track.get().get());
    if (!track) {
        reportError(makeSrcRef(end),
                    compose(getLocText(_ErrorField_1_NotConnected), Ko::Tesu::Kest::TrackEnd::FieldTrack));
        return TrackEnd();
    }
    Track* node = findNode<Track>(track);
    return node ? TrackEnd{PtrT<Track>(node), end.end.get()} : TrackEnd();
}

} // namespace Ko::Tesu::Sim
