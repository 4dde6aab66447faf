#include <koKest/ObjectIndex.h>

#include <koKest/Object.h>

#include <cstddef>

namespace Ko::Kest {

void ObjectIndex::replace(std::uint64_t index, std::uint64_t numOld, const std::vector<const Class*>& objs) {
    const std::uint64_t oldSize = objs_.size();
    if (index > oldSize) index = oldSize;
    if (numOld > oldSize - index) numOld = oldSize - index;

    // 1. Every object that stood at or after `index` loses those positions.
    //    The objects before `index` keep theirs: they did not move.
    std::vector<Map::iterator> touched;
    const Class* last = nullptr;
    bool haveLast = false;
    for (std::uint64_t p = index; p < oldSize; ++p) {
        const Class* obj = objs_[p];
        if (haveLast && obj == last) continue; // runs of one object cut once
        last = obj;
        haveLast = true;
        auto it = map_.find(obj);
        if (it == map_.end()) continue;
        Indices& indices = it->second.indices;
        auto cut = indices.lower_bound(index);
        if (cut == indices.end()) continue;
        indices.erase(cut, indices.end());
        touched.push_back(it);
    }

    // 2. The run itself.
    const auto first = objs_.begin() + static_cast<std::ptrdiff_t>(index);
    objs_.erase(first, first + static_cast<std::ptrdiff_t>(numOld));
    objs_.insert(objs_.begin() + static_cast<std::ptrdiff_t>(index), objs.begin(), objs.end());

    // 3. List every position from `index` on again, in ascending order.
    const std::uint64_t size = objs_.size();
    for (std::uint64_t p = index; p < size; ++p) {
        const Class* obj = objs_[p];
        Entry& entry = map_[obj];
        if (obj && !entry.watch.isConnected()) {
            Class* target = const_cast<Class*>(obj);
            entry.watch = target->sigDelete.connect([this, obj](const SigVoidData&) { onDelete_(obj); });
        }
        entry.indices.insert(entry.indices.end(), p);
    }

    // 4. Objects that no longer stand anywhere are let go (and unwatched).
    for (auto it : touched)
        if (it->second.indices.empty()) map_.erase(it);
}

std::uint64_t ObjectIndex::find(const Class* obj, std::uint64_t start) const {
    auto it = map_.find(obj);
    if (it == map_.end()) return NoIndex;
    auto pos = it->second.indices.lower_bound(start);
    return pos == it->second.indices.end() ? NoIndex : *pos;
}

std::vector<std::uint64_t> ObjectIndex::lose(const Class* obj) {
    auto it = map_.find(obj);
    if (it == map_.end() || !obj) return {};
    Indices lost = std::move(it->second.indices);
    map_.erase(it);
    Indices& empty = map_[nullptr].indices;
    for (std::uint64_t p : lost) {
        objs_[p] = nullptr;
        empty.insert(p);
    }
    return std::vector<std::uint64_t>(lost.begin(), lost.end());
}

} // namespace Ko::Kest
