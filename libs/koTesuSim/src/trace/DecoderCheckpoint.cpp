// The decoder's checkpoints: the decoded project copied out into bytes of
// its own and built again from them, so that a reader can go back to a frame
// without decoding the frames before it.
//
// The bytes are memory only, never a file: the manager's three times; then
// per node, in the order the nodes were made, its trace id, the class id and
// class arguments of its new-node record as the frame carried them, and its
// places (none, a declared state by frame type and name, or a built-in state
// by its position among the node's states); then per node the value of each
// of its states, in name order, behind its value kind. Node references are
// kept as trace ids. The values are exact: reals travel as their bytes.
#include <koTesuSim/trace/Decoder.h>

#include "trace/FrameValues.h"

#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/BinaryEncoder.h>
#include <koUtil/Check.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim::Trace {

namespace {

using CheckpointOut = Ko::Binary::EncoderT<1>;

enum CheckpointPlace : std::uint8_t { PlaceNone = 0, PlaceDeclared = 1, PlaceBuiltIn = 2 };

void putCheckpointTime(CheckpointOut& out, const Ko::Time& t) {
    out.encode(std::int32_t(t.getS()));
    out.encode(std::int32_t(t.getNS()));
}

/// Calls scalar(PrimId) for a scalar value kind, array(PrimId) for an array
/// kind; nothing for NoValue.
template <class Scalar, class Array>
void visitValueKind(std::uint8_t kind, Scalar&& scalar, Array&& array) {
    if (kind < ArrayKinds) {
        detail::visitPrimTypeId(kind, [&](auto n) {
            if constexpr (detail::CarriesValue<decltype(n)::value>) scalar(n);
        });
    } else if (kind != NoValue) {
        detail::visitPrimTypeId(kind - ArrayKinds, [&](auto n) {
            if constexpr (detail::CarriesValue<decltype(n)::value>) array(n);
        });
    }
}

/// The bytes of `v` as they lie in memory, which is how the encoder writes
/// reals; without the zeroing of a resize.
template <class V>
void appendBytes(CheckpointOut& out, const V& v) {
    static_assert(std::is_trivially_copyable_v<V>);
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.getBuffer().insert(out.getBuffer().end(), p, p + sizeof(V));
}

/// One value of type id N; `idOf` names a referenced node by its trace id.
template <unsigned N, class IdOf>
void putCheckpointValue(CheckpointOut& out, const typename TypePrimT<N>::Value& v, const IdOf& idOf) {
    if constexpr (N == TypeIdBool) {
        out.encode(bool(v));
    } else if constexpr (N == TypeIdString) {
        out.encode(v);
    } else if constexpr (detail::IsComposite<N>) {
        // The components as encode writes them one by one, in one append.
        detail::CompOf<N> c[detail::NumComps<N>];
        detail::getComps<N>(v, c);
        appendBytes(out, c);
    } else if constexpr (N >= TypeIdNode) {
        out.encode(idOf(v.get()));
    } else if constexpr (std::is_floating_point_v<std::decay_t<decltype(v)>>) {
        appendBytes(out, v);
    } else {
        out.encode(v);
    }
}

} // namespace

bool Decoder::capture(Checkpoint& into) const {
    CheckpointOut out;
    out.getBuffer().swap(into.data_);
    out.getBuffer().clear();
    const std::size_t capacity = out.getBuffer().capacity();
    into.tSim_ = Ko::Time();
    std::vector<const NodeData*> nodes;
    nodes.reserve(nodeData_.size());
    for (const auto& entry : nodeData_) {
        if (entry.second.build.empty()) return false;
        nodes.push_back(&entry.second);
    }
    // Made again in the order they were made, so that every list keeps its
    // order and every set ordered by creation its walk.
    std::sort(nodes.begin(), nodes.end(), [](const NodeData* a, const NodeData* b) {
        return a->node->getCreationNumber() < b->node->getCreationNumber();
    });
    const Manager& manager = *simManager_;
    putCheckpointTime(out, manager.tSim.get());
    putCheckpointTime(out, manager.dtSimStep.get());
    putCheckpointTime(out, manager.tLate.get());
    out.encode(std::uint32_t(nodes.size()));
    std::vector<unsigned char>& bytes = out.getBuffer();
    for (const NodeData* data : nodes) {
        if (!cacheCaptureOf(*data)) return false;
        bytes.insert(bytes.end(), data->capture.head.begin(), data->capture.head.end());
    }
    // Every state, not only the transmitted ones: what handlers derived from
    // the frames comes back as it was.
    const auto idOf = [this](const Node* node) { return find(node); };
    for (const NodeData* data : nodes) {
        const State* const* all = data->capture.states.data();
        const std::uint8_t* kinds = data->capture.kinds.data();
        const std::size_t num = data->capture.states.size();
        out.encode(std::uint32_t(num));
        for (std::size_t i = 0; i < num; ++i) {
            // The states are known ahead: the next ones are fetched while
            // this one is written.
            if (i + 4 < num) __builtin_prefetch(reinterpret_cast<const char*>(all[i + 4]) + sizeof(State));
            const State& state = *all[i];
            const std::uint8_t kind = kinds[i];
            out.encode(kind);
            visitValueKind(
                kind,
                [&](auto n) {
                    constexpr unsigned N = decltype(n)::value;
                    putCheckpointValue<N>(out, static_cast<const StateT<TypePrimT<N>>&>(state).getValue(), idOf);
                },
                [&](auto n) {
                    constexpr unsigned N = decltype(n)::value;
                    const auto& values = static_cast<const StateArrayT<TypePrimT<N>>&>(state).getValues();
                    out.encode(std::uint32_t(values.size()));
                    for (const auto& v : values) putCheckpointValue<N>(out, v, idOf);
                });
        }
    }
    // Grown while it was written: the growth's slack would be held as long
    // as the checkpoint is.
    if (out.getBuffer().capacity() != capacity) out.getBuffer().shrink_to_fit();
    out.getBuffer().swap(into.data_);
    into.tSim_ = manager.tSim.get();
    return true;
}

