// The frame encoder: the steps of a running project, one frame record each,
// appended to a byte buffer. Frames are deltas: the first one after
// construction or a reset carries every node of the recorded lists as new,
// later ones the removed and added nodes and the transmitted states that
// changed since the previous frame.
#pragma once

#include <koTesuSim/trace/Format.h>
#include <koTesuSim/trace/Frame.h>
#include <koTesuSim/trace/KestObjMap.h>
#include <koUtil/BinaryEncoder.h>
#include <koUtil/Time.h>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Ko::Tesu::Sim {
class Body;
class Node;
class Project;
class State;
class Track;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::Trace {

/// Not thread-safe: one thread encodes, and the project stays unchanged
/// during encode. Of a project image only the image's own nodes are read, so
/// the simulation may run on meanwhile; its nodes keep the ids of the nodes
/// that they mirror.
class Encoder : public Ko::Binary::EncoderT<1> {
public:
    /// The node lists that frames record; bits above 7 are ignored. A list
    /// left out is sent empty, which removes the nodes sent before.
    enum Flags : unsigned {
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) Plural = 1u << static_cast<unsigned>(NodeList::Plural),
#define KO_SIM_UNTRACED_NODE_LIST(Type, Plural, Singular, member)
#include <koTesuSim/project/NodeLists.def>
    };

    /// Body prototypes are named by their ids in a copy of `objMap`.
    Encoder(Version version, const KestObjMap& objMap);
    /// Prints the time-drop report to the debug stream.
    ~Encoder();

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    Version getVersion() const noexcept { return version_; }

    /// Prints the time-drop report and forgets every node sent, so that the
    /// next frame describes all anew with ids from 1; the buffer stays.
    /// Another version drops the supported-state sets built for the old one.
    void reset(Version version);
    void reset() { reset(version_); }

    /// Appends the frame record of the project's present state.
    void encode(const Ko::Time& tSim, const Ko::Time& dtSimStep, const Ko::Time& tLate, const Project& project,
                unsigned flags);
    using Ko::Binary::EncoderT<1>::encode;

    /// The time lost between frames since construction or the last reset.
    const Ko::Time& getTimeDrops() const noexcept { return timeDrops_; }

protected:
    /// Called for each new-node record after its class id; frames carry no
    /// source reference, so this writes nothing.
    virtual void encodeSrcRef(const Node& node);
    const StateNames& getSupportedStates(const Node& node) { return supportedStates_.get(node); }

private:
    /// The transmitted states of one node, in index order.
    struct Binding {
        std::uint64_t creationNumber = 0; //!< of the node that owns `states`
        const Project* project = nullptr; //!< of that node: a project or a project image
        std::vector<State*> states;
        std::vector<std::uint8_t> kinds; //!< the value kind of each state (getValueKind)
    };
    struct NodeEntry {
        std::uint32_t id = 0;
        std::uint64_t origCreationNumber = 0; //!< of the nodes' original (the node itself when none)
        Binding current;                      //!< the node recorded last
        /// The same original's nodes in other images, recorded before: the
        /// images of a double buffer take turns.
        std::vector<Binding> others;
    };

    /// A node of the lists recorded, in list order, with its entry, when it
    /// is new or changed since the last frame: the update section walks
    /// them without looking at the nodes again.
    struct Sent {
        const Node* node = nullptr;
        const NodeEntry* entry = nullptr;
        bool isNew = false; //!< sent as new in the frame being written
    };
    /// A node of a list as the last frame listed it: its id, and the key,
    /// entry and creation number it had then, so that a node still in its
    /// place is known without a lookup in nodes_ and without reading its
    /// entry; and the node, whose lines the next walk fetches ahead.
    struct Listed {
        std::uint32_t id = 0;
        const void* key = nullptr;
        const NodeEntry* entry = nullptr;
        const void* node = nullptr;       //!< never read: it may be gone
        std::uint64_t creationNumber = 0; //!< of the node, whose states the entry held then
    };
    /// The nodes of one list as the last frame listed them, in list order.
    /// Their entries are trusted while no entry has been erased since
    /// (`erasedAt` is erased_ of then): an erase may take any of them; and
    /// while no entry was bound to another node since (`reboundAt` is
    /// rebound_ of then), which keeps the creation numbers true.
    struct ListedNodes {
        std::vector<Listed> nodes;
        std::uint64_t erasedAt = 0;
        std::uint64_t reboundAt = 0;
    };
    struct Out;

    void encode(const Ko::Time& time);
    template <class X>
    void encodeListSection(const X* first, ListedNodes& listed);
    /// The update records of the nodes in sent_; returns their number.
    std::uint32_t encodeUpdates();
    std::uint32_t encodeNewNode(const Node& node);
    void encodeNewBodyArgs(const Body& body);
    void encodeNewTrackArgs(const Track& track);
    void encodeNewStates(const NodeEntry& entry);
    /// One update entry: the index, then the value of `state` of kind
    /// `kind`.
    void encodeState(Out& out, std::uint16_t index, std::uint8_t kind, const State& state);
    /// Writes a value of type id N at `p`, which has room for it; returns
    /// the byte after it.
    template <unsigned N, class V>
    unsigned char* putValue(unsigned char* p, const V& v);
    template <unsigned N>
    void encodeScalar(Out& out, const State& state);
    template <unsigned N>
    void encodeArray(Out& out, const State& state);
    std::uint32_t nodeId(const Node* node);
    /// The entry of the node's key; null for a null or unknown node. The
    /// node of the same original in another image takes the entry over.
    const NodeEntry* find(const Node* node);
    /// The states of `node`.
    Binding bind(const Node& node);
    void forget(std::uint32_t id);
    void reportTimeDrops(const char* heading) const;

    Version version_;
    SupportedStates supportedStates_;
    KestObjMap objMap_;
    std::uint32_t lastId_ = 0;
    std::unordered_map<const void*, NodeEntry> nodes_;
    std::unordered_map<std::uint32_t, const void*> ids_;
    std::array<ListedNodes, NumNodeLists> listed_;
    std::uint64_t erased_ = 0;  //!< entries erased from nodes_ so far
    std::uint64_t rebound_ = 0; //!< entries of nodes_ bound to another node so far
    std::vector<Sent> sent_;    //!< of the frame being written
    std::uint32_t lastStep_ = 0;
    Ko::Time lastTime_;
    Ko::Time timeDrops_;
    bool first_ = true;
};

} // namespace Ko::Tesu::Sim::Trace
