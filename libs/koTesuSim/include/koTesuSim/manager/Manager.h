// The simulation manager: it owns the project, counts the steps and runs
// them. Expressions reach it through their evaluation context.
#pragma once

#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/Prop.h>
#include <koUtil/Time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

class Operation;
class State;

namespace IK {
class Loop;
}

/// A compiled simulation. It performs one step on request (step) or steps
/// until stop (run). States whose expression has to be evaluated again wait
/// on two update lists: while the manager runs, on the list that the current
/// step works off; while it is stopped, on a list that the next step takes
/// in front of the first.
class Manager : public Ko::Object {
public:
    /// A manager with an empty project whose nodes have `numImgs` image
    /// slots.
    explicit Manager(unsigned numImgs);

    /// The most updates of one state within one step's update pass; one
    /// more ends the step with Sim::Error "State '<name>' keeps changing
    /// within one step!".
    static constexpr std::uint32_t MaxPassUpdates = 10000;
    ~Manager() override;

    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    /// What the timed step counts.
    struct Stats {
        std::uint64_t numLoops = 0;       //!< kinematic loops found by the last timed kinematics pass
        std::uint64_t numLoopsSolved = 0; //!< those of them that went into solved models
    };

    PropT<Time> dtSimStep; //!< length of one step, 0.1 s
    PropT<Time> tSim;      //!< simulated time of the current step, 0 at first
    PropT<bool> stats;     //!< every step is timed and counted, false at first

    const Step& getStep() const noexcept { return curStep_; }
    void incStep() noexcept { ++curStep_; }
    Project& getProject() noexcept { return project_; }
    const Project& getProject() const noexcept { return project_; }

    /// Keeps `func` alive as long as the manager.
    void add(const RefT<Func>& func);

    /// Performs steps until stop() is called (from a slot or another
    /// thread); at least one.
    void run();
    /// Ends run after its current step.
    void stop() noexcept { stopped_.store(true); }
    bool isStopped() const noexcept { return stopped_.load(); }

    /// One step: advances the step counter and the time, evaluates the
    /// queued states, then the queued operations, runs the kinematics pass (its timed twin when `stats`
    /// is on), then calls onPostStep.
    void step();

    /// The counters of the timed step.
    const Stats& getStats() const noexcept { return statsData_; }

    /// The kinematics pass: places every static kinematic body on its
    /// target, grows spanning trees from the static bodies, solves the
    /// inverse kinematics of their targets and closed loops, brings moved
    /// track joints up to date with their groups and writes the "mat" of
    /// every body and joint that a static body reaches. Throws Sim::Error
    /// (loops without a joint to cut or outside every model, unused split
    /// joints, static bodies away from their place, broken trees) and the
    /// math errors of singular frames; what was written stays.
    void solveKin();
    /// The same, also counting the loops into getStats.
    void solveKinStats();

    /// The first state of the list worked off in the current step.
    const State* getUpdatesNow() const noexcept { return updatesNow_; }
    /// The first state of the list queued while stopped.
    const State* getUpdatesNext() const noexcept { return updatesNext_; }
    /// The first operation to evaluate in this step's operation phase.
    const Operation* getOpsNow() const noexcept { return opsNow_; }
    /// The first operation that waits for the next step.
    const Operation* getOpsNext() const noexcept { return opsNext_; }

protected:
    /// Queues `state` as State::setUpdate does.
    void setUpdate(State& state) noexcept;
    /// Takes `state` off whichever update list holds it.
    void unlink(State& state) noexcept;
    /// Pushes `op`, which is on no queue, on the current operation queue
    /// when it has not run in this step, else on the next step's.
    void checkEvalExec(Operation& op) noexcept;
    /// Called at the end of every step.
    virtual void onPostStep();

private:
    friend class Operation;
    friend class State;

    void updateStates();
    /// Evaluates the queued operations: those waiting from earlier steps
    /// first, then those queued since, each at most once per step.
    void execOps();
    /// Pushes `op` on the queue whose head is `head`.
    void pushOp(Operation*& head, Operation& op) noexcept;
    template <bool Counted>
    void solveKinT();
    /// The breadth-first tree search from static `s` through its joint `j0`.
    void solveInvKin(Kin::Body& s, Kin::Joint& j0);
    /// Forward kinematics from static `s`: writes the states.
    void solveForwKin(Kin::Body& s);

    Project project_;
    std::vector<RefT<Func>> funcs_;
    std::atomic<bool> stopped_{true};
    Step curStep_;
    State* updatesNow_ = nullptr;
    State* updatesNext_ = nullptr;
    State* updatesNextLast_ = nullptr; //!< the last state of updatesNext_
    // Stacks threaded through the operations' queue links; the last
    // operation links to itself.
    Operation* opsNow_ = nullptr;
    Operation* opsNext_ = nullptr;
    Operation* opsNextLast_ = nullptr; //!< the last operation of opsNext_
    Operation* opRunning_ = nullptr;   //!< the operation being evaluated

    // The working lists of the kinematics pass, kept for their capacity.
    std::vector<std::pair<Kin::Body*, Kin::Joint*>> kinRoots_;
    std::vector<Kin::Joint*> kinVisitedJoints_;
    std::vector<std::pair<Kin::Body*, std::size_t>> kinTargets_;
    std::vector<Kin::Joint*> kinSplitJoints_;
    std::vector<RefT<IK::Loop>> kinLoops_;
    std::vector<Kin::Body*> kinStatics_;
    std::vector<Kin::Joint*> kinTrackJoints_;
    std::uint32_t stampInvKin_ = 0;
    std::uint32_t stampForwKin_ = 0;
    Stats statsData_;
};

} // namespace Ko::Tesu::Sim
