// What frames say about nodes, shared by the frame encoder and decoder: the
// class ids, the supported-state sets, the transmitted states and their
// value kinds, and the time a frame starts with.
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/flow/operations/Assembly.h>
#include <koTesuSim/flow/operations/Disassembly.h>
#include <koTesuSim/flow/operations/PickPlace.h>
#include <koTesuSim/flow/operations/SetValue.h>
#include <koTesuSim/flow/operations/Sink.h>
#include <koTesuSim/flow/operations/Source.h>
#include <koTesuSim/flow/operations/Transfer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/trace/Frame.h>
#include <koUtil/Binary.h>
#include <koUtil/Time.h>

#include <initializer_list>
#include <typeinfo>

namespace Ko::Tesu::Sim::Trace {

namespace {

// Sorts a node by dynamic casts into a node list and a class id, and derives from its type which
// state names a frame of a given version supports. SupportedStates builds such a set on first need
// and keeps it per dynamic type; this works because the sets depend on the type and the version
// alone, not on the values of a node. getTransmittedStates() then picks the states of a node with
// the help of that set, and getValueKind() gives the code for the type of a state's value. Apart
// from these, frameStartTime() reads the time at the head of a frame body.
template <class C>
bool frameIsA(const Node& node) {
    return dynamic_cast<const C*>(&node) != nullptr;
}

void addFrameNames(StateNames& names, std::initializer_list<const char*> add) { names.insert(add); }

// The one set that depends on the version: before V1_1 it lacks StateClickable. This is why
// SupportedStates has to drop its sets when the version changes.
void addBodyNames(StateNames& names, const Node& node, Version version) {
    addFrameNames(names,
                  {Body::StateAlpha,      Body::StateBuffers,        Body::StateCoG,    Body::StateCollisionHints,
                   Body::StateCollisions, Body::StateColorHighlight, Body::StateFix,    Body::StateFlagsTarget,
                   Body::StateHighlight,  Body::StateJoints,         Body::StateMat,    Body::StateMixHighlight,
                   Body::StateObject,     Body::StateRole,           Body::StateTarget, Body::StateTouches,
                   Body::StateUntouches,  Node::StateInstance,       Node::StateOrigin, Node::StateVisible});
    if (version >= V1_1) names.insert(Body::StateClickable);
    if (frameIsA<Track>(node)) names.insert(Track::StateLength);
}

// Joints that are neither a JointAxis nor a JointTrack get the common names alone. JointAxis has
// no class id in getClassId(), so this choice goes by the C++ type and not by the id.
void addJointNames(StateNames& names, const Node& node) {
    addFrameNames(names, {Joint::StateBody1, Joint::StateBody2, Joint::StateLockMat1, Joint::StateLockMat2,
                          Joint::StateMat, Joint::StateRole, Node::StateInstance, Node::StateOrigin});
    if (frameIsA<JointAxis>(node))
        addFrameNames(names, {JointAxis::StateActive, JointAxis::StateAxis, JointAxis::StateMax, JointAxis::StateMin,
                              JointAxis::StateValue, JointAxis::StateValue0});
    else if (frameIsA<JointTrack>(node))
        addFrameNames(names, {JointTrack::StateActive, JointTrack::StateValue, JointTrack::StateValue0});
}

// The condition is tested outside the chain, so a CondOp gets it on top of what its own class
// adds. Mind the singular and plural names in the chain: Assembly and Pick have StateInBufs with
// StateOutBuf, Disassembly and Place have StateInBuf with StateOutBufs. An operation of no listed
// class adds nothing here.
void addOperationNames(StateNames& names, const Node& node) {
    if (frameIsA<CondOp>(node)) names.insert(CondOp::StateCondition);
    if (frameIsA<Assembly>(node))
        addFrameNames(names, {Operation::StateInBufs, Operation::StateOutBuf, Operation::StateMount,
                              Assembly::StateInBufOut, Assembly::StateMountSub});
    else if (frameIsA<Disassembly>(node))
        addFrameNames(names, {Operation::StateInBuf, Operation::StateOutBufs});
    else if (frameIsA<Pick>(node))
        addFrameNames(names, {Operation::StateInBufs, Operation::StateOutBuf, Operation::StateMount,
                              Pick::StateThreshold, Pick::StateDistance});
    else if (frameIsA<Place>(node))
        addFrameNames(names, {Operation::StateInBuf, Operation::StateOutBufs, Operation::StateMount,
                              Place::StateThreshold, Place::StateDistance});
    else if (frameIsA<SetValue>(node))
        addFrameNames(names, {Operation::StateInBuf, Operation::StateOutBuf, Operation::StateMount,
                              SetValue::StatePedantic, SetValue::StateState, SetValue::StateValue});
    else if (frameIsA<Sink>(node))
        names.insert(Operation::StateInBuf);
    else if (frameIsA<Source>(node))
        addFrameNames(names, {Operation::StateOutBuf, Operation::StateMount, Source::StateProduct});
    else if (frameIsA<Transfer>(node))
        addFrameNames(names, {Operation::StateInBuf, Operation::StateOutBuf, Operation::StateMount});
}

// A sensor that is not a SensorCollision leaves with StateObject alone, before the chain is tried.
// A new sensor class outside that base therefore needs its branch ahead of the early return.
void addSensorNames(StateNames& names, const Node& node) {
    names.insert(Sensor::StateObject);
    if (!frameIsA<SensorCollision>(node)) return;
    if (frameIsA<SensorBuffer>(node))
        addFrameNames(names, {SensorBuffer::StateBuffer, SensorBuffer::StateBuffers, SensorBuffer::StateCheckAll,
                              SensorBuffer::StateThreshold, Sensor::StateOutput, SensorBuffer::StateDistances,
                              SensorBuffer::StateClosest, SensorBuffer::StateDistanceClosest});
    else if (frameIsA<SensorDistance>(node))
        addFrameNames(names, {SensorDistance::StateBody, SensorDistance::StateBodies, SensorDistance::StateCheckAll,
                              SensorDistance::StateThreshold, Sensor::StateOutput, SensorDistance::StateDistances,
                              SensorDistance::StateClosest, SensorDistance::StateDistanceClosest});
    else if (frameIsA<SensorTrack>(node))
        addFrameNames(names, {SensorTrack::StateTrack, SensorTrack::StateValue1, SensorTrack::StateValue2,
                              SensorTrack::StateCheckAll, SensorTrack::StateJoints, Sensor::StateOutput});
    else if (frameIsA<SensorVolumeCollision>(node))
        addFrameNames(names, {SensorVolumeCollision::StateBody, SensorVolumeCollision::StateBodies,
                              SensorVolumeCollision::StateCheckAll, Sensor::StateOutput});
}

// One branch at most is taken, so a class derived from another one in the chain has to be tested
// before its base or inside the base's branch, as is done for CtrlTrackConnect.
void addCtrlNames(StateNames& names, const Node& node) {
    names.insert(Ctrl::StateObject);
    if (frameIsA<CtrlConveyor>(node))
        addFrameNames(names, {CtrlConveyor::StateTrack, CtrlConveyor::StateV, CtrlConveyor::StateVMax,
                              CtrlConveyor::StateAMax, CtrlConveyor::StateAccumulate});
    else if (frameIsA<CtrlJointAttach>(node))
        addFrameNames(names, {CtrlJointAttach::StateBody, CtrlJointAttach::StateJoints});
    else if (frameIsA<CtrlJointAxis>(node))
        addFrameNames(names, {CtrlJointAxis::StateJoint, CtrlJointAxis::StateVMax, CtrlJointAxis::StateAMax,
                              CtrlJointAxis::StateV, CtrlJointAxis::StateA});
    else if (frameIsA<CtrlJointTrack>(node))
        addFrameNames(names, {CtrlJointTrack::StateJoint, CtrlJointTrack::StateVMax, CtrlJointTrack::StateAMax,
                              CtrlJointTrack::StateV, CtrlJointTrack::StateA, CtrlJointTrack::StateAccumulate});
    else if (frameIsA<CtrlJointValue>(node))
        addFrameNames(names, {CtrlJointValue::StateJoints, CtrlJointValue::StateValue});
    else if (frameIsA<CtrlSetValue>(node))
        addFrameNames(names, {CtrlSetValue::StateNodes, CtrlSetValue::StateState, CtrlSetValue::StateValue,
                              CtrlSetValue::StatePedantic});
    else if (frameIsA<CtrlTrackAttach>(node))
        addFrameNames(names, {CtrlTrackAttach::StateTrack, CtrlTrackAttach::StateTiltAngle,
                              CtrlTrackAttach::StateResetTilt, CtrlTrackAttach::StateJoints});
    else if (frameIsA<CtrlTrackConnect>(node)) {
        // These five names are shared by CtrlTrackMatch and CtrlTrackSwitch, which add their own
        // below. A CtrlTrackConnect that is neither still gets them, though getClassId() has no id
        // for it and reports ClassId::Ctrl.
        addFrameNames(names, {CtrlTrackConnect::StateRevertMode, CtrlTrackConnect::StateTiltAngle,
                              CtrlTrackConnect::StateResetTilt, CtrlTrackConnect::StateSeparate,
                              CtrlTrackConnect::StateCondition});
        if (frameIsA<CtrlTrackMatch>(node))
            addFrameNames(names, {CtrlTrackMatch::StateThreshold, CtrlTrackMatch::StateTanAngleThreshold,
                                  CtrlTrackMatch::StateUpAngleThreshold});
        else if (frameIsA<CtrlTrackSwitch>(node))
            addFrameNames(names, {CtrlTrackSwitch::StateI1, CtrlTrackSwitch::StateI2});
    }
}

// The set starts with the id and the name, so it is never empty. SupportedStates::get() relies on
// this: it takes an empty set for one that is not built yet.
StateNames buildSupportedStates(const Node& node, Version version) {
    StateNames names{Node::StateId, Node::StateName};
    NodeList list = NodeList::None;
    // Only the list is wanted here; the class id is dropped, since the helpers below test the C++
    // types themselves.
    getClassId(node, &list);
    switch (list) {
        case NodeList::Bodies: addBodyNames(names, node, version); break;
        case NodeList::Joints: addJointNames(names, node); break;
        case NodeList::Objs:
            addFrameNames(names, {Object::StateBodies, Object::StateChildren, Object::StateCtrls, Object::StateParent,
                                  Object::StateRole, Object::StateSensors, Node::StateInstance, Node::StateOrigin});
            break;
        case NodeList::Bufs:
            addFrameNames(names,
                          {Buffer::StateInOps, Buffer::StateOutOps, Buffer::StateProduct, Buffer::StateResource});
            break;
        case NodeList::Ops: addOperationNames(names, node); break;
        case NodeList::Sensors: addSensorNames(names, node); break;
        case NodeList::Ctrls: addCtrlNames(names, node); break;
        // Port drivers and nodes of no known list keep just the id and the name.
        case NodeList::PortDrvs:
        case NodeList::None: break;
    }
    return names;
}

/// The first class of `Cs` (in ascending id order, `ids` beside them) that
/// the node is an instance of, else `base`.
template <class... Cs>
ClassId firstClassOf(const Node& node, ClassId base, std::initializer_list<ClassId> ids) {
    // The casts are expanded in the order of `Cs`, so hits[k] belongs to the k-th id. Both lists
    // must have the same length and order; nothing checks this. For a JointFix in the joint list
    // of getClassId() the hits are false, true, false, false, false, and the second id,
    // ClassId::JointFix, is returned. A node that is an instance of several listed classes gets
    // the first of them.
    const bool hits[] = {frameIsA<Cs>(node)...};
    const ClassId* id = ids.begin();
    for (bool hit : hits) {
        if (hit) return *id;
        ++id;
    }
    return base;
}

} // namespace

// The first base class that matches decides the list, and the class id is then refined within it.
// A class without an id of its own gets that of its base, such as ClassId::Joint. For a node of no
// known base the id is ClassId::Body all the same, so a caller that must tell the two apart has to
// ask for `list` and look for NodeList::None. `list` may be null.
ClassId getClassId(const Node& node, NodeList* list) {
    NodeList found = NodeList::None;
    ClassId id = ClassId::Body;
    if (frameIsA<Body>(node)) {
        found = NodeList::Bodies;
        id = frameIsA<Track>(node) ? ClassId::Track : ClassId::Body;
    } else if (frameIsA<Joint>(node)) {
        found = NodeList::Joints;
        id = firstClassOf<JointAttach, JointFix, JointPrismatic, JointRevolute, JointTrack>(
            node, ClassId::Joint,
            {ClassId::JointAttach, ClassId::JointFix, ClassId::JointPrismatic, ClassId::JointRevolute,
             ClassId::JointTrack});
    } else if (frameIsA<Object>(node)) {
        found = NodeList::Objs;
        id = ClassId::Object;
    } else if (frameIsA<Buffer>(node)) {
        found = NodeList::Bufs;
        id = ClassId::Buffer;
    } else if (frameIsA<Operation>(node)) {
        found = NodeList::Ops;
        id = firstClassOf<Assembly, Disassembly, Pick, Place, SetValue, Sink, Source, Transfer>(
            node, ClassId::Operation,
            {ClassId::Assembly, ClassId::Disassembly, ClassId::Pick, ClassId::Place, ClassId::SetValue, ClassId::Sink,
             ClassId::Source, ClassId::Transfer});
    } else if (frameIsA<PortDrv>(node)) {
        found = NodeList::PortDrvs;
        id = ClassId::PortDrv;
    } else if (frameIsA<Sensor>(node)) {
        found = NodeList::Sensors;
        id = firstClassOf<SensorBuffer, SensorDistance, SensorTrack, SensorVolumeCollision>(
            node, ClassId::Sensor,
            {ClassId::SensorBuffer, ClassId::SensorDistance, ClassId::SensorTrack, ClassId::SensorVolumeCollision});
    } else if (frameIsA<Ctrl>(node)) {
        found = NodeList::Ctrls;
        id = firstClassOf<CtrlConveyor, CtrlJointAttach, CtrlJointAxis, CtrlJointTrack, CtrlJointValue, CtrlSetValue,
                          CtrlTrackAttach, CtrlTrackMatch, CtrlTrackSwitch>(
            node, ClassId::Ctrl,
            {ClassId::CtrlConveyor, ClassId::CtrlJointAttach, ClassId::CtrlJointAxis, ClassId::CtrlJointTrack,
             ClassId::CtrlJointValue, ClassId::CtrlSetValue, ClassId::CtrlTrackAttach, ClassId::CtrlTrackMatch,
             ClassId::CtrlTrackSwitch});
    }
    if (list) *list = found;
    return id;
}

void SupportedStates::setVersion(Version version) {
    if (version == version_) return;
    version_ = version;
    // The remembered last answer points into these sets, so it has to be forgotten along with
    // them.
    sets_.clear();
    forgetLast();
}

const StateNames& SupportedStates::get(const Node& node) {
    // The reference is to the base class, but typeid yields the type the node really has, since
    // Node is polymorphic.
    const std::type_info& type = typeid(node);
    // A run of nodes of one type is answered by comparing a pointer, without a search. Should one
    // type have two type_info objects, as can happen across shared libraries, the comparison
    // merely fails and the search by std::type_index below still finds the same set.
    if (&type == lastType_) return *lastNames_;
    // Creates an empty set for a type not met before; the next line fills it.
    StateNames& names = sets_[std::type_index(type)];
    if (names.empty()) names = buildSupportedStates(node, version_);
    if (!names.empty()) {
        lastType_ = &type;
        lastNames_ = &names;
    }
    return names;
}

bool isDeclaredState(const State& state) noexcept { return state.isAllocated(); }

// A primitive type is coded by its own id, an array of primitives by ArrayKinds plus the id of the
// element: an element id of 3 gives ArrayKinds + 3. A null state, a port driver, an array of port
// drivers and whatever else is neither of the two give NoValue.
std::uint8_t getValueKind(const State* state) {
    if (!state) return NoValue;
    const Type& type = state->getType();
    const TypeId id = type.getId();
    if (id < NumTypePrim) return id == TypeIdPortDrv ? NoValue : std::uint8_t(id);
    if (id != TypeIdArray) return NoValue;
    // An array's element type is a Type by construction: no checked cast
    // per state, which a new node's registration pays for each of them.
    const Type* elem = static_cast<const Type*>(static_cast<const TypeArray&>(type).getElemType().getClass());
    // An element type without a class, or one that is not primitive, has no code.
    if (!elem || elem->getId() >= NumTypePrim || elem->getId() == TypeIdPortDrv) return NoValue;
    return std::uint8_t(ArrayKinds + unsigned(elem->getId()));
}

// Replaces the contents of `out` and keeps the order of node.getStates(). The entries are plain
// pointers, which do not keep the states alive.
void getTransmittedStates(const Node& node, const StateNames& names, std::vector<State*>& out) {
    out.clear();
    StateNameCursor supported(names);
    for (const auto& [name, state] : node.getStates()) {
        // States past the limit are left out without an error: the first MaxFrameStates that
        // qualify, in the node's order, are kept.
        if (out.size() == MaxFrameStates) break;
        // A declared state goes out even if its class does not support the name. The cursor is
        // asked only about the others, so it does not see each name of the node.
        if (isDeclaredState(*state) || supported.holds(name)) out.push_back(state);
    }
}

// `body` is the offset just behind the size of the record and `end` the one just behind its last
// byte. The body starts with the seconds and the nanoseconds, each a compressed number.
Ko::Time frameStartTime(const std::vector<unsigned char>& bytes, std::uint64_t body, std::uint64_t end) {
    std::uint32_t s = 0, ns = 0;
    std::uint64_t at = Ko::Binary::decodeCompr(bytes, body, s);
    const std::uint64_t nsAt = at;
    // decodeCompr() is not told of `end`, so the limit of the record is kept here: seconds that
    // use up the body leave no room for the nanoseconds.
    if (at >= end) Ko::Binary::detail::throwDecode(at);
    at = Ko::Binary::decodeCompr(bytes, at, ns);
    // Nanoseconds may end exactly at `end`, but not reach into the next record. The error names
    // the offset where they start, not where they stop.
    if (at > end) Ko::Binary::detail::throwDecode(nsAt);
    // Undoes the zigzag coding, where the lowest bit holds the sign: 0, 1, 2, 3 stand for 0, -1,
    // 1, -2. For 3 the shift gives 1, and the exclusive or with all ones turns it into -2.
    const auto zigzag = [](std::uint32_t u) { return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u))); };
    return Ko::Time(zigzag(s), zigzag(ns));
}

} // namespace Ko::Tesu::Sim::Trace
