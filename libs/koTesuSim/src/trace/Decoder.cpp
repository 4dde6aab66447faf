#include <koTesuSim/trace/Decoder.h>

#include "trace/FrameValues.h"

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
#include <koUtil/Memory.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ko::Tesu::Sim::Trace {

namespace {

/// Bytes of a track segment without its extras: the type byte and two
/// vectors of three f32.
constexpr std::uint64_t MinSegmentBytes = 25;

/// How many places of the slot table ahead of the one being read a state is
/// fetched.
constexpr std::size_t PrefetchAhead = 8;

/// The longest update record that a node keeps to pass over the same bytes
/// again: a node's kept record then costs no more than its few states, and
/// no frame, however made, has the decoder keep more than this per node.
constexpr std::ptrdiff_t MaxShadowBytes = 1024;

template <class X>
const X* firstOfList(const NodeListT<X>& list) {
    return list.getFirst().get();
}

/// Fetches the memory of the node that a reset removes next, and the 2 KB
/// after it, where the blocks made right after it lie (the pool packs nodes
/// and their kinematic views in the order of their making; from the general
/// heap, the entries of its state map), while the one before it is
/// destroyed: the nodes of a reset were last touched a frame or a seek ago,
/// so each would wait for its lines in turn.
template <class X>
void prefetchNodeMemory(const X* node) {
    if (!node) return;
    const char* at = reinterpret_cast<const char*>(node);
    for (std::size_t offs = 0; offs < sizeof(X) + 2048; offs += 64) __builtin_prefetch(at + offs);
}

} // namespace

Decoder::Decoder(Version version, const KestObjIdMap& objIdMap, unsigned numImgs)
    : supportedStates_(version),
      objIdMap_(objIdMap),
      slotStates_(PrefetchAhead, nullptr),
      simManager_(std::make_unique<Manager>(numImgs)) {}

Decoder::~Decoder() { simManager_.reset(); }

void Decoder::checkCount(std::uint64_t count, std::uint64_t bytes, std::uint64_t at) const {
    const std::uint64_t need = bytes == 0 ? (count + 7) / 8 : count * bytes;
    if (need > getBytesLeft()) Ko::Binary::detail::throwDecode(at);
}

Decoder::NodeData& Decoder::findFar(std::uint32_t id) {
    const auto it = nodeData_.find(id);
    if (it == nodeData_.end()) throw Ko::Error(Ko::compose("Unknown sim. node ID %1!", id));
    return it->second;
}

Decoder::NodeData& Decoder::registerNode(std::uint32_t id, Node& node, NodeList list, std::vector<State*> states) {
    NodeData data;
    data.id = id;
    data.node = &node;
    data.list = list;
    data.first = std::uint32_t(slotKinds_.size());
    data.numStates = std::uint32_t(states.size());
    // Before the nulls at the end.
    slotStates_.insert(slotStates_.end() - PrefetchAhead, states.begin(), states.end());
    for (const State* state : states) slotKinds_.push_back(getValueKind(state));
    NodeData& entry = nodeData_.emplace(id, std::move(data)).first->second;
    nodeIds_.emplace(node.getImgOrigKey(), id);
    ++registered_;
    ++epoch_;
    if (id < 2 * registered_ + 1024) {
        if (id >= byId_.size()) byId_.resize(std::size_t(id) + 1, nullptr);
        byId_[id] = &entry;
    }
    return entry;
}

void Decoder::forget(const void* key) {
    const auto it = nodeIds_.find(key);
    if (it == nodeIds_.end()) return;
    if (it->second < byId_.size()) byId_[it->second] = nullptr;
    const auto data = nodeData_.find(it->second);
    deadSlots_ += data->second.numStates;
    nodeData_.erase(data);
    ++epoch_;
    nodeIds_.erase(it);
    if (deadSlots_ > 1024 && deadSlots_ > slotKinds_.size() - deadSlots_) packSlots();
}

