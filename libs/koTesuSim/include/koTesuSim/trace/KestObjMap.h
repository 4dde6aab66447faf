// The object ids of a trace: the model objects of its geometry block
// (materials, textures, graphics states, primitives and body prototypes)
// numbered from 1, so that frames can name body prototypes.
#pragma once

#include <koKest/Object.h>
#include <koUtil/Ptr.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Ko::Tesu::Sim::Trace {

/// The writer's side: model object to id. Ids are handed out from 1 in the
/// order in which objects are first inserted; 0 means no object. Objects
/// are known by their address and must outlive the map's use.
class KestObjMap {
public:
    /// The object's id, entering it with the next id when it is new. Null
    /// gives 0 and enters nothing.
    std::uint32_t insert(const Ko::Kest::Object* obj);
    /// The object's id; 0 when it was never inserted (or is null).
    std::uint32_t find(const Ko::Kest::Object* obj) const;
    /// The last id handed out, 0 for a new map.
    std::uint32_t getLastId() const { return lastId_; }

private:
    std::unordered_map<const Ko::Kest::Object*, std::uint32_t> ids_;
    std::uint32_t lastId_ = 0;
};

/// The reader's side: id to the object read, owned. Entry 0 is there from
/// the start and empty.
class KestObjIdMap {
public:
    KestObjIdMap();

    /// Sets entry `id`, growing the map with empty entries as needed.
    void set(std::uint32_t id, const RefT<Ko::Kest::Object>& obj);
    /// The object of `id`; empty for an id at or beyond the end.
    RefT<Ko::Kest::Object> get(std::uint32_t id) const;
    /// The number of entries, entry 0 included.
    std::size_t getSize() const { return objs_.size(); }

private:
    std::vector<RefT<Ko::Kest::Object>> objs_;
};

} // namespace Ko::Tesu::Sim::Trace
