// One node of a body prototype's collision tree: 32 bytes as they are stored
// in data files and read by the collision code.
#pragma once

#include <cstdint>

namespace Ko::Tesu::Kest::VCD {

struct AABB {
    /// Centre of the node's box minus the centre of its parent's box (the
    /// root: its centre).
    float center[3];
    /// Half extents of the box.
    float extent[3];
    /// Inner node: index of its first child (the second follows it). Leaf:
    /// bit 63 set, bits 32 to 62 the vertex kind of the triangle, bits 0 to
    /// 31 the triangle number.
    std::uint64_t link;
};

static_assert(sizeof(AABB) == 32, "collision tree nodes are stored as 32 bytes");

} // namespace Ko::Tesu::Kest::VCD