void Decoder::packSlots() {
    std::vector<NodeData*> live;
    live.reserve(nodeData_.size());
    for (auto& entry : nodeData_) live.push_back(&entry.second);
    std::sort(live.begin(), live.end(), [](const NodeData* a, const NodeData* b) { return a->first < b->first; });
    std::uint32_t to = 0;
    for (NodeData* data : live) {
        // Runs only move towards the front: each is copied over what is dead
        // or already copied.
        std::copy_n(slotStates_.begin() + data->first, data->numStates, slotStates_.begin() + to);
        std::copy_n(slotKinds_.begin() + data->first, data->numStates, slotKinds_.begin() + to);
        data->first = to;
        to += data->numStates;
    }
    std::fill_n(slotStates_.begin() + to, PrefetchAhead, nullptr);
    slotStates_.resize(to + PrefetchAhead);
    slotKinds_.resize(to);
    deadSlots_ = 0;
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
    const Project& project = manager.getProject();
    if (project.getChanges() != changesSeen_) ++epoch_;
    manager.incStep();
    decode8();
    Ko::Time t;
    decode(t);
    manager.tSim.set(t);
    decode(t);
    manager.dtSimStep.set(t);
    decode(t);
    manager.tLate.set(t);
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) updateList##Plural();
#define KO_SIM_UNTRACED_NODE_LIST(Type, Plural, Singular, member)
#include <koTesuSim/project/NodeLists.def>
    decodeBlocks(nullptr, 0, decode4());
    changesSeen_ = project.getChanges();
}

void Decoder::reset(const Ko::Time& start) {
    Manager& manager = *simManager_;
    manager.tSim.set(start);
    manager.dtSimStep.set(Ko::Time());
    manager.tLate.set(Ko::Time());
    Project& project = manager.getProject();
    const Project& lists = project;
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member)                                \
    while (const auto* first = firstOfList(lists.get##Plural())) {                      \
        prefetchNodeMemory(static_cast<const Sim::Type*>(first->getNext().getClass())); \
        project.remove##Singular(lists.get##Plural().getFirst());                       \
    }
#define KO_SIM_UNTRACED_NODE_LIST(Type, Plural, Singular, member)
#include <koTesuSim/project/NodeLists.def>
    nodeIds_.clear();
    nodeData_.clear();
    byId_.clear();
    registered_ = 0;
    slotStates_.assign(PrefetchAhead, nullptr);
    slotKinds_.clear();
    deadSlots_ = 0;
    ++epoch_;
    // The nodes of the next frame follow at once: their many small blocks
    // (the states' map entries) then lie in order instead of where the old
    // nodes' blocks were freed, last freed first.
    Ko::mergeFreedBlocks();
}

template <class X, class Remove>
void Decoder::updateList(const X* first, Remove remove) {
    // The cursor only moves forward: however large the counts, a section
    // walks its list at most once, and only as far as its last removal (an
    // unchanged list is one run that keeps all). The nodes of the list are
    // alive and of its class, so the links are followed without the checked
    // cast of get().
    const auto next = [](const X* node) { return static_cast<const X*>(node->getNext().getClass()); };
    const X* cursor = first;
    std::uint64_t pending = 0; // kept, not yet walked
    for (std::uint32_t runs = decode4(); runs > 0; --runs) {
        std::uint32_t keep = 0, removed = 0;
        decode(keep);
        decode(removed);
        pending = std::min(pending + keep, std::uint64_t(1) << 62); // no wrap, however many runs
        if (removed == 0) continue;
        for (; pending > 0 && cursor; --pending) cursor = next(cursor);
        pending = 0;
        for (; removed > 0 && cursor; --removed) {
            forget(cursor->getImgOrigKey());
            cursor = remove(RefT<X>(const_cast<X*>(cursor))).get();
        }
    }
    for (std::uint32_t num = decode4(); num > 0; --num) decodeNewNode();
}

