// Counted links between graph nodes, split nodes along them, and the reach
// of a visible graph.
#include "support/GraphHost.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace Ko::Kest::GUI::detail;
using KoTest::GraphHost;

// Reads the link a -> b from the table of its source; 0 stands for no entry.
uint32_t outCount(GraphNode& a, GraphNode& b) {
    const auto it = a.outLinks.find(Ko::PtrT<GraphNode>(b));
    return it == a.outLinks.end() ? 0 : it->second.count;
}

// Reads the same link a -> b from the table of its target. The tests compare both, since each link
// is stored at both ends and the two must agree.
uint32_t inCount(GraphNode& a, GraphNode& b) {
    const auto it = b.inLinks.find(Ko::PtrT<GraphNode>(a));
    return it == b.inLinks.end() ? 0 : it->second.count;
}

} // namespace

TEST(GraphNode, LinkAndUnlinkCount) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    struct Step {
        bool link;
        uint32_t n;
        uint32_t count; // after the step, 0: no entries
    };
    // Linking 0 times makes no entry. Unlinking stops at zero: removing 1 from no link leaves
    // none, and removing 5 from 3 gives 0 instead of wrapping the unsigned count.
    const Step steps[] = {{true, 0, 0},  {true, 1, 1},  {true, 1, 2}, {false, 1, 1},
                          {false, 1, 0}, {false, 1, 0}, {true, 3, 3}, {false, 5, 0}};
    for (const Step& step : steps) {
        step.link ? host.link(a, b, step.n) : host.unlink(a, b, step.n);
        EXPECT_EQ(outCount(a, b), step.count);
        EXPECT_EQ(inCount(a, b), step.count);
        // A link whose count reaches zero is erased, not kept with a count of 0.
        EXPECT_EQ(a.outLinks.size(), step.count ? 1u : 0u);
        EXPECT_EQ(b.inLinks.size(), step.count ? 1u : 0u);
        EXPECT_TRUE(a.inLinks.empty());
        EXPECT_TRUE(b.outLinks.empty());
    }
}

TEST(GraphNode, SelfLinkIsStoredOnce) {
    GraphHost host;
    GraphNode& a = host.add();
    // Both tables belong to the same node here, yet two calls of 1 must give 2, not 4.
    host.link(a, a, 1);
    host.link(a, a, 1);
    ASSERT_EQ(a.outLinks.size(), 1u);
    ASSERT_EQ(a.inLinks.size(), 1u);
    EXPECT_EQ(outCount(a, a), 2u);
    // With one node at both ends there is no direction to turn; the count must neither double nor
    // vanish.
    host.revertLink(a, a);
    EXPECT_EQ(outCount(a, a), 2u);
    KoTest::expectChainsWhole(host);
}

TEST(GraphNode, SplitNodesFollowTheCount) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    host.link(a, b, 1);
    std::vector<GraphNodeRef> splits = host.split(a, b, 2);
    ASSERT_EQ(splits.size(), 2u);
    // Each end of the link holds the split node nearest to it: the first one at a, the last one at
    // b.
    EXPECT_EQ(a.outLinks.begin()->second.chain.get(), splits[0].get());
    EXPECT_EQ(b.inLinks.begin()->second.chain.get(), splits[1].get());
    // Links added after the split have to reach every piece of the chain: 1 + 2 = 3.
    host.link(a, b, 2);
    for (const GraphNodeRef& s : splits) {
        EXPECT_EQ(s->inLinks.begin()->second.count, 3u);
        EXPECT_EQ(s->outLinks.begin()->second.count, 3u);
    }
    KoTest::expectChainsWhole(host);
    // Weak pointers, to watch the split nodes without keeping them alive.
    const Ko::PtrT<GraphNode> first(splits[0]);
    const Ko::PtrT<GraphNode> second(splits[1]);
    splits.clear();
    EXPECT_TRUE(first && second); // the chain keeps them
    // 3 - 2 leaves 1, so the chain stays. Removing the last one erases the link and frees both
    // split nodes.
    host.unlink(a, b, 2);
    EXPECT_EQ(first->inLinks.begin()->second.count, 1u);
    host.unlink(a, b, 1);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(a.outLinks.empty());
    EXPECT_TRUE(b.inLinks.empty());
}

