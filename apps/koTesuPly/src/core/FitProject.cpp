#include <koTesuPly/FitProject.h>

#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/LocText.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Ko::Tesu {

namespace TK = Ko::Tesu::Trace::Kest;

namespace {

/// How far a view time may lie outside a track's range and still belong
/// to it, seconds.
constexpr double FitTolerance = 0.0005;

/// The trace track that `track` annotates, or null when it annotates none
/// of the `n` tracks. The index is read as unsigned: -1, "no track", is
/// beyond every trace.
RefT<TK::Track> annotatedTrack(const RefT<Ko::Kest::Object>& element, std::uint32_t n, std::uint32_t& index) {
    RefT<TK::Track> track(element);
    if (!track) return track;
    index = std::uint32_t(track->index.get());
    return index < n ? track : RefT<TK::Track>();
}

} // namespace

bool fitProjectToTrace(RefT<TK::Project>& project, const TrackRanges* trackRanges) {
    if (!trackRanges) return false;
    const TraceTracks tracks{std::uint32_t(trackRanges->size()), [&](std::uint32_t i) { return (*trackRanges)[i]; }};
    return fitProjectToTrace(project, tracks);
}

bool fitProjectToTrace(RefT<TK::Project>& project, const TraceTracks& traceTracks) {
    const std::uint32_t n = traceTracks.num;
    const bool made = !project;
    if (made) project = RefT<TK::Project>(new TK::Project());
    TK::Project& p = *project;
    bool changed = false;

    // The tracks.
    std::vector<RefT<Ko::Kest::Object>> tracks;
    std::size_t removed = 0;
    for (const RefT<Ko::Kest::Object>& element : p.tracks.get()) {
        std::uint32_t index = 0;
        if (annotatedTrack(element, n, index))
            tracks.push_back(element);
        else
            ++removed;
    }
    if (p.tracks.getNum() == 0) {
        // One look-up of the translation for all of them.
        const char* const name = Ko::getLocText(Trace::_Track_1);
        tracks.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
            tracks.emplace_back(new TK::Track(Ko::compose(name, i + 1), std::string(), i));
        changed = true;
        p.tracks.set(tracks);
    } else if (removed > 0 || made) {
        changed = true;
        p.tracks.set(tracks);
    }

    // The project's view times, into the tracks.
    std::vector<RefT<TK::ViewTime>> times;
    for (std::uint64_t i = 0; i < p.viewTimes.getNum(); ++i)
        if (RefT<TK::ViewTime> vt = p.viewTimes.getRef(i)) times.push_back(vt);
    // A time that is no number (the file is outside input) sorts last, so
    // that the order stays strict; it falls into no track.
    std::stable_sort(times.begin(), times.end(), [](const RefT<TK::ViewTime>& a, const RefT<TK::ViewTime>& b) {
        const double ta = a->time.get(), tb = b->time.get();
        return !std::isnan(ta) && (std::isnan(tb) || ta < tb);
    });
    std::size_t next = 0;
    for (std::uint64_t i = 0; i < p.tracks.getNum() && next < times.size(); ++i) {
        std::uint32_t k = 0;
        const RefT<TK::Track> track = annotatedTrack(p.tracks.get(i), n, k);
        if (!track) continue;
        const auto [s, e] = traceTracks.range(k);
        // Before this track: no track holds them.
        for (; next < times.size() && times[next]->time.get() <= s - FitTolerance; ++next) changed = true;
        PtrT<TK::ViewPos> viewPos = track->viewPos.get();
        for (; !viewPos && next < times.size() && times[next]->time.get() <= s + FitTolerance; ++next) {
            viewPos = times[next]->viewPos.get();
            changed = true;
        }
        if (viewPos.get() != track->viewPos.get().get()) track->viewPos.set(PtrT<Ko::Kest::Object>(viewPos));
        for (; next < times.size() && times[next]->time.get() <= e + FitTolerance; ++next) {
            TK::ViewTime& vt = *times[next];
            // Not std::clamp: a trace's range may be reversed (outside
            // input), which std::clamp does not allow.
            vt.time.set(std::min(std::max(vt.time.get(), s), e));
            // A view time that the track lists already stays listed once.
            if (track->viewTimes.findIndex(RefT<Ko::Kest::Object>(times[next])) >= track->viewTimes.getNum())
                track->viewTimes.add(RefT<Ko::Kest::Object>(times[next]));
            changed = true;
        }
    }
    p.viewTimes.clear();
    return changed;
}

bool hasFirstTrackViewPos(const RefT<TK::Project>& project) {
    if (!project || project->tracks.getNum() == 0) return false;
    const RefT<TK::Track> first = project->tracks.getRef(0);
    return first && first->viewPos.get();
}

} // namespace Ko::Tesu