#define KO_SIM_NODE_LIST(Type, Plural, Singular, member)                              \
    void Decoder::updateList##Plural() {                                              \
        Project& p = simManager_->getProject();                                       \
        updateList(firstOfList(std::as_const(p).get##Plural()),                       \
                   [&p](const RefT<Sim::Type>& n) { return p.remove##Singular(n); }); \
    }
#define KO_SIM_UNTRACED_NODE_LIST(Type, Plural, Singular, member)
#include <koTesuSim/project/NodeLists.def>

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
    std::vector<unsigned char> build;
    const RefT<Node> node = buildRecorded(build);
    // The node's transmitted states are its states in name order, taking the
    // declared ones and the supported built-in ones. The definitions of the
    // declared states come in that order: each is merged in as it is read,
    // so that a definition whose type carries no value, which makes no state
    // yet keeps its place among the indices, leaves nothing behind but that
    // place. A name that does not follow the one before is refused: the
    // names are checked against each other in one pass.
    StateNameCursor supported(getSupportedStates(*node));
    const Node::States& all = node->getStates();
    // Each state made below enters the table, which may move any entry: the
    // walk finds its place again after it.
    Node::States::const_iterator next = all.begin();
    std::vector<State*> states;
    // Beyond the most states that indices reach, nothing is listed.
    const auto place = [&](State* state) {
        if (states.size() < MaxFrameStates) states.push_back(state);
    };
    const auto takeBefore = [&](std::string_view bound, bool toEnd) {
        for (const auto stop = all.end(); next != stop; ++next) {
            const Node::States::Entry& entry = *next;
            if (!toEnd && std::string_view(entry.first) >= bound) break;
            if (isDeclaredState(*entry.second) || supported.holds(entry.first)) place(entry.second);
        }
    };
    const std::uint16_t defs = decode2();
    // A definition takes three bytes at least: the places are sized by the
    // bytes present, not by the count alone.
    states.reserve(
        std::min<std::uint64_t>(all.size() + std::min<std::uint64_t>(defs, getBytesLeft() / 3), MaxFrameStates));
    std::string_view last;
    std::string name;
    for (std::uint16_t left = defs; left > 0; --left) {
        std::uint8_t type = 0;
        decode(type);
        const std::uint64_t nameAt = getOffs();
        std::string_view text = decodeText();
        text = text.substr(0, text.find('\0')); // the name a state keeps
        name.assign(text);
        if (name.empty() || all.count(name.c_str()) != 0 || (!last.empty() && text == last))
            throwInvalidId(*node, name);
        if (!last.empty() && text < last) Ko::Binary::detail::throwDecode(nameAt);
        last = text;
        takeBefore(text, false);
        place(makeDeclaredState(*node, type, name));
        // The walk goes on after the name, past the state just made.
        next = all.upperBound(name.c_str());
    }
    takeBefore(std::string_view(), true);
    const ClassId classId = ClassId(build.front());
    registerNode(id, *node, getNodeList(classId), std::move(states)).build = std::move(build);
    return node.get();
}

RefT<Node> Decoder::buildRecorded(std::vector<unsigned char>& build) {
    const std::uint64_t classAt = getOffs();
    std::uint8_t classId = 0;
    decode(classId);
    if (!isBuiltClassId(classId)) Ko::Binary::detail::throwDecode(classAt);
    RefT<Node> node(buildNode(classId));
    build.assign(buf_.begin() + std::ptrdiff_t(classAt), buf_.begin() + std::ptrdiff_t(getOffs()));
    return node;
}

State* Decoder::makeDeclaredState(Node& node, std::uint8_t type, const std::string& name) {
    const bool isArray = (type & 0x80) != 0;
    State* made = nullptr;
    detail::visitPrimTypeId(type & 0x7F, [&](auto n) {
        constexpr unsigned N = decltype(n)::value;
        if constexpr (detail::CarriesValue<N>) {
            if (isArray)
                made = RefT<State>(new StateArrayT<TypePrimT<N>>(node, name.c_str(), false)).get();
            else
                made = RefT<State>(new StateT<TypePrimT<N>>(node, name.c_str(), false, typename TypePrimT<N>::Value{}))
                           .get();
        }
    });
    return made; // the node owns it
}

/// The read position of the update section, kept in a register from one
/// value to the next: an update entry costs no store and reload of the
/// decoder's offset. Whatever the short paths do not take (a count or id of
/// more than one byte, a value cut by the frame's end) goes through the
/// checked read of the base, which fails at the same offset.
struct Decoder::At {
    Decoder& d;
    const unsigned char* p;
    const unsigned char* end;

    std::uint64_t offs() const noexcept { return std::uint64_t(p - d.buf_.data()); }
    std::uint64_t left() const noexcept { return std::uint64_t(end - p); }
    template <class V>
    struct Read {
        V v;
        const unsigned char* p;
    };
    /// Out of line and by value, so that nothing of the fast paths has to
    /// live in memory.
    template <class V>
    [[gnu::noinline]] static Read<V> slowRead(Decoder& d, const unsigned char* p) {
        d.offs_ = std::uint64_t(p - d.buf_.data());
        V v{};
        d.decode(v);
        return {v, d.buf_.data() + d.offs_};
    }
    template <class V>
    void slow(V& v) {
        const Read<V> r = slowRead<V>(d, p);
        v = r.v;
        p = r.p;
    }
    template <class V>
    [[gnu::always_inline]] void fixed(V& v) {
        if (left() < sizeof(V)) return slow(v);
        std::memcpy(&v, p, sizeof(V));
        p += sizeof(V);
    }
    void read(bool& v) {
        if (p == end || *p > 1) return slow(v);
        v = *p++ != 0;
    }
    void read(Bool& v) {
        bool b = false;
        read(b);
        v = b;
    }
    void read(std::uint8_t& v) {
        if (p == end) return slow(v);
        v = *p++;
    }
    void read(std::int8_t& v) {
        if (p == end) return slow(v);
        v = static_cast<std::int8_t>(*p++);
    }
    void read(std::uint16_t& v) { fixed(v); }
    void read(std::int16_t& v) { fixed(v); }
    // Inline even where the compiler would call them: a call from the
    // library's own update loop goes through its symbol table.
    [[gnu::always_inline]] void read(float& v) { fixed(v); }
    [[gnu::always_inline]] void read(double& v) { fixed(v); }
    template <class U>
    [[gnu::always_inline]] bool compressed(U& u) {
        if (p == end || *p >= 0x80) return false;
        u = *p++;
        return true;
    }
    [[gnu::always_inline]] void read(std::uint32_t& v) {
        if (!compressed(v)) slow(v);
    }
    void read(std::uint64_t& v) {
        if (!compressed(v)) slow(v);
    }
    void read(std::int32_t& v) {
        std::uint32_t u = 0;
        if (!compressed(u)) return slow(v);
        v = static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
    }
    void read(std::int64_t& v) {
        std::uint64_t u = 0;
        if (!compressed(u)) return slow(v);
        v = static_cast<std::int64_t>((u >> 1) ^ (0ull - (u & 1ull)));
    }
    std::string_view text() {
        if (p != end && *p < 0x80 && left() - 1 >= *p) {
            const std::size_t n = *p;
            const std::string_view t(reinterpret_cast<const char*>(p + 1), n);
            p += 1 + n;
            return t;
        }
        d.offs_ = offs();
        const std::string_view t = d.decodeText();
        p = d.buf_.data() + d.offs_;
        return t;
    }
    /// The components of a value of type id N, widened.
    template <unsigned N>
    void comps(detail::CompOf<N> (&c)[detail::NumComps<N>]) {
        constexpr std::size_t n = detail::NumComps<N>;
        if (left() < 4 * n) {
            // Fails at the first component that the frame does not hold.
            for (auto& x : c) {
                float f = 0;
                read(f);
                x = f;
            }
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            float f = 0;
            std::memcpy(&f, p + 4 * i, 4);
            c[i] = f;
        }
        p += 4 * n;
    }
    /// One value of type id N in its scalar form (a double's rounded).
    template <unsigned N, class V>
    void scalar(V& v) {
        if constexpr (N == TypeIdDouble) {
            float f = 0;
            read(f);
            v = f;
        } else if constexpr (detail::IsComposite<N>) {
            detail::CompOf<N> c[detail::NumComps<N>];
            comps<N>(c);
            detail::setComps<N>(v, c);
        } else {
            read(v);
        }
    }
    /// A node reference of type id N: null for id 0; a registered node of
    /// another kind fails.
    template <unsigned N>
    auto* ref() {
        using Target = typename TypePrimT<N>::Value::element_type;
        const unsigned char* start = p;
        std::uint32_t id = 0;
        read(id);
        if (id == 0) return static_cast<Target*>(nullptr);
        const NodeData& data = d.find(id);
        // The list tells the kind: each holds the nodes of one base class. A
        // node of another kind would be read later as the state's kind.
        constexpr NodeList kind = detail::refListOf<N>();
        if (kind != NodeList::None && data.list != kind)
            Ko::Binary::detail::throwDecode(std::uint64_t(start - d.buf_.data()));
        return static_cast<Target*>(data.node);
    }
};

/// How an element of type id N is read and compared with a stored one
/// before anything is built: node references as their targets, texts as
/// views of the frame, the other values as themselves.
template <unsigned N>
struct Decoder::Elem {
    using Value = typename TypePrimT<N>::Value;
    static auto read(At& at) {
        if constexpr (detail::IsNodeRef<N>) {
            return at.ref<N>();
        } else if constexpr (N == TypeIdString) {
            return at.text();
        } else {
            Value v{};
            at.scalar<N>(v);
            return v;
        }
    }
    template <class E>
    static bool same(const Value& stored, const E& e) {
        if constexpr (detail::IsNodeRef<N>)
            return stored.getClass() == static_cast<const Ko::Class*>(e);
        else if constexpr (N == TypeIdString)
            return std::string_view(stored) == e;
        else
            return Sim::detail::sameValue<N>(stored, e);
    }
    template <class E>
    static Value make(const E& e) {
        return Value(e);
    }
};

namespace {

/// Whether the `NumComps<N>` f32 at `read`, widened, are the components of
/// `stored` bit for bit, with no NaN among them: the same as component by
/// component, equal and of the same sign. Without a branch, a call or a
/// store per component: the read floats four at a time and the stored
/// components sixteen bytes at a time, NaN found as a float unordered with
/// its lane in the next four, everything folded into one register.
#if defined(__SSE2__)
/// K (1 to 4) 32-bit lanes from `at`, the others zero; reads nothing
/// beyond them.
template <std::size_t K>
[[gnu::always_inline]] inline __m128i loadLanes32(const unsigned char* at) {
    static_assert(K >= 1 && K <= 4);
    if constexpr (K == 4) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    } else if constexpr (K == 1) {
        std::int32_t v = 0;
        std::memcpy(&v, at, 4);
        return _mm_cvtsi32_si128(v);
    } else {
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
        if constexpr (K == 2)
            return two;
        else
            return _mm_unpacklo_epi64(two, loadLanes32<1>(at + 8));
    }
}

template <unsigned N, std::size_t... G>
[[gnu::always_inline]] inline bool sameCompsIn(const unsigned char* read, const unsigned char* held,
                                               std::index_sequence<G...>) {
    constexpr std::size_t n = detail::NumComps<N>;
    constexpr std::size_t groups = sizeof...(G);
    constexpr bool wide = sizeof(detail::CompOf<N>) == 8;
    // Group G: four read floats; the stored components they widen to take
    // 16 bytes each for two of them (wide) or one for four.
    const __m128i f[groups] = {loadLanes32<(n - 4 * G < 4 ? n - 4 * G : 4)>(read + 16 * G)...};
    __m128i any = _mm_setzero_si128();
    // One unordered compare serves two groups: a lane is unordered where
    // either float is NaN (the lanes beyond the components are zero).
    for (std::size_t g = 0; g < groups; g += 2) {
        const __m128 a = _mm_castsi128_ps(f[g]), b = _mm_castsi128_ps(f[g + 1 < groups ? g + 1 : g]);
        any = _mm_or_si128(any, _mm_castps_si128(_mm_cmpunord_ps(a, b)));
    }
    const auto group = [&]<std::size_t g>(std::integral_constant<std::size_t, g>) {
        constexpr std::size_t k = n - 4 * g < 4 ? n - 4 * g : 4;
        if constexpr (wide) {
            const __m128 lo = _mm_castsi128_ps(f[g]);
            const __m128i a = _mm_castpd_si128(_mm_cvtps_pd(lo));
            if constexpr (k <= 1) {
                any = _mm_or_si128(any,
                                   _mm_xor_si128(a, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(held + 32 * g))));
            } else {
                any = _mm_or_si128(any,
                                   _mm_xor_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(held + 32 * g))));
            }
            if constexpr (k >= 3) {
                const __m128i b = _mm_castpd_si128(_mm_cvtps_pd(_mm_movehl_ps(lo, lo)));
                const unsigned char* h = held + 32 * g + 16;
                any =
                    _mm_or_si128(any, _mm_xor_si128(b, k == 3 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(h))
                                                              : _mm_loadu_si128(reinterpret_cast<const __m128i*>(h))));
            }
        } else {
            any = _mm_or_si128(any, _mm_xor_si128(f[g], loadLanes32<k>(held + 16 * g)));
        }
    };
    (group(std::integral_constant<std::size_t, G>()), ...);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}
