#include <koTesuSim/trace/Decoder.h>

#include "FrameValues.h"

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>

#include <algorithm>
#include <string>
#include <utility>

namespace Ko::Tesu::Sim::Trace {

namespace {

/// Bytes of a track segment without its extras: the type byte and two
/// vectors of three f32.
constexpr std::uint64_t MinSegmentBytes = 25;

template <class X>
const X* firstOfList(const NodeListT<X>& list) {
    return list.getFirst().get();
}

} // namespace

Decoder::Decoder(Version version, const KestObjIdMap& objIdMap, unsigned numImgs)
    : version_(version),
      supportedStates_(version),
      objIdMap_(objIdMap),
      simManager_(std::make_unique<Manager>(numImgs)) {}

Decoder::~Decoder() { simManager_.reset(); }

void Decoder::checkCount(std::uint64_t count, std::uint64_t bytes, std::uint64_t at) const {
    const std::uint64_t need = bytes == 0 ? (count + 7) / 8 : count * bytes;
    if (need > getBytesLeft()) Ko::Binary::detail::throwDecode(at);
}

Decoder::NodeData& Decoder::find(std::uint32_t id) {
    const auto it = nodeData_.find(id);
    if (it == nodeData_.end()) throw Ko::Error(Ko::compose("Unknown sim. node ID %1!", id));
    return it->second;
}

std::uint32_t Decoder::find(const Node* node) const {
    if (!node) return 0;
    const auto it = nodeIds_.find(node->getImgOrigKey());
    return it == nodeIds_.end() ? 0 : it->second;
}

void Decoder::decode(Ko::Time& time) {
    std::int32_t s = 0, ns = 0;
    decode(s);
    decode(ns);
    time = Ko::Time(s, ns);
}

void Decoder::decode() {
    Manager& manager = *simManager_;
    manager.incStep();
    decode8();
    Ko::Time t;
    decode(t);
    manager.tSim.set(t);
    decode(t);
    manager.dtSimStep.set(t);
    decode(t);
    manager.tLate.set(t);
    updateListBodies();
    updateListJoints();
    updateListObjs();
    updateListBufs();
    updateListOps();
    updateListPortDrvs();
    updateListSensors();
    updateListCtrls();
    for (std::uint32_t blocks = decode4(); blocks > 0; --blocks) {
        std::uint32_t id = 0;
        decode(id);
        NodeData& data = find(id);
        for (std::uint16_t count = decode2(); count > 0; --count) decodeStateUpdate(data);
    }
}

void Decoder::reset(const Ko::Time& start) {
    Manager& manager = *simManager_;
    manager.tSim.set(start);
    manager.dtSimStep.set(Ko::Time());
    manager.tLate.set(Ko::Time());
    Project& project = manager.getProject();
    const Project& lists = project;
    while (lists.getBodies().getFirst()) project.removeBody(lists.getBodies().getFirst());
    while (lists.getJoints().getFirst()) project.removeJoint(lists.getJoints().getFirst());
    while (lists.getObjs().getFirst()) project.removeObj(lists.getObjs().getFirst());
    while (lists.getBufs().getFirst()) project.removeBuf(lists.getBufs().getFirst());
    while (lists.getOps().getFirst()) project.removeOp(lists.getOps().getFirst());
    while (lists.getPortDrvs().getFirst()) project.removePortDrv(lists.getPortDrvs().getFirst());
    while (lists.getSensors().getFirst()) project.removeSensor(lists.getSensors().getFirst());
    while (lists.getCtrls().getFirst()) project.removeCtrl(lists.getCtrls().getFirst());
    nodeIds_.clear();
    nodeData_.clear();
}

template <class X, class Remove>
void Decoder::updateList(const X* first, Remove remove) {
    // The cursor only moves forward: however large the counts, a section
    // walks its list at most once.
    const X* cursor = first;
    for (std::uint32_t runs = decode4(); runs > 0; --runs) {
        std::uint32_t keep = 0, removed = 0;
        decode(keep);
        for (; keep > 0 && cursor; --keep) cursor = cursor->getNext().get();
        decode(removed);
        for (; removed > 0 && cursor; --removed) {
            const auto it = nodeIds_.find(cursor->getImgOrigKey());
            if (it != nodeIds_.end()) {
                nodeData_.erase(it->second);
                nodeIds_.erase(it);
            }
            cursor = remove(RefT<X>(const_cast<X*>(cursor))).get();
        }
    }
    for (std::uint32_t num = decode4(); num > 0; --num) decodeNewNode();
}

void Decoder::updateListBodies() {
    Project& p = simManager_->getProject();
    updateList(firstOfList(std::as_const(p).getBodies()), [&p](const RefT<Body>& n) { return p.removeBody(n); });
}
void Decoder::updateListJoints() {
    Project& p = simManager_->getProject();
    updateList(firstOfList(std::as_const(p).getJoints()), [&p](const RefT<Joint>& n) { return p.removeJoint(n); });
}
void Decoder::updateListObjs() {
    Project& p = simManager_->getProject();
    updateList(firstOfList(std::as_const(p).getObjs()), [&p](const RefT<Object>& n) { return p.removeObj(n); });
}
void Decoder::updateListBufs() {
    Project& p = simManager_->getProject();
    updateList(firstOfList(std::as_const(p).getBufs()), [&p](const RefT<Sim::Buffer>& n) { return p.removeBuf(n); });
}
void Decoder::updateListOps() {
    Project& p = simManager_->getProject();
    updateList(firstOfList(std::as_const(p).getOps()), [&p](const RefT<Operation>& n) { return p.removeOp(n); });
}
void Decoder::updateListPortDrvs() {
    Project& p = simManager_->getProject();
    updateList(firstOfList(std::as_const(p).getPortDrvs()),
               [&p](const RefT<PortDrv>& n) { return p.removePortDrv(n); });
}
void Decoder::updateListSensors() {
    Project& p = simManager_->getProject();
    updateList(firstOfList(std::as_const(p).getSensors()), [&p](const RefT<Sensor>& n) { return p.removeSensor(n); });
}
void Decoder::updateListCtrls() {
    Project& p = simManager_->getProject();
    updateList(firstOfList(std::as_const(p).getCtrls()), [&p](const RefT<Ctrl>& n) { return p.removeCtrl(n); });
}

void Decoder::decodeNewBodyArgs(std::uint32_t& protoId, bool& snap, bool& snapAll) {
    decode(protoId);
    std::uint8_t flags = 0;
    decode(flags);
    snap = (flags & 1) != 0;
    snapAll = (flags & 2) != 0;
}

void Decoder::decodeNewTrackArgs(std::uint32_t& protoId, bool& snap, bool& snapAll,
                                 std::vector<Track::SegType>& segTypes, std::vector<Track::Vtx>& vertices,
                                 std::vector<Track::Helix>& helices, double& lengthParam) {
    decodeNewBodyArgs(protoId, snap, snapAll);
    const auto vec = [this]() {
        float c[3];
        for (float& x : c) decode(x);
        return Vector3T<double>(c[0], c[1], c[2]);
    };
    vertices.clear();
    helices.clear();
    vertices.emplace_back();
    vertices[0].up = vec();
    const std::uint64_t at = getOffs();
    std::uint32_t numSegs = 0;
    decode(numSegs);
    checkCount(numSegs, MinSegmentBytes, at);
    segTypes.assign(numSegs, Track::Line);
    vertices.reserve(std::size_t(numSegs) + 1);
    for (std::uint32_t i = 0; i < numSegs; ++i) {
        std::uint8_t type = 0;
        decode(type);
        segTypes[i] = Track::SegType(type);
        Track::Vtx to;
        to.pos = vec();
        to.up = vec();
        switch (type) {
            case Track::Arc: {
                const Vector3T<double> centre = vec();
                const Vector3T<double> axis = vec();
                float angle = 0, height = 0;
                decode(angle);
                decode(height);
                to.helix = helices.size();
                helices.emplace_back(vertices[i].pos, centre, axis, DegreeT<double>(angle), double(height));
                break;
            }
            case Track::Bezier2: vertices[i].ctrlOut = vec(); break;
            case Track::Bezier3:
                vertices[i].ctrlOut = vec();
                to.ctrlIn = vec();
                break;
            default: break;
        }
        vertices.push_back(to);
    }
    float length = 0;
    decode(length);
    lengthParam = length;
}

Node* Decoder::buildNode(std::uint8_t classId) {
    Project& p = simManager_->getProject();
    const SrcRef srcRef = decodeSrcRef();
    const auto protoOf = [this](std::uint32_t id) {
        return RefT<Ko::Tesu::Kest::BodyProto>(dynamic_cast<Ko::Tesu::Kest::BodyProto*>(objIdMap_.get(id).get()));
    };
    std::uint32_t protoId = 0;
    bool snap = false, snapAll = false;
    switch (ClassId(classId)) {
        case ClassId::Body: {
            decodeNewBodyArgs(protoId, snap, snapAll);
            return new Body(p, srcRef, protoOf(protoId), snap, snapAll);
        }
        case ClassId::Track: {
            std::vector<Track::SegType> segTypes;
            std::vector<Track::Vtx> vertices;
            std::vector<Track::Helix> helices;
            double lengthParam = 0;
            decodeNewTrackArgs(protoId, snap, snapAll, segTypes, vertices, helices, lengthParam);
            return new Track(p, srcRef, segTypes, vertices, helices, lengthParam, protoOf(protoId), snap, snapAll);
        }
        case ClassId::JointAttach: return new JointAttach(p, srcRef);
        case ClassId::JointFix: return new JointFix(p, srcRef);
        case ClassId::JointPrismatic: return new JointPrismatic(p, srcRef);
        case ClassId::JointRevolute: return new JointRevolute(p, srcRef);
        case ClassId::JointTrack: return new JointTrack(p, srcRef);
        case ClassId::Object: return new Object(p, srcRef);
        case ClassId::Buffer: return new Sim::Buffer(p, srcRef);
        case ClassId::Assembly: return new Assembly(p, srcRef);
        case ClassId::Disassembly: return new Disassembly(p, srcRef);
        case ClassId::Pick: return new Pick(p, srcRef);
        case ClassId::Place: return new Place(p, srcRef);
        case ClassId::SetValue: return new SetValue(p, srcRef);
        case ClassId::Sink: return new Sink(p, srcRef);
        case ClassId::Source: return new Source(p, srcRef);
        case ClassId::Transfer: return new Transfer(p, srcRef);
        case ClassId::PortDrv: return new PortDrv(p, srcRef);
        case ClassId::SensorBuffer: return new SensorBuffer(p, srcRef);
        case ClassId::SensorDistance: return new SensorDistance(p, srcRef);
        case ClassId::SensorTrack: return new SensorTrack(p, srcRef);
        case ClassId::SensorVolumeCollision: return new SensorVolumeCollision(p, srcRef);
        case ClassId::CtrlConveyor: return new CtrlConveyor(p, srcRef);
        case ClassId::CtrlJointAttach: return new CtrlJointAttach(p, srcRef);
        case ClassId::CtrlJointAxis: return new CtrlJointAxis(p, srcRef);
        case ClassId::CtrlJointTrack: return new CtrlJointTrack(p, srcRef);
        case ClassId::CtrlJointValue: return new CtrlJointValue(p, srcRef);
        case ClassId::CtrlSetValue: return new CtrlSetValue(p, srcRef);
        case ClassId::CtrlTrackAttach: return new CtrlTrackAttach(p, srcRef);
        case ClassId::CtrlTrackMatch: return new CtrlTrackMatch(p, srcRef);
        case ClassId::CtrlTrackSwitch: return new CtrlTrackSwitch(p, srcRef);
        default: return nullptr;
    }
}

namespace {

bool isBuiltClassId(std::uint8_t id) {
    if (id <= 1) return true;
    const unsigned low = id & 0x1F;
    switch (NodeList(id >> 5)) {
        case NodeList::Joints: return low >= 1 && low <= 5;
        case NodeList::Objs:
        case NodeList::Bufs:
        case NodeList::PortDrvs: return low == 0;
        case NodeList::Ops: return low >= 1 && low <= 8;
        case NodeList::Sensors: return low >= 1 && low <= 4;
        case NodeList::Ctrls: return low >= 1 && low <= 9;
        default: return false;
    }
}

[[noreturn]] void throwInvalidId(const Node& node, const std::string& name) {
    throw Error(node.getSrcRef(), Ko::compose(Ko::getLocText(_ErrorInvalidId_1), name));
}

} // namespace

Node* Decoder::decodeNewNode() {
    const std::uint64_t idAt = getOffs();
    std::uint32_t id = 0;
    decode(id);
    if (id == 0 || nodeData_.count(id) != 0) Ko::Binary::detail::throwDecode(idAt);
    const std::uint64_t classAt = getOffs();
    std::uint8_t classId = 0;
    decode(classId);
    if (!isBuiltClassId(classId)) Ko::Binary::detail::throwDecode(classAt);

    RefT<Node> node(buildNode(classId));
    std::vector<std::string> emptySlots;
    std::vector<std::string> names;
    // Declared states: a definition whose type carries no value makes no
    // state, yet keeps its place among the indices.
    for (std::uint16_t defs = decode2(); defs > 0; --defs) {
        std::uint8_t type = 0;
        std::string name;
        decode(type);
        decode(name);
        const bool isArray = (type & 0x80) != 0;
        const unsigned typeId = type & 0x7F;
        if (name.empty() || node->getStates().count(name.c_str()) != 0 ||
            std::find(emptySlots.begin(), emptySlots.end(), name) != emptySlots.end())
            throwInvalidId(*node, name);
        const bool made = detail::visitPrimTypeId(typeId, [&](auto n) {
            constexpr unsigned N = decltype(n)::value;
            if constexpr (detail::CarriesValue<N>) {
                if (isArray)
                    RefT<State>(new StateArrayT<TypePrimT<N>>(*node, name.c_str(), false));
                else
                    RefT<State>(new StateT<TypePrimT<N>>(*node, name.c_str(), false, typename TypePrimT<N>::Value{}));
            } else {
                emptySlots.push_back(name);
            }
        });
        if (!made) emptySlots.push_back(name);
    }

    NodeData data;
    data.id = id;
    data.node = node.get();
    std::vector<std::pair<const char*, State*>> list;
    const StateNames& supported = getSupportedStates(*node);
    for (const auto& [name, state] : node->getStates())
        if (isDeclaredState(*state) || supported.count(name) != 0) list.emplace_back(name, state);
    if (!emptySlots.empty()) {
        for (const std::string& name : emptySlots) list.emplace_back(name.c_str(), nullptr);
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return StrLess()(a.first, b.first); });
    }
    const std::size_t num = std::min(list.size(), MaxFrameStates);
    data.states.reserve(num);
    for (std::size_t i = 0; i < num; ++i) data.states.push_back(list[i].second);
    nodeIds_.emplace(node->getImgOrigKey(), id);
    nodeData_.emplace(id, std::move(data));
    return node.get();
}

