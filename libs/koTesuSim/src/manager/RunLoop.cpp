// The real-time run: steps paced so that simulated time keeps up with real
// time since the run began, late steps caught up without sleeping.
#include <koTesuSim/manager/Manager.h>
#include <koUtil/TimerPeriod.h>

#include <atomic>
#include <cstdint>

namespace Ko::Tesu::Sim {

namespace {

// The longest sleep between two looks at the stop flag: a viewer may set
// steps of minutes, and stop() ends the run after the current step.
constexpr Time SleepSlice(Time::InitMS, 10);

} // namespace

void Manager::run() {
    const Time t0 = clock_->now();
    const Time tSim0 = tSim.get();
    bool wasLate = true;
    const TimerPeriod period(1);
    stopped_.store(false);
    // A step that throws ends the run as stop() would.
    struct Stopper {
        std::atomic<bool>& stopped;
        ~Stopper() { stopped.store(true); }
    } stopper{stopped_};
    do {
        if (stats.get())
            stepTimed();
        else
            stepUntimed();
        // An external time drives the simulation: no pacing.
        if (masterPort_) continue;
        const Time lead = (tSim.get() - tSim0) - (clock_->now() - t0);
        if (lead < Time()) {
            tLate.set(-lead);
            wasLate = true;
            continue;
        }
        if (wasLate) {
            tLate.set(Time());
            wasLate = false;
        }
        pace(lead);
    } while (!stopped_.load());
}

void Manager::stepRunning() {
    stopped_.store(false);
    struct Stopper {
        std::atomic<bool>& stopped;
        ~Stopper() { stopped.store(true); }
    } stopper{stopped_};
    step();
}

void Manager::pace(const Time& lead) {
    // Whole microseconds, as the system sleeps.
    const std::int64_t us = std::int64_t(lead.getS()) * 1000000 + lead.getNS() / 1000;
    if (us <= 0) return;
    const Time end = clock_->now() + Time(Time::InitNS, us * 1000);
    while (!stopped_.load()) {
        const Time now = clock_->now();
        if (now >= end) return;
        const Time slice = now + SleepSlice;
        clock_->sleepUntil(slice < end ? slice : end);
    }
}

} // namespace Ko::Tesu::Sim
