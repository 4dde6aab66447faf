// The built-ins that are not pure functions of their arguments: the
// flip-flop, the timer and the simulated time, which keep state or follow
// the manager's time, and the test of a node for a state.
#pragma once

#include <koTesuSim/calls/ExprFunc.h>
#include <koUtil/Prop.h>
#include <koUtil/Signal.h>
#include <koUtil/Time.h>

namespace Ko::Tesu::Sim {

class State;

namespace detail {
using TypeB = TypePrimT<TypeIdBool>;
} // namespace detail

/// flipFlop(set, reset, both): a set/reset latch, false at first. Set alone
/// makes it true, reset alone false, both take the third operand's value;
/// neither keeps it. It reacts to levels: every solve after a change
/// applies the rule once. Each call site latches on its own.
class ExprFuncFlipFlop final : public ExprFuncArgsT<detail::TypeB, detail::TypeB, 3> {
public:
    static const char* const Name; //!< "flipFlop"

    /// Two or three arguments; without a usable third one the both-case
    /// operand is a constant false (to which the node does not connect).
    ExprFuncFlipFlop(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, ErrorManager& errors);
    ~ExprFuncFlipFlop() override;

    /// A new latch over the copies, false again.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Bool solve(const Step& step) override;
    Bool solve(Expr::Context& context) override;

protected:
    ExprFuncFlipFlop(const SrcRef& srcRef, Operands&& operands);

private:
    template <class S>
    Bool compute(S& s);
};

/// timer(rate, lower, upper): a value that ramps at `rate` per second of
/// simulated time from where it stands, held within the bounds, 0 at
/// first.
///
/// While it runs it is connected to the manager's simulated time, which
/// marks it once per step, and each solve in a later step adds one step
/// length (never more than one per step, whatever else marks it). Reaching
/// a bound or a rate of 0 stops it; a change of an operand starts it again
/// from its value, a change of the rate restarts the ramp. Only a solve
/// with a context computes it: the Step form throws "Expression not
/// compile-time computable!".
class ExprFuncTimer final : public ExprFuncArgsT<detail::TypeD, detail::TypeD, 3> {
public:
    static const char* const Name; //!< "timer"

    /// One to three arguments; without a usable bound, -∞ or +∞.
    ExprFuncTimer(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, ErrorManager& errors);
    ~ExprFuncTimer() override;

    /// A new timer over the copies, at 0 and stopped.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    double solve(const Step& step) override;
    double solve(Expr::Context& context) override;

    /// Whether it follows the simulated time.
    bool isRunning() const noexcept { return connection_.isConnected(); }

protected:
    ExprFuncTimer(const SrcRef& srcRef, Operands&& operands);

private:
    // Once per step for every connected node: marked in place, without a
    // call when it already is.
    void onManagerTSimSigSet(const PropT<Time>::SigSetData&) { markSelf(); }

    Time elapsed_;        //!< simulated time since the ramp started
    double base_ = 0;     //!< the value at which the ramp started
    double lastRate_ = 0; //!< the rate of the previous solve
    Step lastStep_;       //!< the step of the last advance or connection
    Signal::Connection connection_;
};

/// getTime(): the manager's simulated time in seconds. It is connected to
/// the simulated time from construction to destruction, so every step
/// marks it. Only a solve with a context computes it: the Step form throws
/// "Expression not compile-time computable!".
class ExprFuncGetTime final : public ExprFuncT<detail::TypeD> {
public:
    static const char* const Name; //!< "getTime"

    /// No argument.
    ExprFuncGetTime(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, ErrorManager& errors);
    ~ExprFuncGetTime() override;

    /// A new node of the same manager, connected on its own.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    double solve(const Step& step) override;
    double solve(Expr::Context& context) override;
    /// 0.
    unsigned getNumArgs() const override;
    /// Always empty.
    RefT<Expr> getArg(unsigned index) const override;

private:
    // Copies report nothing: the error manager of the library's build may
    // be gone when a call expands during a run.
    ExprFuncGetTime(Manager& manager, const SrcRef& srcRef);
    void connectTime();
    // Once per step for every connected node: marked in place, without a
    // call when it already is.
    void onManagerTSimSigSet(const PropT<Time>::SigSetData&) { markSelf(); }

    Manager* manager_;
    Signal::Connection connection_;
};

/// The frame of the state tests: a node and a name operand, and the lookup
/// of the name among the node's states. A node operand that yields no node
/// throws Sim::Error "Node not existing!" at this node. The node's states
/// are not watched: the answer changes only after an operand changes.
class ExprFuncHasStateBase : public ExprFuncT<detail::TypeB> {
public:
    using NodeOperand = RefT<ExprT<TypePrimT<TypeIdNode>>>;
    using NameOperand = RefT<ExprT<TypePrimT<TypeIdString>>>;

    /// 2.
    unsigned getNumArgs() const override;
    /// 0 the node, 1 the name; empty beyond.
    RefT<Expr> getArg(unsigned index) const override;

protected:
    /// A node and a name argument.
    ExprFuncHasStateBase(const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, ErrorManager& errors);
    ExprFuncHasStateBase(const SrcRef& srcRef, const NodeOperand& node, const NameOperand& name);
    ~ExprFuncHasStateBase() override;

    /// A node of class D over the copies of the operands.
    template <class D>
    RefT<Expr> copyAs(const Expr::Map& map) const {
        return RefT<Expr>(new D(getSrcRef(), copyOperand(node_, map), copyOperand(name_, map)));
    }
    /// The state of the name on the node, empty when it has none; names
    /// are compared byte for byte.
    RefT<State> findState(const Step& step);
    RefT<State> findState(Expr::Context& context);

private:
    void init();
    template <class S>
    RefT<State> lookup(S& s);

    NodeOperand node_;
    NameOperand name_;
};

/// hasState(node, name): whether the node has a state of that name, of any
/// type.
class ExprFuncHasState final : public ExprFuncHasStateBase {
public:
    static const char* const Name; //!< "hasState"

    ExprFuncHasState(Manager& manager, const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, ErrorManager& errors);
    ~ExprFuncHasState() override;

    RefT<Expr> newInstance(const Expr::Map& map) const override;
    Bool solve(const Step& step) override;
    Bool solve(Expr::Context& context) override;

protected:
    friend class ExprFuncHasStateBase;
    ExprFuncHasState(const SrcRef& srcRef, const NodeOperand& node, const NameOperand& name);
};

} // namespace Ko::Tesu::Sim