bool Decoder::cacheCaptureOf(const NodeData& data) const {
    const Node::States& all = data.node->getStates();
    NodeData::Capture& cache = data.capture;
    // A node's states are all made when it is registered; should one come or
    // go since, its record is made again.
    if (!cache.head.empty() && cache.states.size() == all.size() && cache.kinds.size() == all.size()) return true;
    cache = NodeData::Capture();
    CheckpointOut out;
    out.encode(data.id);
    std::vector<unsigned char>& bytes = out.getBuffer();
    bytes.insert(bytes.end(), data.build.begin(), data.build.end());
    out.encode(data.numStates);
    // The places are in name order, as the node's states are: one walk
    // finds each place's position.
    auto at = all.begin();
    std::uint32_t index = 0;
    const State* const* states = statesOf(data);
    const std::uint8_t* kinds = kindsOf(data);
    for (std::size_t i = 0; i < data.numStates; ++i) {
        const State* state = states[i];
        if (!state) {
            out.encode(std::uint8_t(PlaceNone));
            continue;
        }
        for (; at != all.end() && at->second != state; ++at) ++index;
        if (at == all.end()) return false;
        if (isDeclaredState(*state)) {
            const std::uint8_t kind = kinds[i];
            out.encode(std::uint8_t(PlaceDeclared));
            out.encode(std::uint8_t(kind < ArrayKinds ? kind : (kind - ArrayKinds) | 0x80));
            out.encode(state->getName());
        } else {
            out.encode(std::uint8_t(PlaceBuiltIn));
            out.encode(index);
        }
    }
    std::vector<const State*> allStates;
    std::vector<std::uint8_t> allKinds;
    allStates.reserve(all.size());
    allKinds.reserve(all.size());
    for (const auto& named : all) {
        allStates.push_back(named.second);
        allKinds.push_back(getValueKind(named.second));
    }
    bytes.shrink_to_fit();
    cache.head = std::move(bytes);
    cache.states = std::move(allStates);
    cache.kinds = std::move(allKinds);
    return true;
}

