// Moving simulation-model objects from their project into another.
//
// A move keeps the objects: each changes project through its "project"
// relation, which takes it out of the old project's list and into the
// target's. Prototypes, graphics states, materials and textures are shared
// by other objects of their project and are copied into the target instead.
// Objects that a moved object cannot do without follow it; links that would
// lead out of the target are cut, most of them by link checks left to the
// caller's deferred actions, which it runs after its last move.
#pragma once

#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/edit/VCDSnapshot.h>

#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest {

class Action;
class ActionScript;
class ActionScriptDefine;
class ActionScriptDefineConst;
class ActionScriptDefineNode;
class ActionScriptDefineState;
class ActionScriptFile;
class ActionScriptText;
class Assembly;
class Body;
class BodyProto;
class Buffer;
class Class;
class Ctrl;
class CtrlConveyor;
class CtrlJointAttach;
class CtrlJointAxis;
class CtrlJointTrack;
class CtrlJointValue;
class CtrlSetValue;
class CtrlTrackAttach;
class CtrlTrackConnect;
class CtrlTrackMatch;
class CtrlTrackSwitch;
class DataClass;
class Disassembly;
class FilePath;
class Frame;
class FrameMatch;
class GPrim;
class GState;
class InPort;
class Joint;
class JointAttach;
class JointAxis;
class JointFix;
class JointPrismatic;
class JointRevolute;
class JointTrack;
class LibEntry;
class LibFilePath;
class LibFolder;
class Library;
class Material;
class Object;
class Operation;
class OutPort;
class Pick;
class Place;
class PortDrv;
class PortDrvOutFile;
class PortDrvUI;
class PortDrvZoomToFit;
class Process;
class Sensor;
class SensorBuffer;
class SensorCollision;
class SensorDistance;
class SensorTrack;
class SensorVolumeCollision;
class SetValue;
class Sink;
class Source;
class State;
class StateBase;
class Texture;
class Track;
class TrackArc;
class TrackBezier2;
class TrackBezier3;
class TrackEnd;
class TrackExtrude;
class TrackLine;
class TrackPopulate;
class TrackRepeat;
class TrackSegment;
class Transfer;
class VCDBodySphere;

namespace Move {

/// The working state of one call of move(); made and ended by that call.
class Context {
public:
    Context(const RefT<Project>& target, CopyPtrMap& map, DeferredActions& actions);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// Moves `objects` in order, then the objects that follow them, and
    /// carries the collision settings among the moved bodies over. The
    /// objects that stand for the given ones in the target, in order.
    std::vector<RefT<Ko::Kest::Object>> run(const std::vector<RefT<Ko::Kest::Object>>& objects);

    /// The member of the object's class: the object itself or the copy made
    /// in its place. Empty for an empty object and for projects, libraries,
    /// file paths, geometric primitives and collision spheres; objects that
    /// are no model objects are returned unchanged.
    RefT<Ko::Kest::Object> move(const RefT<Ko::Kest::Object>& obj);

