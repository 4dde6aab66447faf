// The part of a graph view node that the links and the layered layout use:
// its link tables, its place and size, and its layout numbers. The view's
// node derives from it and adds the object, the watches and the painting;
// the layout and the link operations here never touch a widget, so tests
// drive them on plain nodes.
#pragma once

#include <koUtil/Class.h>
#include <koUtil/Ptr.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace Ko::Kest::GUI::detail {

/// Orders pointers to nodes by the nodes' making (an empty pointer first).
/// The layout walks its sets and link tables in their order: so ordered, one
/// graph gets one layout wherever the allocator put its nodes, and a layout
/// run again gives the same places although its split nodes are new.
struct CreationOrder {
    /// The making number of the pointer's node, 0 when empty.
    static uint64_t of(const Ko::Ptr& node) noexcept;
    bool operator()(const Ko::Ptr& a, const Ko::Ptr& b) const noexcept { return of(a) < of(b); }
};

class GraphNode : public Ko::Class {
public:
    /// One end of a link a -> b: the entry for b in a's outLinks and for a
    /// in b's inLinks. A link drawn through split nodes s1 ... sk holds s1 as
    /// chain of its out-entry and sk as chain of its in-entry; each split
    /// node has one in-entry keyed by a (chain: the split node before it) and
    /// one out-entry keyed by b (chain: the split node after it).
    struct Link {
        Ko::RefT<GraphNode> chain; //!< the nearest split node, empty when direct
        uint32_t count = 0;        //!< the number of references it stands for
    };
    /// Ordered by the nodes' making.
    using LinkMap = std::map<Ko::PtrT<GraphNode>, Link, CreationOrder>;

    GraphNode() noexcept;
    GraphNode(const GraphNode&) = delete;
    GraphNode& operator=(const GraphNode&) = delete;
    /// Unlinks every link, so that no neighbour keeps an entry for a dead
    /// node (the view's node does so first, with repaints).
    ~GraphNode() override;

    /// Measures the node's box into w and h. A plain node keeps its size.
    virtual void updateGeometry() {}

    LinkMap outLinks; //!< keyed by the target
    LinkMap inLinks;  //!< keyed by the source
    bool visible = true;
    int32_t x = 0; //!< centre, content coordinates
    int32_t y = 0;
    int32_t w = 0; //!< box size in pixels
    int32_t h = 0;
    int32_t startX = 0; //!< where the animation starts
    int32_t startY = 0;
    int32_t targetX = 0; //!< where the animation ends
    int32_t targetY = 0;
    int32_t rank = 0;    //!< layer index during a layout
    int32_t pos = 0;     //!< index within the layer during a layout
    int32_t dfsPre = 0;  //!< preorder number of the cycle breaking
    int32_t dfsPost = 0; //!< postorder number of the cycle breaking
    /// Rises with every node made (from 1), on any thread.
    const uint64_t creation;
};

inline uint64_t CreationOrder::of(const Ko::Ptr& node) noexcept {
    // Every pointer of a link table or node set aims at a node; the key of a
    // dying node still reads its number.
    const Ko::Class* target = node.getClass();
    return target ? static_cast<const GraphNode*>(target)->creation : 0;
}

using GraphNodeRef = Ko::RefT<GraphNode>;
/// Ordered by the nodes' making.
using GraphNodeSet = std::set<GraphNodeRef, CreationOrder>;
/// Makes one split node; the view makes nodes of its own class.
using GraphNodeFactory = std::function<GraphNodeRef()>;

/// Adds n to the link a -> b (and to the split nodes along it), creating it
/// when absent; nothing for n = 0.
void linkNodes(GraphNode& a, GraphNode& b, uint32_t n);
/// Subtracts n from the existing link a -> b; at zero the link and its
/// split nodes go. Does nothing when there is no such link; n beyond the
/// count removes it.
void unlinkNodes(GraphNode& a, GraphNode& b, uint32_t n);
/// Turns the existing link a -> b into b -> a through the same split nodes
/// in the opposite order.
void revertNodeLink(GraphNode& a, GraphNode& b);
/// Draws the link from -> to through n new split nodes made by make, placed
/// evenly between the two ends, and returns them in order from -> to. Empty
/// when n is 0 or there is no such link.
std::vector<GraphNodeRef> splitNodeLink(GraphNode& from, GraphNode& to, uint32_t n, const GraphNodeFactory& make);
/// Draws the link from -> to directly again; its split nodes go.
void unsplitNodeLink(GraphNode& from, GraphNode& to);
/// The split nodes of a link in order from its source, starting at the
/// chain of its out-entry.
std::vector<GraphNodeRef> getChain(const GraphNode::Link& outEntry);
/// Unlinks every in-link and then every out-link of the node with its
/// whole count.
void unlinkAllOf(GraphNode& node);
/// Draws every out-link and then every in-link of the node directly again.
void unsplitAllOf(GraphNode& node);
/// Adds to graph every visible node reachable from node through visible
/// nodes, links taken both ways. The node itself is not inserted.
void findIsolatedVisibleGraph(const GraphNodeRef& node, GraphNodeSet& graph);
/// Removes from nodes every member reachable from node through members,
/// links taken both ways.
void removeLinkedNodes(const GraphNodeRef& node, GraphNodeSet& nodes);
/// One representative (the first made) of every part of nodes that is
/// connected through links among the members; empties nodes.
GraphNodeSet findIsolatedGraphs(GraphNodeSet& nodes);

} // namespace Ko::Kest::GUI::detail
