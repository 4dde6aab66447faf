// The layered layout of one isolated visible graph: the graph is collected
// from a root, its cycles are broken, its nodes ranked into layers by the
// network simplex method, long links split over the layers through split
// nodes, the layers ordered by median sweeps and the nodes given centre
// coordinates by the network simplex method on an auxiliary graph.
#pragma once

#include <koKestGUI/GraphNode.h>
#include "graph/LayerOrder.h"
#include "graph/NetworkSimplex.h"

#include <QtCore/QRect>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Ko::Kest::GUI::detail {

/// What the layout needs of the view: its link operations (which also ask
/// for repaints) and its spacings.
class LayoutHost {
public:
    virtual ~LayoutHost() = default;
    virtual void link(GraphNode& a, GraphNode& b, uint32_t n) = 0;
    virtual void unlink(GraphNode& a, GraphNode& b, uint32_t n) = 0;
    virtual void revertLink(GraphNode& a, GraphNode& b) = 0;
    virtual std::vector<GraphNodeRef> split(GraphNode& from, GraphNode& to, uint32_t n) = 0;
    /// Horizontal gap between neighbours in a layer.
    virtual int32_t getSpacingX() const = 0;
    /// Vertical gap between layers.
    virtual int32_t getSpacingY() const = 0;
};

/// One layout of one graph: build, order, position, then (after the nodes
/// were moved) restoreLinks. Between build and restoreLinks the view's
/// links that close cycles point the other way and links spanning several
/// layers run through split nodes; restoreLinks turns the directions back,
/// the split nodes stay.
class Hierarchy {
public:
    using NetworkSimplex = detail::NetworkSimplex;
    using Edge = std::pair<GraphNodeRef, GraphNodeRef>;
    /// By source, then by target, in the order the nodes were made.
    struct EdgeOrder {
        bool operator()(const Edge& a, const Edge& b) const noexcept {
            const uint64_t sa = CreationOrder::of(a.first);
            const uint64_t sb = CreationOrder::of(b.first);
            return sa != sb ? sa < sb : CreationOrder::of(a.second) < CreationOrder::of(b.second);
        }
    };
    /// The value is the link count.
    using EdgeMap = std::map<Edge, uint32_t, EdgeOrder>;

    explicit Hierarchy(LayoutHost& view) : view_(view) {}
    Hierarchy(const Hierarchy&) = delete;
    Hierarchy& operator=(const Hierarchy&) = delete;

    /// The nodes of the root's isolated visible graph, split nodes
    /// included, ranked from 0 and put into layers. Empty for a hidden root.
    GraphNodeSet build(const GraphNodeRef& root);
    /// Orders the layers to reduce the crossings of links.
    void order(const GraphNodeSet& nodes);
    /// Gives every node its centre x and y; returns the bounds of all boxes
    /// (its right() is the exclusive right edge).
    QRect position(const GraphNodeSet& nodes);
    /// Turns every link that build turned around back.
    void restoreLinks();

    /// Steps, public so that tests check them one by one.
    GraphNodeSet collectGraph(const GraphNodeRef& root) const;
    void breakCycles(const GraphNodeSet& nodes);
    void numberDepthFirst(GraphNode& node, const GraphNodeSet& nodes, int32_t& pre, int32_t& post);
    void rankNodes(const GraphNodeSet& nodes);
    void splitLongEdges(GraphNodeSet& nodes);
    void makeLayers(const GraphNodeSet& nodes, uint32_t span);
    void sortLayers();
    uint32_t countCrossings(std::size_t layer) const;
    uint32_t sweepDown();
    uint32_t sweepUp();
    void shuffleLayers(ShuffleRandom& random);
    uint32_t countAllCrossings() const;
    /// The x coordinates from the auxiliary graph, the least being 0.
    void solveCoordinates(const GraphNodeSet& nodes);

    std::vector<std::vector<GraphNodeRef>> layers; //!< layer r: nodes of rank r in position order
    EdgeMap edges;                                 //!< the graph after cycle breaking (and splitting)
    EdgeMap reversedEdges;                         //!< turned links by their new direction, with the count turned

private:
    uint32_t sweep(bool down);

    LayoutHost& view_;
};

} // namespace Ko::Kest::GUI::detail