    // One member per class; each returns what stands for the object.
    RefT<Ko::Kest::Object> moveActionScriptFile(const RefT<ActionScriptFile>& obj);
    RefT<Ko::Kest::Object> moveActionScriptText(const RefT<ActionScriptText>& obj);
    RefT<Ko::Kest::Object> moveActionScriptDefineConst(const RefT<ActionScriptDefineConst>& obj);
    RefT<Ko::Kest::Object> moveActionScriptDefineNode(const RefT<ActionScriptDefineNode>& obj);
    RefT<Ko::Kest::Object> moveActionScriptDefineState(const RefT<ActionScriptDefineState>& obj);
    RefT<Ko::Kest::Object> moveAssembly(const RefT<Assembly>& obj);
    RefT<Ko::Kest::Object> movePick(const RefT<Pick>& obj);
    RefT<Ko::Kest::Object> moveDisassembly(const RefT<Disassembly>& obj);
    RefT<Ko::Kest::Object> movePlace(const RefT<Place>& obj);
    RefT<Ko::Kest::Object> moveSetValue(const RefT<SetValue>& obj);
    RefT<Ko::Kest::Object> moveTransfer(const RefT<Transfer>& obj);
    RefT<Ko::Kest::Object> moveSink(const RefT<Sink>& obj);
    RefT<Ko::Kest::Object> moveSource(const RefT<Source>& obj);
    RefT<Ko::Kest::Object> moveProcess(const RefT<Process>& obj);
    RefT<Ko::Kest::Object> moveBody(const RefT<Body>& obj);
    RefT<Ko::Kest::Object> moveTrack(const RefT<Track>& obj);
    RefT<Ko::Kest::Object> moveTrackExtrude(const RefT<TrackExtrude>& obj);
    RefT<Ko::Kest::Object> moveTrackRepeat(const RefT<TrackRepeat>& obj);
    RefT<Ko::Kest::Object> moveTrackArc(const RefT<TrackArc>& obj);
    RefT<Ko::Kest::Object> moveTrackBezier2(const RefT<TrackBezier2>& obj);
    RefT<Ko::Kest::Object> moveTrackBezier3(const RefT<TrackBezier3>& obj);
    RefT<Ko::Kest::Object> moveTrackLine(const RefT<TrackLine>& obj);
    RefT<Ko::Kest::Object> moveTrackEnd(const RefT<TrackEnd>& obj);
    RefT<Ko::Kest::Object> moveBodyProto(const RefT<BodyProto>& obj);
    RefT<Ko::Kest::Object> moveGState(const RefT<GState>& obj);
    RefT<Ko::Kest::Object> moveMaterial(const RefT<Material>& obj);
    RefT<Ko::Kest::Object> moveTexture(const RefT<Texture>& obj);
    RefT<Ko::Kest::Object> moveBuffer(const RefT<Buffer>& obj);
    RefT<Ko::Kest::Object> moveFrame(const RefT<Frame>& obj);
    RefT<Ko::Kest::Object> moveFrameMatch(const RefT<FrameMatch>& obj);
    RefT<Ko::Kest::Object> moveInPort(const RefT<InPort>& obj);
    RefT<Ko::Kest::Object> moveOutPort(const RefT<OutPort>& obj);
    RefT<Ko::Kest::Object> moveState(const RefT<State>& obj);
    RefT<Ko::Kest::Object> moveCtrlConveyor(const RefT<CtrlConveyor>& obj);
    RefT<Ko::Kest::Object> moveCtrlJointAttach(const RefT<CtrlJointAttach>& obj);
    RefT<Ko::Kest::Object> moveCtrlJointAxis(const RefT<CtrlJointAxis>& obj);
    RefT<Ko::Kest::Object> moveCtrlJointTrack(const RefT<CtrlJointTrack>& obj);
    RefT<Ko::Kest::Object> moveCtrlJointValue(const RefT<CtrlJointValue>& obj);
    RefT<Ko::Kest::Object> moveCtrlSetValue(const RefT<CtrlSetValue>& obj);
    RefT<Ko::Kest::Object> moveCtrlTrackAttach(const RefT<CtrlTrackAttach>& obj);
    RefT<Ko::Kest::Object> moveCtrlTrackMatch(const RefT<CtrlTrackMatch>& obj);
    RefT<Ko::Kest::Object> moveCtrlTrackSwitch(const RefT<CtrlTrackSwitch>& obj);
    RefT<Ko::Kest::Object> moveJointFix(const RefT<JointFix>& obj);
    RefT<Ko::Kest::Object> moveJointPrismatic(const RefT<JointPrismatic>& obj);
    RefT<Ko::Kest::Object> moveJointRevolute(const RefT<JointRevolute>& obj);
    RefT<Ko::Kest::Object> moveJointAttach(const RefT<JointAttach>& obj);
    RefT<Ko::Kest::Object> moveJointTrack(const RefT<JointTrack>& obj);
    RefT<Ko::Kest::Object> moveObject(const RefT<Object>& obj);
    RefT<Ko::Kest::Object> movePortDrv(const RefT<PortDrv>& obj);
    RefT<Ko::Kest::Object> movePortDrvOutFile(const RefT<PortDrvOutFile>& obj);
    RefT<Ko::Kest::Object> movePortDrvUI(const RefT<PortDrvUI>& obj);
    RefT<Ko::Kest::Object> movePortDrvZoomToFit(const RefT<PortDrvZoomToFit>& obj);
    RefT<Ko::Kest::Object> moveSensorBuffer(const RefT<SensorBuffer>& obj);
    RefT<Ko::Kest::Object> moveSensorDistance(const RefT<SensorDistance>& obj);
    RefT<Ko::Kest::Object> moveSensorVolumeCollision(const RefT<SensorVolumeCollision>& obj);
    RefT<Ko::Kest::Object> moveSensorTrack(const RefT<SensorTrack>& obj);
    RefT<Ko::Kest::Object> moveLibEntry(const RefT<LibEntry>& obj);
    RefT<Ko::Kest::Object> moveLibFolder(const RefT<LibFolder>& obj);
    RefT<Ko::Kest::Object> moveProject(const RefT<Project>& obj);
    RefT<Ko::Kest::Object> moveLibrary(const RefT<Library>& obj);
    RefT<Ko::Kest::Object> moveFilePath(const RefT<FilePath>& obj);
    RefT<Ko::Kest::Object> moveLibFilePath(const RefT<LibFilePath>& obj);
    RefT<Ko::Kest::Object> moveGPrim(const RefT<GPrim>& obj);
    RefT<Ko::Kest::Object> moveVCDBodySphere(const RefT<VCDBodySphere>& obj);
    RefT<Ko::Kest::Object> moveClass(const RefT<Class>& obj);
    RefT<Ko::Kest::Object> moveDataClass(const RefT<DataClass>& obj);

