// The layered layout of one graph on plain nodes: collecting, cycle
// breaking, ranking, splitting long links, ordering the layers, coordinates
// and turning the links back.
#include "support/GraphHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <tuple>

namespace {

using namespace Ko::Kest::GUI::detail;
using KoTest::GraphHost;

GraphNodeRef ref(GraphNode* node) { return GraphNodeRef(node); }

/// Runs the whole layout of the graph of root as the view's driver does.
GraphNodeSet layOut(GraphHost& host, GraphNode& root, QRect* bounds = nullptr) {
    // The four steps share the layers and edges kept in this object and must run in this order.
    // build() turns links to break cycles and splits long ones, and order() and position() need
    // that state, so restoreLinks() comes last.
    Hierarchy hierarchy(host);
    GraphNodeSet nodes = hierarchy.build(ref(&root));
    hierarchy.order(nodes);
    const QRect rect = hierarchy.position(nodes);
    if (bounds) *bounds = rect;
    hierarchy.restoreLinks();
    return nodes;
}

/// Layers hold the nodes of their rank in position order, and every edge
/// but a self-link runs one layer down.
void expectLayersWhole(const Hierarchy& hierarchy, const GraphNodeSet& nodes) {
    // Every place in a layer is checked to hold a node of the set whose rank and position match
    // that place, so no node can appear twice. An equal total then means that no node of the set
    // is missing from the layers.
    std::size_t inLayers = 0;
    for (std::size_t r = 0; r < hierarchy.layers.size(); ++r) {
        for (std::size_t p = 0; p < hierarchy.layers[r].size(); ++p) {
            const GraphNodeRef& node = hierarchy.layers[r][p];
            EXPECT_EQ(node->rank, static_cast<int32_t>(r));
            EXPECT_EQ(node->pos, static_cast<int32_t>(p));
            EXPECT_EQ(nodes.count(node), 1u);
            ++inLayers;
        }
    }
    EXPECT_EQ(inLayers, nodes.size());
    for (const auto& [edge, count] : hierarchy.edges) {
        if (edge.first != edge.second) {
            // Holds for long links too, because they are replaced by edges through split nodes,
            // one layer at a time.
            EXPECT_EQ(edge.second->rank, edge.first->rank + 1);
        }
        EXPECT_GE(count, 1u);
    }
}

/// A random graph over the host's nodes: a few links per node, with cycles,
/// two-way links, self-links and some hidden nodes when asked.
std::vector<GraphNode*> makeRandomGraph(GraphHost& host, std::mt19937& rng, int numNodes, bool hostile) {
    std::vector<GraphNode*> made;
    std::uniform_int_distribution<int> width(10, 90);
    for (int i = 0; i < numNodes; ++i) made.push_back(&host.add(width(rng), 20));
    std::uniform_int_distribution<int> pick(0, numNodes - 1);
    // Each node gets a link from a random earlier one. This makes a tree, so the whole graph hangs
    // together as long as nothing is hidden.
    for (int i = 1; i < numNodes; ++i) {
        const int j = std::uniform_int_distribution<int>(0, i - 1)(rng);
        host.link(*made[static_cast<std::size_t>(j)], *made[static_cast<std::size_t>(i)], 1);
    }
    for (int k = 0; k < numNodes / 2; ++k) {
        int a = pick(rng);
        int b = pick(rng);
        // Links from the lower to the higher index cannot form a cycle, so swapping the ends and
        // skipping equal ones keeps the graph acyclic unless hostile is set.
        if (!hostile && a > b) std::swap(a, b);
        if (!hostile && a == b) continue;
        host.link(*made[static_cast<std::size_t>(a)], *made[static_cast<std::size_t>(b)],
                  1 + static_cast<uint32_t>(k % 2));
    }
    // At most an eighth of the nodes is hidden, fewer when one is picked twice, and none in a
    // graph of less than 8 nodes.
    if (hostile)
        for (int k = 0; k < numNodes / 8; ++k) made[static_cast<std::size_t>(pick(rng))]->visible = false;
    return made;
}

} // namespace

