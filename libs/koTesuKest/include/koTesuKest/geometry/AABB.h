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

    /// Leaf marker of `link`.
    static constexpr std::uint64_t LeafBit = std::uint64_t(1) << 63;

    bool isLeaf() const { return (link & LeafBit) != 0; }
    /// Vertex kind of a leaf's triangle.
    unsigned getLeafType() const { return unsigned((link & ~LeafBit) >> 32); }
    /// Triangle number of a leaf.
    unsigned getLeafTri() const { return unsigned(link & 0xFFFFFFFFu); }
    static std::uint64_t makeLeafLink(unsigned type, unsigned tri) {
        return LeafBit + (std::uint64_t(type) << 32) + std::uint64_t(tri);
    }
};

static_assert(sizeof(AABB) == 32, "collision tree nodes are stored as 32 bytes");

} // namespace Ko::Tesu::Kest::VCD