    // Base steps shared by the members of derived classes.
    RefT<Ko::Kest::Object> moveAction(const RefT<Action>& obj);
    RefT<Ko::Kest::Object> moveActionScript(const RefT<ActionScript>& obj);
    RefT<Ko::Kest::Object> moveActionScriptDefine(const RefT<ActionScriptDefine>& obj);
    RefT<Ko::Kest::Object> moveCtrl(const RefT<Ctrl>& obj);
    RefT<Ko::Kest::Object> moveCtrlTrackConnect(const RefT<CtrlTrackConnect>& obj);
    RefT<Ko::Kest::Object> moveJoint(const RefT<Joint>& obj);
    RefT<Ko::Kest::Object> moveJointAxis(const RefT<JointAxis>& obj);
    RefT<Ko::Kest::Object> moveOperation(const RefT<Operation>& obj);
    RefT<Ko::Kest::Object> moveSensor(const RefT<Sensor>& obj);
    RefT<Ko::Kest::Object> moveSensorCollision(const RefT<SensorCollision>& obj);
    RefT<Ko::Kest::Object> moveStateBase(const RefT<StateBase>& obj);
    RefT<Ko::Kest::Object> moveTrackPopulate(const RefT<TrackPopulate>& obj);
    RefT<Ko::Kest::Object> moveTrackSegment(const RefT<TrackSegment>& obj);

    const RefT<Project>& getTarget() const { return target_; }

private:
    /// The member of the object's class.
    RefT<Ko::Kest::Object> dispatch(const DataClass& dc, const RefT<Ko::Kest::Object>& obj);
    /// Whether `obj` is (or is about to be) in the target.
    bool inTarget(const Ko::Class* obj) const;
    /// Sets "project" to the target when it holds something else.
    void reparent(Ko::Kest::Object& obj);
    RefT<Ko::Kest::Object> copyInPlace(const RefT<Ko::Kest::Object>& obj);
    void moveProto(Ko::Kest::Object& obj);
    void moveAlong(const Ko::Kest::Object& obj, const char* list, bool (*accept)(Ko::Class*));
    void follow(const RefT<Ko::Kest::Object>& obj);
    void followLink(const Ko::Kest::Object& obj, const char* name, bool (*accept)(Ko::Class*));
    void followList(const Ko::Kest::Object& obj, const char* name, bool (*accept)(Ko::Class*));
    void takeOut(Body& body);
    /// Puts the bodies taken out of their projects into the target, all in
    /// one change of its "bodies", and records their new positions.
    void flushBodies();
    void carryOverVCD();

    // The deferred link checks.
    void checkLink(const RefT<Ko::Kest::Object>& obj, const char* name, bool (*accept)(Ko::Class*));
    void checkList(const RefT<Ko::Kest::Object>& obj, const char* name, bool (*accept)(Ko::Class*));
    void checkJointBodies(const RefT<Ko::Kest::Object>& obj);
    void checkDefineObject(const RefT<Ko::Kest::Object>& obj);
    void checkNodes(const RefT<Ko::Kest::Object>& obj);

    RefT<Project> target_;
    CopyPtrMap& map_;
    DeferredActions& actions_;
    std::set<RefT<Ko::Kest::Object>> followers_;
    VCDSnapshot snapshot_;
    /// Bodies on their way into the target, in the order they were met.
    /// With each its position in the snapshot's project, or NoIndex when it
    /// comes from another project.
    std::vector<std::pair<RefT<Body>, std::size_t>> pendingBodies_;
    std::set<const Ko::Class*> pending_;
    /// An object met by move() and what stands for it.
    struct Visit {
        RefT<Ko::Kest::Object> object; //!< keeps the key's address taken
        RefT<Ko::Kest::Object> result;
    };
    std::map<const Ko::Kest::Object*, Visit> visited_;
    static constexpr std::size_t NoIndex = static_cast<std::size_t>(-1);
};

} // namespace Move

/// Moves `objects` into `target` over the caller's pointer map and deferred
/// actions (see Move::Context). The caller runs the actions, in order, after
/// its last move of the series; until then links of moved objects into other
/// projects still exist. Errors pass; what was done before stays done.
std::vector<RefT<Ko::Kest::Object>> move(const std::vector<RefT<Ko::Kest::Object>>& objects,
                                         const RefT<Project>& target, CopyPtrMap& map, DeferredActions& actions);

} // namespace Ko::Tesu::Kest
