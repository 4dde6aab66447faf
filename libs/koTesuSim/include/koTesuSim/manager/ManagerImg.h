// One viewer's copy of a manager: its times, its step statistics and an
// image of its project, refreshed by the thread that steps the manager.
#pragma once

#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/manager/Ring.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koUtil/Time.h>

#include <cstdint>

namespace Ko::Tesu::Sim {

/// A stable snapshot of a manager between two refreshes. update reads the
/// manager and must run on the thread that steps it (or while that thread
/// is held); handing the image to a viewer thread, under a lock, is the
/// caller's business. The image takes no locks and must not outlive its
/// manager.
///
/// A viewer edits the image through set (step length, statistics switch)
/// and the project image (previews, overrides, requests); the manager's
/// host takes the edits with Manager::update before it refreshes the
/// image: a refresh overwrites a step length or switch that was set and not
/// yet taken.
class ManagerImg {
public:
    /// The statistics copy: the manager's timings, its counters, and one
    /// post timing per timing.
    struct Stats {
        /// What the refresh that brought a timing in cost.
        struct PostTiming {
            Time update; //!< the refresh, from before the merge to after the project image
            Time total;  //!< the step's total plus update
        };

        /// Both rings empty, of `capacity` entries; counters 0.
        explicit Stats(std::uint64_t capacity = 0) : timings(capacity), postTimings(capacity) {}

        RingT<Manager::Stats::Timing> timings;
        std::uint64_t numLoops = 0;
        std::uint64_t numLoopsSolved = 0;
        std::uint64_t numBoxTests = 0;
        std::uint64_t numBVTests = 0;
        std::uint64_t numPrimTests = 0;
        std::uint64_t numSphereTests = 0;
        RingT<PostTiming> postTimings; //!< in step with timings
    };

    /// An image of `manager` for image slot `index`, which must be below
    /// the manager's image count. Times and switch are copied; the project
    /// image stays empty and the rings empty until the first update.
    ManagerImg(Manager& manager, unsigned index);

    ManagerImg(const ManagerImg&) = delete;
    ManagerImg& operator=(const ManagerImg&) = delete;

    /// Refreshes from the manager: the switch, the timings that are new
    /// since the last refresh (all of them anew when the manager's ring
    /// capacity changed; none and empty rings when statistics are off), the
    /// counters, the times, and the project image. The newest post timing
    /// takes the time of this refresh.
    void update();
    /// A viewer's step length and statistics switch, taken by the manager's
    /// next Manager::update. Only values that differ from the stored ones
    /// mark the image changed: setting the stored values again clears the
    /// mark.
    void set(const Time& dtSimStep, bool stats);
    /// Replaces the post timings by a copy of `postTimings`.
    void setPostTimings(const RingT<Stats::PostTiming>& postTimings) { statsData_.postTimings = postTimings; }

    unsigned getIndex() const noexcept { return index_; }
    Manager& getManager() const noexcept { return *manager_; }
    const Time& getTSim() const noexcept { return tSim_; }
    const Time& getTLate() const noexcept { return tLate_; }
    const Time& getDTSimStep() const noexcept { return dtSimStep_; }
    bool isStats() const noexcept { return stats_; }
    /// Whether set changed the step length or switch since the manager last
    /// took them.
    bool isChanged() const noexcept { return changed_; }
    const Stats& getStats() const noexcept { return statsData_; }
    ProjectImg& getProject() noexcept { return project_; }
    const ProjectImg& getProject() const noexcept { return project_; }

private:
    friend class Manager;

    /// Brings the manager's timings in that the image lacks, and its
    /// counters.
    void merge(const Manager::Stats& from);

    unsigned index_;
    Manager* manager_;
    Time tSim_;
    Time tLate_;
    ProjectImg project_;
    Time dtSimStep_;
    bool stats_;
    bool changed_ = false;
    Stats statsData_;
};

} // namespace Ko::Tesu::Sim
