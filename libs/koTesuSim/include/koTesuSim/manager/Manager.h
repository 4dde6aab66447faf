// The simulation manager: it owns the project, counts the steps and runs
// them. Expressions reach it through their evaluation context.
#pragma once

#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/Prop.h>
#include <koUtil/Time.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim {

class State;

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

    PropT<Time> dtSimStep; //!< length of one step, 0.1 s
    PropT<Time> tSim;      //!< simulated time of the current step, 0 at first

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
    /// queued states, then calls onPostStep.
    void step();

    /// The first state of the list worked off in the current step.
    const State* getUpdatesNow() const noexcept { return updatesNow_; }
    /// The first state of the list queued while stopped.
    const State* getUpdatesNext() const noexcept { return updatesNext_; }

protected:
    /// Queues `state` as State::setUpdate does.
    void setUpdate(State& state) noexcept;
    /// Takes `state` off whichever update list holds it.
    void unlink(State& state) noexcept;
    /// Called at the end of every step.
    virtual void onPostStep();

private:
    friend class State;

    void updateStates();

    Project project_;
    std::vector<RefT<Func>> funcs_;
    std::atomic<bool> stopped_{true};
    Step curStep_;
    State* updatesNow_ = nullptr;
    State* updatesNext_ = nullptr;
    State* updatesNextLast_ = nullptr; //!< the last state of updatesNext_
};

} // namespace Ko::Tesu::Sim
