// The network simplex solver of the layered graph layout: integer values for
// the vertices of a constraint graph that keep every edge at least its least
// length and minimise the weighted sum of edge lengths. The layout ranks
// nodes with it and, on an auxiliary graph, gives them x coordinates.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::Kest::GUI::detail {

/// Solver of one constraint graph. The caller adds the vertices and edges,
/// calls solve and reads the values back with getRank. Vertices and edges
/// refer to each other by 32-bit indices, so the vectors may grow freely.
/// The operations of the method are public so that their steps can be
/// checked one by one; a caller needs only the constructor, reserve,
/// addVertex, addEdge, solve and getRank.
class NetworkSimplex {
public:
    /// The index value that stands for no vertex or edge.
    static constexpr uint32_t none = 0xFFFFFFFFu;

    /// First-in first-out queue of indices with a capacity fixed at
    /// construction; overflow and underflow raise std::length_error.
    class RingBuffer {
    public:
        explicit RingBuffer(uint32_t capacity);
        /// Throws std::length_error "Ring buffer full!" when full.
        void push(uint32_t value);
        /// Throws std::length_error "Ring buffer empty!" when empty.
        uint32_t pop();
        bool isEmpty() const { return count_ == 0; }
        uint32_t getCount() const { return count_; }

    private:
        std::vector<uint32_t> storage_;
        uint32_t count_ = 0;
        uint32_t read_ = 0;
        uint32_t write_ = 0;
    };

    struct Vertex {
        uint32_t index = none;         //!< its own index in the vertex list
        std::vector<uint32_t> in;      //!< edges whose head it is
        std::vector<uint32_t> out;     //!< edges whose tail it is
        std::vector<uint32_t> treeIn;  //!< the tree edges among in
        std::vector<uint32_t> treeOut; //!< the tree edges among out
        int32_t rank = INT_MIN;        //!< the value solved for
        uint32_t parent = none;        //!< tree edge to its parent; none for the root
        uint32_t lim = 0;              //!< postorder number in the spanning tree
        uint32_t low = 0;              //!< least lim in its subtree
    };

    struct Edge {
        uint32_t index = none;     //!< its own index in the edge list
        uint32_t tail = none;      //!< vertex where it starts
        uint32_t head = none;      //!< vertex where it ends
        uint32_t treeIndex = none; //!< position in the tree edge list, none outside the tree
        uint16_t weight = 1;       //!< factor of its length in the objective
        uint16_t minLength = 1;    //!< least allowed rank(head) - rank(tail)
        int32_t cutValue = 0;      //!< cut value while a tree edge
    };

    /// Reserves room for the given numbers of vertices and edges.
    void reserve(std::size_t numVertices, std::size_t numEdges);
    /// Appends a vertex and returns its index.
    uint32_t addVertex();
    /// Appends an edge from tail to head (both existing vertices) and
    /// returns its index.
    uint32_t addEdge(uint32_t tail, uint32_t head, uint16_t weight, uint16_t minLength);

    /// Computes optimal values for every vertex. The graph must have no
    /// directed cycle: a vertex on one keeps INT_MIN.
    void solve();

    uint32_t getNumVertices() const { return static_cast<uint32_t>(vertices_.size()); }
    int32_t getRank(uint32_t vertex) const { return vertices_[vertex].rank; }
    /// The least value over all vertices (INT_MAX without vertices).
    int32_t getLeastRank() const;

    /// Steps of the method.
    void initRank();
    void feasibleTree();
    uint32_t numberTree(uint32_t vertex, uint32_t parentEdge, uint32_t low);
    void initCutValues(uint32_t vertex, uint32_t parentEdge);
    void computeCutValue(uint32_t edge);
    uint32_t leaveEdge();
    /// The entering search for leaving edge e: the best non-tree edge that
    /// crosses the cut of e, or none.
    uint32_t enterEdge(uint32_t leaving);
    void enterOutEdge(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack);
    void enterInEdge(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack);
    void update(uint32_t leaving, uint32_t entering);
    /// Lowers the values of vertex and of its subtree by delta.
    void rerank(uint32_t vertex, int32_t delta);
    uint32_t treeUpdate(uint32_t v, uint32_t w, int32_t cutValue, bool direction);
    void exchangeTreeEdges(uint32_t leaving, uint32_t entering);
    /// After leaving was exchanged for entering below the common ancestor:
    /// gives the subtree of ancestor the numbers that numberTree would give
    /// it, touching only the moved subtree, the vertices between its old and
    /// new place in postorder and the two paths up to ancestor. sRoot is the
    /// end of leaving that was below it; the numbers are still the old ones.
    void renumberMoved(uint32_t ancestor, uint32_t leaving, uint32_t entering, uint32_t sRoot);
    void balance();
    int32_t getSlack(uint32_t edge) const;

    std::vector<Vertex>& getVertices() { return vertices_; }
    std::vector<Edge>& getEdges() { return edges_; }
    std::vector<uint32_t>& getTreeEdges() { return treeEdges_; }

private:
    bool inSubtree(uint32_t lim, uint32_t low, uint32_t value) const { return low <= value && value <= lim; }
    /// The next tree neighbour of vertex, walking its treeOut and then its
    /// treeIn lists from position next and passing over edge skip; none at
    /// the end. via receives the edge that leads to it.
    uint32_t nextTreeNeighbour(uint32_t vertex, uint32_t skip, uint32_t& next, uint32_t& via) const;
    void enterSearch(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack, bool outward);

    std::vector<Vertex> vertices_;
    std::vector<Edge> edges_;
    std::vector<uint32_t> treeEdges_;
    uint32_t searchStart_ = 0;
    /// The vertex of every postorder number (index lim) while the tree spans
    /// every vertex; empty otherwise, and then update renumbers in full.
    std::vector<uint32_t> byLim_;
};

} // namespace Ko::Kest::GUI::detail