#endif

template <unsigned N>
[[gnu::always_inline]] inline bool sameComps(const unsigned char* read, const typename TypePrimT<N>::Value& stored) {
    using Comp = detail::CompOf<N>;
    constexpr std::size_t n = detail::NumComps<N>;
    static_assert(sizeof(stored) == n * sizeof(Comp));
#if defined(__SSE2__)
    return sameCompsIn<N>(read, reinterpret_cast<const unsigned char*>(&stored),
                          std::make_index_sequence<(n + 3) / 4>());
#else
    using Bits = std::conditional_t<sizeof(Comp) == 8, std::uint64_t, std::uint32_t>;
    float f[n];
    std::memcpy(f, read, sizeof f);
    Bits held[n];
    std::memcpy(held, &stored, sizeof held);
    Bits diff = 0;
    std::uint32_t nan = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Comp c = f[i];
        Bits bits = 0;
        std::memcpy(&bits, &c, sizeof bits);
        diff |= bits ^ held[i];
        nan |= std::uint32_t(f[i] != f[i]);
    }
    return (diff | nan) == 0;
#endif
}

} // namespace

template <unsigned N>
const unsigned char* Decoder::setComposite(Decoder& d, State& state, const unsigned char* p, const unsigned char* end) {
    At at{d, p, end};
    detail::CompOf<N> comps[detail::NumComps<N>];
    at.comps<N>(comps); // fails where the frame ends
    typename TypePrimT<N>::Value value;
    detail::setComps<N>(value, comps);
    ++d.sets_;
    static_cast<StateT<TypePrimT<N>>&>(state).set(d.simManager_->getStep(), value);
    return at.p;
}

