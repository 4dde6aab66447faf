// The layout driver without the widget: graphs side by side around
// anchors, the node animation, bounds, scroll steps and rows.
#include "graph/LayoutDriver.h"

#include "support/GraphHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Kest::GUI::detail;
using KoTest::GraphHost;

std::vector<GraphNodeRef> refs(const std::vector<GraphNode*>& nodes) {
    std::vector<GraphNodeRef> result;
    for (GraphNode* node : nodes) result.emplace_back(node);
    return result;
}

/// One graph whose node i, made i-th, lies in slot slotOf[i] of an array:
/// where the nodes lie in memory need not follow the order they are made in.
/// Two graphs of 70 and 20 nodes, each node after the first hanging from an
/// earlier one, with more links forward, some back (cycles), some counted
/// twice, labels of different widths; raw draws of a generator seeded alike.
class PlacedGraph {
public:
    PlacedGraph(GraphHost& host, const std::vector<std::size_t>& slotOf)
        : slots_(new std::optional<KoTest::TestNode>[slotOf.size()]) {
        std::mt19937 rng(7);
        for (std::size_t slot : slotOf) {
            const int32_t width = 20 + static_cast<int32_t>(rng() % 61);
            nodes.push_back(&slots_[slot].emplace(width, 16 + static_cast<int32_t>(rng() % 9)));
        }
        for (std::size_t i = 0; i < nodes.size(); ++i) indexOf_[nodes[i]] = i;
        auto addGraph = [&](std::size_t first, std::size_t n) {
            auto at = [&](std::size_t i) -> GraphNode& { return *nodes[first + i]; };
            for (std::size_t i = 1; i < n; ++i) host.link(at(rng() % i), at(i), 1 + (rng() % 5 == 0));
            for (std::size_t k = 0; k < n / 2; ++k) {
                const std::size_t a = rng() % n;
                const std::size_t b = rng() % n;
                if (a < b) host.link(at(a), at(b), 1);
                if (b < a && k % 4 == 0) host.link(at(a), at(b), 1);
            }
        };
        addGraph(0, 70);
        addGraph(70, 20);
    }
    PlacedGraph(const PlacedGraph&) = delete;
    PlacedGraph& operator=(const PlacedGraph&) = delete;
    ~PlacedGraph() {
        for (GraphNode* node : nodes) unlinkAllOf(*node);
    }

    /// Every node's target by the order of making, then the targets of the
    /// split nodes of every link, the links by their ends' order of making.
    std::string describe() const {
        std::ostringstream out;
        std::map<std::pair<std::size_t, std::size_t>, std::string> chains;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            out << i << ": " << nodes[i]->targetX << ' ' << nodes[i]->targetY << '\n';
            for (const auto& [target, link] : nodes[i]->outLinks) {
                std::string& chain = chains[{i, indexOf_.at(target.get())}];
                for (const GraphNodeRef& s : getChain(link))
                    chain += ' ' + std::to_string(s->targetX) + ',' + std::to_string(s->targetY);
            }
        }
        for (const auto& [ends, chain] : chains) out << ends.first << " -> " << ends.second << ':' << chain << '\n';
        return out.str();
    }

    std::vector<GraphNode*> nodes; //!< in the order made

private:
    std::unique_ptr<std::optional<KoTest::TestNode>[]> slots_;
    std::unordered_map<const GraphNode*, std::size_t> indexOf_;
};

} // namespace

TEST(LayoutDriver, AGraphGetsOneLayoutWhereverItsNodesLie) {
    constexpr std::size_t numNodes = 90;
    std::vector<std::size_t> inOrder(numNodes);
    std::iota(inOrder.begin(), inOrder.end(), std::size_t{0});
    std::vector<std::size_t> reversed(inOrder.rbegin(), inOrder.rend());
    std::vector<std::size_t> shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    auto layOut = [](const std::vector<std::size_t>& slotOf, int runs) {
        GraphHost host;
        PlacedGraph graph(host, slotOf);
        std::vector<std::string> got;
        // Run again, the layout makes its split nodes anew: they lie
        // elsewhere than the first run's.
        for (int run = 0; run < runs; ++run) {
            EXPECT_TRUE(layOutVisibleGraphs(host, refs(graph.nodes), {}));
            got.push_back(graph.describe());
        }
        return got;
    };
    const std::vector<std::string> expected = layOut(inOrder, 2);
    EXPECT_EQ(expected[1], expected[0]) << "a second layout of the same graph";
    for (const auto* slotOf : {&reversed, &shuffled})
        EXPECT_EQ(layOut(*slotOf, 1).front(), expected[0])
            << "nodes in slots " << (slotOf == &reversed ? "reversed" : "shuffled");
}

