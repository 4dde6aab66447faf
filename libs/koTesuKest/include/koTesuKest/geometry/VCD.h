// Records of volume collision detection: the node of a collision tree and
// the line segment of a body prototype. The collision code of the simulation
// reads both straight out of shared buffers, so their layout is binding.
#pragma once

#include <cstdint>
#include <type_traits>

namespace Ko::Tesu::Kest::VCD {

/// One node of a collision tree, 32 bytes.
struct AABB {
    /// Leaf marker of `link`.
    static constexpr std::uint64_t LeafBit = std::uint64_t(1) << 63;

    /// Centre of the node's box minus the centre of its parent's box (the
    /// root: its centre itself).
    float center[3];
    /// Half extents of the box.
    float halfExt[3];
    /// Inner node: index of its first child (the second is the next node).
    /// Leaf: bit 63 set, bits 32 to 62 the vertex type of the triangle's
    /// vertex buffer, bits 0 to 31 the triangle number.
    std::uint64_t link;

    bool isLeaf() const { return (link & LeafBit) != 0; }
    /// Vertex type of a leaf's triangle.
    unsigned getLeafType() const { return unsigned((link & ~LeafBit) >> 32); }
    /// Triangle number of a leaf.
    unsigned getLeafTri() const { return unsigned(link & 0xFFFFFFFFu); }
    static std::uint64_t makeLeafLink(unsigned type, unsigned tri) {
        return LeafBit + (std::uint64_t(type) << 32) + std::uint64_t(tri);
    }
};
static_assert(sizeof(AABB) == 32 && std::is_trivially_copyable_v<AABB>);

/// A line segment of a body prototype: origin and the vector to its end.
struct Segment {
    float origin[3];
    float delta[3];
};
static_assert(sizeof(Segment) == 24);

} // namespace Ko::Tesu::Kest::VCD
