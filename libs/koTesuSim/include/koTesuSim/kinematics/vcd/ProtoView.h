// The collision geometry of a body prototype as the narrow-phase tests read
// it: the tree, the collision triangles and the vertex buffers, reached
// without bounds checks.
#pragma once

#include <koTesuKest/geometry/AABB.h>
#include <koTesuKest/geometry/Vertex.h>

#include <cstddef>

namespace Ko::Tesu::Kest {
class BodyProto;
}

namespace Ko::Tesu::Sim::VCD {

/// Raw views of the buffers of a prototype's collision tree. They stay valid
/// as long as the prototype keeps its geometry, which it does while a
/// simulation runs.
///
/// The tree is trusted: the tree builder made it, or the compiler's
/// geometry check (Kest::verifyGeo, with Kest::isVCDTreeSound) found it
/// sound or dropped it to be built anew. Builds with KO_CHECKS (the
/// sanitizer build) check it again on construction and abort on a node,
/// triangle or vertex index that leaves its buffer, or an inner node whose
/// children do not follow it.
struct ProtoView {
    using TreeNode = Ko::Tesu::Kest::VCD::AABB;

    const TreeNode* nodes = nullptr; //!< the root first; null without a tree
    std::size_t numNodes = 0;
    const unsigned* triIndices = nullptr;                 //!< three per triangle
    const float* vtx[Ko::Tesu::Vertex::NumTypes] = {};    //!< per vertex type
    std::size_t vtxSize[Ko::Tesu::Vertex::NumTypes] = {}; //!< floats in each buffer
    std::size_t numTriIndices = 0;

    ProtoView() = default;
    explicit ProtoView(const Ko::Tesu::Kest::BodyProto& proto);

    bool hasTree() const noexcept { return numNodes != 0; }
    const TreeNode& root() const noexcept { return nodes[0]; }
    /// The first child of inner node `n`; the second follows it.
    const TreeNode& child(const TreeNode& n) const noexcept { return nodes[n.link]; }
    /// The position of corner `k` (0 to 2) of the triangle of leaf `leaf`.
    const float* corner(const TreeNode& leaf, unsigned k) const noexcept {
        const unsigned type = leaf.getLeafType();
        const std::size_t index = triIndices[3 * std::size_t(leaf.getLeafTri()) + k];
        return vtx[type] + index * Ko::Tesu::Vertex::getSize(Ko::Tesu::Vertex::Type(type));
    }
};

} // namespace Ko::Tesu::Sim::VCD
