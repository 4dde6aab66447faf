// Every view time of every track of the annotations, sorted by time, which
// the camera searches while playback runs. A change only marks the list
// stale; the next read sorts it from scratch, so that adding many view times
// one at a time costs a constant each instead of a sort each.
#pragma once

#include <koTesuTrace/Project.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Prop.h>
#include <koUtil/Ptr.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace Ko::Tesu {

/// Used on the GUI thread. Every read sorts the list first when it is stale,
/// so a reader sees every change marked before it.
class SortedViewTimes {
public:
    using List = std::vector<RefT<Trace::Kest::ViewTime>>;

    /// Lists the view times of the tracks of `project`'s value, which must
    /// outlive the list.
    explicit SortedViewTimes(const Ko::PropT<RefT<Trace::Kest::Project>>& project) : project_(project) {}
    SortedViewTimes(const SortedViewTimes&) = delete;
    SortedViewTimes& operator=(const SortedViewTimes&) = delete;

    /// Something the order may depend on changed. Lets the listed view
    /// times go at once (the first mark after a sort; later ones cost
    /// nothing), so that a removed one does not live on in the list.
    void markStale();
    bool isStale() const noexcept { return stale_; }
    /// Sorts now: for every non-null track of the project, in order, the
    /// non-null view times of its "viewTimes", in order, sorted stably by
    /// "time"; a NaN time after every number.
    void sort() const;

    /// The sorted view times.
    const List& get() const {
        if (stale_) sort();
        return list_;
    }
    std::size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const RefT<Trace::Kest::ViewTime>& operator[](std::size_t k) const { return get()[k]; }
    List::const_iterator begin() const { return get().begin(); }
    List::const_iterator end() const { return get().end(); }

    /// The times of the list as it was sorted, and whether each named a
    /// view position then: the follow search reads these instead of the
    /// view times.
    const std::vector<double>& keys() const {
        if (stale_) sort();
        return keys_;
    }
    const std::vector<char>& hasPos() const {
        if (stale_) sort();
        return hasPos_;
    }
    /// The view position entry `k` names now; null when none (one deleted
    /// since the sort included). `k` must be below size().
    const Trace::Kest::ViewPos* viewPosAt(std::size_t k) const;

    /// The order of the list: a before b when a's time is smaller, or a's
    /// time is a number and b's is NaN.
    static bool timeBefore(double a, double b) noexcept { return a < b || (!std::isnan(a) && std::isnan(b)); }

private:
    const Ko::PropT<RefT<Trace::Kest::Project>>& project_;
    mutable List list_;
    mutable std::vector<double> keys_;
    mutable std::vector<char> hasPos_;
    mutable bool stale_ = true;
};

} // namespace Ko::Tesu