TEST(Hierarchy, OneNodeWithoutLinks) {
    GraphHost host;
    GraphNode& a = host.add(40, 20);
    QRect bounds;
    const GraphNodeSet nodes = layOut(host, a, &bounds);
    EXPECT_EQ(nodes.size(), 1u);
    EXPECT_EQ(a.rank, 0);
    // x and y are the centre of a node, so the box of 40 by 20 around 0, 0 reaches from -20 to 20
    // and from -10 to 10.
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(bounds.left(), -20);
    EXPECT_EQ(bounds.top(), -10);
    // right() is used as the edge itself: right minus left gives the full 40.
    EXPECT_EQ(bounds.right(), 20);
    EXPECT_EQ(bounds.bottom(), 10);
}

TEST(Hierarchy, OddWidthBounds) {
    GraphHost host;
    GraphNode& a = host.add(41, 20);
    QRect bounds;
    layOut(host, a, &bounds);
    // Integer division puts the left edge at -(41 / 2) = -20. The right edge is the left one plus
    // the full width, 21, so the odd unit is not lost.
    EXPECT_EQ(bounds.left(), -20);
    EXPECT_EQ(bounds.right(), 21);
}

TEST(Hierarchy, HiddenRootGivesNothing) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    host.link(a, b, 1);
    a.visible = false;
    Hierarchy hierarchy(host);
    // A hidden root ends the collecting at once and leaves edges and layers empty as well.
    EXPECT_TRUE(hierarchy.build(ref(&a)).empty());
    EXPECT_TRUE(hierarchy.edges.empty());
    EXPECT_TRUE(hierarchy.layers.empty());
    // A hidden node is no part of its neighbour's graph.
    EXPECT_EQ(hierarchy.build(ref(&b)), GraphNodeSet{ref(&b)});
}

TEST(Hierarchy, ChainWithShortcut) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    GraphNode& c = host.add();
    host.link(a, b, 1);
    host.link(b, c, 1);
    host.link(a, c, 1);
    Hierarchy hierarchy(host);
    const GraphNodeSet nodes = hierarchy.build(ref(&a));
    EXPECT_EQ(a.rank, 0);
    EXPECT_EQ(b.rank, 1);
    // The longest way counts: a -> c alone would allow rank 1, but b has to fit in between.
    EXPECT_EQ(c.rank, 2);
    // a -> c spans two layers: one split node in layer 1.
    EXPECT_EQ(nodes.size(), 4u);
    ASSERT_EQ(hierarchy.layers.size(), 3u);
    EXPECT_EQ(hierarchy.layers[1].size(), 2u);
    expectLayersWhole(hierarchy, nodes);
    EXPECT_TRUE(hierarchy.reversedEdges.empty());
}

TEST(Hierarchy, SecondSourceSitsAboveItsTarget) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    GraphNode& c = host.add();
    GraphNode& d = host.add();
    GraphNode& e = host.add();
    host.link(a, b, 1);
    host.link(b, c, 1);
    host.link(c, d, 1);
    host.link(e, d, 1);
    Hierarchy hierarchy(host);
    // Starting at e, the nodes a, b and c are found only by following links backwards.
    hierarchy.build(ref(&e));
    EXPECT_EQ(a.rank, 0);
    EXPECT_EQ(d.rank, 3);
    // e has nothing above it and could sit in layer 0. It is pulled down to just above d, 3 - 1 =
    // 2, which keeps its link one layer long and free of split nodes.
    EXPECT_EQ(e.rank, 2);
}

TEST(Hierarchy, ThreeCycleTurnsTheClosingLinkAndBack) {
    GraphHost host;
    const std::vector<GraphNode*> n = host.addSorted(3);
    GraphNode& a = *n[0]; // made first: the search starts here
    GraphNode& b = *n[1];
    GraphNode& c = *n[2];
    host.link(a, b, 1);
    host.link(b, c, 1);
    host.link(c, a, 1);
    Hierarchy hierarchy(host);
    // Built from b, yet a gets rank 0: the cycle is broken from the first node in order, not from
    // the root passed in.
    const GraphNodeSet nodes = hierarchy.build(ref(&b));
    EXPECT_EQ(a.rank, 0);
    EXPECT_EQ(b.rank, 1);
    EXPECT_EQ(c.rank, 2);
    // The entry is keyed by the direction after turning, a to c, and holds the count that has to
    // be turned back.
    EXPECT_EQ(hierarchy.reversedEdges, (Hierarchy::EdgeMap{{{ref(&a), ref(&c)}, 1u}}));
    // The nodes' own tables really change during the layout, so the graph is not in its true state
    // until restoreLinks() has run.
    EXPECT_EQ(a.outLinks.count(Ko::PtrT<GraphNode>(c)), 1u);
    hierarchy.order(nodes);
    hierarchy.position(nodes);
    hierarchy.restoreLinks();
    EXPECT_TRUE(hierarchy.reversedEdges.empty());
    ASSERT_EQ(c.outLinks.count(Ko::PtrT<GraphNode>(a)), 1u);
    EXPECT_EQ(a.outLinks.count(Ko::PtrT<GraphNode>(c)), 0u);
    // c -> a now runs through the split node made for the two-layer link.
    const GraphNode::Link& link = c.outLinks.at(Ko::PtrT<GraphNode>(a));
    ASSERT_TRUE(link.chain);
    // The chain was turned along with the link, not dropped, and its split node keeps the rank
    // between a and c.
    EXPECT_EQ(link.chain->rank, 1);
    KoTest::expectChainsWhole(host);
}