TEST(LayoutDriver, IsolatedGraphsHaveOneRepresentativeEach) {
    GraphHost host;
    const std::vector<GraphNode*> n = host.addSorted(4);
    GraphNode& a = *n[0];
    GraphNode& b = *n[1];
    GraphNode& c = *n[2];
    GraphNode& d = *n[3];
    host.link(b, a, 1);
    host.link(a, d, 1);
    host.link(d, c, 1); // a and c meet only through d
    GraphNodeSet nodes{GraphNodeRef(a), GraphNodeRef(b), GraphNodeRef(c)};
    EXPECT_EQ(findIsolatedGraphs(nodes), (GraphNodeSet{GraphNodeRef(a), GraphNodeRef(c)}));
    EXPECT_TRUE(nodes.empty());
}

TEST(LayoutDriver, NothingVisibleMovesNothing) {
    GraphHost host;
    GraphNode& a = host.add();
    a.x = 5;
    EXPECT_FALSE(layOutVisibleGraphs(host, {}, {}));
    EXPECT_EQ(a.x, 5);
    EXPECT_EQ(a.targetX, 0);
}

TEST(LayoutDriver, GraphsStandSideBySide) {
    GraphHost host;
    const std::vector<GraphNode*> n = host.addSorted(3);
    host.link(*n[1], *n[2], 1);
    n[0]->x = 1000;
    n[0]->y = -50;
    ASSERT_TRUE(layOutVisibleGraphs(host, refs(n), {}));
    // Every node still stands where it stood, its new place is its target.
    EXPECT_EQ(n[0]->x, 1000);
    EXPECT_EQ(n[0]->y, -50);
    EXPECT_EQ(n[0]->startX, 1000);
    // The first graph's left edge at spacingX, its top at 0.
    EXPECT_EQ(n[0]->targetX - 20, 8);
    EXPECT_EQ(n[0]->targetY - 10, 0);
    // The second graph (two nodes in two layers) 9 pixels right of the
    // first graph's exclusive right edge.
    EXPECT_EQ(n[1]->targetX - 20, n[0]->targetX + 20 + 9);
    EXPECT_EQ(n[1]->targetY - 10, 0);
    EXPECT_EQ(n[2]->targetY, n[1]->targetY + 20 + 8);
    EXPECT_TRUE(stepNodeAnimation(refs(n), 2.0, 2.0));
    EXPECT_EQ(n[0]->x, 28);
    EXPECT_EQ(n[0]->startX, 28);
}

TEST(LayoutDriver, AnAnchorEndsWhereItWas) {
    GraphHost host;
    const std::vector<GraphNode*> n = host.addSorted(5);
    for (std::size_t i = 1; i < n.size(); ++i) host.link(*n[0], *n[i], 1);
    n[3]->x = 500;
    n[3]->y = 300;
    ASSERT_TRUE(layOutVisibleGraphs(host, refs(n), {GraphNodeRef(n[3])}));
    EXPECT_EQ(n[3]->targetX, 500);
    EXPECT_EQ(n[3]->targetY, 300);
    stepNodeAnimation(refs(n), 1.0, 0.5);
    EXPECT_EQ(n[3]->x, 500);
    EXPECT_EQ(n[3]->y, 300);
}

TEST(LayoutDriver, SplitNodesAreMadeAgain) {
    GraphHost host;
    const std::vector<GraphNode*> n = host.addSorted(3);
    host.link(*n[0], *n[1], 1);
    host.link(*n[1], *n[2], 1);
    host.link(*n[0], *n[2], 1);
    ASSERT_TRUE(layOutVisibleGraphs(host, refs(n), {}));
    const GraphNodeRef first = n[0]->outLinks.at(Ko::PtrT<GraphNode>(*n[2])).chain;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rank, 1);
    const Ko::PtrT<GraphNode> old(first);
    ASSERT_TRUE(layOutVisibleGraphs(host, refs(n), {}));
    const GraphNodeRef second = n[0]->outLinks.at(Ko::PtrT<GraphNode>(*n[2])).chain;
    EXPECT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    KoTest::expectChainsWhole(host);
}

