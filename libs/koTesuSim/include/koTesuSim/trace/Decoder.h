// The frame decoder: the frames of a trace track applied, one after the
// other, to the project of a manager of its own, so that a viewer can
// mirror the recorded simulation step by step.
//
// Frames are outside input: every count, index, id and length is checked
// against the bytes that can still hold it before anything is allocated or
// walked, and a corrupt frame raises Ko::ErrorBinaryDecode. A frame is not
// rolled back on an error: the caller resets and decodes the track again.
#pragma once

#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/trace/Format.h>
#include <koTesuSim/trace/Frame.h>
#include <koTesuSim/trace/KestObjMap.h>
#include <koUtil/BinaryDecoder.h>
#include <koUtil/Time.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Ko::Tesu::Sim {
class Manager;
class Node;
class State;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::Trace {

/// Used by one thread at a time; takes no locks.
class Decoder : public Ko::Binary::DecoderT<1> {
public:
    /// A node registered under its trace id.
    struct NodeData {
        std::uint32_t id = 0;
        Node* node = nullptr; //!< owned by its project list
        /// The transmitted states in index order; null where a declared
        /// state carries no value (no state was made for it).
        std::vector<State*> states;
    };

    /// `objIdMap` names the body prototypes and must outlive the decoder;
    /// the manager is made with `numImgs` images.
    Decoder(Version version, const KestObjIdMap& objIdMap, unsigned numImgs);
    /// Ends the manager, and with it every decoded node, first.
    ~Decoder();

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    Manager& getSimManager() noexcept { return *simManager_; }

    /// Applies the frame record in the buffer: one step more on the manager's
    /// counter, its three times, removals and new nodes of the eight lists,
    /// then the state updates.
    void decode();
    using Ko::Binary::DecoderT<1>::decode;

    /// Before the first frame of a track, and to seek backwards: empties the
    /// project and the ids, sets tSim to `start` and the other times to 0.
    void reset(const Ko::Time& start);

protected:
    /// Raises "Unknown sim. node ID %1!" for an id not registered.
    NodeData& find(std::uint32_t id);
    /// 0 for null or a node not registered.
    std::uint32_t find(const Node* node) const;
    const StateNames& getSupportedStates(const Node& node) { return supportedStates_.get(node); }

    void updateListBodies();
    void updateListJoints();
    void updateListObjs();
    void updateListBufs();
    void updateListOps();
    void updateListPortDrvs();
    void updateListSensors();
    void updateListCtrls();

    /// Reads one new-node record, builds and registers its node.
    Node* decodeNewNode();
    /// Frames carry no source reference: the empty one, nothing read.
    SrcRef decodeSrcRef() { return SrcRef(); }
    void decodeNewBodyArgs(std::uint32_t& protoId, bool& snap, bool& snapAll);
    void decodeNewTrackArgs(std::uint32_t& protoId, bool& snap, bool& snapAll, std::vector<Track::SegType>& segTypes,
                            std::vector<Track::Vtx>& vertices, std::vector<Track::Helix>& helices, double& lengthParam);
    void decodeStateUpdate(NodeData& data);

private:
    void decode(Ko::Time& time);
    template <class X, class Remove>
    void updateList(const X* first, Remove remove);
    Node* buildNode(std::uint8_t classId);
    void decodeDeclaredStates(Node& node, std::vector<const char*>& emptySlots, std::vector<std::string>& names);
    template <unsigned N, class S>
    void decodeArray(S& state);
    /// One value of type id N in its scalar form (a double's rounded).
    template <unsigned N, class V>
    void decodeScalar(V& value);
    /// Raises Ko::ErrorBinaryDecode at `at` unless `count` elements of at
    /// least `bytes` bytes each (bits for 0) fit into the bytes left.
    void checkCount(std::uint64_t count, std::uint64_t bytes, std::uint64_t at) const;

    Version version_;
    SupportedStates supportedStates_;
    const KestObjIdMap& objIdMap_;
    std::unordered_map<const void*, std::uint32_t> nodeIds_;
    std::unordered_map<std::uint32_t, NodeData> nodeData_;
    std::unique_ptr<Manager> simManager_; // last: ends first
};

} // namespace Ko::Tesu::Sim::Trace
