// The timed step: the passes of the untimed one, each measured into the
// newest entry of the timing ring, and the switch that starts the
// statistics afresh.
#include <koTesuSim/core/Node.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

namespace Ko::Tesu::Sim {

namespace {

// Writes the measures of one step into its entry of the ring. The entry is
// looked up at every write: a slot of a pass might switch the statistics,
// which replaces the ring; the step's measures are dropped then.
class TimingWriter {
public:
    TimingWriter(RingT<Manager::Stats::Timing>& ring, std::uint32_t step) : ring_(ring), step_(step) {}

    template <class F>
    void write(F&& f) {
        if (ring_.isEmpty()) return;
        Manager::Stats::Timing& t = ring_.getNewest();
        if (t.step == step_) f(t);
    }

private:
    RingT<Manager::Stats::Timing>& ring_;
    std::uint32_t step_;
};

} // namespace

void Manager::stepTimed() {
    const Time start = clock_->now();
    project_.runOnThisThread();
    ++curStep_;
    RingT<Stats::Timing>& ring = statsData_.timings;
    // On a ring of capacity 0 the pop fails: the step ends before its first
    // pass.
    if (ring.isFull()) ring.pop();
    Stats::Timing entry;
    entry.step = curStep_.get();
    entry.cycle = start - tLastStep_;
    ring.push(entry);
    tLastStep_ = start;
    TimingWriter timing(ring, entry.step);
    Time mark = clock_->now();
    // The time since the mark, which moves to now.
    auto lap = [&] {
        const Time now = clock_->now();
        const Time d = now - mark;
        mark = now;
        return d;
    };

    advanceTime();
    execPortDrvs();
    project_.modify();
    updateStates();
    timing.write([d = lap()](Stats::Timing& t) { t.logic = d; });
    execOps();
    timing.write([d = lap()](Stats::Timing& t) { t.operations = d; });
    execCtrls();
    timing.write([d = lap()](Stats::Timing& t) { t.logic += d; });
    solveKinStats();
    timing.write([d = lap()](Stats::Timing& t) { t.kinematics = d; });
    collisionPhaseStats();
    timing.write([d = lap()](Stats::Timing& t) { t.collision = d; });
    evalSensors();
    const Time sensors = lap();
    timing.write([&](Stats::Timing& t) {
        t.sensors = sensors;
        t.total = mark - start;
    });
    onPostStep();
}

void Manager::onStatsSigSet(const PropT<bool>::SigSetData& data) {
    if (data.oldValue == stats.get()) return;
    statsData_ = Stats(statsSize.get());
    tLastStep_ = clock_->now();
}

} // namespace Ko::Tesu::Sim
