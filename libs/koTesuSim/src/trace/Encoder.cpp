#include <koTesuSim/trace/Encoder.h>

#include "trace/DebugNumber.h"
#include "trace/FrameValues.h"

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

namespace Ko::Tesu::Sim::Trace {

Encoder::Encoder(Version version, const KestObjMap& objMap)
    : version_(version), supportedStates_(version), objMap_(objMap) {}

Encoder::~Encoder() { reportTimeDrops("DEBUG: Ko::Tesu::Sim::Trace::Encoder::~Encoder():\n"); }

void Encoder::reportTimeDrops(const char* heading) const {
    getDebugStream() << heading << "  Cumulated time drops: " << detail::streamDefaultText(timeDrops_.get()) << "s.\n";
}

void Encoder::reset(Version version) {
    reportTimeDrops("DEBUG: Ko::Tesu::Sim::Trace::Encoder::reset():\n");
    version_ = version;
    supportedStates_.setVersion(version);
    timeDrops_ = Ko::Time();
    lastId_ = 0;
    nodes_.clear();
    ids_.clear();
    for (ListedNodes& listed : listed_) listed.nodes.clear();
    lastStep_ = 0;
    lastTime_ = Ko::Time();
    first_ = true;
}

void Encoder::encodeSrcRef(const Node&) {}

void Encoder::encode(const Ko::Time& time) {
    encode(std::int32_t(time.getS()));
    encode(std::int32_t(time.getNS()));
}

namespace {

/// How many nodes ahead a list walk fetches: enough for the misses of
/// several nodes to overlap, few enough that what is fetched stays cached
/// until the walk gets there.
constexpr std::size_t ListedAhead = 8;

std::uint64_t creationOfOriginal(const Node& node) {
    const Node* orig = node.getImgOrig().get();
    return (orig ? *orig : node).getCreationNumber();
}

} // namespace

Encoder::Binding Encoder::bind(const Node& node) {
    Binding binding{node.getCreationNumber(), &node.getProject(), {}, {}};
    getTransmittedStates(node, getSupportedStates(node), binding.states);
    binding.kinds.reserve(binding.states.size());
    for (const State* state : binding.states) binding.kinds.push_back(getValueKind(state));
    return binding;
}

const Encoder::NodeEntry* Encoder::find(const Node* node) {
    if (!node) return nullptr;
    const auto it = nodes_.find(node->getImgOrigKey());
    if (it == nodes_.end()) return nullptr;
    NodeEntry& entry = it->second;
    if (entry.current.creationNumber == node->getCreationNumber()) return &entry;
    // An image may replace its node of an original by a new one: the entry
    // holds the states of the node that it was made for, which may be gone,
    // and the node is sent anew. The node of the same original in another
    // image is the node that the decoder knows: its own states serve from
    // here on. Creation numbers are never reused, so an original made at a
    // freed one's address is another.
    const Project* project = &node->getProject();
    if (entry.current.project == project || entry.origCreationNumber != creationOfOriginal(*node)) return nullptr;
    auto other =
        std::find_if(entry.others.begin(), entry.others.end(), [&](const Binding& b) { return b.project == project; });
    if (other == entry.others.end()) {
        entry.others.push_back(bind(*node));
        other = entry.others.end() - 1;
    } else if (other->creationNumber != node->getCreationNumber()) {
        *other = bind(*node);
    }
    std::swap(entry.current, *other);
    ++rebound_;
    return &entry;
}

void Encoder::forget(std::uint32_t id) {
    const auto it = ids_.find(id);
    if (it == ids_.end()) return;
    nodes_.erase(it->second);
    ids_.erase(it);
    ++erased_;
}

void Encoder::encode(const Ko::Time& tSim, const Ko::Time& dtSimStep, const Ko::Time& tLate, const Project& project,
                     unsigned flags) {
    const std::uint64_t start = encode8(0);
    encode(tSim);
    encode(dtSimStep);
    encode(tLate);
    sent_.clear();

    const auto firstOf = [flags](unsigned flag, const auto& list) {
        using X = std::remove_reference_t<decltype(*list.getFirst())>;
        return (flags & flag) ? static_cast<const X*>(list.getFirst().get()) : nullptr;
    };
    // The first frame of a large cell brings every node: room for them all
    // at once, instead of a rebuild of both tables, visiting every entry,
    // each time they double. Only searched, never walked, the tables give
    // the same frames whatever their size.
    std::uint64_t listed = 0;
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) \
    if (flags & Plural) listed += project.get##Plural().getNum();
#define KO_SIM_UNTRACED_NODE_LIST(Type, Plural, Singular, member)
#include <koTesuSim/project/NodeLists.def>
    if (double(listed) > double(nodes_.bucket_count()) * double(nodes_.max_load_factor())) {
        nodes_.reserve(listed);
        ids_.reserve(listed);
    }
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) \
    encodeListSection(firstOf(Plural, project.get##Plural()), listed_[static_cast<unsigned>(NodeList::Plural)]);
#define KO_SIM_UNTRACED_NODE_LIST(Type, Plural, Singular, member)
#include <koTesuSim/project/NodeLists.def>

    const std::uint64_t numAt = encode4(0);
    patch(numAt, encodeUpdates());
    patch(start, std::uint64_t(getBufferSize() - start - 8));
    sent_.clear();

    lastStep_ = project.getStep().get();
    if (!first_) {
        const Ko::Time expected = lastTime_ + dtSimStep;
        if (expected < tSim) timeDrops_ += tSim - expected;
    }
    lastTime_ = tSim;
    first_ = false;
}

template <class X>
void Encoder::encodeListSection(const X* first, ListedNodes& listed) {
    std::vector<Listed>& ids = listed.nodes;
    // The entry of `node`, the node at position i of the last frame's list
    // if it is still there, and its id: every frame walks every listed
    // node, and a lookup per node costs more than the rest of the walk in a
    // large cell, as does a read of its entry, which lies elsewhere.
    const auto entryAt = [&](const X* node, std::size_t i, std::uint32_t& id) -> const NodeEntry* {
        if (node && i < ids.size() && listed.erasedAt == erased_ && listed.reboundAt == rebound_ &&
            ids[i].key == node->getImgOrigKey() && ids[i].creationNumber == node->getCreationNumber()) {
            id = ids[i].id;
            return ids[i].entry;
        }
        const NodeEntry* found = find(node);
        id = found ? found->id : 0u;
        return found;
    };
    // The walk follows the list's links, one miss after the other in a
    // large cell: what it reads of the nodes the last frame listed some
    // places further on is fetched meanwhile, by address alone, from where
    // the node in hand has it.
    const auto prefetchListed = [&](const X& here, std::size_t at) {
        if (at >= ids.size()) return;
        const char* ahead = static_cast<const char*>(ids[at].node);
        const char* base = reinterpret_cast<const char*>(&here);
        for (const void* member :
             {static_cast<const void*>(&here), static_cast<const void*>(&here.getImgOrig()),
              static_cast<const void*>(&here.getStep()), static_cast<const void*>(&here.getNext())})
            __builtin_prefetch(ahead + (static_cast<const char*>(member) - base));
    };
    const std::uint64_t runsAt = encode4(0);
    std::uint32_t runs = 0;
    const X* cursor = first;
    const std::size_t n = ids.size();
    std::size_t i = 0, w = 0;
    while (i < n) {
        std::uint32_t keep = 0, remove = 0;
        std::uint32_t d = 0;
        const NodeEntry* entry = entryAt(cursor, i, d);
        while (d != 0 && i < n && ids[i].id == d) {
            prefetchListed(*cursor, i + ListedAhead);
            // Only what changed since the last frame has updates to write.
            if (cursor->getStep().get() > lastStep_) sent_.push_back({cursor, entry, false});
            ids[w++] = {d, cursor->getImgOrigKey(), entry, cursor, cursor->getCreationNumber()};
            ++i;
            ++keep;
            cursor = cursor->getNext().get();
            entry = entryAt(cursor, i, d);
        }
        while (i < n && ids[i].id != d) {
            forget(ids[i++].id);
            ++remove;
        }
        if (keep > 0 || remove > 0) {
            encode(keep);
            encode(remove);
            ++runs;
        }
    }
    ids.resize(w);
    patch(runsAt, runs);

    const std::uint64_t numAt = encode4(0);
    std::uint32_t num = 0;
    for (; cursor; cursor = cursor->getNext().get()) {
        const std::uint32_t id = encodeNewNode(*cursor);
        if (id == 0) continue;
        const NodeEntry& entry = nodes_.at(cursor->getImgOrigKey());
        ids.push_back({id, cursor->getImgOrigKey(), &entry, cursor, cursor->getCreationNumber()});
        sent_.push_back({cursor, &entry, true});
        ++num;
    }
    patch(numAt, num);
    listed.erasedAt = erased_;
    listed.reboundAt = rebound_;
}

/// The write position of the update section. The buffer is grown ahead of
/// it, so that a value is written with no check per byte: the room a value
/// can take is made once, then the bytes go to a pointer. The part beyond
/// the position is cut off when the section is done.
struct Encoder::Out {
    Buffer& buf;
    std::size_t used = buf.size();

    /// At least `n` bytes from the position on. The buffer grows by a
    /// stretch at a time within its capacity, which it leaves only when it
    /// must: a steady recording allocates nothing.
    unsigned char* room(std::size_t n) {
        if (buf.size() - used < n) {
            std::size_t want = used + std::max<std::size_t>(n, 16384);
            if (want > buf.capacity()) want = std::max(used + n, buf.capacity());
            buf.resize(want);
        }
        return buf.data() + used;
    }
    void to(const unsigned char* p) { used = std::size_t(p - buf.data()); }
    void done() { buf.resize(used); }
};

namespace {

template <class T>
unsigned char* put(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

/// The most bytes a scalar of type id N takes, a text's bytes aside.
template <unsigned N>
constexpr std::size_t maxScalarBytes() {
    if constexpr (N == TypeIdBool || N == TypeIdInt8 || N == TypeIdUInt8)
        return 1;
    else if constexpr (N == TypeIdInt16 || N == TypeIdUInt16)
        return 2;
    else if constexpr (N == TypeIdInt32 || N == TypeIdUInt32 || N >= TypeIdNode)
        return 5;
    else if constexpr (N == TypeIdInt64 || N == TypeIdUInt64 || N == TypeIdString)
        return 10;
    else if constexpr (detail::IsComposite<N>)
        return 4 * detail::NumComps<N>;
    else
        return 4; // float, and double rounded
}

} // namespace

std::uint32_t Encoder::nodeId(const Node* node) {
    const NodeEntry* entry = find(node);
    return entry ? entry->id : 0u;
}

template <unsigned N, class V>
unsigned char* Encoder::putValue(unsigned char* p, const V& v) {
    if constexpr (N == TypeIdBool) {
        *p++ = v ? 1 : 0;
    } else if constexpr (N == TypeIdInt8 || N == TypeIdUInt8) {
        *p++ = static_cast<unsigned char>(v);
    } else if constexpr (N == TypeIdInt16 || N == TypeIdUInt16) {
        p = put(p, static_cast<std::uint16_t>(v));
    } else if constexpr (N == TypeIdInt32) {
        p = Binary::writeCompr(p, (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31));
    } else if constexpr (N == TypeIdInt64) {
        p = Binary::writeCompr(p, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    } else if constexpr (N == TypeIdUInt32 || N == TypeIdUInt64) {
        p = Binary::writeCompr(p, v);
    } else if constexpr (N == TypeIdFloat || N == TypeIdDouble) {
        p = put(p, static_cast<float>(v));
    } else if constexpr (N == TypeIdString) {
        p = Binary::writeCompr(p, static_cast<std::uint64_t>(v.size()));
        if (!v.empty()) std::memcpy(p, v.data(), v.size());
        p += v.size();
    } else if constexpr (detail::IsComposite<N>) {
        detail::CompOf<N> comps[detail::NumComps<N>];
        detail::getComps<N>(v, comps);
        for (auto c : comps) p = put(p, static_cast<float>(c));
    } else {
        // A reference holds a node of its class or nothing.
        p = Binary::writeCompr(p, nodeId(static_cast<const Node*>(v.getClass())));
    }
    return p;
}

template <unsigned N>
void Encoder::encodeScalar(Out& out, const State& state) {
    const auto& v = static_cast<const StateT<TypePrimT<N>>&>(state).getValue();
    std::size_t most = maxScalarBytes<N>();
    if constexpr (N == TypeIdString) most += v.size();
    out.to(putValue<N>(out.room(most), v));
}

template <unsigned N>
void Encoder::encodeArray(Out& out, const State& state) {
    const auto& values = static_cast<const StateArrayT<TypePrimT<N>>&>(state).getValues();
    const std::size_t n = values.size();
    out.to(Binary::writeCompr(out.room(5), static_cast<std::uint32_t>(n)));
    if constexpr (N == TypeIdBool) {
        unsigned char* p = out.room((n + 7) / 8);
        std::uint8_t bits = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (values[i]) bits |= std::uint8_t(1u << (i % 8));
            if (i % 8 == 7 || i + 1 == n) {
                *p++ = bits;
                bits = 0;
            }
        }
        out.to(p);
    } else if constexpr (N == TypeIdDouble) {
        // Array doubles travel whole.
        unsigned char* p = out.room(8 * n);
        if (n) std::memcpy(p, values.data(), 8 * n);
        out.to(p + 8 * n);
    } else if constexpr (N == TypeIdString) {
        for (const std::string& v : values) out.to(putValue<N>(out.room(10 + v.size()), v));
    } else {
        unsigned char* p = out.room(n * maxScalarBytes<N>());
        for (const auto& v : values) p = putValue<N>(p, v);
        out.to(p);
    }
}

void Encoder::encodeState(Out& out, std::uint16_t index, std::uint8_t kind, const State& state) {
    out.to(put(out.room(2), index));
    // One switch over the kinds of a node's states, which repeat from node
    // to node of a class, rather than a look at each state's type.
    switch (kind) {
#define KO_TESU_SIM_SCALAR_CASE(N)                                          \
    case N:                                                                 \
        if constexpr (detail::CarriesValue<N>) encodeScalar<N>(out, state); \
        break;
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_SCALAR_CASE)
#undef KO_TESU_SIM_SCALAR_CASE
#define KO_TESU_SIM_ARRAY_CASE(N) \
    case ArrayKinds + N: encodeArray<N>(out, state); break;
        KO_TESU_SIM_FOR_EACH_ARRAY_ELEM(KO_TESU_SIM_ARRAY_CASE)
#undef KO_TESU_SIM_ARRAY_CASE
        default: break;
    }
}

std::uint32_t Encoder::encodeUpdates() {
    Out out{buf_};
    std::uint32_t num = 0;
    for (const Sent& sent : sent_) {
        const Binding& binding = sent.entry->current;
        unsigned char* p = Binary::writeCompr(out.room(5 + 2), sent.entry->id);
        const std::size_t countAt = std::size_t(p - out.buf.data());
        out.to(p + 2);
        std::uint16_t count = 0;
        for (std::size_t index = 0; index < binding.states.size(); ++index) {
            const State& state = *binding.states[index];
            if (!sent.isNew && state.getStep().get() <= lastStep_) continue;
            encodeState(out, static_cast<std::uint16_t>(index), binding.kinds[index], state);
            ++count;
        }
        std::memcpy(out.buf.data() + countAt, &count, 2);
        ++num;
    }
    out.done();
    return num;
}

std::uint32_t Encoder::encodeNewNode(const Node& node) {
    NodeList list = NodeList::None;
    const ClassId classId = getClassId(node, &list);
    if (list == NodeList::None) return 0;

    // An image node is known by its original's key, so that every image of
    // a project gives its nodes the same ids, but its values are its own
    // copies: the original's may change while the image is recorded.
    const std::uint32_t id = ++lastId_;
    const auto [at, added] = nodes_.try_emplace(node.getImgOrigKey());
    if (!added) ++rebound_;
    NodeEntry& entry = at->second;
    entry.id = id;
    entry.origCreationNumber = creationOfOriginal(node);
    entry.current = bind(node);
    entry.others.clear();
    ids_[id] = node.getImgOrigKey();

    encode(id);
    encode(static_cast<std::uint8_t>(classId));
    encodeSrcRef(node);
    if (classId == ClassId::Track)
        encodeNewTrackArgs(static_cast<const Track&>(node));
    else if (classId == ClassId::Body)
        encodeNewBodyArgs(static_cast<const Body&>(node));
    encodeNewStates(entry);
    return id;
}

void Encoder::encodeNewBodyArgs(const Body& body) {
    encode(objMap_.find(body.getProto().get()));
    encode(static_cast<std::uint8_t>((body.canSnap() ? 1 : 0) | (body.canSnapAll() ? 2 : 0)));
}

void Encoder::encodeNewTrackArgs(const Track& track) {
    encodeNewBodyArgs(track);
    const auto vec = [this](const Vector3T<double>& v) {
        encode(static_cast<float>(v.x));
        encode(static_cast<float>(v.y));
        encode(static_cast<float>(v.z));
    };
    const std::vector<Track::SegType>& segs = track.getSegments();
    const std::vector<Track::Vtx>& vtcs = track.getSegVtcs();
    const std::vector<Track::Helix>& helices = track.getHelices();
    vec(vtcs.empty() ? Vector3T<double>(0, 0, 1) : vtcs[0].up);
    // A track's vertices are one more than its segments; a segment without
    // its end vertex is not sent.
    const std::size_t numSegs = vtcs.empty() ? 0 : std::min(segs.size(), vtcs.size() - 1);
    encode(static_cast<std::uint32_t>(numSegs));
    for (std::size_t i = 0; i < numSegs; ++i) {
        const Track::Vtx& from = vtcs[i];
        const Track::Vtx& to = vtcs[i + 1];
        encode(static_cast<std::uint8_t>(segs[i] & 0xFF));
        vec(to.pos);
        vec(to.up);
        switch (segs[i]) {
            case Track::Arc: {
                const Track::Helix helix = to.helix < helices.size() ? helices[to.helix] : Track::Helix();
                vec(helix.center);
                vec(helix.axis);
                encode(static_cast<float>(helix.angle.value));
                encode(static_cast<float>(helix.height));
                break;
            }
            case Track::Bezier2: vec(from.ctrlOut); break;
            case Track::Bezier3:
                vec(from.ctrlOut);
                vec(to.ctrlIn);
                break;
            default: break;
        }
    }
    encode(static_cast<float>(track.getEpsLen()));
}

void Encoder::encodeNewStates(const NodeEntry& entry) {
    const std::uint64_t countAt = encode2(0);
    std::uint16_t count = 0;
    for (const State* state : entry.current.states) {
        if (!isDeclaredState(*state)) continue;
        const Type& type = state->getType();
        std::uint8_t typeByte = static_cast<std::uint8_t>(type.getId());
        if (type.getId() == TypeIdArray) {
            const Type* elem = static_cast<const TypeArray&>(type).getElemType().get();
            typeByte = static_cast<std::uint8_t>(0x80 | ((elem ? elem->getId() : TypeIdNone) & 0x7F));
        }
        encode(typeByte);
        encode(state->getName());
        ++count;
    }
    patch(countAt, count);
}

} // namespace Ko::Tesu::Sim::Trace
