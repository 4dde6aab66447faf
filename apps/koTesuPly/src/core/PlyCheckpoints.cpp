#include <koTesuPly/PlyCheckpoints.h>

#include <koUtil/Check.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace Ko::Tesu {

namespace {

/// What a track's place in the map of tracks takes: its node, with the
/// tree's links.
constexpr std::size_t TrackBytes =
    sizeof(std::pair<const std::uint32_t, std::vector<PlyCheckpoints::Entry>>) + 4 * sizeof(void*);
/// The entries a track's vector has room for at first.
constexpr std::size_t FirstEntries = 4;

bool frameBefore(const PlyCheckpoints::Entry& e, std::uint64_t frame) { return e.frame < frame; }

} // namespace

PlyCheckpoints::PlyCheckpoints(std::size_t budget, std::uint64_t spacing)
    : budget_(budget), spacing_(std::max<std::uint64_t>(spacing, 1)), on_(budget > 0) {}

bool PlyCheckpoints::isDue(std::uint32_t track, std::uint64_t frame) const {
    if (!on_ || frame == 0 || frame % spacing_ != 0) return false;
    const auto it = tracks_.find(track);
    if (it == tracks_.end()) return true;
    const std::vector<Entry>& entries = it->second;
    const auto at = std::lower_bound(entries.begin(), entries.end(), frame, frameBefore);
    return at == entries.end() || at->frame != frame;
}

std::size_t PlyCheckpoints::roomFor(std::uint32_t track) const {
    const auto it = tracks_.find(track);
    if (it == tracks_.end()) return TrackBytes + FirstEntries * sizeof(Entry);
    const std::vector<Entry>& entries = it->second;
    return entries.size() < entries.capacity() ? 0 : entries.capacity() * sizeof(Entry);
}

void PlyCheckpoints::add(std::uint32_t track, Entry&& entry) {
    KO_CHECK(isDue(track, entry.frame));
    const std::size_t size = entry.state.getBytes();
    if (size + TrackBytes + FirstEntries * sizeof(Entry) > budget_) {
        // Not even one fits: checkpoints would only cost their captures.
        clear();
        on_ = false;
        return;
    }
    // The vector's growth counts too: the budget bounds what is held.
    while (bytes_ + size + roomFor(track) > budget_) {
        thin();
        if (entry.frame % spacing_ != 0) return;
    }
    const auto [it, isNew] = tracks_.try_emplace(track);
    std::vector<Entry>& entries = it->second;
    const std::size_t capacity = entries.capacity();
    if (entries.size() == capacity) entries.reserve(capacity == 0 ? FirstEntries : 2 * capacity);
    const auto at = std::lower_bound(entries.begin(), entries.end(), entry.frame, frameBefore);
    // The latest time only grows along a track, so that findBefore can
    // search by it, whatever the order of the trace's times.
    if (at != entries.begin()) entry.latest = std::max(entry.latest, std::prev(at)->latest);
    entries.insert(at, std::move(entry));
    bytes_ += size + (entries.capacity() - capacity) * sizeof(Entry) + (isNew ? TrackBytes : 0);
    ++count_;
}

void PlyCheckpoints::thin() {
    spacing_ *= 2;
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        std::vector<Entry>& entries = it->second;
        const std::size_t capacity = entries.capacity();
        // In place, in order, allocating nothing: thinning is how the
        // checkpoints give memory back.
        const auto isOff = [&](const Entry& e) { return e.frame % spacing_ != 0; };
        for (const Entry& e : entries)
            if (isOff(e)) {
                bytes_ -= e.state.getBytes();
                --count_;
            }
        entries.erase(std::remove_if(entries.begin(), entries.end(), isOff), entries.end());
        if (entries.empty()) {
            bytes_ -= capacity * sizeof(Entry) + TrackBytes;
            it = tracks_.erase(it);
            continue;
        }
        if (entries.size() <= capacity / 4) {
            entries.shrink_to_fit();
            bytes_ -= (capacity - entries.capacity()) * sizeof(Entry);
        }
        ++it;
    }
}

const PlyCheckpoints::Entry* PlyCheckpoints::findBefore(std::uint32_t track, const Ko::Time& target) const {
    const auto it = tracks_.find(track);
    if (it == tracks_.end()) return nullptr;
    const std::vector<Entry>& entries = it->second;
    // The first whose frames reach the target; the one before it is the
    // latest before the target.
    const auto reach =
        std::partition_point(entries.begin(), entries.end(), [&](const Entry& e) { return e.latest < target; });
    return reach == entries.begin() ? nullptr : &*std::prev(reach);
}

const PlyCheckpoints::Entry* PlyCheckpoints::findLast(std::uint32_t track) const {
    const auto it = tracks_.find(track);
    return it == tracks_.end() ? nullptr : &it->second.back();
}

void PlyCheckpoints::clear() {
    tracks_.clear();
    bytes_ = 0;
    count_ = 0;
}

} // namespace Ko::Tesu