TEST(Hierarchy, SelfLinkGivesNoRankEdge) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    host.link(a, a, 1);
    host.link(a, b, 1);
    Hierarchy hierarchy(host);
    const GraphNodeSet nodes = hierarchy.build(ref(&a));
    // The self-link is kept among the edges but must not take part in ranking, since no node can
    // be one layer below itself.
    EXPECT_EQ(hierarchy.edges.count({ref(&a), ref(&a)}), 1u);
    EXPECT_TRUE(hierarchy.reversedEdges.empty());
    EXPECT_EQ(a.rank, 0);
    EXPECT_EQ(b.rank, 1);
    // Counts between layer 0 and layer 1, where a -> b is the only link.
    EXPECT_EQ(hierarchy.countCrossings(0), 0u);
    hierarchy.order(nodes);
    hierarchy.position(nodes);
    hierarchy.restoreLinks();
    // One entry each for a -> a and a -> b, as before the layout.
    EXPECT_EQ(host.getLinkCounts().size(), 2u);
}

// a -> b and b -> a: the cycle breaking merges one into the other for the
// layout; afterwards both directions stand again with their own counts, and
// later changes on either side find their link.
TEST(Hierarchy, TwoWayLinksComeBackSeparate) {
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, uint32_t>> links;
    };
    // Each entry is source, target and count. In the first case 1 and 2 merge into a single link
    // of 3 during the layout and must come apart as 1 and 2 again.
    const Case cases[] = {
        {"pair", {{0, 1, 1}, {1, 0, 2}}},
        {"pair, other counts", {{0, 1, 3}, {1, 0, 1}}},
        {"three-cycle with a pair", {{0, 1, 1}, {1, 0, 1}, {1, 2, 2}, {2, 0, 1}}},
        {"long cycle with a pair", {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}, {2, 0, 2}, {0, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphHost host;
        // Always four nodes; those a case does not link stay outside the graph being laid out.
        const std::vector<GraphNode*> n = host.addSorted(4);
        for (const auto& [from, to, count] : c.links)
            host.link(*n[static_cast<std::size_t>(from)], *n[static_cast<std::size_t>(to)], count);
        const auto before = host.getLinkCounts();
        layOut(host, *n[0]);
        EXPECT_EQ(host.getLinkCounts(), before);
        KoTest::expectChainsWhole(host);
        for (const auto& [from, to, count] : c.links) {
            // Removing each link by its own count empties the tables only if both directions got
            // their share back. Had the pair returned as 2 and 1, the first removal would leave a
            // remainder.
            host.unlink(*n[static_cast<std::size_t>(from)], *n[static_cast<std::size_t>(to)], count);
            KoTest::expectChainsWhole(host);
        }
        EXPECT_TRUE(host.getLinkCounts().empty());
    }
}

TEST(Hierarchy, FirstSweepUncrossesParallelLinks) {
    GraphHost host;
    const std::vector<GraphNode*> n = host.addSorted(4);
    // Layers in the order made: a, b above d, c.
    GraphNode& a = *n[0];
    GraphNode& b = *n[1];
    GraphNode& d = *n[2];
    GraphNode& c = *n[3];
    host.link(a, c, 1);
    host.link(b, d, 1);
    // Joins a and b from above, so that all five nodes form one graph and a and b share layer 1.
    GraphNode& top = host.add();
    host.link(top, a, 1);
    host.link(top, b, 1);
    Hierarchy hierarchy(host);
    const GraphNodeSet nodes = hierarchy.build(ref(&a));
    ASSERT_EQ(hierarchy.layers.size(), 3u);
    // Layer 1 starts as a, b and layer 2 as d, c, so a -> c and b -> d cross once.
    EXPECT_EQ(hierarchy.countCrossings(1), 1u);
    // One sweep from the top must already remove the crossing by moving c in front of d, below a.
    EXPECT_EQ(hierarchy.sweepDown(), 0u);
    EXPECT_LT(c.pos, d.pos);
    expectLayersWhole(hierarchy, nodes);
}

TEST(Hierarchy, LinkOverThreeLayersGetsTwoSplitNodes) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    GraphNode& c = host.add();
    GraphNode& d = host.add();
    host.link(a, b, 1);
    host.link(b, c, 1);
    host.link(c, d, 1);
    host.link(a, d, 2);
    Hierarchy hierarchy(host);
    const GraphNodeSet nodes = hierarchy.build(ref(&a));
    // The four nodes and two split nodes, one for each layer that a -> d passes.
    EXPECT_EQ(nodes.size(), 6u);
    const std::vector<GraphNodeRef> chain = getChain(a.outLinks.at(Ko::PtrT<GraphNode>(d)));
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0]->rank, 1);
    EXPECT_EQ(chain[1]->rank, 2);
    // The long edge is gone from the table. Three short ones replace it, each carrying the full
    // count of 2.
    EXPECT_EQ(hierarchy.edges.count({ref(&a), ref(&d)}), 0u);
    EXPECT_EQ(hierarchy.edges.at({ref(&a), chain[0]}), 2u);
    EXPECT_EQ(hierarchy.edges.at({chain[0], chain[1]}), 2u);
    EXPECT_EQ(hierarchy.edges.at({chain[1], ref(&d)}), 2u);
    expectLayersWhole(hierarchy, nodes);
}

