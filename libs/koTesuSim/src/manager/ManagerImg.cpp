// The manager image: its refresh, which copies only the timings that are
// new since the last, and the manager's taking of the viewer's edits.
#include <koTesuSim/core/Node.h>
#include <koTesuSim/manager/ManagerImg.h>

namespace Ko::Tesu::Sim {

ManagerImg::ManagerImg(Manager& manager, unsigned index)
    : index_(index),
      manager_(&manager),
      tSim_(manager.tSim.get()),
      tLate_(manager.tLate.get()),
      project_(manager, index),
      dtSimStep_(manager.dtSimStep.get()),
      stats_(manager.stats.get()),
      statsData_(manager.getStats().timings.getCapacity()) {}

void ManagerImg::update() {
    Clock& clock = manager_->getClock();
    stats_ = manager_->stats.get();
    Time before;
    if (stats_) {
        const Manager::Stats& from = manager_->getStats();
        if (statsData_.timings.getCapacity() != from.timings.getCapacity())
            statsData_ = Stats(from.timings.getCapacity());
        before = clock.now();
        merge(from);
    } else {
        statsData_.timings.clear();
        statsData_.postTimings.clear();
    }
    tSim_ = manager_->tSim.get();
    dtSimStep_ = manager_->dtSimStep.get();
    tLate_ = manager_->tLate.get();
    project_.update();
    if (stats_ && !statsData_.postTimings.isEmpty()) {
        // With no new step since the last refresh, the newest entry is
        // measured again.
        const Time d = clock.now() - before;
        Stats::PostTiming& post = statsData_.postTimings.getNewest();
        post.update = d;
        post.total = statsData_.timings.getNewest().total + d;
    }
}

void ManagerImg::merge(const Manager::Stats& from) {
    const RingT<Manager::Stats::Timing>& m = from.timings;
    RingT<Manager::Stats::Timing>& timings = statsData_.timings;
    RingT<Stats::PostTiming>& posts = statsData_.postTimings;
    if (m.isEmpty()) {
        timings.clear();
        posts.clear();
    } else {
        // What the manager dropped goes here too.
        while (!timings.isEmpty() && timings[0].step < m[0].step) {
            timings.pop();
            posts.pop();
        }
        // The manager's entries below rank `k` are those the image holds.
        std::uint64_t k = 0;
        if (!timings.isEmpty()) {
            const std::uint32_t newest = timings.getNewest().step;
            k = m.getCount();
            while (k > 0 && m[k - 1].step > newest) --k;
        }
        for (std::uint64_t i = k; i < m.getCount(); ++i) {
            // Only a manager whose steps went back could leave the image
            // full here; its oldest entries make room then.
            if (timings.isFull()) {
                timings.pop();
                posts.pop();
            }
            timings.push(m[i]);
            posts.push(Stats::PostTiming());
        }
    }
    statsData_.numLoops = from.numLoops;
    statsData_.numLoopsSolved = from.numLoopsSolved;
    statsData_.numBoxTests = from.numBoxTests;
    statsData_.numBVTests = from.numBVTests;
    statsData_.numPrimTests = from.numPrimTests;
    statsData_.numSphereTests = from.numSphereTests;
}

void ManagerImg::set(const Time& dtSimStep, bool stats) {
    changed_ = dtSimStep != dtSimStep_ || stats != stats_;
    dtSimStep_ = dtSimStep;
    stats_ = stats;
}

void Manager::update(ManagerImg& image) {
    if (image.changed_) {
        dtSimStep.set(image.dtSimStep_);
        stats.set(image.stats_);
        image.changed_ = false;
    }
    // A preview alone is an edit too: it is taken with the overrides.
    ProjectImg& project = image.getProject();
    if (project.isPreview() || project.isOverride()) {
        ++curStep_;
        project_.update(project);
    }
}

} // namespace Ko::Tesu::Sim
