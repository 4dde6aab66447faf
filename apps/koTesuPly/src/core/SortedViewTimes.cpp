// The sorted view times of the annotations' tracks.
#include <koTesuPly/SortedViewTimes.h>

#include <koKest/FieldT.h>
#include <koTesuTrace/Track.h>
#include <koUtil/Check.h>

#include <algorithm>
#include <cstdint>

namespace Ko::Tesu {

namespace {

namespace SK = Trace::Kest;

/// A view time of a track's list or of the sorted list, both of which
/// take view times only (their references check the class on the way in).
/// The follow search reads entries at every time step; the checked cast of
/// RefT::get, a look-up of a thread-local memo each time, would cost it more
/// than the search.
SK::ViewTime& viewTimeIn(Ko::Class& listed) { return static_cast<SK::ViewTime&>(listed); }

/// The view position a listed view time names; its field takes view
/// positions only.
const SK::ViewPos* sortedViewPosOf(const SK::ViewTime& viewTime) {
    return static_cast<const SK::ViewPos*>(static_cast<const Ko::Kest::FieldPtr&>(viewTime.viewPos).get().getClass());
}

} // namespace

void SortedViewTimes::markStale() {
    stale_ = true;
    list_.clear();
    keys_.clear();
    hasPos_.clear();
}

void SortedViewTimes::sort() const {
    stale_ = false;
    list_.clear();
    keys_.clear();
    hasPos_.clear();
    const RefT<SK::Project> p = project_.get();
    if (!p) return;
    // The times sort with their places in track order, which decide
    // between equal times as a stable sort would; sorting the references
    // themselves would move each under its object's lock at every step.
    struct Entry {
        double time;
        std::size_t place;
        SK::ViewTime* viewTime; //!< held by its track's list while the sort runs
        bool hasPos;
    };
    std::vector<Entry> order;
    for (std::uint64_t i = 0; i < p->tracks.getNum(); ++i) {
        const RefT<SK::Track> track = p->tracks.getRef(i);
        if (!track) continue;
        for (std::uint64_t j = 0; j < track->viewTimes.getNum(); ++j) {
            const RefT<Ko::Kest::Object>& ref = track->viewTimes.get(j);
            if (!ref) continue;
            // Read here, in the order of the tracks' lists: in sorted order
            // each read would be a cache miss in a large list.
            SK::ViewTime& viewTime = viewTimeIn(*ref.getClass());
            order.push_back({viewTime.time.get(), order.size(), &viewTime, sortedViewPosOf(viewTime) != nullptr});
        }
    }
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
        return timeBefore(a.time, b.time) || (!timeBefore(b.time, a.time) && a.place < b.place);
    });
    list_.reserve(order.size());
    keys_.reserve(order.size());
    hasPos_.reserve(order.size());
    for (const Entry& entry : order) {
        list_.emplace_back(*entry.viewTime);
        keys_.push_back(entry.time);
        hasPos_.push_back(entry.hasPos);
    }
}

const SK::ViewPos* SortedViewTimes::viewPosAt(std::size_t k) const {
    const List& sorted = get();
    KO_CHECK(k < sorted.size());
    return sortedViewPosOf(viewTimeIn(*sorted[k].getClass()));
}

} // namespace Ko::Tesu