TEST(Hierarchy, OneLayerKeepsItsOrder) {
    GraphHost host;
    GraphNode& a = host.add();
    Hierarchy hierarchy(host);
    const GraphNodeSet nodes = hierarchy.build(ref(&a));
    // There is no neighbouring layer to order against; the step has to cope with that.
    hierarchy.order(nodes);
    EXPECT_EQ(a.pos, 0);
    EXPECT_EQ(hierarchy.countAllCrossings(), 0u);
}

TEST(Hierarchy, OrderingTwiceGivesTheSameLayers) {
    std::mt19937 rng(11);
    GraphHost host;
    // Not hostile, so no node is hidden and the first one is fit to be the root.
    const std::vector<GraphNode*> made = makeRandomGraph(host, rng, 60, false);
    Hierarchy hierarchy(host);
    const GraphNodeSet nodes = hierarchy.build(ref(made[0]));
    const uint32_t before = hierarchy.countAllCrossings();
    // The positions as built, kept in order to start the second run from the same state.
    std::map<GraphNode*, int32_t> first;
    for (const GraphNodeRef& node : nodes) first[node.get()] = node->pos;
    hierarchy.order(nodes);
    const uint32_t after = hierarchy.countAllCrossings();
    // Ordering may fail to improve the layers but must not return worse ones.
    EXPECT_LE(after, before);
    std::map<GraphNode*, int32_t> ordered;
    for (const GraphNodeRef& node : nodes) ordered[node.get()] = node->pos;
    for (const GraphNodeRef& node : nodes) node->pos = first[node.get()];
    // Writing pos alone leaves the layers in their ordered state. They are sorted by pos again,
    // because the two must agree before order() runs.
    hierarchy.sortLayers();
    hierarchy.order(nodes);
    for (const GraphNodeRef& node : nodes) EXPECT_EQ(node->pos, ordered[node.get()]);
    expectLayersWhole(hierarchy, nodes);
}