void Decoder::restore(const Checkpoint& from) {
    KO_CHECK(!from.empty());
    // Read through the checked reads, as a frame is: the node records are a
    // frame's own bytes.
    buf_ = from.data_;
    offs_ = 0;
    Ko::Time tSim, dtSimStep, tLate;
    decode(tSim);
    decode(dtSimStep);
    decode(tLate);
    reset(tSim);
    Manager& manager = *simManager_;
    manager.incStep();
    manager.dtSimStep.set(dtSimStep);
    manager.tLate.set(tLate);
    std::uint32_t numNodes = 0;
    decode(numNodes);
    checkCount(numNodes, 3, getOffs());
    std::vector<RefT<Node>> made;
    made.reserve(numNodes);
    std::vector<NodeData*> madeData;
    madeData.reserve(numNodes);
    std::vector<State*> byIndex;
    std::vector<std::pair<std::size_t, std::uint32_t>> builtIn; // place, position among the states
    std::string name;
    for (std::uint32_t k = 0; k < numNodes; ++k) {
        const std::uint64_t idAt = getOffs();
        std::uint32_t id = 0;
        decode(id);
        if (id == 0 || nodeData_.count(id) != 0) Ko::Binary::detail::throwDecode(idAt);
        std::vector<unsigned char> build;
        RefT<Node> node = buildRecorded(build);
        std::uint32_t numPlaces = 0;
        decode(numPlaces);
        checkCount(numPlaces, 1, getOffs());
        std::vector<State*> states(numPlaces, nullptr);
        builtIn.clear();
        for (std::uint32_t i = 0; i < numPlaces; ++i) {
            const std::uint64_t placeAt = getOffs();
            std::uint8_t place = PlaceNone;
            decode(place);
            if (place == PlaceDeclared) {
                std::uint8_t type = 0;
                decode(type);
                name.assign(decodeText());
                states[i] = makeDeclaredState(*node, type, name);
            } else if (place == PlaceBuiltIn) {
                std::uint32_t index = 0;
                decode(index);
                builtIn.emplace_back(i, index);
            } else if (place != PlaceNone) {
                Ko::Binary::detail::throwDecode(placeAt);
            }
        }
        // The declared states are all there now: the positions count them.
        if (!builtIn.empty()) {
            byIndex.clear();
            for (const auto& named : node->getStates()) byIndex.push_back(named.second);
            for (const auto& [place, index] : builtIn) {
                if (index >= byIndex.size()) Ko::Binary::detail::throwDecode(getOffs());
                states[place] = byIndex[index];
            }
        }
        const NodeList list = getNodeList(ClassId(build.front()));
        NodeData& data = registerNode(id, *node, list, std::move(states));
        data.build = std::move(build);
        // The record just read is the one a capture writes of the node.
        data.capture.head.assign(buf_.begin() + std::ptrdiff_t(idAt), buf_.begin() + std::ptrdiff_t(getOffs()));
        made.push_back(std::move(node));
        madeData.push_back(&data);
    }
    // The values, once every node that they may point to is there. A value
    // set here may set others through the node's handlers; those are set to
    // their own values when their turn comes.
    const Step& step = manager.getStep();
    std::vector<State*> states;
    for (std::size_t k = 0; k < made.size(); ++k) {
        const RefT<Node>& node = made[k];
        NodeData::Capture& cache = madeData[k]->capture;
        const std::uint64_t countAt = getOffs();
        std::uint32_t count = 0;
        decode(count);
        states.clear();
        for (const auto& named : node->getStates()) states.push_back(named.second);
        if (count != states.size()) Ko::Binary::detail::throwDecode(countAt);
        cache.kinds.reserve(count);
        for (State* state : states) {
            std::uint8_t kind = NoValue;
            decode(kind);
            KO_CHECK(kind == getValueKind(state));
            cache.kinds.push_back(kind);
            const auto read = [&](auto n) {
                constexpr unsigned N = decltype(n)::value;
                using Value = typename TypePrimT<N>::Value;
                Value v{};
                if constexpr (N == TypeIdBool) {
                    decode(v);
                } else if constexpr (N == TypeIdString) {
                    v.assign(decodeText());
                } else if constexpr (detail::IsComposite<N>) {
                    detail::CompOf<N> c[detail::NumComps<N>];
                    for (auto& x : c) decode(x);
                    detail::setComps<N>(v, c);
                } else if constexpr (N >= TypeIdNode) {
                    const std::uint64_t at = getOffs();
                    std::uint32_t id = 0;
                    decode(id);
                    if (id != 0) {
                        const NodeData& target = find(id);
                        constexpr NodeList list = detail::refListOf<N>();
                        if (list != NodeList::None && target.list != list) Ko::Binary::detail::throwDecode(at);
                        v = Value(static_cast<typename Value::element_type*>(target.node));
                    }
                } else {
                    decode(v);
                }
                return v;
            };
            visitValueKind(
                kind, [&](auto n) { static_cast<StateT<TypePrimT<decltype(n)::value>>&>(*state).set(step, read(n)); },
                [&](auto n) {
                    constexpr unsigned N = decltype(n)::value;
                    const std::uint64_t at = getOffs();
                    std::uint32_t num = 0;
                    decode(num);
                    checkCount(num, 1, at);
                    std::vector<typename TypePrimT<N>::Value> values;
                    values.reserve(num);
                    for (std::uint32_t i = 0; i < num; ++i) values.push_back(read(n));
                    static_cast<StateArrayT<TypePrimT<N>>&>(*state).set(step, values);
                });
        }
        cache.states.assign(states.begin(), states.end());
    }
    if (getBytesLeft() != 0) Ko::Binary::detail::throwDecode(getOffs());
}

} // namespace Ko::Tesu::Sim::Trace
