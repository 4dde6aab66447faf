#include <koKest/ObjectIndex.h>

#include <koKest/Object.h>

#include <algorithm>
#include <cstddef>

namespace Ko::Kest {

ObjectIndex::Indices::More& ObjectIndex::Indices::more() {
    if (!more_) more_ = std::make_unique<More>();
    return *more_;
}

std::uint64_t ObjectIndex::Indices::lowerBound(std::uint64_t start) const {
    if (!hasMore()) return hasOne_ && one_ >= start ? one_ : NoIndex;
    auto pos = std::lower_bound(more_->begin(), more_->end(), start);
    return pos == more_->end() ? NoIndex : *pos;
}

void ObjectIndex::Indices::push_back(std::uint64_t p) {
    if (empty()) {
        one_ = p;
        hasOne_ = true;
        return;
    }
    More& m = more();
    if (hasOne_) {
        m.assign({one_, p});
        hasOne_ = false;
    } else {
        m.push_back(p);
    }
}

void ObjectIndex::Indices::insert(std::uint64_t p) {
    if (empty()) {
        one_ = p;
        hasOne_ = true;
        return;
    }
    More& m = more();
    if (hasOne_) {
        m.assign({one_});
        hasOne_ = false;
    }
    m.insert(std::lower_bound(m.begin(), m.end(), p), p);
}

void ObjectIndex::Indices::erase(std::uint64_t p) {
    if (!hasMore()) {
        if (hasOne_ && one_ == p) hasOne_ = false;
        return;
    }
    auto it = std::lower_bound(more_->begin(), more_->end(), p);
    if (it != more_->end() && *it == p) more_->erase(it);
}

bool ObjectIndex::Indices::cutFrom(std::uint64_t index) {
    if (!hasMore()) {
        if (!hasOne_ || one_ < index) return false;
        hasOne_ = false;
        return true;
    }
    auto cut = std::lower_bound(more_->begin(), more_->end(), index);
    if (cut == more_->end()) return false;
    more_->erase(cut, more_->end());
    return true;
}

std::vector<std::uint64_t> ObjectIndex::Indices::toVector() const {
    if (!hasMore()) return hasOne_ ? std::vector<std::uint64_t>{one_} : std::vector<std::uint64_t>();
    return *more_;
}

ObjectIndex::~ObjectIndex() {
    for (auto& [obj, entry] : map_)
        if (entry.watch) const_cast<Class*>(obj)->sigDelete.disconnect(entry.watch);
}

void ObjectIndex::eraseEntry(Map::iterator it) {
    const Class* obj = it->first;
    const std::uint32_t watch = it->second.watch;
    map_.erase(it);
    // After the entry is gone: ending the watch destroys its slot.
    if (watch) const_cast<Class*>(obj)->sigDelete.disconnect(watch);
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
        if (!obj || (haveLast && obj == last)) continue; // runs of one object cut once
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
    for (std::uint64_t p = index; p < size; ++p)
        if (const Class* obj = objs_[p]) entryFor(obj).indices.push_back(p);

    dropTouched();
}

void ObjectIndex::dropTouched() {
    // Objects that no longer stand anywhere are let go (and unwatched).
    for (const Class* obj : touched_) {
        auto it = map_.find(obj);
        if (it != map_.end() && it->second.indices.empty()) eraseEntry(it);
    }
    touched_.clear();
}

void ObjectIndex::unlistAt(std::uint64_t p) {
    const Class* obj = objs_[p];
    if (!obj) return;
    auto it = map_.find(obj);
    if (it == map_.end()) return;
    it->second.indices.erase(p);
    touched_.push_back(obj);
}

void ObjectIndex::listAt(std::uint64_t p, const Class* obj) {
    objs_[p] = obj;
    if (obj) entryFor(obj).indices.insert(p);
}

ObjectIndex::Entry& ObjectIndex::entryFor(const Class* obj) {
    auto [it, isNew] = map_.try_emplace(obj);
    Entry& entry = it->second;
    if (isNew || (entry.indices.empty() && !entry.watch)) {
        Class* target = const_cast<Class*>(obj);
        entry.watch = target->sigDelete.connect([this, obj](const SigVoidData&) { onDelete_(context_, obj); }).getId();
    }
    return entry;
}

std::uint64_t ObjectIndex::find(const Class* obj, std::uint64_t start) const {
    if (!obj) {
        if (start >= objs_.size()) return NoIndex;
        auto pos = std::find(objs_.begin() + static_cast<std::ptrdiff_t>(start), objs_.end(), nullptr);
        return pos == objs_.end() ? NoIndex : static_cast<std::uint64_t>(pos - objs_.begin());
    }
    auto it = map_.find(obj);
    if (it == map_.end()) return NoIndex;
    return it->second.indices.lowerBound(start);
}

std::vector<std::uint64_t> ObjectIndex::lose(const Class* obj) {
    auto it = map_.find(obj);
    if (it == map_.end() || !obj) return {};
    std::vector<std::uint64_t> lost = it->second.indices.toVector();
    eraseEntry(it);
    for (std::uint64_t p : lost) objs_[p] = nullptr;
    return lost;
}

} // namespace Ko::Kest