TEST(GraphNode, SplitPlacesNodesBetweenTheEnds) {
    struct Case {
        int32_t fromX, fromY, toX, toY;
        uint32_t n;
        std::vector<std::pair<int32_t, int32_t>> expected;
    };
    // Node k, counted from 0, sits at from + (k + 1) * (to - from) / (n + 2). From 0 to 400 with n
    // = 2 the step is 100, giving 100 and 200; from -30 to 30 with n = 1 it is 20, giving -10.
    const Case cases[] = {
        {0, 0, 0, 300, 1, {{0, 100}}},
        {-30, 0, 30, 0, 1, {{-10, 0}}},
        {0, 0, 400, 400, 2, {{100, 100}, {200, 200}}},
        {0, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        GraphHost host;
        GraphNode& a = host.add();
        GraphNode& b = host.add();
        a.x = c.fromX;
        a.y = c.fromY;
        b.x = c.toX;
        b.y = c.toY;
        host.link(a, b, 1);
        const std::vector<GraphNodeRef> splits = host.split(a, b, c.n);
        ASSERT_EQ(splits.size(), c.expected.size());
        for (std::size_t k = 0; k < splits.size(); ++k) {
            EXPECT_EQ(splits[k]->x, c.expected[k].first);
            EXPECT_EQ(splits[k]->y, c.expected[k].second);
            // The start and target coordinates must begin at the node's own place too.
            EXPECT_EQ(splits[k]->targetX, c.expected[k].first);
            EXPECT_EQ(splits[k]->startY, c.expected[k].second);
        }
        if (c.n == 0) {
            EXPECT_FALSE(a.outLinks.begin()->second.chain);
        }
    }
}

TEST(GraphNode, SplitAndUnsplitWithoutLinkChangeNothing) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    // Splitting a link that does not exist returns nothing and must not create a table entry by
    // looking it up.
    EXPECT_TRUE(host.split(a, b, 2).empty());
    EXPECT_TRUE(a.outLinks.empty());
    host.link(a, b, 1);
    unsplitNodeLink(a, b);
    EXPECT_EQ(outCount(a, b), 1u);
    // The returned vector dies with this statement, so from here on the chain alone keeps the
    // split node.
    const Ko::PtrT<GraphNode> s(host.split(a, b, 1).front());
    EXPECT_TRUE(s);
    // Removes the chain from both ends and keeps the link with its count.
    unsplitNodeLink(a, b);
    EXPECT_FALSE(s);
    EXPECT_EQ(outCount(a, b), 1u);
    EXPECT_FALSE(a.outLinks.begin()->second.chain);
    EXPECT_FALSE(b.inLinks.begin()->second.chain);
}

TEST(GraphNode, RevertTurnsTheChain) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    host.link(a, b, 2);
    const std::vector<GraphNodeRef> s = host.split(a, b, 2);
    host.revertLink(a, b);
    EXPECT_TRUE(a.outLinks.empty());
    EXPECT_TRUE(b.inLinks.empty());
    ASSERT_EQ(b.outLinks.size(), 1u);
    ASSERT_EQ(a.inLinks.size(), 1u);
    // The order of the chain turns with the link: b now starts at the former last node, and a is
    // reached from the former first.
    EXPECT_EQ(b.outLinks.begin()->second.chain.get(), s[1].get());
    EXPECT_EQ(a.inLinks.begin()->second.chain.get(), s[0].get());
    // A split node's entries are keyed by the ends of the whole link, not by its neighbours in the
    // chain: s[1] names a as its target although s[0] lies between them.
    EXPECT_EQ(s[1]->inLinks.begin()->first.get(), &b);
    EXPECT_EQ(s[1]->outLinks.begin()->first.get(), &a);
    EXPECT_EQ(outCount(b, a), 2u);
    EXPECT_EQ(inCount(b, a), 2u);
    KoTest::expectChainsWhole(host);
}

TEST(GraphNode, RevertOntoAnOppositeLinkMerges) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    host.link(a, b, 1);
    host.link(b, a, 2);
    // The turned link joins the one already there: 1 + 2 = 3 from b to a, and nothing from a to b.
    host.revertLink(a, b);
    EXPECT_EQ(outCount(a, b), 0u);
    EXPECT_EQ(outCount(b, a), 3u);
    KoTest::expectChainsWhole(host);
}