/// The comparison alone inline, where the update loop dispatches: it keeps
/// nothing for the setting, which is out of line.
template <unsigned N>
[[gnu::always_inline]] inline const unsigned char* Decoder::setCompositeInline(Decoder& d, State& state,
                                                                               const unsigned char* p,
                                                                               const unsigned char* end) {
    constexpr std::size_t bytes = 4 * detail::NumComps<N>;
    if (std::size_t(end - p) >= bytes && sameComps<N>(p, static_cast<const StateT<TypePrimT<N>>&>(state).getValue()))
        return p + bytes;
    return setComposite<N>(d, state, p, end);
}

template <unsigned N>
const unsigned char* Decoder::setScalar(Decoder& d, State& state, const unsigned char* p, const unsigned char* end) {
    auto& typed = static_cast<StateT<TypePrimT<N>>&>(state);
    At at{d, p, end};
    if constexpr (detail::IsComposite<N>) {
        return setCompositeInline<N>(d, state, p, end);
    } else {
        const auto e = Elem<N>::read(at);
        // An equal value changes nothing (set would return at once): no
        // value is built for it.
        if (!Elem<N>::same(typed.getValue(), e)) {
            ++d.sets_;
            typed.set(d.simManager_->getStep(), Elem<N>::make(e));
        }
    }
    return at.p;
}

