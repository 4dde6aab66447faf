// A clock that the test scripts, and nodes of every step pass that leave a
// mark in one log and spend a given time of that clock: the fixtures of the
// manager's step, timing and image tests.
#pragma once

#include "support/TestStates.h"

#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/manager/Clock.h>
#include <koTesuSim/manager/Manager.h>

#include <functional>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

/// `n` milliseconds.
inline Time ms(int n) { return Time(Time::InitMS, n); }

/// Time moves only when the test (or a node) advances it, and when someone
/// sleeps: the sleep jumps to its end and is recorded.
class ScriptedClock final : public Clock {
public:
    Time t{1000, 0};
    Time tick;                     //!< added after every reading
    std::vector<Time> sleeps;      //!< the length of every sleep asked for
    std::function<void()> onSleep; //!< called at the start of every sleep

    Time now() override {
        const Time was = t;
        t += tick;
        return was;
    }
    void sleepUntil(const Time& until) override {
        if (onSleep) onSleep();
        sleeps.push_back(until - t);
        if (t < until) t = until;
    }
    void advance(const Time& d) { t += d; }
};

/// Appends its name to a log and advances a clock by a cost.
struct StepMark {
    std::vector<std::string>* log = nullptr;
    ScriptedClock* clock = nullptr;
    Time cost;

    void operator()(const std::string& name) const {
        if (log) log->push_back(name);
        if (clock) clock->advance(cost);
    }
};

/// A manager on a scripted clock whose post-step hook marks "post".
class StepManager : public TestManager {
public:
    explicit StepManager(unsigned numImgs = 2) : TestManager(numImgs) { setClock(clock); }
    ~StepManager() override { setClock(Clock::steady()); }

    using Manager::update;

    ScriptedClock clock;
    StepMark post;

protected:
    void onPostStep() override {
        post("post");
        TestManager::onPostStep();
    }
};

class StepDrv final : public PortDrv {
public:
    StepDrv(Project& project, StepMark m) : PortDrv(project, SrcRef(), "drv", "drv"), mark(m) {}
    StepMark mark;
    std::function<void(const Step&)> then; //!< runs after the mark, e.g. to move a joint
    void exec(const Step& step) override {
        mark("drv");
        if (then) then(step);
    }
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }
};

/// A master time driver: its port "t" is `perStep` × the step, in seconds.
class StepMaster final : public PortDrv {
public:
    StepMaster(Project& project, StepMark m, double perStep = 0.1)
        : PortDrv(project, SrcRef(), "master", "master"), t(*this, "t", true, 0.0), mark(m), perStep_(perStep) {}
    StateT<TypePrimT<TypeIdDouble>> t;
    StepMark mark;
    void exec(const Step& step) override {
        mark("master");
        t.set(step, perStep_ * step.get());
    }
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }

private:
    double perStep_;
};

/// Returns `result` from each evaluation (1 ran, 2 wait, 0 drop); throws
/// when `fail` is set.
class StepOp final : public Operation {
public:
    StepOp(Project& project, StepMark m) : Operation(project, SrcRef(), "op", "op"), mark(m) {}
    using Operation::checkEvalExec;
    StepMark mark;
    EvalExecRetType result = EvalExecDone;
    bool fail = false;
    EvalExecRetType evalExec() override {
        mark("op");
        if (fail) throw std::runtime_error("op failed");
        return result;
    }
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }
};

/// Reports a change from its first `changes` calls.
class StepCtrl final : public Ctrl {
public:
    StepCtrl(Project& project, StepMark m) : Ctrl(project, SrcRef(), "ctrl", "ctrl"), mark(m) {}
    StepMark mark;
    unsigned changes = 0;
    bool exec() override {
        mark("ctrl");
        if (changes == 0) return false;
        --changes;
        return true;
    }
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }
};

class StepSensor final : public Sensor {
public:
    StepSensor(Project& project, StepMark m, bool on) : Sensor(project, SrcRef(), "sensor", "sensor", on), mark(m) {}
    StepMark mark;
    void eval() override { mark("sensor"); }
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }
};

/// A state whose update marks "state".
class StepState final : public State {
public:
    StepState(Node& node, const char* name, StepMark m) : State(node, name, false), mark(m) { own(); }
    StepMark mark;
    void copy(Node& node) const override { new StepState(node, getName(), mark); }
    const Type& getType() const override { return *TypePrimT<TypeIdBool>::get(); }
    void update(Expr::Context&) override { mark("state"); }
};

} // namespace Ko::Tesu::Sim::TestSupport
