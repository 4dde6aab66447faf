// The flip-flop, the timer, the simulated time and the state test.
#include <koTesuSim/calls/ExprFuncState.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/LocText.h>

#include "internal/ExprFuncImpl.h"

#include <limits>

namespace Ko::Tesu::Sim {

namespace {

// Being [[noreturn]], this lets a solve with a value to return end in the call without a return
// statement.
[[noreturn]] void throwNotCompileTime(const Expr& node) {
    throw Error(node.getSrcRef(), Ko::getLocText(_ErrorNotCompileTimeExecutable));
}

// The manager of a solve with a context; a context without one is no
// running step.
Manager& managerOf(const Expr::Context& context, const Expr& node) {
    if (!context.manager) throwNotCompileTime(node);
    return *context.manager;
}

// Wraps a fixed value as an expression node, so a defaulted operand is solved in the same way as
// one written by the user.
template <class T, class V>
RefT<ExprT<T>> constant(const SrcRef& srcRef, const V& value) {
    return RefT<ExprT<T>>(new ExprConstT<T>(srcRef, value));
}

// Adds the nanosecond part to the whole seconds: 2 s and 500000000 ns give 0.5 + 2.0 = 2.5.
double toSeconds(const Time& t) { return double(t.getNS()) * 1e-9 + double(t.getS()); }

} // namespace

template class ExprFuncArgsT<detail::TypeB, detail::TypeB, 3>;
template class ExprFuncArgsT<detail::TypeD, detail::TypeD, 3>;

// ---- flipFlop

const char* const ExprFuncFlipFlop::Name = "flipFlop";

ExprFuncFlipFlop::ExprFuncFlipFlop(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                                   ErrorManager& errors)
    : ExprFuncArgsT(manager, srcRef, args, errors, 2) {
    // Without a third argument the value for "set and reset at once" is false, so reset wins.
    if (!operands_[2]) operands_[2] = constant<detail::TypeB>(srcRef, Bool(false));
}

ExprFuncFlipFlop::ExprFuncFlipFlop(const SrcRef& srcRef, Operands&& operands)
    : ExprFuncArgsT(srcRef, std::move(operands)) {}

ExprFuncFlipFlop::~ExprFuncFlipFlop() = default;

RefT<Expr> ExprFuncFlipFlop::newInstance(const Expr::Map& map) const {
    // Source reference and operands are handed on, but not the latch: a copy does not take over
    // the state its original has reached.
    return RefT<Expr>(new ExprFuncFlipFlop(getSrcRef(), copyOperands(map)));
}

// One body for both solve overloads. The cached result value_ is also the memory of the latch, so
// whatever overwrites it changes what the next solve starts from.
template <class S>
Bool ExprFuncFlipFlop::compute(S& s) {
    if (!isModified()) return value_;
    const bool set = solveArg(0, s);
    const bool reset = solveArg(1, s);
    const bool both = solveArg(2, s);
    // Starting from the old value makes "neither input" mean hold. With value_ true: set and reset
    // both false keep true, reset alone gives false, and both together give the third operand.
    Bool latch = value_;
    if (set && reset)
        latch = both;
    else if (set)
        latch = true;
    else if (reset)
        latch = false;
    return cacheValue(latch);
}

Bool ExprFuncFlipFlop::solve(const Step& step) { return compute(step); }

Bool ExprFuncFlipFlop::solve(Expr::Context& context) { return compute(context); }

// ---- timer

const char* const ExprFuncTimer::Name = "timer";

ExprFuncTimer::ExprFuncTimer(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                             ErrorManager& errors)
    : ExprFuncArgsT(manager, srcRef, args, errors, 1) {
    // Infinite defaults leave the missing side unbounded, since no finite value passes an infinite
    // limit in the comparisons of solve.
    if (!operands_[1]) operands_[1] = constant<detail::TypeD>(srcRef, -std::numeric_limits<double>::infinity());
    if (!operands_[2]) operands_[2] = constant<detail::TypeD>(srcRef, std::numeric_limits<double>::infinity());
    // The count starts here: the first solve copies value_ into base_ before it computes anything.
    value_ = 0;
}

ExprFuncTimer::ExprFuncTimer(const SrcRef& srcRef, Operands&& operands) : ExprFuncArgsT(srcRef, std::move(operands)) {
    value_ = 0;
}

// The connected lambda captures this, so the connection must end before the node does.
ExprFuncTimer::~ExprFuncTimer() { connection_.disconnect(); }

RefT<Expr> ExprFuncTimer::newInstance(const Expr::Map& map) const {
    return RefT<Expr>(new ExprFuncTimer(getSrcRef(), copyOperands(map)));
}

double ExprFuncTimer::solve(const Step&) { throwNotCompileTime(*this); }

// Computes base_ + elapsed_ * rate, where elapsed_ covers the time since the last rate change or
// start. With rate 2 and steps of 0.1 s, the first solve gives 0 and five further steps give 0.5 *
// 2 = 1.0. If the rate is -1 at the next step, base_ becomes 1.0, elapsed_ restarts and reaches
// 0.1, and the result is 0.9.
double ExprFuncTimer::solve(Expr::Context& context) {
    if (!isModified()) return value_;
    Manager& manager = managerOf(context, *this);
    const double rate = solveArg(0, context);
    // A NaN on either side is a change; +0 and -0 are not.
    if (!(rate == lastRate_)) {
        // The value reached so far becomes the new base. Without this the new rate would apply to
        // the whole time already counted at the old one.
        elapsed_ = Time();
        base_ = value_;
        lastRate_ = rate;
    }
    const double lower = solveArg(1, context);
    const double upper = solveArg(2, context);
    // The connection doubles as the "running" flag: connected means time is being counted,
    // disconnected means stopped or not yet started.
    if (connection_.isConnected()) {
        // Once per step: an operand that changes after the time signal
        // was answered must not make the timer run faster than time.
        if (context.step.isNewerThan(lastStep_) || context.step.isOlderThan(lastStep_)) {
            elapsed_ += manager.dtSimStep.get();
            lastStep_ = context.step;
        }
    } else {
        // A start or restart adds no time in this step: elapsed_ is zero, so the result is value_
        // before the limits apply. The time spent while stopped is thus not counted.
        elapsed_ = Time();
        base_ = value_;
        lastStep_ = context.step;
        connection_ =
            manager.tSim.sigSet.connect([this](const PropT<Time>::SigSetData& data) { onManagerTSimSigSet(data); });
    }
    double e;
    // At rate 0 the value stands still, so the node stops listening to the time. A later solve
    // with another rate finds it disconnected and restarts from value_.
    if (rate == 0) {
        connection_.disconnect();
        e = value_;
    } else {
        e = toSeconds(elapsed_) * rate + base_;
    }
    // Reaching past a limit pins the value and stops the timer: with an upper limit of 10, a
    // computed 10.2 becomes 10. A value equal to the limit does not stop it, as both comparisons
    // are strict. The pinned value is cached below and is the base of a restart.
    if (lower > e) {
        e = lower;
        connection_.disconnect();
    } else if (e > upper) {
        e = upper;
        connection_.disconnect();
    }
    return cacheValue(e);
}

// ---- getTime

const char* const ExprFuncGetTime::Name = "getTime";

ExprFuncGetTime::ExprFuncGetTime(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                                 ErrorManager& errors)
    : ExprFuncT(srcRef), manager_(&manager) {
    checkMinArgs(args, 0, errors);
    checkMaxArgs(args, 0, errors);
    connectTime();
}

ExprFuncGetTime::ExprFuncGetTime(Manager& manager, const SrcRef& srcRef) : ExprFuncT(srcRef), manager_(&manager) {
    connectTime();
}

// Both constructors end here. The node is marked modified so that its first solve reads the time
// and does not return a value_ that was not computed yet.
void ExprFuncGetTime::connectTime() {
    setModified(*this);
    connection_ =
        manager_->tSim.sigSet.connect([this](const PropT<Time>::SigSetData& data) { onManagerTSimSigSet(data); });
}

ExprFuncGetTime::~ExprFuncGetTime() { connection_.disconnect(); }

RefT<Expr> ExprFuncGetTime::newInstance(const Expr::Map&) const {
    // There are no operands to replace, so the map is unused. The copy makes its own connection to
    // the same manager.
    return RefT<Expr>(new ExprFuncGetTime(*manager_, getSrcRef()));
}

double ExprFuncGetTime::solve(const Step&) { throwNotCompileTime(*this); }

double ExprFuncGetTime::solve(Expr::Context& context) {
    if (!isModified()) return value_;
    // managerOf throws before cacheValue is reached, so a context without a manager leaves value_
    // as it was.
    return cacheValue(toSeconds(managerOf(context, *this).tSim.get()));
}

unsigned ExprFuncGetTime::getNumArgs() const { return 0; }

RefT<Expr> ExprFuncGetTime::getArg(unsigned) const { return RefT<Expr>(); }

// ---- hasState

ExprFuncHasStateBase::ExprFuncHasStateBase(const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                                           ErrorManager& errors)
    : ExprFuncT(srcRef) {
    // A wrong count is reported to errors and construction goes on, which is why the accesses to
    // args below test the size first.
    checkMinArgs(args, 2, errors);
    checkMaxArgs(args, 2, errors);
    if (args.size() > 0) node_ = castNode(srcRef, args[0], errors);
    if (args.size() > 1) name_ = castString(srcRef, args[1], errors);
    init();
}

ExprFuncHasStateBase::ExprFuncHasStateBase(const SrcRef& srcRef, const NodeOperand& node, const NameOperand& name)
    : ExprFuncT(srcRef), node_(node), name_(name) {
    init();
}

// Shared by the constructor from arguments and the one that copies. Marking the node modified
// makes the first solve do the lookup.
void ExprFuncHasStateBase::init() {
    connectOperand(node_);
    connectOperand(name_);
    setModified(*this);
}

ExprFuncHasStateBase::~ExprFuncHasStateBase() {
    detail::releaseOperand(name_);
    detail::releaseOperand(node_);
}

template <class S>
RefT<State> ExprFuncHasStateBase::lookup(S& s) {
    // Held while the name is solved and looked up.
    const RefT<Node> node(operand(node_).solve(s).get());
    if (!node) throw Error(getSrcRef(), Ko::getLocText(_ErrorNoNode));
    const std::string& name = operand(name_).solve(s);
    // State names end at their first NUL: a name with one inside matches
    // none of them.
    if (name.find('\0') != std::string::npos) return RefT<State>();
    // The lookup key is a C string and would be cut at a NUL: without the test above, a name "a",
    // NUL, "b" would find the state "a".
    const auto it = node->getStates().find(name.c_str());
    return it != node->getStates().end() ? RefT<State>(it->second) : RefT<State>();
}

RefT<State> ExprFuncHasStateBase::findState(const Step& step) { return lookup(step); }

RefT<State> ExprFuncHasStateBase::findState(Expr::Context& context) { return lookup(context); }

unsigned ExprFuncHasStateBase::getNumArgs() const { return 2; }

RefT<Expr> ExprFuncHasStateBase::getArg(unsigned index) const {
    switch (index) {
        case 0: return RefT<Expr>(node_);
        case 1: return RefT<Expr>(name_);
        default: return RefT<Expr>();
    }
}

const char* const ExprFuncHasState::Name = "hasState";

ExprFuncHasState::ExprFuncHasState(Manager&, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args,
                                   ErrorManager& errors)
    : ExprFuncHasStateBase(srcRef, args, errors) {}

ExprFuncHasState::ExprFuncHasState(const SrcRef& srcRef, const NodeOperand& node, const NameOperand& name)
    : ExprFuncHasStateBase(srcRef, node, name) {}

ExprFuncHasState::~ExprFuncHasState() = default;

RefT<Expr> ExprFuncHasState::newInstance(const Expr::Map& map) const { return copyAs<ExprFuncHasState>(map); }

Bool ExprFuncHasState::solve(const Step& step) {
    if (!isModified()) return value_;
    // An unknown state is an ordinary false, while an empty node makes findState throw, so nothing
    // is cached then.
    return cacheValue(bool(findState(step)));
}

Bool ExprFuncHasState::solve(Expr::Context& context) {
    if (!isModified()) return value_;
    return cacheValue(bool(findState(context)));
}

} // namespace Ko::Tesu::Sim