template <unsigned N>
const unsigned char* Decoder::setArray(Decoder& d, State& state, const unsigned char* p, const unsigned char* end) {
    using Value = typename TypePrimT<N>::Value;
    auto& typed = static_cast<StateArrayT<TypePrimT<N>>&>(state);
    At at{d, p, end};
    std::uint32_t count = 0;
    at.read(count);
    constexpr std::uint64_t bytes = detail::minElemBytes<N>();
    if ((bytes == 0 ? (std::uint64_t(count) + 7) / 8 : count * bytes) > at.left())
        Ko::Binary::detail::throwDecode(std::uint64_t(p - d.buf_.data()));
    std::uint8_t bits = 0;
    const auto next = [&](std::uint32_t i) {
        if constexpr (N == TypeIdBool) {
            if (i % 8 == 0) at.read(bits);
            return Bool(((bits >> (i % 8)) & 1) != 0);
        } else if constexpr (N == TypeIdDouble) {
            double v = 0;
            at.read(v);
            return v;
        } else {
            return Elem<N>::read(at);
        }
    };
    // The elements are compared as they are read; an array equal to the
    // stored one changes nothing and builds nothing. Only from the first
    // difference on is the new content built: the leading elements equal
    // the stored ones, which serve for them.
    const std::vector<Value>& stored = typed.getValues();
    std::uint32_t i = 0;
    if (count == stored.size()) {
        for (; i < count; ++i) {
            const auto e = next(i);
            if (!Elem<N>::same(stored[i], e)) {
                std::vector<Value> values;
                values.reserve(count);
                for (std::uint32_t k = 0; k < i; ++k) {
                    if constexpr (N == TypeIdBool)
                        values.emplace_back(bool(stored[k]));
                    else
                        values.push_back(stored[k]);
                }
                values.push_back(Elem<N>::make(e));
                for (++i; i < count; ++i) values.push_back(Elem<N>::make(next(i)));
                ++d.sets_;
                typed.set(d.simManager_->getStep(), values);
                break;
            }
        }
        return at.p;
    }
    std::vector<Value> values;
    values.reserve(count);
    for (; i < count; ++i) values.push_back(Elem<N>::make(next(i)));
    ++d.sets_;
    typed.set(d.simManager_->getStep(), values);
    return at.p;
}

