// What a frame of a trace track says about nodes: the one-byte class id of
// a new node, and which of a node's states travel.
//
// A frame record is a u64 length and the frame body: the three times of the
// step, one section per node list (removal runs of varint32 keep and remove,
// then the new-node records) and the update records. A node's states are
// numbered in the order of their names, keeping its declared states and
// those built-in states that the supported-state set of its class names;
// both the encoder and the decoder number them through this file, so that
// their indices agree.
#pragma once

#include <koTesuSim/trace/Format.h>
#include <koUtil/StrLess.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ko {
class Time;
} // namespace Ko

namespace Ko::Tesu::Sim {
class Node;
class State;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::Trace {

/// Class of a new node in a frame: the top three bits select the node list
/// (bodies, joints, objects, buffers, operations, port drivers, sensors,
/// controllers), the low five bits the class within it. The base ids of
/// joints, operations, sensors and controllers stand for classes that have
/// no instances; no node is built for them.
enum class ClassId : std::uint8_t {
    Body = 0,
    Track = 1,
    Joint = 32,
    JointAttach = 33,
    JointFix = 34,
    JointPrismatic = 35,
    JointRevolute = 36,
    JointTrack = 37,
    Object = 64,
    Buffer = 96,
    Operation = 128,
    Assembly = 129,
    Disassembly = 130,
    Pick = 131,
    Place = 132,
    SetValue = 133,
    Sink = 134,
    Source = 135,
    Transfer = 136,
    PortDrv = 160, //!< every port driver
    Sensor = 192,
    SensorBuffer = 193,
    SensorDistance = 194,
    SensorTrack = 195,
    SensorVolumeCollision = 196,
    Ctrl = 224,
    CtrlConveyor = 225,
    CtrlJointAttach = 226,
    CtrlJointAxis = 227,
    CtrlJointTrack = 228,
    CtrlJointValue = 229,
    CtrlSetValue = 230,
    CtrlTrackAttach = 231,
    CtrlTrackMatch = 232,
    CtrlTrackSwitch = 233,
};

/// The node lists of a frame, in the order of its sections: the recorded
/// lists of NodeLists.def.
enum class NodeList : unsigned {
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) Plural,
#define KO_SIM_UNTRACED_NODE_LIST(Type, Plural, Singular, member)
#include <koTesuSim/project/NodeLists.def>
    None
};

/// The simulation time that a frame body starts with (two zigzag varint32:
/// seconds and nanoseconds), the body being bytes [body, end) of `bytes`.
/// Ko::ErrorBinaryDecode at the varint that does not end inside the body.
Ko::Time frameStartTime(const std::vector<unsigned char>& bytes, std::uint64_t body, std::uint64_t end);

/// Number of list sections in a frame.
inline constexpr unsigned NumNodeLists = static_cast<unsigned>(NodeList::None);

/// The list of the class id's nodes.
constexpr NodeList getNodeList(ClassId id) noexcept { return NodeList(static_cast<unsigned>(id) >> 5); }

/// The class id of `node`: the first class of its list, in ascending id
/// order, that the node is an instance of, else the list's base id; None as
/// list for a node of no list, whose id is then 0 and meaningless.
ClassId getClassId(const Node& node, NodeList* list = nullptr);

/// Counts of a frame that travel as u16: a node's transmitted states and
/// declared-state definitions.
inline constexpr std::size_t MaxFrameStates = 0xFFFF;

/// State names of a node class that travel in frames, ordered by text.
using StateNames = std::set<const char*, StrLess>;

/// Answers for names given in ascending order whether a set holds them: the
/// states of a node come in that order, so one walk over the set serves
/// them all, and a name that is the set's own text is matched without
/// comparing characters.
class StateNameCursor {
public:
    explicit StateNameCursor(const StateNames& names) noexcept : at_(names.begin()), end_(names.end()) {}

    /// Whether the set holds `name`, which must not come before a name
    /// asked for earlier.
    bool holds(const char* name) noexcept {
        while (at_ != end_ && *at_ != name && StrLess()(*at_, name)) ++at_;
        return at_ != end_ && (*at_ == name || !StrLess()(name, *at_));
    }

private:
    StateNames::const_iterator at_;
    StateNames::const_iterator end_;
};

/// The supported-state sets of the node classes for one trace version,
/// built on first request for a class and kept. The frame encoder and the
/// frame decoder each hold one.
class SupportedStates {
public:
    explicit SupportedStates(Version version) noexcept : version_(version) {}
    /// A copy, or what is moved, keeps the sets but not the last one asked
    /// for, which points into the other object's.
    SupportedStates(const SupportedStates& other) : version_(other.version_), sets_(other.sets_) {}
    SupportedStates(SupportedStates&& other) noexcept : version_(other.version_), sets_(std::move(other.sets_)) {
        other.forgetLast();
    }
    SupportedStates& operator=(const SupportedStates& other) {
        if (this != &other) *this = SupportedStates(other);
        return *this;
    }
    SupportedStates& operator=(SupportedStates&& other) noexcept {
        if (this == &other) return *this;
        version_ = other.version_;
        sets_ = std::move(other.sets_);
        forgetLast();
        other.forgetLast();
        return *this;
    }

    Version getVersion() const noexcept { return version_; }
    /// Changes the version; the sets built for another version are dropped.
    void setVersion(Version version);

    /// The set of the node's most-derived class; the reference stays valid
    /// until the version changes or this object ends.
    const StateNames& get(const Node& node);

private:
    void forgetLast() noexcept {
        lastType_ = nullptr;
        lastNames_ = nullptr;
    }

    Version version_;
    std::unordered_map<std::type_index, StateNames> sets_;
    /// The class asked for last and its set, while that set is not empty:
    /// the nodes of a list come mostly in runs of one class, and hashing a
    /// class's identity hashes its name.
    const std::type_info* lastType_ = nullptr;
    const StateNames* lastNames_ = nullptr;
};

/// The node's transmitted-state list, in index order: its states in name
/// order, keeping every declared state (one made on its own) and every other
/// state whose name `names` holds, at most MaxFrameStates of them. `out` is
/// cleared first.
void getTransmittedStates(const Node& node, const StateNames& names, std::vector<State*>& out);

/// Whether the state is declared: made on its own rather than built into
/// its node.
bool isDeclaredState(const State& state) noexcept;

/// The value kinds of transmitted states, as frames carry their values:
/// the type id (0 to 30) of a scalar state, ArrayKinds plus the element
/// type id of an array state, NoValue where no value travels (a port driver,
/// a tuple, a struct, a function, a place without state).
inline constexpr std::uint8_t ArrayKinds = 32;
inline constexpr std::uint8_t NoValue = 0xFF;
/// The value kind of `state`, which may be null.
std::uint8_t getValueKind(const State* state);

} // namespace Ko::Tesu::Sim::Trace
