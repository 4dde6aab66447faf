// Ko::Tesu::Kest::VCD::AABBTreeBuilder: the collision tree of a set of
// triangles, built with the surface area heuristic.
#pragma once

#include <koTesuKest/geometry/AABB.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::Tesu::Kest::VCD {

/// Builds the bounding-volume tree of the triangles of a body prototype.
///
/// Triangles are numbered in the order in which they are added. Each node
/// split weighs object splits (along three lists of the triangles, kept
/// sorted by the box centre on each axis) against spatial splits, which may
/// reference one triangle from both children; a straddling triangle that is
/// cheaper on one side only is moved there whole and that side's box grows to
/// hold it. Non-finite or degenerate positions never stop the build: their
/// boxes count as empty, splits whose costs cannot be compared fall back to
/// a median split, and below a fixed depth every split is a median split, so
/// the depth stays bounded whatever the geometry.
class AABBTreeBuilder {
public:
    AABBTreeBuilder();
    ~AABBTreeBuilder();
    AABBTreeBuilder(const AABBTreeBuilder&) = delete;
    AABBTreeBuilder& operator=(const AABBTreeBuilder&) = delete;

    /// Room for `numTris` triangles.
    void reserve(std::size_t numTris);
    /// Adds the complete index triples of `indices` (an odd rest is left
    /// out) as triangles over `vertices`, the vertex buffer of vertex type
    /// `type` with `stride` floats per vertex (the position first). An
    /// index past the buffer's end adds no point to the triangle's box.
    void addTriangles(unsigned type, const std::vector<float>& vertices, std::size_t stride,
                      const std::vector<unsigned>& indices);
    std::size_t getNumTris() const { return types_.size(); }

    /// Builds the tree over every triangle added. Without triangles both
    /// results are empty.
    void build();

    /// Nodes: the root first, the two children of a node next to each other.
    std::vector<AABB>& getNodes() { return nodes_; }
    /// Three vertex indices per triangle, in triangle-number order.
    std::vector<unsigned>& getTriIndices() { return triIndices_; }

    /// Deepest node below the root of the last build (0 for a lone leaf).
    unsigned getDepth() const { return maxDepth_; }

    /// Depth below which every split is a median split.
    static constexpr unsigned MaxHeuristicDepth = 64;

    struct Box;

private:
    struct Ref;
    struct Span;
    struct Split;

    void buildNode(std::size_t k, Span lists, const Box& b, const float parent[3], unsigned depth);
    bool findObjectSplit(const Span& lists, Split& s);
    bool findSpatialSplit(const Span& lists, const Box& b, Split& s);

    std::vector<unsigned> types_;
    std::vector<float> pos_; // 9 floats per triangle
    std::vector<Box> triBoxes_;
    std::vector<float> keys_; // 3 per triangle
    std::vector<unsigned> triIndices_;
    std::vector<AABB> nodes_;
    std::vector<float> prefix_;
    std::vector<std::uint8_t> side_;
    std::vector<Ref> tmp_;
    float invRootHalfArea_ = 0.f;
    std::size_t dupBudget_ = 0;
    unsigned maxDepth_ = 0;
};

} // namespace Ko::Tesu::Kest::VCD