TEST(LayoutDriver, AnimationSteps) {
    GraphHost host;
    GraphNode& a = host.add();
    GraphNode& b = host.add();
    host.link(a, b, 1);
    a.startX = 0;
    a.targetX = 100;
    a.startY = 10;
    a.targetY = -10;
    const GraphNodeRef s = host.split(a, b, 1).front();
    s->startX = 0;
    s->targetX = 999;
    const std::vector<GraphNodeRef> nodes{GraphNodeRef(a)};
    struct Case {
        double elapsed, duration;
        bool finished;
        int32_t ax, ay, sx;
    };
    const Case cases[] = {
        {0.5, 2.0, false, 25, 5, 249},       // a quarter of the way
        {1.0, 3.0, false, 33, 4, 333},       // truncated toward zero
        {0.0004, 0.0008, false, 50, 0, 999}, // below a millisecond: split nodes on their targets
        {2.0, 2.0, true, 100, -10, 999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stepNodeAnimation(nodes, c.elapsed, c.duration), c.finished);
        EXPECT_EQ(a.x, c.ax);
        EXPECT_EQ(a.y, c.ay);
        EXPECT_EQ(s->x, c.sx);
    }
    EXPECT_EQ(a.startX, 100);
    EXPECT_EQ(s->startX, 999);
}

TEST(LayoutDriver, AnimTimeIsClamped) {
    EXPECT_EQ(clampAnimTime(100.0), 60.0);
    EXPECT_EQ(clampAnimTime(2.0), 2.0);
    EXPECT_EQ(clampAnimTime(-1.0), 0.0);
    EXPECT_EQ(clampAnimTime(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(LayoutDriver, VisibleBound) {
    GraphHost host;
    GraphNode& a = host.add(40, 20);
    GraphNode& b = host.add(41, 21);
    GraphNode& hidden = host.add(1000, 1000);
    b.x = 100;
    b.y = 50;
    hidden.visible = false;
    int32_t l = 1, t = 2, r = 3, bt = 4;
    EXPECT_FALSE(getVisibleBound({GraphNodeRef(hidden)}, 8, 8, l, t, r, bt));
    EXPECT_EQ(l, -7);
    EXPECT_EQ(t, -6);
    EXPECT_EQ(r, 11);
    EXPECT_EQ(bt, 12);
    EXPECT_TRUE(getVisibleBound({GraphNodeRef(a), GraphNodeRef(b), GraphNodeRef(hidden)}, 8, 8, l, t, r, bt));
    EXPECT_EQ(l, -28);
    EXPECT_EQ(t, -18);
    EXPECT_EQ(r, 80 + 41 + 8);
    EXPECT_EQ(bt, 40 + 21 + 8);
}

TEST(LayoutDriver, ScrollSteps) {
    struct Case {
        int32_t lo, hi, value, size, step;
    };
    const Case cases[] = {
        {10, 90, 0, 100, 0},     // in view
        {-30, 50, 0, 100, -30},  // fits, beyond the start
        {60, 150, 0, 100, 50},   // fits, beyond the end
        {-30, 100, 0, 100, -30}, // as wide as the view, ends inside
        {10, 100, 0, 100, 0},    // as wide, inside
        {10, 300, 0, 100, 10},   // wider, starts after the start
        {-10, 300, 0, 100, 100}, // wider, over both ends: one page
        {-10, 150, 0, 100, 50},  // wider, over both ends: to the end
    };
    for (const Case& c : cases) EXPECT_EQ(getScrollStep(c.lo, c.hi, c.value, c.size), c.step) << c.lo << " " << c.hi;
}

TEST(LayoutDriver, RowCentres) {
    EXPECT_EQ(getRowCentres({40, 60}, 8, 100), (std::vector<int32_t>{66, 124}));
    EXPECT_TRUE(getRowCentres({}, 8, 100).empty());
    EXPECT_EQ(getRowCentres({41}, 8, 0), (std::vector<int32_t>{0}));
}