namespace {

/// Whether the array value at `p` is empty, as the array state already is:
/// the most frequent array update, which changes nothing, costs no call.
template <unsigned N>
bool emptyStaysEmpty(const State& state, const unsigned char* p, const unsigned char* end) {
    return p != end && *p == 0 && static_cast<const StateArrayT<TypePrimT<N>>&>(state).getValues().empty();
}

/// Likewise for a truth value: the byte that the state holds already.
bool boolStays(const State& state, const unsigned char* p, const unsigned char* end) {
    return p != end && *p <= 1 && *p == static_cast<const StateT<TypePrimT<TypeIdBool>>&>(state).getValue().value;
}

/// Likewise for a number (a double's travels as f32): the bits that the
/// state holds already, widened, and no NaN, which equals nothing.
template <unsigned N>
bool realStays(const State& state, const unsigned char* p, const unsigned char* end) {
    using Value = typename TypePrimT<N>::Value;
    using Bits = std::conditional_t<sizeof(Value) == 8, std::uint64_t, std::uint32_t>;
    if (end - p < 4) return false;
    float f = 0;
    std::memcpy(&f, p, 4);
    const Value read = f;
    Bits a = 0, b = 0;
    std::memcpy(&a, &read, sizeof a);
    std::memcpy(&b, &static_cast<const StateT<TypePrimT<N>>&>(state).getValue(), sizeof b);
    return a == b && f == f;
}

/// Likewise for a text: the empty text onto an empty text state.
bool emptyTextStaysEmpty(const State& state, const unsigned char* p, const unsigned char* end) {
    return p != end && *p == 0 && static_cast<const StateT<TypePrimT<TypeIdString>>&>(state).getValue().empty();
}

} // namespace

void Decoder::decodeEntries(NodeData& data, std::uint32_t count) { decodeBlocks(&data, count, 0); }

void Decoder::decodeBlocks(NodeData* data, std::uint32_t count, std::uint32_t blocks) {
    const unsigned char* const base = buf_.data();
    const unsigned char* const end = base + buf_.size();
    const unsigned char* p = base + offs_;
    if (count > 0) {
        // Entries outside a record: what the node keeps may no longer hold.
        data->shadowEpoch = 0;
        data->quiet = false;
        entriesOf(*data, count, p, end);
    }
    for (; blocks > 0; --blocks) {
        // The node's id (a varint) and its entry count. The ids of a track
        // count up from 1, so one or two bytes hold nearly every one; any
        // other, and a head cut by the frame's end, is read by the checked
        // reads, which fail at the same offset.
        std::uint32_t id = 0;
        std::uint16_t n = 0;
        const unsigned char* head = p; // the record from its entry count on
        if (end - p >= 3 && p[0] < 0x80) {
            id = p[0];
            std::memcpy(&n, p + 1, 2);
            head = p + 1;
            p += 3;
        } else if (end - p >= 4 && p[1] < 0x80) {
            id = (std::uint32_t(p[0]) & 0x7F) | (std::uint32_t(p[1]) << 7);
            std::memcpy(&n, p + 2, 2);
            head = p + 2;
            p += 4;
        } else {
            const At::Read<std::uint32_t> r = At::slowRead<std::uint32_t>(*this, p);
            id = r.v;
            head = r.p;
            n = At::slowRead<std::uint16_t>(*this, r.p).v;
            p = base + offs_;
        }
        NodeData& node = find(id);
        // A frame that updates many nodes updates them in the order they
        // were made, so the next record is most often the next id's: its
        // entry, which lies apart on the heap, is fetched while this
        // record's entries are read, instead of being waited for then.
        if (std::size_t(id) + 1 < byId_.size())
            if (const NodeData* next = byId_[std::size_t(id) + 1]) {
                // From its id to its kept record's end: two lines at most.
                __builtin_prefetch(next);
                __builtin_prefetch(reinterpret_cast<const char*>(&next->shadow) + sizeof next->shadow - 1);
            }
        // The same bytes as the node's kept record, which changed none of
        // its states, while they have not been written since: read again,
        // they would change nothing either, and fail nowhere.
        const std::size_t kept = node.shadow.size();
        if (node.shadowEpoch == epoch_ && std::size_t(end - head) >= kept &&
            std::memcmp(head, node.shadow.data(), kept) == 0) {
            p = head + kept;
            continue;
        }
        // Forgotten first: a record that fails half-way leaves no record
        // kept for states it may have written.
        node.shadowEpoch = 0;
        const bool wasQuiet = node.quiet;
        node.quiet = false;
        const std::uint64_t sets = sets_;
        entriesOf(node, n, p, end);
        if (sets_ != sets) continue;
        node.quiet = true;
        if (wasQuiet && p - head <= MaxShadowBytes) {
            node.shadow.assign(head, p);
            node.shadowEpoch = epoch_;
        }
    }
    offs_ = std::uint64_t(p - base);
}

