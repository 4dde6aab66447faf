// States: their name check, their place in their node, and the errors of
// writes to bound states and of update loops.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/LocText.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace Ko::Tesu::Sim {

const char* const _ErrorInvalidId_1 = "[Ko::Tesu::Sim::ErrorInvalidId_1]Invalid identifier '%1'!";
const char* const _ErrorState_1_BoundToExpr =
    "[Ko::Tesu::Sim::ErrorState_1_BoundToExpr]Illegal write access to a state '%1' bound to expression!";
const char* const _ErrorState_1_UpdateLoop =
    "[Ko::Tesu::Sim::ErrorState_1_UpdateLoop]State '%1' keeps changing within one step!";

namespace {

/// Entries of the nodes' state maps that states left, kept for the next
/// states the same thread makes. Nodes come and go with all their states at
/// once (a decoder's reset and its next frame, a player's seek), and each
/// entry would otherwise be one allocation and one release. Bounded: a
/// teardown's entries beyond MaxKept are released.
struct StateEntryPool {
    static constexpr std::size_t MaxKept = 16384;
    std::vector<Node::States::node_type> kept;

    StateEntryPool();
    ~StateEntryPool();
};

enum class PoolStage : std::uint8_t { None, Live, Gone };

// Plain values, so that a state that ends after the thread's pool (a static
// node at the process's exit) sees that it has gone.
__attribute__((tls_model("initial-exec"))) thread_local PoolStage t_poolStage = PoolStage::None;
__attribute__((tls_model("initial-exec"))) thread_local StateEntryPool* t_pool = nullptr;

StateEntryPool::StateEntryPool() {
    kept.reserve(MaxKept);
    t_pool = this;
    t_poolStage = PoolStage::Live;
}

StateEntryPool::~StateEntryPool() {
    t_pool = nullptr;
    t_poolStage = PoolStage::Gone;
}

/// The thread's pool, made by the first state the thread makes; null once
/// it has gone.
StateEntryPool* statePool() {
    if (t_poolStage == PoolStage::None) {
        thread_local StateEntryPool pool;
        (void)pool;
    }
    return t_pool;
}

Node::States::iterator enterState(Node::States& states, Node::States::iterator at, const char* key, State* state) {
    StateEntryPool* pool = statePool();
    if (!pool || pool->kept.empty()) return states.emplace_hint(at, key, state);
    Node::States::node_type entry = std::move(pool->kept.back());
    pool->kept.pop_back();
    entry.key() = key;
    entry.mapped() = state;
    return states.insert(at, std::move(entry));
}

void leaveState(Node::States& states, Node::States::iterator entry) noexcept {
    StateEntryPool* pool = t_pool;
    // Within the capacity reserved, keeping an entry allocates nothing.
    if (!pool || pool->kept.size() == pool->kept.capacity()) {
        states.erase(entry);
        return;
    }
    pool->kept.push_back(states.extract(entry));
    // A kept entry names no state: a stale read of it finds nothing.
    pool->kept.back().mapped() = nullptr;
}

} // namespace

State::State(Node& node, const char* name, bool readOnly) : node_(node), readOnly_(readOnly) {
    static_assert(std::is_same_v<decltype(entry_), Node::States::iterator>);
    const auto at = name && *name ? node.states_.lower_bound(name) : node.states_.end();
    if (!name || !*name || (at != node.states_.end() && !StrLess()(name, at->first)))
        throw Error(node.getSrcRef(), compose(Ko::getLocText(_ErrorInvalidId_1), name ? name : ""));
    const char* key = name;
    if (isAllocated() && !node.imgOrig_) {
        std::size_t size = std::strlen(name) + 1;
        nameCopy_.reset(new char[size]);
        std::memcpy(nameCopy_.get(), name, size);
        key = nameCopy_.get();
    }
    step_ = node.step_;
    entry_ = enterState(node.states_, at, key, this);
}

void State::own() {
    if (isAllocated()) node_.ownedStates_.emplace_back(this);
}

void State::throwBoundToExpr() const {
    throw Error(node_.getSrcRef(), compose(Ko::getLocText(_ErrorState_1_BoundToExpr), getName()));
}

State::~State() {
    // A queued state leaves its list, whatever its node: no list keeps a
    // pointer to a state that is gone.
    if (updateNext_) node_.getProject().getManager().unlink(*this);
    leaveState(node_.states_, entry_);
}

void State::setUpdate() {
    if (updateNext_) return;
    node_.getProject().getManager().setUpdate(*this);
}

void State::setStep(const Step& step) { stamp(step); }

void State::setPreview() {
    flags_ |= FlagPreview;
    node_.setPreview();
}

void State::setOverride() {
    flags_ |= FlagOverride;
    node_.setOverride();
}

void State::lockOverride(Step step, bool lock) {
    setStep(step);
    flags_ = lock ? (flags_ | FlagOverrideLock) : (flags_ & ~FlagOverrideLock);
}

void State::lockOverride(ArgOverride, bool lock) {
    setOverride();
    flags_ = lock ? (flags_ | FlagOverrideLock) : (flags_ & ~FlagOverrideLock);
}

} // namespace Ko::Tesu::Sim
