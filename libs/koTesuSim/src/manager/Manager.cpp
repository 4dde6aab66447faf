// The manager's run and step: requests first, then the states queued for
// update in two lists (while running, while stopped).
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/kin/Pass.h>
#include <koTesuSim/kinematics/vcd/World.h>
#include <koTesuSim/manager/Compiler.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/LocText.h>
#include <koUtil/Memory.h>
#include <koUtil/Progress.h>

#include "internal/Prefetch.h"

#include <array>
#include <cstddef>
#include <utility>

namespace Ko::Tesu::Sim {

namespace {

// Integers are taken by their numeric value, also beyond 2^63 unsigned.
template <unsigned N>
double readMasterPortT(const State& port) {
    return static_cast<double>(static_cast<const StateT<TypePrimT<N>>&>(port).getValue());
}

template <unsigned N>
bool isMasterPortOf(const State& port) {
    return dynamic_cast<const StateT<TypePrimT<N>>*>(&port) != nullptr;
}

struct MasterPortType {
    Manager::ReadMasterPort read;
    bool (*accepts)(const State&);
};

template <unsigned... N>
constexpr std::array<MasterPortType, sizeof...(N)> masterPortTypes(std::integer_sequence<unsigned, N...>) {
    return {MasterPortType{&readMasterPortT<N + 1>, &isMasterPortOf<N + 1>}...};
}

// Type ids 1 to 10: the integral types, float and double.
constexpr auto MasterPortTypes = masterPortTypes(std::make_integer_sequence<unsigned, TypeIdDouble>());

/// Asks the controllers after `ctrl` for what they will read, one stage at
/// each place (Ctrl::prefetchExec).
void prefetchCtrlsAhead(const Ctrl& ctrl) noexcept {
    // Found anew from the one about to run, after the one before it ran: a
    // controller's work may change the list. The links of the list are
    // typed, so the walk skips their type tests; each controller's first
    // lines and its link to the next were fetched one controller earlier.
    const Ctrl* ahead = &ctrl;
    for (unsigned place = 1; place <= Ctrl::PrefetchStages + 1; ++place) {
        ahead = static_cast<const Ctrl*>(ahead->getNext().getClass());
        if (!ahead) return;
        if (place <= Ctrl::PrefetchStages) {
            ahead->prefetchExec(Ctrl::PrefetchStages - place);
        } else {
            detail::prefetchNode(*ahead);
            __builtin_prefetch(&ahead->getNext());
        }
    }
}

} // namespace

Manager::Manager(unsigned numImgs)
    : dtSimStep(*this, Time(0, 100000000)),
      tSim(*this, Time()),
      tLate(*this, Time()),
      stats(*this, false),
      statsSize(*this, 50),
      project_(*this, SrcRef(), std::string(), std::string(), numImgs),
      kin_(std::make_unique<Kin::Pass>(*this)),
      vcd_(std::make_unique<VCD::World>()),
      statsData_(statsSize.get()) {
    stats.sigSet.connect(*this, &Manager::onStatsSigSet);
}

Manager::~Manager() {
    // Nodes die with the project below: no state or operation may find
    // itself on a list then. The collision world dies before the project and
    // takes its bodies out.
    for (Operation** queue : {&opsNow_, &opsNext_}) {
        while (Operation* op = *queue) {
            *queue = op->queueNext_ == op ? nullptr : op->queueNext_;
            op->queueNext_ = nullptr;
        }
    }
    opsNextLast_ = nullptr;
    for (State** list : {&updatesNow_, &updatesNext_}) {
        while (State* state = *list) unlink(*state);
    }
}

void Manager::add(const RefT<Func>& func) { funcs_.push_back(func); }

void Manager::removeFuncsAfter(std::size_t count) {
    if (count < funcs_.size()) funcs_.erase(funcs_.begin() + static_cast<std::ptrdiff_t>(count), funcs_.end());
}

RefT<Func> Manager::findFunc(const std::string& name) const {
    const auto it = funcNames_.find(name);
    return it == funcNames_.end() ? RefT<Func>() : it->second;
}

void Manager::compile(Ko::Tesu::Kest::Project& project, ErrorManager& errors, Progress& progress) {
    compile(
        project, [](Manager&, Ko::Tesu::Kest::Class&, ErrorManager&, Progress&) { return RefT<Class>(); }, errors,
        progress);
}

void Manager::compile(Ko::Tesu::Kest::Project& project, const CompileFunc& hook, ErrorManager& errors,
                      Progress& progress) {
    Compiler(*this, project, hook, errors, progress).run();
}

bool Manager::setMasterPort(State* port, double scale, double offset) {
    extTimeScale_ = scale;
    extTimeOffset_ = offset;
    masterDrv_.reset();
    masterPort_ = nullptr;
    readMasterPort_ = nullptr;
    if (!port) return true;
    auto* drv = dynamic_cast<PortDrv*>(&port->getNode());
    if (!drv || &drv->getProject() != &project_) return false;
    const unsigned id = port->getType().getId();
    if (id < 1 || id > MasterPortTypes.size() || !MasterPortTypes[id - 1].accepts(*port)) return false;
    masterDrv_ = RefT<PortDrv>(drv);
    masterPort_ = port;
    readMasterPort_ = MasterPortTypes[id - 1].read;
    return true;
}

void Manager::advanceTime() {
    if (!masterPort_) {
        tSim.set(tSim.get() + dtSimStep.get());
        return;
    }
    // The master's driver delivers the time, so it runs before any other
    // node sees the step.
    masterDrv_->exec(curStep_);
    const Time t(readMasterPort_(*masterPort_) * extTimeScale_ + extTimeOffset_);
    dtSimStep.set(t - tSim.get());
    tSim.set(t);
}

void Manager::execPortDrvs() {
    const PortDrv* master = masterDrv_.get();
    for (PortDrv* drv = project_.getPortDrvs().getFirst().get(); drv; drv = drv->getNext().get())
        if (drv != master) drv->exec(curStep_);
}

void Manager::step() {
    // The nodes that the compile made on small pages (made faster so) go
    // onto large pages before the steps start walking them; once done, a
    // look at a counter.
    Ko::movePooledToLargePages();
    tLastStep_ = clock_->now();
    if (stats.get())
        stepTimed();
    else
        stepUntimed();
}

void Manager::stepUntimed() {
    project_.runOnThisThread();
    ++curStep_;
    advanceTime();
    execPortDrvs();
    // Viewers' requests take effect before anything else of the step sees
    // the nodes.
    project_.modify();
    updateStates();
    execOps();
    execCtrls();
    solveKin();
    if (!disableVCD_) detectCollisions();
    evalSensors();
    onPostStep();
}

void Manager::execCtrls() {
    for (std::uint32_t walks = 1;; ++walks) {
        const Ctrl* first = nullptr;
        for (Ctrl* ctrl = project_.getCtrls().getFirst().get(); ctrl; ctrl = ctrl->getNext().get()) {
            prefetchCtrlsAhead(*ctrl);
            if (ctrl->exec() && !first) first = ctrl;
        }
        if (!first) return;
        // Controllers that never stop reporting changes would hang the step
        // for good; a pass that ends on its own stays far below the bound.
        if (walks == MaxCtrlWalks) [[unlikely]]
            throw Error(first->getSrcRef(), compose(Ko::getLocText(_ErrorCtrlPassEndless_1), walks));
    }
}

void Manager::evalSensors() {
    for (Sensor* sensor = project_.getSensors().getFirst().get(); sensor; sensor = sensor->getNext().get())
        if (sensor->getStateOn().getValue()) sensor->eval();
}

void Manager::updateStates() {
    // The states queued while stopped go in front of those queued while
    // running.
    if (updatesNext_) {
        State* last = updatesNextLast_;
        if (updatesNow_) {
            last->updateNext_ = updatesNow_;
            updatesNow_->updatePrev_ = last;
        }
        updatesNow_ = updatesNext_;
        updatesNext_ = nullptr;
        updatesNextLast_ = nullptr;
    }
    Expr::Context context;
    context.manager = this;
    context.step = curStep_;
    context.stepDuration = dtSimStep.get();
    while (State* state = updatesNow_) {
        // A state that queues itself again with every update (a binding that
        // reads its own state, or two that read each other) would keep a
        // running pass going for ever: bounded, it ends the step and stays
        // queued with the others.
        if (state->updatePass_.get() != curStep_.get()) {
            state->updatePass_ = curStep_;
            state->numPassUpdates_ = 0;
        }
        if (++state->numPassUpdates_ > MaxPassUpdates) [[unlikely]]
            throw Error(state->getNode().getSrcRef(),
                        compose(Ko::getLocText(_ErrorState_1_UpdateLoop), state->getName()));
        State* next = state->updateNext_;
        updatesNow_ = next == state ? nullptr : next;
        if (updatesNow_) {
            // The pass waits on memory, one state after the other: the
            // lines of the state after next (header, links, flags, value)
            // and next's bound expression load while this one updates.
            if (State* after = next->updateNext_; after != next) detail::prefetchLines(after, 3);
            __builtin_prefetch(next->boundExpr_);
            updatesNow_->updatePrev_ = nullptr;
        }
        state->updateNext_ = nullptr;
        state->updatePrev_ = nullptr;
        try {
            state->update(context);
        } catch (const ErrorArrayLimit& e) {
            // The script's position alone leaves the user to guess which
            // of the states it binds grew.
            throw ErrorArrayLimit(e.srcRef, compose(Ko::getLocText(_ErrorState_1_NoValue_2), state->getName(), e.text));
        } catch (Error& e) {
            // The built-ins' bodies stand in no script: what one of them
            // fails at is shown at the binding that the author wrote.
            if (const Expr* bound = state->getBoundExpr(); bound && e.srcRef.getLocText().empty())
                e.srcRef = bound->getSrcRef();
            throw;
        }
    }
}

void Manager::execOps() {
    // Those that waited go in front of those queued since.
    if (opsNext_) {
        if (opsNow_) opsNextLast_->queueNext_ = opsNow_;
        opsNow_ = opsNext_;
        opsNext_ = nullptr;
        opsNextLast_ = nullptr;
    }
    while (Operation* op = opsNow_) {
        // Unlinked before it runs, so that it may be queued again meanwhile.
        opsNow_ = op->queueNext_ == op ? nullptr : op->queueNext_;
        op->queueNext_ = nullptr;
        // An operation mostly waits on memory, one node after the other.
        // What it reads deepest loads while it runs, and the operations
        // queued after it (those that run next unless it queues others in
        // front) each ask one link less deep, so that the misses of several
        // nodes overlap.
        const Operation* ahead = opsNow_;
        op->prefetchExec(Operation::MaxPrefetchDepth);
        for (unsigned depth = Operation::MaxPrefetchDepth; depth-- > 0 && ahead;) {
            ahead->prefetchExec(depth);
            ahead = ahead->queueNext_ == ahead ? nullptr : ahead->queueNext_;
        }
        // The one behind those is only asked for, not read: its class (for
        // the call of its prefetchExec) and its link to the next one are
        // what the walk above waits for when it reaches it.
        if (ahead) detail::prefetchOperation(ahead);
        if (!op->stepLast_.isOlderThan(curStep_)) {
            // Queued again after it ran in this step.
            pushOp(opsNext_, *op);
            continue;
        }
        opRunning_ = op;
        struct Done {
            Operation*& running;
            ~Done() { running = nullptr; }
        } done{opRunning_};
        switch (op->evalExec()) {
            case Operation::EvalExecDone:
                op->stepLast_ = curStep_;
                op->setStep(curStep_);
                op->tSimLast_ = tSim.get();
                break;
            case Operation::EvalExecWait:
                // Already there when it queued itself while it ran.
                if (!op->queueNext_) pushOp(opsNext_, *op);
                break;
            default: break;
        }
    }
}

void Manager::checkEvalExec(Operation& op) noexcept {
    // One that asks while it runs waits for the next step, as one that ran
    // already does: no operation runs twice in a step.
    if (&op != opRunning_ && op.stepLast_.isOlderThan(curStep_)) {
        // Queued in front: it runs before every operation that the phase
        // asked the caches for ahead, so the first links it reads start
        // loading now.
        op.prefetchExec(0);
        pushOp(opsNow_, op);
        return;
    }
    pushOp(opsNext_, op);
}

void Manager::checkEvalExecAll() {
    for (Operation* op = std::as_const(project_).getOps().getFirst().get(); op; op = op->getNext().get())
        op->checkEvalExec();
}

void Manager::pushOp(Operation*& head, Operation& op) noexcept {
    if (&head == &opsNext_ && !head) opsNextLast_ = &op;
    op.queueNext_ = head ? head : &op;
    head = &op;
}

void Manager::setUpdate(State& state) noexcept {
    if (state.updateNext_) return;
    const bool stopped = stopped_.load(std::memory_order_relaxed);
    State*& head = stopped ? updatesNext_ : updatesNow_;
    // The first state of the stopped list stays its last: the next step
    // joins the list in front of the other there.
    if (stopped && !head) updatesNextLast_ = &state;
    state.updateNext_ = head ? head : &state;
    if (head) head->updatePrev_ = &state;
    state.updatePrev_ = nullptr;
    head = &state;
}

void Manager::unlink(State& state) noexcept {
    if (!state.updateNext_) return;
    State* next = state.updateNext_ == &state ? nullptr : state.updateNext_;
    State* prev = state.updatePrev_;
    if (updatesNow_ == &state)
        updatesNow_ = next;
    else if (updatesNext_ == &state)
        updatesNext_ = next;
    if (updatesNextLast_ == &state) updatesNextLast_ = prev;
    if (next) next->updatePrev_ = prev;
    if (prev) prev->updateNext_ = next ? next : prev;
    state.updateNext_ = nullptr;
    state.updatePrev_ = nullptr;
}

void Manager::onPostStep() {}

} // namespace Ko::Tesu::Sim