[[gnu::always_inline]] inline void Decoder::entriesOf(const NodeData& data, std::uint32_t count,
                                                      const unsigned char*& at, const unsigned char* end) {
    // Held here: the readers change no node's lists.
    const std::size_t num = data.numStates;
    State* const* states = statesOf(data);
    const std::uint8_t* kinds = kindsOf(data);
    // Each a pointer of its own: otherwise the compiler adds the node's
    // first place to each entry's index anew, keeping the tables' starts
    // and the place apart in memory.
    asm("" : "+r"(states), "+r"(kinds));
    const unsigned char* const base = buf_.data();
    const unsigned char* p = at;
    // An index takes two bytes: one compare tells whether both are there.
    const unsigned char* const last = end - (end != base ? 1 : 0);
    // A frame that updates much visits the states in the table's order: the
    // state some places further on is fetched while this one is read. An
    // address only read ahead, never dereferenced, so null is harmless; the
    // nulls at the table's end give every place one to read.
    for (; count > 0; --count) {
        if (p >= last) Ko::Binary::detail::throwDecode(std::uint64_t(p - base));
        std::uint16_t index = 0;
        std::memcpy(&index, p, 2);
        if (index >= num) Ko::Binary::detail::throwDecode(std::uint64_t(p - base));
        p += 2;
        State* const* const slot = states + index;
        // The value follows the base: its first line is what the read waits
        // for.
        __builtin_prefetch(reinterpret_cast<const char*>(std::uintptr_t(slot[PrefetchAhead]) + sizeof(State)));
        State* const state = *slot; // null for NoValue only
        // One switch over the kinds rather than a call through a pointer per
        // state: its branches predict the repeating kinds of a node class
        // far better than the targets of one indirect call.
        switch (kinds[index]) {
#define KO_TESU_SIM_SCALAR_CASE(N)                                                                 \
    case N:                                                                                        \
        if constexpr (detail::IsComposite<N>)                                                      \
            p = setCompositeInline<N>(*this, *state, p, end);                                      \
        else if constexpr (N == TypeIdString)                                                      \
            p = emptyTextStaysEmpty(*state, p, end) ? p + 1 : setScalar<N>(*this, *state, p, end); \
        else if constexpr (N == TypeIdBool)                                                        \
            p = boolStays(*state, p, end) ? p + 1 : setScalar<N>(*this, *state, p, end);           \
        else if constexpr (N == TypeIdFloat || N == TypeIdDouble)                                  \
            p = realStays<N>(*state, p, end) ? p + 4 : setScalar<N>(*this, *state, p, end);        \
        else if constexpr (detail::CarriesValue<N>)                                                \
            p = setScalar<N>(*this, *state, p, end);                                               \
        break;
            KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_SCALAR_CASE)
#undef KO_TESU_SIM_SCALAR_CASE
#define KO_TESU_SIM_ARRAY_CASE(N) \
    case ArrayKinds + N: p = emptyStaysEmpty<N>(*state, p, end) ? p + 1 : setArray<N>(*this, *state, p, end); break;
            KO_TESU_SIM_FOR_EACH_ARRAY_ELEM(KO_TESU_SIM_ARRAY_CASE)
#undef KO_TESU_SIM_ARRAY_CASE
            case NoValue: break;
            // The kinds are the table's own, each getValueKind's: a kind or
            // NoValue. So the jump needs no range check.
            default: __builtin_unreachable();
        }
    }
    at = p;
}

} // namespace Ko::Tesu::Sim::Trace