// Random link, unlink, split, unsplit and revert on a few nodes: the two
// tables and every chain stay whole after each step, and the counts follow
// a plain model of the links.
TEST(GraphNode, RandomOperationsKeepChainsWhole) {
    GraphHost host;
    std::vector<GraphNode*> nodes;
    for (int i = 0; i < 12; ++i) nodes.push_back(&host.add());
    // Holds no zero counts, so that it can be compared as a whole with the host's counts.
    std::map<std::pair<GraphNode*, GraphNode*>, uint32_t> model;
    // A fixed seed, so a failing step can be repeated.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 11);
    for (int step = 0; step < 2000; ++step) {
        GraphNode* a = nodes[static_cast<std::size_t>(pick(rng))];
        GraphNode* b = nodes[static_cast<std::size_t>(pick(rng))];
        const uint32_t n = static_cast<uint32_t>(pick(rng) % 3 + 1);
        // Asked with count() before the switch, because model[{a, b}] would insert an entry for a
        // missing link.
        const bool exists = model.count({a, b}) != 0;
        switch (step % 5) {
            case 0:
                host.link(*a, *b, n);
                model[{a, b}] += n;
                break;
            case 1:
                if (!exists) break;
                host.unlink(*a, *b, n);
                // Mirrors the stop at zero: removing at least the whole count erases the entry.
                if (model[{a, b}] <= n)
                    model.erase({a, b});
                else
                    model[{a, b}] -= n;
                break;
            // Runs for missing links and self-links too. Splitting and unsplitting leave the model
            // alone, since neither may change a count.
            case 2: host.split(*a, *b, n); break;
            case 3: unsplitNodeLink(*a, *b); break;
            case 4:
                // A self-link stays as it is when reverted, whereas the model's add and erase
                // below would lose it.
                if (!exists || a == b) break;
                host.revertLink(*a, *b);
                model[{b, a}] += model[{a, b}];
                model.erase({a, b});
                break;
        }
        KoTest::expectChainsWhole(host);
        ASSERT_EQ(host.getLinkCounts(), model) << "step " << step;
    }
}

TEST(GraphNode, VisibleGraphStopsAtHiddenNodes) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    GraphNode& c = host.add();
    GraphNode& hidden = host.add();
    GraphNode& d = host.add();
    host.link(b, a, 1); // against the direction
    host.link(b, c, 1);
    host.link(c, hidden, 1);
    host.link(hidden, d, 1);
    hidden.visible = false;
    // The caller puts the start node into the set itself. Links are followed both ways, so b is
    // found against its link. The hidden node is neither added nor passed, which leaves out d
    // behind it.
    GraphNodeSet graph{GraphNodeRef(a)};
    findIsolatedVisibleGraph(GraphNodeRef(a), graph);
    EXPECT_EQ(graph, (GraphNodeSet{GraphNodeRef(a), GraphNodeRef(b), GraphNodeRef(c)}));
}

TEST(GraphNode, UnlinkAllFreesSplitNodes) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    host.link(a, b, 1);
    host.link(b, a, 1);
    host.link(a, a, 1);
    // Watches the middle one of three split nodes; the chain alone owns it once this statement
    // ends.
    const Ko::PtrT<GraphNode> s(host.split(a, b, 3)[1]);
    unlinkAllOf(a);
    EXPECT_FALSE(s);
    EXPECT_TRUE(a.outLinks.empty() && a.inLinks.empty() && b.outLinks.empty() && b.inLinks.empty());
}

TEST(GraphNode, DestroyingANodeCleansItsNeighbours) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& c = host.add();
    // Not made through the host, so this is the only strong reference and reset() below destroys
    // the node.
    GraphNodeRef b(new KoTest::TestNode(10, 10));
    host.link(a, *b, 2);
    host.link(*b, c, 1);
    // The self-link must not keep the node alive, nor disturb the removal of its other links.
    host.link(*b, *b, 1);
    const Ko::PtrT<GraphNode> s(host.split(a, *b, 2).front());
    const Ko::PtrT<GraphNode> weak(b);
    // Destruction has to take the node's entries out of the tables of a and c and free the split
    // nodes on the way from a.
    b.reset();
    EXPECT_FALSE(weak);
    EXPECT_FALSE(s);
    EXPECT_TRUE(a.outLinks.empty());
    EXPECT_TRUE(c.inLinks.empty());
    KoTest::expectChainsWhole(host);
}