// Random graphs, some with cycles, two-way links, self-links and hidden
// nodes: the layers stay whole through every step, neighbours in a layer
// keep their spacing, layers share a centre line, and the links end as
// they began.
TEST(Hierarchy, RandomGraphsLayOutSoundly) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        GraphHost host;
        // Odd trials allow cycles and hidden nodes, even ones do not. The sizes run from 2 to 31
        // nodes.
        const bool hostile = trial % 2 == 1;
        const std::vector<GraphNode*> made = makeRandomGraph(host, rng, 2 + trial % 30, hostile);
        const auto before = host.getLinkCounts();
        GraphNode* root = made[0];
        // Takes the last visible node, as made[0] may be hidden. With at most an eighth hidden,
        // there is always one.
        for (GraphNode* node : made)
            if (node->visible) root = node;
        Hierarchy hierarchy(host);
        const GraphNodeSet nodes = hierarchy.build(ref(root));
        // Collected apart from the layout, to tell the graph's own nodes from those that build()
        // added.
        GraphNodeSet expected{ref(root)};
        findIsolatedVisibleGraph(ref(root), expected);
        for (const GraphNodeRef& node : nodes)
            if (expected.count(node) == 0) {
                EXPECT_EQ(node->outLinks.size(), 1u) << "only split nodes join";
            }
        expectLayersWhole(hierarchy, nodes);
        EXPECT_EQ(hierarchy.layers.front().empty(), false);
        hierarchy.order(nodes);
        expectLayersWhole(hierarchy, nodes);
        const QRect bounds = hierarchy.position(nodes);
        int32_t least = INT_MAX;
        for (const std::vector<GraphNodeRef>& layer : hierarchy.layers) {
            for (std::size_t p = 0; p < layer.size(); ++p) {
                least = std::min(least, layer[p]->x);
                EXPECT_EQ(layer[p]->y, layer[0]->y);
                // The left edge is x - w / 2 and the right one that plus w, the same rounding as
                // for the odd width above.
                EXPECT_GE(layer[p]->x - layer[p]->w / 2, bounds.left());
                EXPECT_LE(layer[p]->x - layer[p]->w / 2 + layer[p]->w, bounds.right());
                if (p > 0) {
                    // Centres lie at least half of both widths plus a gap of 8 apart: widths of 41
                    // and 30 need 35 + 8 = 43.
                    EXPECT_GE(layer[p]->x - layer[p - 1]->x, (layer[p]->w + layer[p - 1]->w) / 2 + 8);
                }
            }
        }
        // Centres do not go below 0, though the left edge of a box may.
        EXPECT_GE(least, 0);
        // All nodes are made 20 high, so with the gap of 8 the layers follow each other every 28.
        for (std::size_t r = 1; r < hierarchy.layers.size(); ++r)
            EXPECT_EQ(hierarchy.layers[r][0]->y - hierarchy.layers[r - 1][0]->y, 20 + 8);
        hierarchy.restoreLinks();
        EXPECT_EQ(host.getLinkCounts(), before);
        KoTest::expectChainsWhole(host);
    }
}

TEST(Hierarchy, LongChainNeedsNoDeepStack) {
    GraphHost host;
    std::vector<GraphNode*> chain;
    // A step that called itself once per node would go 10000 calls deep here, so walking the graph
    // has to work without such recursion.
    for (int i = 0; i < 10000; ++i) chain.push_back(&host.add(20, 10));
    for (std::size_t i = 1; i < chain.size(); ++i) host.link(*chain[i - 1], *chain[i], 1);
    // One short cycle at the end; a cycle over the whole chain would add a
    // split node per layer, which costs the coordinate solver minutes.
    host.link(*chain.back(), *chain[chain.size() - 3], 1);
    const auto before = host.getLinkCounts();
    Hierarchy hierarchy(host);
    const GraphNodeSet nodes = hierarchy.build(ref(chain[0]));
    EXPECT_GE(hierarchy.layers.size(), 10000u);
    hierarchy.order(nodes);
    hierarchy.position(nodes);
    hierarchy.restoreLinks();
    EXPECT_EQ(host.getLinkCounts(), before);
}

TEST(Hierarchy, VeryWideNeighboursKeepTheLargestSpacing) {
    GraphHost host;
    GraphNode& top = host.add();
    GraphNode& a = host.add(100000, 20);
    GraphNode& b = host.add(100000, 20);
    host.link(top, a, 1);
    host.link(top, b, 1);
    Hierarchy hierarchy(host);
    const GraphNodeSet nodes = hierarchy.build(ref(&top));
    hierarchy.order(nodes);
    const QRect bounds = hierarchy.position(nodes);
    // The solver keeps lengths in 16 bits: the boxes overlap rather than
    // being placed by a wrapped length.
    EXPECT_EQ(std::abs(a.x - b.x), 65535);
    EXPECT_LE(bounds.left(), std::min(a.x, b.x) - 50000);
    // The bounds still use the true widths: 65535 between the centres plus half a box of 50000 on
    // either side.
    EXPECT_EQ(bounds.right() - bounds.left(), 65535 + 100000);
}
