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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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
    /// A node registered under its trace id. Everything but `node` and the
    /// null places of `states` follows from the node itself: a copy of the
    /// project is registered again through registerNode.
    struct NodeData {
        std::uint32_t id = 0;
        Node* node = nullptr;           //!< owned by its project list
        NodeList list = NodeList::None; //!< the list of the node's class
        /// Where the node's transmitted states begin in the decoder's slot
        /// table (statesOf, kindsOf), and how many there are.
        std::uint32_t first = 0;
        std::uint32_t numStates = 0;
        /// Whether the node's last update record changed none of its states.
        bool quiet = false;
        /// The node's last update record from its entry count on, kept when
        /// it was the second in a row to change none of its states (the
        /// first frame's many that leave defaults as they are keep nothing):
        /// while `shadowEpoch` is the decoder's epoch, the states still hold
        /// what it carries, and the same bytes again are passed over whole.
        /// Beside the fields above, which the update loop reads too.
        std::uint64_t shadowEpoch = 0;
        std::vector<unsigned char> shadow;
        /// The class id and the class's arguments of the node's new-node
        /// record, as the frame carried them: what builds the node again.
        std::vector<unsigned char> build;
        /// What every checkpoint takes of the node but its values, made by
        /// the first capture that meets it: its record (id, what built it,
        /// its places), and all its states in name order with their value
        /// kinds, so that a capture walks no state map and asks no state its
        /// type.
        struct Capture {
            std::vector<unsigned char> head;
            std::vector<const State*> states;
            std::vector<std::uint8_t> kinds;
        };
        /// Filled by the const capture: the decoder is used by one thread at
        /// a time.
        mutable Capture capture;
    };

    /// The decoded state at one frame, held apart from the project: the
    /// nodes in the order they were made, each with its trace id, what built
    /// it, its places and the values of all its states, and the manager's
    /// three times. It points into no project, so a decoder of the same
    /// trace restores it whatever it decoded since. Not safe to share with a
    /// thread that restores from it while another captures into it.
    class Checkpoint {
    public:
        /// The bytes it holds on the heap.
        std::size_t getBytes() const noexcept { return data_.capacity(); }
        bool empty() const noexcept { return data_.empty(); }
        /// The simulation time of the captured frame.
        const Ko::Time& getTime() const noexcept { return tSim_; }
        /// Forgets the content, and with it its memory.
        void clear() noexcept {
            data_ = std::vector<unsigned char>();
            tSim_ = Ko::Time();
        }

    private:
        friend class Decoder;
        std::vector<unsigned char> data_;
        Ko::Time tSim_;
    };

    /// `objIdMap` names the body prototypes and must outlive the decoder;
    /// the manager is made with `numImgs` images.
    Decoder(Version version, const KestObjIdMap& objIdMap, unsigned numImgs);
    /// Ends the manager, and with it every decoded node, first.
    ~Decoder();

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    /// The decoded states are the decoder's to write: a frame passes over
    /// a node's record that equals the last one, which changed none of its
    /// states, without looking at them. So a write from outside stamps its
    /// state newer than the state's node (as a manager's step and the edits
    /// that it takes from an image do), or reset or restore follows it.
    Manager& getSimManager() noexcept { return *simManager_; }

    /// Applies the frame record in the buffer: one step more on the manager's
    /// counter, its three times, removals and new nodes of the eight lists,
    /// then the state updates.
    void decode();
    using Ko::Binary::DecoderT<1>::decode;

    /// Before the first frame of a track, and to seek backwards: empties the
    /// project and the ids, sets tSim to `start` and the other times to 0.
    void reset(const Ko::Time& start);

    /// Copies the decoded state into `into`, replacing what it held and
    /// reusing its storage. False, with `into` empty, when the project holds
    /// a node that no frame made (nothing would build it again).
    bool capture(Checkpoint& into) const;
    /// Brings the project, the ids and the times to what `from` holds,
    /// which a decoder of the same trace captured: the frames after it then
    /// decode as they would after all the frames before it. Counts one step,
    /// as a frame does; the nodes are made anew. `from` must not be empty.
    void restore(const Checkpoint& from);

protected:
    /// Raises "Unknown sim. node ID %1!" for an id not registered.
    NodeData& find(std::uint32_t id) {
        if (id < byId_.size())
            if (NodeData* data = byId_[id]) return *data;
        return findFar(id);
    }
    /// 0 for null or a node not registered.
    std::uint32_t find(const Node* node) const;
    const StateNames& getSupportedStates(const Node& node) { return supportedStates_.get(node); }

    /// The list sections of a frame, one per recorded list of NodeLists.def
    /// (updateListBodies, updateListJoints, ..., updateListCtrls).
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) void updateList##Plural();
#define KO_SIM_UNTRACED_NODE_LIST(Type, Plural, Singular, member)
#include <koTesuSim/project/NodeLists.def>

    /// Reads one new-node record, builds and registers its node.
    Node* decodeNewNode();
    /// Frames carry no source reference: the empty one, nothing read.
    SrcRef decodeSrcRef() { return SrcRef(); }
    void decodeNewBodyArgs(std::uint32_t& protoId, bool& snap, bool& snapAll);
    void decodeNewTrackArgs(std::uint32_t& protoId, bool& snap, bool& snapAll, std::vector<Track::SegType>& segTypes,
                            std::vector<Track::Vtx>& vertices, std::vector<Track::Helix>& helices, double& lengthParam);
    /// Reads one update entry of the node: the state's index, then its value
    /// as the state's kind says.
    void decodeStateUpdate(NodeData& data) { decodeEntries(data, 1); }

    /// Registers `node` of the list `list` under `id`, which is not
    /// registered yet, with its transmitted states `states` (in index order,
    /// null for a place without state).
    NodeData& registerNode(std::uint32_t id, Node& node, NodeList list, std::vector<State*> states);

    /// The transmitted states of a registered node in index order; null
    /// where a declared state carries no value (no state was made for it).
    /// Valid until the next node is registered or forgotten.
    State* const* statesOf(const NodeData& data) const noexcept { return slotStates_.data() + data.first; }
    /// Beside each state, its value kind (getValueKind), taken once when the
    /// node is registered: an update costs no look at the state's type.
    const std::uint8_t* kindsOf(const NodeData& data) const noexcept { return slotKinds_.data() + data.first; }

