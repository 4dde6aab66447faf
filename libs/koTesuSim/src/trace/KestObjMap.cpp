// The object-id maps of a trace.
#include <koTesuSim/trace/KestObjMap.h>

namespace Ko::Tesu::Sim::Trace {

std::uint32_t KestObjMap::insert(const Ko::Kest::Object* obj) {
    if (!obj) return 0;
    auto [it, added] = ids_.try_emplace(obj, lastId_ + 1);
    if (added) ++lastId_;
    return it->second;
}

std::uint32_t KestObjMap::find(const Ko::Kest::Object* obj) const {
    auto it = ids_.find(obj);
    return it == ids_.end() ? 0 : it->second;
}

KestObjIdMap::KestObjIdMap() : objs_(1) {}

void KestObjIdMap::set(std::uint32_t id, const RefT<Ko::Kest::Object>& obj) {
    // Computed in size_t, so that the largest id does not wrap to 0.
    if (id >= objs_.size()) objs_.resize(std::size_t(id) + 1);
    objs_[id] = obj;
}

RefT<Ko::Kest::Object> KestObjIdMap::get(std::uint32_t id) const {
    return id < objs_.size() ? objs_[id] : RefT<Ko::Kest::Object>();
}

} // namespace Ko::Tesu::Sim::Trace
