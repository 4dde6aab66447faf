// What moving does to an object, class by class.
#include <koTesuKest/edit/Move.h>

#include "Fields.h"

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/VCDBody.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/LibFilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>

namespace Ko::Tesu::Kest::Move {

using KObject = Ko::Kest::Object;
using Result = RefT<KObject>;

namespace {

using detail::isA;

// Hands back the very object that was passed in, only widened to the base reference type. A step
// that ends here has changed its object in place, so callers may drop the result of a base step
// and go on with obj.
template <class T>
Result self(const RefT<T>& obj) {
    return Result(obj);
}

} // namespace

// Base steps.

Result Context::moveClass(const RefT<Class>& obj) { return self(obj); }
Result Context::moveDataClass(const RefT<DataClass>& obj) { return self(obj); }

// Base step for actions, controls and scripts: the owner changes through reparent before a derived
// step looks at the action's own links.
Result Context::moveAction(const RefT<Action>& obj) {
    reparent(*obj);
    return self(obj);
}

// Runs the action step first, then takes the script's defines along. The result of moveAction is
// dropped because it is obj itself. Both the file and the text variant end up here without
// additions of their own.
Result Context::moveActionScript(const RefT<ActionScript>& obj) {
    moveAction(obj);
    moveAlong(*obj, ActionScript::FieldDefines, &isA<ActionScriptDefine>);
    return self(obj);
}

// Does not reparent: a define is reached through the FieldDefines list of its script and has
// nothing of its own to change at this level.
Result Context::moveActionScriptDefine(const RefT<ActionScriptDefine>& obj) { return self(obj); }
Result Context::moveCtrl(const RefT<Ctrl>& obj) { return moveAction(obj); }

// Common step for the match and switch controls. The track ends are followed rather than checked,
// since they belong to the connection; the link from an end to its track is dealt with in
// moveTrackEnd.
Result Context::moveCtrlTrackConnect(const RefT<CtrlTrackConnect>& obj) {
    moveCtrl(obj);
    followList(*obj, CtrlTrackConnect::FieldTrackEnds, &isA<TrackEnd>);
    return self(obj);
}

// Base step for the joint kinds. It changes the owner only; the concrete joint steps add
// checkJointBodies themselves, so a new joint kind has to do the same.
Result Context::moveJoint(const RefT<Joint>& obj) {
    reparent(*obj);
    return self(obj);
}

Result Context::moveJointAxis(const RefT<JointAxis>& obj) { return moveJoint(obj); }

Result Context::moveOperation(const RefT<Operation>& obj) {
    reparent(*obj);
    return self(obj);
}

Result Context::moveSensor(const RefT<Sensor>& obj) {
    reparent(*obj);
    return self(obj);
}

Result Context::moveSensorCollision(const RefT<SensorCollision>& obj) { return moveSensor(obj); }
Result Context::moveStateBase(const RefT<StateBase>& obj) { return self(obj); }

// Extrudes and repeats carry a prototype instead of an owner link to change, so moveProto stands
// here where other base steps call reparent.
Result Context::moveTrackPopulate(const RefT<TrackPopulate>& obj) {
    moveProto(*obj);
    return self(obj);
}

Result Context::moveTrackSegment(const RefT<TrackSegment>& obj) { return self(obj); }

// Actions.

Result Context::moveActionScriptFile(const RefT<ActionScriptFile>& obj) { return moveActionScript(obj); }
Result Context::moveActionScriptText(const RefT<ActionScriptText>& obj) { return moveActionScript(obj); }

// A constant refers to no object, so unlike the node and state defines it skips checkDefineObject.
Result Context::moveActionScriptDefineConst(const RefT<ActionScriptDefineConst>& obj) {
    return moveActionScriptDefine(obj);
}

// The base step does no more than return obj; the work here is checkDefineObject, which gets the
// define as a plain Result because it serves the state define as well.
Result Context::moveActionScriptDefineNode(const RefT<ActionScriptDefineNode>& obj) {
    moveActionScriptDefine(obj);
    checkDefineObject(Result(obj));
    return self(obj);
}

Result Context::moveActionScriptDefineState(const RefT<ActionScriptDefineState>& obj) {
    moveActionScriptDefine(obj);
    checkDefineObject(Result(obj));
    return self(obj);
}

// Pattern of the controls that point at one object: change the owner through moveCtrl, then hand
// the single link to checkLink together with the class expected there. The track is not moved on
// behalf of the conveyor, only the link to it is examined.
Result Context::moveCtrlConveyor(const RefT<CtrlConveyor>& obj) {
    moveCtrl(obj);
    checkLink(Result(obj), CtrlConveyor::FieldTrack, &isA<Track>);
    return self(obj);
}

Result Context::moveCtrlJointAttach(const RefT<CtrlJointAttach>& obj) {
    moveCtrl(obj);
    checkLink(Result(obj), CtrlJointAttach::FieldBody, &isA<Body>);
    return self(obj);
}

Result Context::moveCtrlJointAxis(const RefT<CtrlJointAxis>& obj) {
    moveCtrl(obj);
    checkLink(Result(obj), CtrlJointAxis::FieldJoint, &isA<Joint>);
    return self(obj);
}

Result Context::moveCtrlJointTrack(const RefT<CtrlJointTrack>& obj) {
    moveCtrl(obj);
    checkLink(Result(obj), CtrlJointTrack::FieldJoint, &isA<Joint>);
    return self(obj);
}

// This control holds several joints, so checkList replaces the checkLink of its siblings and
// entries are judged one list at a time.
Result Context::moveCtrlJointValue(const RefT<CtrlJointValue>& obj) {
    moveCtrl(obj);
    checkList(Result(obj), CtrlJointValue::FieldJoints, &isA<Joint>);
    return self(obj);
}

// The targets of this control are no plain link or joint list, hence the separate checkNodes
// instead of a field and a class test.
Result Context::moveCtrlSetValue(const RefT<CtrlSetValue>& obj) {
    moveCtrl(obj);
    checkNodes(Result(obj));
    return self(obj);
}

Result Context::moveCtrlTrackAttach(const RefT<CtrlTrackAttach>& obj) {
    moveCtrl(obj);
    checkLink(Result(obj), CtrlTrackAttach::FieldTrack, &isA<Track>);
    return self(obj);
}

Result Context::moveCtrlTrackMatch(const RefT<CtrlTrackMatch>& obj) { return moveCtrlTrackConnect(obj); }
Result Context::moveCtrlTrackSwitch(const RefT<CtrlTrackSwitch>& obj) { return moveCtrlTrackConnect(obj); }

// Material flow.

Result Context::moveAssembly(const RefT<Assembly>& obj) {
    // Assembly and pick take from several buffers and deliver to one, so the input goes through
    // followList on FieldInBufs and the output through followLink on FieldOutBuf. Singular and
    // plural are different fields of Operation; picking the wrong one would address the wrong
    // member.
    moveOperation(obj);
    followList(*obj, Operation::FieldInBufs, &isA<Buffer>);
    followLink(*obj, Operation::FieldOutBuf, &isA<Buffer>);
    return self(obj);
}

Result Context::movePick(const RefT<Pick>& obj) {
    moveOperation(obj);
    followList(*obj, Operation::FieldInBufs, &isA<Buffer>);
    followLink(*obj, Operation::FieldOutBuf, &isA<Buffer>);
    return self(obj);
}

// The mirror image of an assembly: one input buffer, several output buffers. Placing has the same
// shape.
Result Context::moveDisassembly(const RefT<Disassembly>& obj) {
    moveOperation(obj);
    followLink(*obj, Operation::FieldInBuf, &isA<Buffer>);
    followList(*obj, Operation::FieldOutBufs, &isA<Buffer>);
    return self(obj);
}

Result Context::movePlace(const RefT<Place>& obj) {
    moveOperation(obj);
    followLink(*obj, Operation::FieldInBuf, &isA<Buffer>);
    followList(*obj, Operation::FieldOutBufs, &isA<Buffer>);
    return self(obj);
}

// One buffer on each side, so both links are single; a transfer is handled alike.
Result Context::moveSetValue(const RefT<SetValue>& obj) {
    moveOperation(obj);
    followLink(*obj, Operation::FieldInBuf, &isA<Buffer>);
    followLink(*obj, Operation::FieldOutBuf, &isA<Buffer>);
    return self(obj);
}

Result Context::moveTransfer(const RefT<Transfer>& obj) {
    moveOperation(obj);
    followLink(*obj, Operation::FieldInBuf, &isA<Buffer>);
    followLink(*obj, Operation::FieldOutBuf, &isA<Buffer>);
    return self(obj);
}

// A sink has no output side, and a source below has no input side, so each follows just one link.
Result Context::moveSink(const RefT<Sink>& obj) {
    moveOperation(obj);
    followLink(*obj, Operation::FieldInBuf, &isA<Buffer>);
    return self(obj);
}

Result Context::moveSource(const RefT<Source>& obj) {
    moveOperation(obj);
    followLink(*obj, Operation::FieldOutBuf, &isA<Buffer>);
    return self(obj);
}

// A process has no buffers of its own to follow here. It takes its nested operations along, and
// their own steps deal with the buffers they use.
Result Context::moveProcess(const RefT<Process>& obj) {
    moveOperation(obj);
    moveAlong(*obj, Process::FieldOperations, &isA<Operation>);
    return self(obj);
}

// The resource is judged at once, while the lists below wait for the end of the series. A body
// therefore has to count as being in the target before its buffers are moved, or their resource
// link is cleared. An empty resource, or one that is neither frame nor body, is left as it is.
Result Context::moveBuffer(const RefT<Buffer>& obj) {
    reparent(*obj);
    // A resource that stays behind is no place for a moved buffer.
    Ko::Class* res = obj->resource.get().getClass();
    // A frame is judged by the body it refers to, not by itself. If refCS is empty there is
    // nothing to compare and the link stays; if it names a body outside the target, the whole
    // resource link is cleared.
    if (auto* frame = dynamic_cast<Frame*>(res)) {
        Ko::Class* body = frame->refCS.get().getClass();
        if (body && !inTarget(body)) obj->resource.set(PtrT<KObject>());
    } else if (res && isA<Body>(res) && !inTarget(res)) {
        obj->resource.set(PtrT<KObject>());
    }
    // Pruned once the series is over: operations moved later in the same
    // series keep their link to the buffer.
    checkList(Result(obj), Buffer::FieldInOps, &isA<Operation>);
    checkList(Result(obj), Buffer::FieldOutOps, &isA<Operation>);
    // Snap joints of a buffer are tested as JointAttach, narrower than the Joint test that
    // moveBody uses for its own list.
    checkList(Result(obj), Buffer::FieldSnapJoints, &isA<JointAttach>);
    return self(obj);
}

// Kinematics.

Result Context::moveBody(const RefT<Body>& obj) {
    // The body is taken out of its old place before its prototype, joints and buffers are dealt
    // with. This matters for the buffers, because moveBuffer asks whether the body they sit on is
    // in the target. Joints and buffers are followed, whereas snap joints are only checked and do
    // not come along for the body's sake.
    takeOut(*obj);
    moveProto(*obj);
    followList(*obj, Body::FieldJoints, &isA<Joint>);
    followList(*obj, Body::FieldBuffers, &isA<Buffer>);
    checkList(Result(obj), Body::FieldSnapJoints, &isA<Joint>);
    return self(obj);
}

// A track is a body first, so moveBody has to run before the parts that only tracks have. Extrudes
// and repeats then go along, each through moveTrackPopulate.
Result Context::moveTrack(const RefT<Track>& obj) {
    moveBody(obj);
    moveAlong(*obj, Track::FieldExtrudes, &isA<TrackExtrude>);
    moveAlong(*obj, Track::FieldRepeats, &isA<TrackRepeat>);
    return self(obj);
}

Result Context::moveTrackExtrude(const RefT<TrackExtrude>& obj) { return moveTrackPopulate(obj); }
Result Context::moveTrackRepeat(const RefT<TrackRepeat>& obj) { return moveTrackPopulate(obj); }
// Segments hold their shape in their own fields and have no links to examine, so the four segment
// kinds pass straight through.
Result Context::moveTrackArc(const RefT<TrackArc>& obj) { return moveTrackSegment(obj); }
Result Context::moveTrackBezier2(const RefT<TrackBezier2>& obj) { return moveTrackSegment(obj); }
Result Context::moveTrackBezier3(const RefT<TrackBezier3>& obj) { return moveTrackSegment(obj); }
Result Context::moveTrackLine(const RefT<TrackLine>& obj) { return moveTrackSegment(obj); }

// An end does not bring its track with it. The link is only put up for checking, so a connection
// can move without dragging tracks along.
Result Context::moveTrackEnd(const RefT<TrackEnd>& obj) {
    checkLink(Result(obj), TrackEnd::FieldTrack, &isA<Track>);
    return self(obj);
}

// A frame has no owner step of its own; it matters here for the buffers placed on it. moveBuffer
// then looks through the frame's refCS to decide whether such a buffer keeps its resource.
Result Context::moveFrame(const RefT<Frame>& obj) {
    followList(*obj, Frame::FieldBuffers, &isA<Buffer>);
    return self(obj);
}

Result Context::moveFrameMatch(const RefT<FrameMatch>& obj) { return self(obj); }

// Fixes have no axis and go straight to moveJoint; prismatic and revolute joints take the detour
// over moveJointAxis. The bodies at both ends are checked last in either case.
Result Context::moveJointFix(const RefT<JointFix>& obj) {
    moveJoint(obj);
    checkJointBodies(Result(obj));
    return self(obj);
}

Result Context::moveJointPrismatic(const RefT<JointPrismatic>& obj) {
    moveJointAxis(obj);
    checkJointBodies(Result(obj));
    return self(obj);
}

Result Context::moveJointRevolute(const RefT<JointRevolute>& obj) {
    moveJointAxis(obj);
    checkJointBodies(Result(obj));
    return self(obj);
}

// Besides the bodies it connects, an attach joint lists bodies it may snap to. These are
// independent objects, so the list is checked and not followed.
Result Context::moveJointAttach(const RefT<JointAttach>& obj) {
    moveJoint(obj);
    checkJointBodies(Result(obj));
    checkList(Result(obj), JointAttach::FieldSnapBodies, &isA<Body>);
    return self(obj);
}

// Same scheme as the attach joint, but the snap candidates have to be tracks.
Result Context::moveJointTrack(const RefT<JointTrack>& obj) {
    moveJoint(obj);
    checkJointBodies(Result(obj));
    checkList(Result(obj), JointTrack::FieldSnapTracks, &isA<Track>);
    return self(obj);
}

// Shared appearance and geometry: copied, never taken away.

Result Context::moveBodyProto(const RefT<BodyProto>& obj) { return copyInPlace(Result(obj)); }
// Here the result comes from copyInPlace and need not be obj, so a caller has to go on with the
// returned reference instead of the one it passed in.
Result Context::moveGState(const RefT<GState>& obj) { return copyInPlace(Result(obj)); }
Result Context::moveMaterial(const RefT<Material>& obj) { return copyInPlace(Result(obj)); }
Result Context::moveTexture(const RefT<Texture>& obj) { return copyInPlace(Result(obj)); }

// States and ports stay in their owner.

Result Context::moveInPort(const RefT<InPort>& obj) { return moveStateBase(obj); }
// Ports and states reach moveStateBase, which changes nothing, because they go wherever their
// owner goes.
Result Context::moveOutPort(const RefT<OutPort>& obj) { return moveStateBase(obj); }
Result Context::moveState(const RefT<State>& obj) { return moveStateBase(obj); }

// Scene objects, drivers, sensors and libraries.

Result Context::moveObject(const RefT<Object>& obj) {
    // Ends the walk at an object that already belongs to the target. Its children, bodies, actions
    // and sensors are then not visited again.
    if (obj->project.get().getClass() == static_cast<Ko::Class*>(target_.get())) return self(obj);
    // Set before the lists are walked, so that an object reached a second time during its own move
    // returns at the test above.
    obj->project.set(PtrT<KObject>(target_));
    moveAlong(*obj, Object::FieldChildren, &isA<Object>);
    moveAlong(*obj, Object::FieldBodies, &isA<Body>);
    moveAlong(*obj, Object::FieldActions, &isA<Action>);
    moveAlong(*obj, Object::FieldSensors, &isA<Sensor>);
    return self(obj);
}

// Drivers need a new owner and nothing else; the file, UI and zoom variants add no links.
Result Context::movePortDrv(const RefT<PortDrv>& obj) {
    reparent(*obj);
    return self(obj);
}

Result Context::movePortDrvOutFile(const RefT<PortDrvOutFile>& obj) { return movePortDrv(obj); }
Result Context::movePortDrvUI(const RefT<PortDrvUI>& obj) { return movePortDrv(obj); }
Result Context::movePortDrvZoomToFit(const RefT<PortDrvZoomToFit>& obj) { return movePortDrv(obj); }

// The sensor has both a single buffer and a list of buffers. Each field is checked on its own,
// since one may lose its target while the other keeps it.
Result Context::moveSensorBuffer(const RefT<SensorBuffer>& obj) {
    moveSensor(obj);
    checkLink(Result(obj), SensorBuffer::FieldBuffer, &isA<Buffer>);
    checkList(Result(obj), SensorBuffer::FieldBuffers, &isA<Buffer>);
    return self(obj);
}

// Goes through moveSensorCollision and moveSensor, so the owner changes first. The body and the
// list of bodies are only observed by the sensor and are checked, not taken along.
Result Context::moveSensorDistance(const RefT<SensorDistance>& obj) {
    moveSensorCollision(obj);
    checkLink(Result(obj), SensorDistance::FieldBody, &isA<Body>);
    checkList(Result(obj), SensorDistance::FieldBodies, &isA<Body>);
    return self(obj);
}

Result Context::moveSensorVolumeCollision(const RefT<SensorVolumeCollision>& obj) {
    moveSensorCollision(obj);
    checkLink(Result(obj), SensorVolumeCollision::FieldBody, &isA<Body>);
    checkList(Result(obj), SensorVolumeCollision::FieldBodies, &isA<Body>);
    return self(obj);
}

// The joints here have to be JointTrack, not just any joint, because the test decides which
// entries fit the list.
Result Context::moveSensorTrack(const RefT<SensorTrack>& obj) {
    moveSensorCollision(obj);
    checkLink(Result(obj), SensorTrack::FieldTrack, &isA<Track>);
    checkList(Result(obj), SensorTrack::FieldJoints, &isA<JointTrack>);
    return self(obj);
}

// An entry is a container: it has no owner step here and passes its content on. Resources and
// products are both objects and end in moveObject, processes in moveProcess.
Result Context::moveLibEntry(const RefT<LibEntry>& obj) {
    moveAlong(*obj, LibEntry::FieldResources, &isA<Object>);
    moveAlong(*obj, LibEntry::FieldProducts, &isA<Object>);
    moveAlong(*obj, LibEntry::FieldProcesses, &isA<Process>);
    return self(obj);
}

// Subfolders go before the entries of this folder, so a nested tree is handled from the folder
// down through the same two steps.
Result Context::moveLibFolder(const RefT<LibFolder>& obj) {
    moveAlong(*obj, LibFolder::FieldFolders, &isA<LibFolder>);
    moveAlong(*obj, LibFolder::FieldEntries, &isA<LibEntry>);
    return self(obj);
}

// Never moved.

Result Context::moveProject(const RefT<Project>&) { return {}; }
// An empty result, in contrast to self(obj), tells the caller that there is no moved object to go
// on with. The argument is left untouched.
Result Context::moveLibrary(const RefT<Library>&) { return {}; }
Result Context::moveFilePath(const RefT<FilePath>&) { return {}; }
Result Context::moveLibFilePath(const RefT<LibFilePath>&) { return {}; }
Result Context::moveGPrim(const RefT<GPrim>&) { return {}; }
Result Context::moveVCDBodySphere(const RefT<VCDBodySphere>&) { return {}; }

} // namespace Ko::Tesu::Kest::Move
