#include <koKest/ObjectIndex.h>

#include <koKest/Object.h>

#include <algorithm>
#include <cstddef>

namespace Ko::Kest {

void ObjectIndex::Indices::settleSlow() const {
    const auto middle = more_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::sort(middle, more_.end());
    std::inplace_merge(more_.begin(), middle, more_.end());
    sorted_ = more_.size();
}

std::uint64_t ObjectIndex::Indices::lowerBound(std::uint64_t start) const {
    if (more_.empty()) return hasOne_ && one_ >= start ? one_ : NoIndex;
    settle();
    auto pos = std::lower_bound(more_.begin(), more_.end(), start);
    return pos == more_.end() ? NoIndex : *pos;
}

void ObjectIndex::Indices::push_back(std::uint64_t p) {
    if (empty()) {
        one_ = p;
        hasOne_ = true;
    } else if (hasOne_) {
        more_.reserve(2);
        more_.push_back(one_);
        more_.push_back(p);
        sorted_ = 2;
        hasOne_ = false;
    } else {
        settle();
        more_.push_back(p);
        sorted_ = more_.size();
    }
}

void ObjectIndex::Indices::insert(std::uint64_t p) {
    if (empty()) {
        one_ = p;
        hasOne_ = true;
        return;
    }
    if (hasOne_) {
        more_.reserve(2);
        more_.push_back(one_);
        hasOne_ = false;
        sorted_ = 1;
    }
    settle();
    more_.insert(std::lower_bound(more_.begin(), more_.end(), p), p);
    sorted_ = more_.size();
}

void ObjectIndex::Indices::erase(std::uint64_t p) {
    if (more_.empty()) {
        if (hasOne_ && one_ == p) hasOne_ = false;
        return;
    }
    settle();
    auto it = std::lower_bound(more_.begin(), more_.end(), p);
    if (it != more_.end() && *it == p) more_.erase(it);
    sorted_ = more_.size();
}

bool ObjectIndex::Indices::cutFrom(std::uint64_t index) {
    if (more_.empty()) {
        if (!hasOne_ || one_ < index) return false;
        hasOne_ = false;
        return true;
    }
    settle();
    auto cut = std::lower_bound(more_.begin(), more_.end(), index);
    if (cut == more_.end()) return false;
    more_.erase(cut, more_.end());
    sorted_ = more_.size();
    return true;
}

void ObjectIndex::Indices::merge(const std::vector<std::uint64_t>& positions) {
    if (positions.empty()) return;
    if (hasOne_) {
        more_.push_back(one_);
        sorted_ = 1;
        hasOne_ = false;
    }
    more_.insert(more_.end(), positions.begin(), positions.end());
}

std::vector<std::uint64_t> ObjectIndex::Indices::toVector() const {
    if (more_.empty()) return hasOne_ ? std::vector<std::uint64_t>{one_} : std::vector<std::uint64_t>();
    settle();
    return more_;
}

void ObjectIndex::replace(std::uint64_t index, std::uint64_t numOld, const std::vector<const Class*>& objs) {
    const std::uint64_t first = cut(index, numOld, objs.size());
    std::copy(objs.begin(), objs.end(), objs_.begin() + static_cast<std::ptrdiff_t>(first));
    relist(first);
}

std::uint64_t ObjectIndex::cut(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew) {
    const std::uint64_t oldSize = objs_.size();
    if (index > oldSize) index = oldSize;
    if (numOld > oldSize - index) numOld = oldSize - index;

    // Every object that stood at or after `index` loses those positions.
    // The objects before `index` keep theirs: they did not move.
    touched_.clear();
    const Class* last = nullptr;
    bool haveLast = false;
    for (std::uint64_t p = index; p < oldSize; ++p) {
        const Class* obj = objs_[p];
        if (haveLast && obj == last) continue; // runs of one object cut once
        last = obj;
        haveLast = true;
        auto it = map_.find(obj);
        if (it == map_.end()) continue;
        if (it->second.indices.cutFrom(index)) touched_.push_back(obj);
    }

    // The run itself, to be filled by the caller.
    const auto first = objs_.begin() + static_cast<std::ptrdiff_t>(index);
    if (numNew <= numOld) {
        objs_.erase(first + static_cast<std::ptrdiff_t>(numNew), first + static_cast<std::ptrdiff_t>(numOld));
    } else {
        objs_.insert(first + static_cast<std::ptrdiff_t>(numOld), numNew - numOld, nullptr);
    }
    return index;
}

void ObjectIndex::relist(std::uint64_t index) {
    // List every position from `index` on again, in ascending order.
    const std::uint64_t size = objs_.size();
    for (std::uint64_t p = index; p < size; ++p) {
        entryFor(objs_[p]).indices.push_back(p);
    }

    dropTouched();
}

void ObjectIndex::dropTouched() {
    // Objects that no longer stand anywhere are let go (and unwatched).
    for (const Class* obj : touched_) {
        auto it = map_.find(obj);
        if (it != map_.end() && it->second.indices.empty()) map_.erase(it);
    }
    touched_.clear();
}

void ObjectIndex::unlistAt(std::uint64_t p) {
    const Class* obj = objs_[p];
    auto it = map_.find(obj);
    if (it == map_.end()) return;
    it->second.indices.erase(p);
    touched_.push_back(obj);
}

void ObjectIndex::listAt(std::uint64_t p, const Class* obj) {
    objs_[p] = obj;
    entryFor(obj).indices.insert(p);
}

ObjectIndex::Entry& ObjectIndex::entryFor(const Class* obj) {
    auto [it, isNew] = map_.try_emplace(obj);
    Entry& entry = it->second;
    if (obj && (isNew || (entry.indices.empty() && !entry.watch.isConnected()))) {
        Class* target = const_cast<Class*>(obj);
        entry.watch = target->sigDelete.connect([this, obj](const SigVoidData&) { onDelete_(context_, obj); });
    }
    return entry;
}

std::uint64_t ObjectIndex::find(const Class* obj, std::uint64_t start) const {
    auto it = map_.find(obj);
    if (it == map_.end()) return NoIndex;
    return it->second.indices.lowerBound(start);
}

std::vector<std::uint64_t> ObjectIndex::lose(const Class* obj) {
    auto it = map_.find(obj);
    if (it == map_.end() || !obj) return {};
    std::vector<std::uint64_t> lost = it->second.indices.toVector();
    map_.erase(it);
    map_[nullptr].indices.merge(lost);
    for (std::uint64_t p : lost) objs_[p] = nullptr;
    return lost;
}

} // namespace Ko::Kest
