// The facts of every class id. Classes of one kind share their lists of
// steps; a derived class (a track beside a body) adds to its base's.
#include "ClassFacts.h"

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/kinematics/TrackSegment.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <initializer_list>

namespace Ko::Tesu::Kest::detail {

namespace {

using D = DestroyStep;
using C = CopyStep;

// Adds the steps behind those already present, keeping their order. T is deduced from the vector,
// which lets callers write the new steps as plain braces.
template <class T>
void append(std::vector<T>& to, std::initializer_list<T> more) {
    to.insert(to.end(), more);
}

// Starts from one basic row per class and then fills in groups of classes. Many statements assign
// a whole list and later ones extend it, so a group's assignment must stay ahead of the appends;
// moved behind them, it would discard the added steps.
std::vector<ClassFacts> makeClassFacts() {
    // The columns of the table of classes. The destroy run claims the project
    // of the classes that a project lists.
    auto row = [](Kind walk, ProjectList list) {
        ClassFacts f;
        f.walk = walk;
        f.list = list;
        // Rows without a project list keep the default owner. The library entries and folders get
        // theirs further down, from their library field.
        if (list != ProjectList::None) f.owner = DataClass::FieldProject;
        return f;
    };
    // The rows follow the order of ClassIds.def, and the lookup below uses the id as an index, so
    // that order has to match the numeric values of ClassId.
    std::vector<ClassFacts> table = {
#define KO_TESU_CLASS(Name, Id, Walk, List) row(Kind::Walk, ProjectList::List),
#include <koTesuKest/model/ClassIds.def>
    };
    auto at = [&](ClassId id) -> ClassFacts& { return table[std::size_t(id)]; };
    auto each = [&](std::initializer_list<ClassId> ids, auto&& set) {
        for (ClassId id : ids) set(at(id));
    };

    // Bodies and tracks.
    each({ClassId::Body, ClassId::Track}, [](ClassFacts& f) {
        // A track is filled through the field names of Body and gets the same six steps. Its own
        // lists are added after this block.
        f.destroy = {{D::Clear, Body::FieldObject},   {D::DropProto, Body::FieldBodyProto},
                     {D::AddEach, Body::FieldJoints}, {D::Take, Body::FieldBuffers},
                     {D::AddEach, Body::FieldFrames}, {D::AddEach, Class::FieldStates}};
        // The joint copies find the body copy through the pointer mapping,
        // which fills its "joints".
        f.copy = {{C::Linked, Body::FieldBodyProto, &isA<BodyProto>},
                  {C::EachEntry, Body::FieldJoints, nullptr},
                  {C::OwnedList, Body::FieldBuffers, &isA<Buffer>},
                  {C::OwnedList, Body::FieldFrames, &isA<Frame>},
                  {C::OwnedList, Class::FieldStates, &isA<StateBase>}};
        f.mapped = {Body::FieldSnapJoints};
        // Each check pairs a link field with the type its targets must have. The flag is true for
        // the plural link fields, such as this one, and false for single links such as "body1" of
        // a joint.
        f.checks = {{Body::FieldSnapJoints, true, &isA<Joint>}};
    });
    // Appended, so the six body steps come first and the track ends up with nine.
    append(at(ClassId::Track).destroy,
           {{D::AddEach, Track::FieldSegments}, {D::AddEach, Track::FieldExtrudes}, {D::AddEach, Track::FieldRepeats}});
    append(at(ClassId::Track).copy, {{C::OwnedList, Track::FieldSegments, &isA<TrackSegment>},
                                     {C::OwnedList, Track::FieldExtrudes, &isA<TrackExtrude>},
                                     {C::OwnedList, Track::FieldRepeats, &isA<TrackRepeat>}});

    // Geometry and appearance.
    at(ClassId::GState).destroy = {{D::ClearMaterial, GState::FieldFrontMaterial},
                                   {D::ClearMaterial, GState::FieldBackMaterial},
                                   {D::ClearMaterial, GState::FieldTexture}};
    // The link between a GState and its material or texture is taken apart from whichever side is
    // destroyed: the GState has steps for its own fields, and these rows clear the "gStates" side.
    at(ClassId::Material).destroy = {{D::Clear, Material::FieldGStates}};
    at(ClassId::Texture).destroy = {{D::Clear, Texture::FieldGStates}};

    // Joints.
    const auto joints = {ClassId::JointAttach, ClassId::JointFix, ClassId::JointPrismatic, ClassId::JointRevolute,
                         ClassId::JointTrack};
    each(joints, [](ClassFacts& f) {
        // A joint lets go of both bodies but takes its states along into the destroy run.
        f.destroy = {{D::Clear, Joint::FieldBody1}, {D::Clear, Joint::FieldBody2}, {D::AddEach, Class::FieldStates}};
        f.copy = {{C::OwnedList, Class::FieldStates, &isA<StateBase>}};
        // The bodies are mapped and not copied: copying a joint does not bring its bodies along,
        // it redirects the links to body copies made in the same run.
        f.mapped = {Joint::FieldBody1, Joint::FieldBody2};
        f.checks = {{Joint::FieldBody1, false, &isA<Body>}, {Joint::FieldBody2, false, &isA<Body>}};
    });
    // Extends the two body links set for the joint kinds above, so this row maps both bodies and
    // then the snap bodies.
    at(ClassId::JointAttach).mapped.push_back(JointAttach::FieldSnapBodies);
    at(ClassId::JointAttach).checks.push_back({JointAttach::FieldSnapBodies, true, &isA<Body>});
    // Like "snapBodies": no snap links into another project.
    at(ClassId::JointTrack).mapped.push_back(JointTrack::FieldSnapTracks);
    // Snap targets here must be tracks, whereas those of JointAttach may be any body.
    at(ClassId::JointTrack).checks.push_back({JointTrack::FieldSnapTracks, true, &isA<Track>});

    // Scene objects.
    at(ClassId::Object).destroy = {{D::Clear, Object::FieldParent}, {D::Take, Object::FieldChildren},
                                   {D::Take, Object::FieldBodies},  {D::Take, Object::FieldSensors},
                                   {D::Take, Object::FieldActions}, {D::AddEach, Class::FieldStates}};
    // The parent has no copy step, so these steps do not hang the copy under the source's parent.
    // Children are objects themselves, and the same row applies again to each of them down the
    // tree.
    at(ClassId::Object).copy = {{C::OwnedList, Object::FieldChildren, &isA<Object>},
                                {C::OwnedList, Object::FieldBodies, &isA<Body>},
                                {C::OwnedList, Object::FieldActions, &isA<Action>},
                                {C::OwnedList, Object::FieldSensors, &isA<Sensor>},
                                {C::OwnedList, Class::FieldStates, &isA<StateBase>}};

    // Actions: scripts and controllers.
    const auto scripts = {ClassId::ActionScriptFile, ClassId::ActionScriptText};
    const auto ctrls = {ClassId::CtrlConveyor,    ClassId::CtrlJointAttach, ClassId::CtrlJointAxis,
                        ClassId::CtrlJointTrack,  ClassId::CtrlJointValue,  ClassId::CtrlSetValue,
                        ClassId::CtrlTrackAttach, ClassId::CtrlTrackMatch,  ClassId::CtrlTrackSwitch};
    // The defines belong to their script: they join its destroy run and are copied with it.
    each(scripts, [](ClassFacts& f) {
        f.destroy = {{D::Clear, Action::FieldObject}, {D::AddEach, ActionScript::FieldDefines}};
        f.copy = {{C::OwnedList, ActionScript::FieldDefines, &isA<ActionScriptDefine>}};
    });
    // The common part of the controllers. It assigns the list, so the track end step of the next
    // block must come later.
    each(ctrls, [](ClassFacts& f) { f.destroy = {{D::Clear, Action::FieldObject}}; });
    // These two controllers own track ends. The row of TrackEnd only checks its track link and has
    // no mapping of its own; mapTrackEnds is set here on the owner instead.
    each({ClassId::CtrlTrackMatch, ClassId::CtrlTrackSwitch}, [](ClassFacts& f) {
        f.destroy.push_back({D::AddEach, CtrlTrackConnect::FieldTrackEnds});
        f.copy = {{C::OwnedListDropEmpty, CtrlTrackConnect::FieldTrackEnds, &isA<TrackEnd>}};
        f.mapTrackEnds = true;
    });
    // Both kinds are addressed through the field name of CtrlConveyor, so their track fields must
    // go on sharing one name. The joint controllers below rely on the same arrangement.
    each({ClassId::CtrlConveyor, ClassId::CtrlTrackAttach}, [](ClassFacts& f) {
        f.mapped = {CtrlConveyor::FieldTrack};
        f.checks = {{CtrlConveyor::FieldTrack, false, &isA<Track>}};
    });
    at(ClassId::CtrlJointAttach).mapped = {CtrlJointAttach::FieldBody};
    at(ClassId::CtrlJointAttach).checks = {{CtrlJointAttach::FieldBody, false, &isA<Body>}};
    each({ClassId::CtrlJointAxis, ClassId::CtrlJointTrack}, [](ClassFacts& f) {
        f.mapped = {CtrlJointAxis::FieldJoint};
        f.checks = {{CtrlJointAxis::FieldJoint, false, &isA<Joint>}};
    });
    at(ClassId::CtrlJointValue).mapped = {CtrlJointValue::FieldJoints};
    at(ClassId::CtrlJointValue).checks = {{CtrlJointValue::FieldJoints, true, &isA<Joint>}};
    at(ClassId::CtrlSetValue).mapped = {CtrlSetValue::FieldNodes};
    // Values can be set on nodes of many kinds, so the test accepts anything derived from Class.
    at(ClassId::CtrlSetValue).checks = {{CtrlSetValue::FieldNodes, true, &isA<Class>}};

    // Sensors.
    const auto sensors = {ClassId::SensorBuffer, ClassId::SensorDistance, ClassId::SensorTrack,
                          ClassId::SensorVolumeCollision};
    // Sensors have no copy steps of their own; the fields below are links that get mapped and
    // checked.
    each(sensors, [](ClassFacts& f) { f.destroy = {{D::Clear, Sensor::FieldObject}}; });
    at(ClassId::SensorBuffer).mapped = {SensorBuffer::FieldBuffer, SensorBuffer::FieldBuffers};
    at(ClassId::SensorBuffer).checks = {{SensorBuffer::FieldBuffer, false, &isA<Buffer>},
                                        {SensorBuffer::FieldBuffers, true, &isA<Buffer>}};
    each({ClassId::SensorDistance, ClassId::SensorVolumeCollision}, [](ClassFacts& f) {
        f.mapped = {SensorDistance::FieldBody, SensorDistance::FieldBodies};
        f.checks = {{SensorDistance::FieldBody, false, &isA<Body>}, {SensorDistance::FieldBodies, true, &isA<Body>}};
    });
    at(ClassId::SensorTrack).mapped = {SensorTrack::FieldTrack, SensorTrack::FieldJoints};
    // Narrower than the joint controllers: only joints that run on a track are accepted.
    at(ClassId::SensorTrack).checks = {{SensorTrack::FieldTrack, false, &isA<Track>},
                                       {SensorTrack::FieldJoints, true, &isA<JointTrack>}};

    // Port drivers and their ports.
    at(ClassId::InPort).destroy = {{D::LeaveOwner, StateBase::FieldParent, PortDrv::FieldInputPorts}};
    at(ClassId::OutPort).destroy = {{D::LeaveOwner, StateBase::FieldParent, PortDrv::FieldOutputPorts}};
    at(ClassId::State).destroy = {{D::LeaveOwner, StateBase::FieldParent, Class::FieldStates}};

    // Buffers and operations.
    at(ClassId::Buffer).destroy = {
        {D::Clear, Buffer::FieldResource}, {D::Clear, Buffer::FieldInOps}, {D::Clear, Buffer::FieldOutOps}};
    // A buffer has no copy steps; its copies are made by the owner that lists it, such as a body,
    // a frame or an operation.
    at(ClassId::Buffer).mapped = {Buffer::FieldResource};
    const auto operations = {ClassId::Assembly, ClassId::Disassembly, ClassId::Pick,
                             ClassId::Place,    ClassId::Process,     ClassId::SetValue,
                             ClassId::Sink,     ClassId::Source,      ClassId::Transfer};
    // Must come first among the operation rows, as the blocks below add to it. Assembly, for
    // example, ends up with the parent step, then its input buffers, then its output buffer.
    each(operations, [](ClassFacts& f) { f.destroy = {{D::Clear, Operation::FieldParent}}; });
    each({ClassId::Assembly, ClassId::Pick}, [](ClassFacts& f) {
        append(f.destroy, {{D::TakeFreeBuffers, Operation::FieldInBufs}, {D::ClearAndFree, Operation::FieldOutBuf}});
    });
    // The mirror image of the block above: one input buffer and a list of output buffers.
    each({ClassId::Disassembly, ClassId::Place}, [](ClassFacts& f) {
        append(f.destroy, {{D::ClearAndFree, Operation::FieldInBuf}, {D::TakeFreeBuffers, Operation::FieldOutBufs}});
    });
    each({ClassId::SetValue, ClassId::Transfer}, [](ClassFacts& f) {
        append(f.destroy, {{D::ClearAndFree, Operation::FieldInBuf}, {D::ClearAndFree, Operation::FieldOutBuf}});
    });
    // A sink has just an input to release and a source just an output.
    at(ClassId::Sink).destroy.push_back({D::ClearAndFree, Operation::FieldInBuf});
    at(ClassId::Source).destroy.push_back({D::ClearAndFree, Operation::FieldOutBuf});
    at(ClassId::Process).destroy.push_back({D::Take, Process::FieldOperations});
    // An assignment, so it has to run before the buffer steps are appended to each operation
    // below; a process then has five copy steps, its operations first.
    at(ClassId::Process).copy = {{C::OwnedList, Process::FieldOperations, &isA<Operation>}};
    // Buffers go with their operations; a process takes its own buffer lists
    // along like every other operation.
    each(operations, [](ClassFacts& f) {
        // Every operation kind gets all four buffer steps, whichever of the fields it uses, so a
        // new kind needs only its place in the operations list for its buffers to be copied.
        append(f.copy, {{C::OwnedLink, Operation::FieldInBuf, &isA<Buffer>},
                        {C::OwnedList, Operation::FieldInBufs, &isA<Buffer>},
                        {C::OwnedLink, Operation::FieldOutBuf, &isA<Buffer>},
                        {C::OwnedList, Operation::FieldOutBufs, &isA<Buffer>}});
    });
    at(ClassId::Source).mapped = {Source::FieldProduct};
    // The clone leaves the products empty; the copy keeps them.
    at(ClassId::Disassembly).mapped = {Disassembly::FieldProducts};

    // Libraries.
    for (ClassId id : {ClassId::LibEntry, ClassId::LibFolder}) at(id).owner = LibEntry::FieldLibrary;
    at(ClassId::LibEntry).destroy = {{D::Clear, LibEntry::FieldParent},
                                     {D::Take, LibEntry::FieldProducts},
                                     {D::Take, LibEntry::FieldResources},
                                     {D::Take, LibEntry::FieldProcesses}};
    // As with scene objects, the parent has no copy step. Products and resources are both scene
    // objects, while processes are operations.
    at(ClassId::LibEntry).copy = {{C::OwnedList, LibEntry::FieldResources, &isA<Object>},
                                  {C::OwnedList, LibEntry::FieldProducts, &isA<Object>},
                                  {C::OwnedList, LibEntry::FieldProcesses, &isA<Process>}};
    at(ClassId::LibFolder).destroy = {{D::AddEach, LibFolder::FieldEntries},
                                      {D::AddEach, LibFolder::FieldFolders},
                                      {D::Clear, LibFolder::FieldParent}};
    // Subfolders are copied through this same row, so copying one folder covers the whole tree
    // below it with its entries.
    at(ClassId::LibFolder).copy = {{C::OwnedList, LibFolder::FieldFolders, &isA<LibFolder>},
                                   {C::OwnedList, LibFolder::FieldEntries, &isA<LibEntry>}};

    // Frames, tracks' parts and defines leave their owner's list.
    at(ClassId::Frame).destroy = {{D::LeaveOwner, Frame::FieldRefCS, Body::FieldFrames},
                                  {D::Take, Frame::FieldBuffers},
                                  {D::AddEach, Frame::FieldMatches}};
    // Buffers are copied with the frame; matches are part of its destroy run but have no copy
    // step.
    at(ClassId::Frame).copy = {{C::OwnedList, Frame::FieldBuffers, &isA<Buffer>}};
    at(ClassId::FrameMatch).destroy = {{D::LeaveOwner, FrameMatch::FieldRefCS, Frame::FieldMatches}};
    // Segments give their track link a back field, "segments", so clearing the link is enough
    // here. Extrudes and repeats declare no back field for theirs, and their steps below name the
    // track's list explicitly.
    each({ClassId::TrackArc, ClassId::TrackBezier2, ClassId::TrackBezier3, ClassId::TrackLine}, [](ClassFacts& f) {
        f.destroy = {{D::Clear, TrackSegment::FieldTrack}};
    });
    at(ClassId::TrackEnd).destroy = {{D::Clear, TrackEnd::FieldParent}};
    at(ClassId::TrackEnd).checks = {{TrackEnd::FieldTrack, false, &isA<Track>}};
    at(ClassId::TrackExtrude).destroy = {{D::LeaveOwner, TrackPopulate::FieldTrack, Track::FieldExtrudes}};
    at(ClassId::TrackRepeat).destroy = {{D::LeaveOwner, TrackPopulate::FieldTrack, Track::FieldRepeats}};
    each({ClassId::TrackExtrude, ClassId::TrackRepeat}, [](ClassFacts& f) {
        // Added after the step that leaves the track, which the two rows set separately because
        // their lists differ.
        f.destroy.push_back({D::DropProto, TrackPopulate::FieldBodyProto});
        // The copy constructor of TrackPopulate leaves the prototype unset, so this step is what
        // links the copy to it.
        f.copy = {{C::Linked, TrackPopulate::FieldBodyProto, &isA<BodyProto>}};
    });
    each({ClassId::ActionScriptDefineConst, ClassId::ActionScriptDefineNode, ClassId::ActionScriptDefineState},
         [](ClassFacts& f) {
             f.destroy = {{D::LeaveOwner, ActionScriptDefine::FieldAction, ActionScript::FieldDefines}};
         });
    // Only the node and state defines hold links to map; a constant define has none.
    at(ClassId::ActionScriptDefineNode).mapped = {ActionScriptDefineNode::FieldObject};
    // The node links follow the copied objects too, so a copied define never
    // names a node of the source.
    at(ClassId::ActionScriptDefineState).mapped = {
        ActionScriptDefineState::FieldObject, ActionScriptDefineState::FieldObjectDefault,
        ActionScriptDefineState::FieldNode, ActionScriptDefineState::FieldNodeDefault};
    return table;
}

} // namespace

// The names are in the order of ProjectLists.def, which must match the enumerators. None comes
// after them, so it and anything above it yield a null pointer.
const char* getProjectListName(ProjectList list) {
    static const char* const names[] = {
#define KO_TESU_PROJECT_LIST(Name) Project::Field##Name,
#include <koTesuKest/model/ProjectLists.def>
    };
    return list < ProjectList::None ? names[std::size_t(list)] : nullptr;
}

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid. An id below zero or from NumClassIds upwards gets the empty facts, so callers need
// no range check of their own.
const ClassFacts& getClassFacts(ClassId id) {
    static const std::vector<ClassFacts> table = makeClassFacts();
    static const ClassFacts none;
    const auto i = static_cast<std::int32_t>(id);
    return i >= 0 && i < NumClassIds ? table[std::size_t(i)] : none;
}

} // namespace Ko::Tesu::Kest::detail
