// Controllers: nodes that drive conveyors, joints and track connections, and
// that set states.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

// Resolves the ends in list order and carries on after a fault, so one run reports each
// unconnected entry. The caller may use the ends only when this returns true.
bool Compiler::resolveTrackEnds(const Kest::CtrlTrackConnect& ctrl, std::vector<TrackEnd>& ends) {
    // The error list is shared by the whole compile, so success is judged by the growth of the
    // count and not by its value.
    const std::uint32_t numErrors = errors.getNum();
    const std::uint64_t n = ctrl.trackEnds.getNum();
    ends.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const RefT<Kest::TrackEnd> end = ctrl.trackEnds.get(i);
        if (!end)
            reportError(makeSrcRef(ctrl), compose(getLocText(_ErrorField_1_Index_2_NotConnected),
                                                  Kest::CtrlTrackConnect::FieldTrackEnds, i));
        else
            ends.push_back(resolveTrackEnd(*end));
    }
    // With three entries of which the second is null, ends holds two and one error was added, so
    // the result is false. An empty list adds no error and gives true with no ends.
    return errors.getNum() == numErrors && ends.size() == n;
}

// Picks the node class by class id and registers the result at the bottom. Tracks and joints named
// by a controller are found through the node map, so they must be compiled first. The static casts
// rely on the class id matching the real type of the model object.
void Compiler::compileCtrl(Kest::Ctrl& ctrl) {
    using Kest::ClassId;
    // A disabled controller is left before its links are looked at, so broken links in it are not
    // reported.
    if (ctrl.disable.get()) return;
    Project& sim = manager.getProject();
    const SrcRef src = makeSrcRef(ctrl);
    const std::string& id = ctrl.id.get();
    const std::string& name = ctrl.name.get();
    // Taken before any link is resolved, so errors of earlier objects do not block this one. If
    // five errors exist already, ok still accepts a target while the count stays 5 and refuses it
    // once it is 6.
    const std::uint32_t numErrors = errors.getNum();
    // A link that was reported stops the build, as does a target without
    // node.
    const auto ok = [&](const void* target) { return target && errors.getNum() == numErrors; };
    RefT<Node> node;
    switch (ctrl.getClassId()) {
        case ClassId::CtrlConveyor: {
            const auto& c = static_cast<const Kest::CtrlConveyor&>(ctrl);
            Track* track = resolveLink<Kest::Track, Track>(c, c.track.get().get(), Kest::CtrlConveyor::FieldTrack);
            if (ok(track))
                node = new CtrlConveyor(sim, src, id, name, *track, c.loop.get(), c.vMax.get(), c.aMax.get(),
                                        c.accumulate.get());
            break;
        }
        // The body is optional here. When the lookup finds no node, nothing is reported at this
        // point and the controller is built with an empty pointer, unlike the cases that go
        // through ok.
        case ClassId::CtrlJointAttach: {
            const auto& c = static_cast<const Kest::CtrlJointAttach&>(ctrl);
            node = new CtrlJointAttach(sim, src, id, name,
                                       PtrT<Body>(findNode<Body>(dynamic_cast<const Kest::Body*>(c.body.get().get()))));
            break;
        }
        case ClassId::CtrlJointAxis: {
            const auto& c = static_cast<const Kest::CtrlJointAxis&>(ctrl);
            JointAxis* joint =
                resolveLink<Kest::JointAxis, JointAxis>(c, c.joint.get().get(), Kest::CtrlJointAxis::FieldJoint);
            if (ok(joint)) node = new CtrlJointAxis(sim, src, id, name, *joint, c.vMax.get(), c.aMax.get());
            break;
        }
        case ClassId::CtrlJointTrack: {
            const auto& c = static_cast<const Kest::CtrlJointTrack&>(ctrl);
            JointTrack* joint =
                resolveLink<Kest::JointTrack, JointTrack>(c, c.joint.get().get(), Kest::CtrlJointTrack::FieldJoint);
            if (ok(joint))
                node = new CtrlJointTrack(sim, src, id, name, *joint, c.vMax.get(), c.aMax.get(), c.accumulate.get());
            break;
        }
        case ClassId::CtrlJointValue: {
            const auto& c = static_cast<const Kest::CtrlJointValue&>(ctrl);
            std::vector<PtrT<Joint>> joints;
            joints.reserve(c.joints.getNum());
            // Joints without a node are left out silently and the others keep their order. Of four
            // listed joints with one disabled, the controller drives three; the list may even end
            // up empty.
            for (std::uint64_t i = 0; i < c.joints.getNum(); ++i)
                if (Joint* joint = findNode<Joint>(dynamic_cast<const Kest::Joint*>(c.joints.get(i).get())))
                    joints.emplace_back(joint);
            node = new CtrlJointValue(sim, src, id, name, joints, c.value.get());
            break;
        }
        case ClassId::CtrlSetValue: {
            const auto& c = static_cast<const Kest::CtrlSetValue&>(ctrl);
            TypeId type{};
            bool array = false;
            // Fills type and array as well as returning the full type. The node constructor takes
            // the first two, and compileValueState needs the full type to build the value.
            const RefT<Type> full = compileValueType(c, c.type.get(), type, array);
            // Without a type there is nothing to build the value from, so the controller ends here
            // with no node and no map entry.
            if (!full) return;
            // The list of target nodes starts empty because the targets may not be compiled yet.
            // linkCtrlSetValue fills it from the model once the nodes exist.
            node = new CtrlSetValue(sim, src, id, name, std::vector<PtrT<Node>>(), c.state.get(), type,
                                    c.pedantic.get(), array);
            // The value is written into a state of the node, so the node has to be constructed
            // before this call.
            compileValueState(c, c.value.get(), full, *node, CtrlSetValue::StateValue);
            break;
        }
        // The tilt angle of the model is a plain number in degrees; wrapping it in DegreeT hands
        // the unit on to the node. The track controllers below do the same with their angles.
        case ClassId::CtrlTrackAttach: {
            const auto& c = static_cast<const Kest::CtrlTrackAttach&>(ctrl);
            Track* track = resolveLink<Kest::Track, Track>(c, c.track.get().get(), Kest::CtrlTrackAttach::FieldTrack);
            if (ok(track))
                node = new CtrlTrackAttach(sim, src, id, name, *track,
                                           Kest::CtrlTrackAttach::RevertMode(c.revertMode.get()),
                                           DegreeT<double>(c.tiltAngle.get()), c.resetTilt.get());
            break;
        }
        case ClassId::CtrlTrackMatch: {
            const auto& c = static_cast<const Kest::CtrlTrackMatch&>(ctrl);
            std::vector<TrackEnd> ends;
            // If an end fails to resolve, node stays null and the controller is dropped as a
            // whole; it is never built with part of its ends.
            if (resolveTrackEnds(c, ends))
                node = new CtrlTrackMatch(
                    sim, src, id, name, ends, Kest::CtrlTrackConnect::RevertMode(c.revertMode.get()),
                    DegreeT<double>(c.tiltAngle.get()), c.resetTilt.get(), c.separate.get(), c.threshold.get(),
                    DegreeT<double>(c.tanAngleThreshold.get()), DegreeT<double>(c.upAngleThreshold.get()));
            break;
        }
        // Shares the end resolution with the match controller, but names two ends by index. Those
        // indices refer to the order of the model list, which resolveTrackEnds keeps when it
        // succeeds.
        case ClassId::CtrlTrackSwitch: {
            const auto& c = static_cast<const Kest::CtrlTrackSwitch&>(ctrl);
            std::vector<TrackEnd> ends;
            if (resolveTrackEnds(c, ends))
                node = new CtrlTrackSwitch(sim, src, id, name, ends,
                                           Kest::CtrlTrackConnect::RevertMode(c.revertMode.get()),
                                           DegreeT<double>(c.tiltAngle.get()), c.resetTilt.get(), c.separate.get(),
                                           unsigned(c.i1.get()), unsigned(c.i2.get()));
            break;
        }
        // An enabled controller of a class without a case is reported as an error, so it does not
        // vanish unnoticed.
        default: reportError(src, getLocText(_ErrorNYI)); return;
    }
    // Node is null when a link or a track end failed. Skipping addNode then keeps null entries out
    // of the map.
    if (node) addNode(ctrl, node);
}

} // namespace Ko::Tesu::Sim