private:
    struct At;
    template <unsigned N>
    struct Elem;

    void decode(Ko::Time& time);
    /// Makes the capture record of the node unless it holds one that still
    /// fits; false when a place is not among the node's states.
    bool cacheCaptureOf(const NodeData& data) const;
    NodeData& findFar(std::uint32_t id);
    void forget(const void* key);
    /// Drops the runs of forgotten nodes, keeping the order of the others.
    void packSlots();
    template <class X, class Remove>
    void updateList(const X* first, Remove remove);
    Node* buildNode(std::uint8_t classId);
    /// Reads a class id and its class's arguments, builds the node and keeps
    /// the bytes read in `build`; ErrorBinaryDecode for a class id that
    /// frames do not build.
    RefT<Node> buildRecorded(std::vector<unsigned char>& build);
    /// A declared state of the frame type byte `type` (an array where bit 7
    /// is set) named `name` in `node`, which owns it; null for a type that
    /// carries no value.
    static State* makeDeclaredState(Node& node, std::uint8_t type, const std::string& name);
    /// `count` update entries of the node: each the index of a state, then
    /// its value.
    void decodeEntries(NodeData& data, std::uint32_t count);
    /// `count` update entries of `data` (none for count 0, where `data` may
    /// be null), then `blocks` update records: each a node's id, its entry
    /// count and its entries. One loop for a frame's whole update section.
    void decodeBlocks(NodeData* data, std::uint32_t count, std::uint32_t blocks);
    /// The entries of decodeEntries from `at` up to the frame's `end`;
    /// moves `at` past them.
    void entriesOf(const NodeData& data, std::uint32_t count, const unsigned char*& at, const unsigned char* end);
    /// Raises Ko::ErrorBinaryDecode at `at` unless `count` elements of at
    /// least `bytes` bytes each (bits for 0) fit into the bytes left.
    void checkCount(std::uint64_t count, std::uint64_t bytes, std::uint64_t at) const;

    /// The readers of one value of kind N into `state`, from `at` up to the
    /// frame's end; each returns the position after the value.
    template <unsigned N>
    static const unsigned char* setScalar(Decoder& decoder, State& state, const unsigned char* at,
                                          const unsigned char* end);
    /// Reads a composite value of type id N: at once past it when `state`
    /// holds it already, else setComposite.
    template <unsigned N>
    static const unsigned char* setCompositeInline(Decoder& decoder, State& state, const unsigned char* at,
                                                   const unsigned char* end);
    /// Sets the composite value of type id N at `at` into `state`, which
    /// holds another, or fails where the frame ends: out of line, so that
    /// the comparison before it in setScalar keeps nothing for it.
    template <unsigned N>
    [[gnu::noinline]] static const unsigned char* setComposite(Decoder& decoder, State& state, const unsigned char* at,
                                                               const unsigned char* end);
    template <unsigned N>
    static const unsigned char* setArray(Decoder& decoder, State& state, const unsigned char* at,
                                         const unsigned char* end);

    SupportedStates supportedStates_;
    const KestObjIdMap& objIdMap_;
    std::unordered_map<const void*, std::uint32_t> nodeIds_;
    std::unordered_map<std::uint32_t, NodeData> nodeData_; // owns the NodeData
    /// The NodeData of the ids below its size, the others are only in
    /// nodeData_. A track counts its ids up from 1, so they all fit; the
    /// table grows only to twice the nodes registered since the reset, so
    /// that no id, however large, sizes it.
    std::vector<NodeData*> byId_;
    std::uint64_t registered_ = 0; //!< nodes registered since the reset
    /// The transmitted states and their kinds of all registered nodes, each
    /// node's in one run, the runs in the order the nodes were registered:
    /// the order in which a frame visits them, so that a frame that updates
    /// much walks the table front to back. The runs of forgotten nodes stay
    /// until they outnumber the live ones; then the table is packed. The
    /// states end with a few nulls, so that the update loop reads the state
    /// it fetches ahead without a check.
    std::vector<State*> slotStates_;
    std::vector<std::uint8_t> slotKinds_;
    std::size_t deadSlots_ = 0;
    /// The states set by update entries so far: a record that leaves it as
    /// it was changed nothing.
    std::uint64_t sets_ = 0;
    /// Raised wherever a kept record may no longer be what the states hold
    /// or what its bytes name: a node registered or forgotten (node
    /// references are ids), a reset, a state written from outside.
    std::uint64_t epoch_ = 1;
    /// The project's getChanges after the last frame: another count at the
    /// next means that a state was written from outside.
    std::uint64_t changesSeen_ = 0;
    std::unique_ptr<Manager> simManager_; // last: ends first
};

} // namespace Ko::Tesu::Sim::Trace
