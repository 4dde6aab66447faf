// The network simplex solver of the layered graph layout: integer values for
// the vertices of a constraint graph that keep every edge at least its least
// length and minimise the weighted sum of edge lengths. The layout ranks
// nodes with it and, on an auxiliary graph, gives them x coordinates.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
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

    /// A vertex. Its tree edges form two lists linked through the edges, in
    /// the order they joined the tree: the walks over the tree take a
    /// vertex's tree out-edges first, then its tree in-edges.
    struct Vertex {
        uint32_t index = none;        //!< its own index in the vertex list
        int32_t rank = INT_MIN;       //!< the value solved for
        uint32_t parent = none;       //!< tree edge to its parent; none for the root
        uint32_t lim = 0;             //!< postorder number in the spanning tree
        uint32_t low = 0;             //!< least lim in its subtree
        uint32_t treeDegree = 0;      //!< the number of its tree edges
        uint32_t firstTreeOut = none; //!< its first tree edge as tail
        uint32_t lastTreeOut = none;
        uint32_t firstTreeIn = none; //!< its first tree edge as head
        uint32_t lastTreeIn = none;
    };

    struct Edge {
        uint32_t index = none;       //!< its own index in the edge list
        uint32_t tail = none;        //!< vertex where it starts
        uint32_t head = none;        //!< vertex where it ends
        uint32_t treeIndex = none;   //!< position in the tree edge list, none outside the tree
        uint16_t weight = 1;         //!< factor of its length in the objective
        uint16_t minLength = 1;      //!< least allowed rank(head) - rank(tail)
        int32_t cutValue = 0;        //!< cut value while a tree edge
        uint32_t nextTreeOut = none; //!< the next tree edge of its tail, while a tree edge
        uint32_t prevTreeOut = none;
        uint32_t nextTreeIn = none; //!< the next tree edge of its head, while a tree edge
        uint32_t prevTreeIn = none;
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
    /// Lowers the values of vertex and of every vertex that the tree reaches
    /// from it without its parent edge by delta.
    void rerank(uint32_t vertex, int32_t delta);
    uint32_t treeUpdate(uint32_t v, uint32_t w, int32_t cutValue, bool direction);
    void exchangeTreeEdges(uint32_t leaving, uint32_t entering);
    /// After leaving was exchanged for entering below the common ancestor:
    /// gives the subtree of ancestor the numbers that numberTree would give
    /// it, touching only the moved subtree, the vertices between its old and
    /// new place in postorder and the two paths up to ancestor. sRoot is the
    /// end of leaving that was below it; the numbers are still the old ones.
    /// The walk that numbers the moved subtree also lowers its values by
    /// rankDelta.
    void renumberMoved(uint32_t ancestor, uint32_t leaving, uint32_t entering, uint32_t sRoot, int32_t rankDelta);
    void balance();
    int32_t getSlack(uint32_t edge) const;

    /// The state, for reading it without changing how the solver goes on.
    const std::vector<Vertex>& getVertices() const { return vertices_; }
    const std::vector<Edge>& getEdges() const { return edges_; }
    const std::vector<uint32_t>& getTreeEdges() const { return treeEdges_; }
    /// The state, for checking the steps. A cut value or tree edge changed
    /// through them is taken in by the next leaveEdge.
    std::vector<Vertex>& getVertices() {
        noNegativeSlack_ = false;
        return vertices_;
    }
    std::vector<Edge>& getEdges() {
        leaveStale_ = true;
        noNegativeSlack_ = false;
        return edges_;
    }
    std::vector<uint32_t>& getTreeEdges() {
        leaveStale_ = true;
        noNegativeSlack_ = false;
        return treeEdges_;
    }

private:
    /// A place in the tree edges of a vertex: its out list, then its in list.
    struct TreeCursor {
        uint32_t edge;
        bool inList;
    };

    bool inSubtree(uint32_t lim, uint32_t low, uint32_t value) const { return low <= value && value <= lim; }
    /// Makes the out and in lists of every vertex when edges were added.
    void prepareAdjacency();
    /// The edges whose tail the vertex is, in the order they were added.
    std::span<const uint32_t> outEdges(uint32_t vertex) const {
        return {outList_.data() + outStart_[vertex], outList_.data() + outStart_[vertex + 1]};
    }
    /// The edges whose head the vertex is, in the order they were added.
    std::span<const uint32_t> inEdges(uint32_t vertex) const {
        return {inList_.data() + inStart_[vertex], inList_.data() + inStart_[vertex + 1]};
    }
    TreeCursor firstTreeEdge(uint32_t vertex) const { return {vertices_[vertex].firstTreeOut, false}; }
    /// The next tree neighbour of vertex from cursor on, passing over edge
    /// skip; none at the end. via receives the edge that leads to it.
    uint32_t nextTreeNeighbour(uint32_t vertex, uint32_t skip, TreeCursor& cursor, uint32_t& via) const;
    /// Numbers the subtree reached from vertex without parentEdge in
    /// postorder from low, keeps byLim_ and lowers the values by rankDelta.
    uint32_t numberFrom(uint32_t vertex, uint32_t parentEdge, uint32_t low, int32_t rankDelta);
    /// Numbers S, the subtree that the entering edge now hangs from its end
    /// q, from start, from the old numbers of S; moves its values by
    /// rankDelta.
    void renumberRerooted(uint32_t q, uint32_t entering, uint32_t start, int32_t rankDelta);
    /// The search below vertex; false when it would visit more vertices
    /// than budget before it settles. budget keeps what is left of it.
    bool enterSearch(uint32_t vertex, uint32_t lim, uint32_t low, uint32_t& bestEdge, int32_t& bestSlack, bool outward,
                     std::size_t& budget);
    /// What enterFromOutside returns when only the search can tell.
    static constexpr uint32_t unsettled = none - 1;
    /// The entering edge that the search below vertex would find, from the
    /// edges that reach its subtree from outside; unsettled where a
    /// negative slack or long paths leave it to the search.
    uint32_t enterFromOutside(uint32_t vertex, bool outward);
    /// The place of a candidate in the walk of the search below root: the
    /// slot taken at each vertex from the candidate's end up to root (the
    /// last slot is root's). Each step up costs budget; false when it runs
    /// out.
    bool searchKey(uint32_t root, uint32_t candidate, bool outward, std::vector<uint32_t>& key,
                   std::size_t& budget) const;
    /// Appends the edge to the tree lists of its ends, or takes it out.
    void linkTreeEdge(uint32_t edge);
    void unlinkTreeEdge(uint32_t edge);
    /// Sets a cut value, keeping the tournament of leaveEdge.
    void setCutValue(uint32_t edge, int32_t value);
    void rebuildLeaveTournament();
    void replayLeaveMatches(uint32_t position);
    /// The tree position of the lower cut value, the lower position on a tie.
    uint32_t leaveWinner(uint32_t a, uint32_t b) const {
        return leaveCut_[b] < leaveCut_[a] || (leaveCut_[b] == leaveCut_[a] && b < a) ? b : a;
    }

    std::vector<Vertex> vertices_;
    std::vector<Edge> edges_;
    std::vector<uint32_t> treeEdges_;
    /// The out and in lists of all vertices: those of vertex v start at
    /// outStart_[v] and end where those of v + 1 start.
    std::vector<uint32_t> outStart_;
    std::vector<uint32_t> outList_;
    std::vector<uint32_t> inStart_;
    std::vector<uint32_t> inList_;
    std::vector<uint32_t> outPosition_; //!< every edge's place in its tail's out list
    std::vector<uint32_t> inPosition_;  //!< every edge's place in its head's in list
    std::size_t adjacencyEdges_ = 0;    //!< the edges the lists hold
    std::size_t adjacencyVertices_ = 0;
    /// A tournament over the tree positions for leaveEdge: leaf k (at
    /// leaveLeaves_ + k) holds the cut value of tree edge k, and every match
    /// the position of the least value, the first on a tie. The path of a
    /// changed cut value is replayed; leaveStale_ asks for a new tournament.
    std::vector<int32_t> leaveCut_;
    std::vector<uint32_t> leaveWin_;
    uint32_t leaveLeaves_ = 0;
    bool leaveStale_ = true;
    /// Whether every edge's slack is known to be at least 0. Pivots keep it
    /// so: the entering edge has the least slack of the edges that cross
    /// the cut in its direction, and the side that moves shifts by that
    /// slack (balance by half of it). The tree that feasibleTree grows may
    /// leave negative slacks, and a test may change the state by hand (the
    /// getters above clear it; a test that calls update with another edge
    /// than enterEdge's, or rerank, takes a getter first).
    bool noNegativeSlack_ = false;
    /// Vertices that searches settled by a tight candidate saved over the
    /// scan from outside, and those that searches given up spent: where
    /// tight candidates come late, the solver soon stops trying.
    uint64_t tightSaved_ = 0;
    uint64_t tightSpent_ = 0;
    /// The vertex of every postorder number (index lim) while the tree spans
    /// every vertex; empty otherwise, and then update renumbers in full.
    std::vector<uint32_t> byLim_;
    /// Working room of the walks, kept between pivots.
    struct SearchFrame {
        uint32_t vertex;
        bool second; // in the loop over the other direction's tree edges
        uint32_t next;
    };
    std::vector<SearchFrame> searchStack_;
    struct NumberFrame {
        uint32_t vertex;
        TreeCursor cursor;
        uint32_t n;
    };
    std::vector<NumberFrame> numberStack_;
    std::vector<std::pair<uint32_t, uint32_t>> rerankStack_;
    std::vector<std::pair<uint32_t, int64_t>> pathSizes_;
    std::vector<uint32_t> oldByLim_; //!< byLim_ of S before a pivot, from oldLow_
    uint32_t oldLow_ = 0;
    struct RerootFrame {
        uint32_t vertex;
        uint32_t oldParent; // the edge to the next vertex of the path, or the leaving edge
        TreeCursor cursor;
        uint32_t low;
    };
    std::vector<RerootFrame> rerootStack_;
    std::vector<uint32_t> enterTies_;
    std::vector<uint32_t> enterKey_;
    std::vector<uint32_t> enterBestKey_;
};

} // namespace Ko::Kest::GUI::detail