template <unsigned N, class V>
void Decoder::decodeScalar(V& value) {
    if constexpr (N == TypeIdBool) {
        bool b = false;
        decode(b);
        value = b;
    } else if constexpr (N == TypeIdDouble) {
        float f = 0;
        decode(f);
        value = f;
    } else if constexpr (detail::IsComposite<N>) {
        float f[detail::NumComps<N>];
        for (float& c : f) decode(c);
        detail::CompOf<N> comps[detail::NumComps<N>];
        for (std::size_t i = 0; i < detail::NumComps<N>; ++i) comps[i] = f[i];
        detail::setComps<N>(value, comps);
    } else if constexpr (detail::IsNodeRef<N>) {
        const std::uint64_t at = getOffs();
        std::uint32_t id = 0;
        decode(id);
        if (id == 0) {
            value = V();
            return;
        }
        Node* node = find(id).node;
        using Target = std::remove_pointer_t<decltype(value.get())>;
        Target* target = dynamic_cast<Target*>(node);
        // A node of another kind would be read later as the state's kind.
        if (!target) Ko::Binary::detail::throwDecode(at);
        value = V(target);
    } else {
        decode(value);
    }
}

void Decoder::decodeStateUpdate(NodeData& data) {
    const std::uint64_t at = getOffs();
    const std::uint16_t index = decode2();
    if (index >= data.states.size()) Ko::Binary::detail::throwDecode(at);
    State* state = data.states[index];
    if (!state) return;
    const Type& type = state->getType();
    if (type.getId() != TypeIdArray) {
        detail::visitPrimTypeId(type.getId(), [&](auto n) {
            constexpr unsigned N = decltype(n)::value;
            if constexpr (detail::CarriesValue<N>) {
                auto& typed = static_cast<StateT<TypePrimT<N>>&>(*state);
                typename TypePrimT<N>::Value value{};
                decodeScalar<N>(value);
                typed.set(simManager_->getStep(), value);
            }
        });
        return;
    }
    const Type* elem = static_cast<const TypeArray&>(type).getElemType().get();
    if (!elem) return;
    detail::visitPrimTypeId(elem->getId(), [&](auto n) {
        constexpr unsigned N = decltype(n)::value;
        if constexpr (detail::CarriesValue<N>) decodeArray<N>(static_cast<StateArrayT<TypePrimT<N>>&>(*state));
    });
}

template <unsigned N, class S>
void Decoder::decodeArray(S& state) {
    using Value = typename TypePrimT<N>::Value;
    const std::uint64_t at = getOffs();
    std::uint32_t count = 0;
    decode(count);
    checkCount(count, detail::minElemBytes<N>(), at);
    std::vector<Value> values(count);
    if constexpr (N == TypeIdBool) {
        std::uint8_t bits = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (i % 8 == 0) decode(bits);
            values[i] = Bool(((bits >> (i % 8)) & 1) != 0);
        }
    } else if constexpr (N == TypeIdDouble) {
        for (Value& v : values) decode(v);
    } else {
        for (Value& v : values) decodeScalar<N>(v);
    }
    state.set(simManager_->getStep(), values);
}

} // namespace Ko::Tesu::Sim::Trace
