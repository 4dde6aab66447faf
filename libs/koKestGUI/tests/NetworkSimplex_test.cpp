// The network simplex solver of the layered layout: its queue, the steps
// that the layout depends on, and optimality against brute force.
#include "graph/NetworkSimplex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ko::Kest::GUI::detail::NetworkSimplex;
using EdgeList = std::vector<std::pair<uint32_t, uint32_t>>;

/// A rank problem: every edge one layer long at least, weight 1.
NetworkSimplex makeRanking(uint32_t numVertices, const EdgeList& edges) {
    NetworkSimplex ns;
    for (uint32_t i = 0; i < numVertices; ++i) ns.addVertex();
    for (auto [t, h] : edges) ns.addEdge(t, h, 1, 1);
    return ns;
}

std::vector<int32_t> ranksOf(const NetworkSimplex& ns) {
    std::vector<int32_t> ranks;
    for (uint32_t i = 0; i < ns.getNumVertices(); ++i) ranks.push_back(ns.getRank(i));
    return ranks;
}

std::vector<int32_t> normalised(std::vector<int32_t> ranks) {
    const int32_t least = *std::min_element(ranks.begin(), ranks.end());
    for (int32_t& r : ranks) r -= least;
    return ranks;
}

/// A connected DAG: vertex j > 0 gets an edge from an earlier vertex, then
/// further forward edges come at random; edge directions follow a random
/// permutation so that vertex 0 is not always a source.
EdgeList randomDag(std::mt19937& rng, uint32_t n, double density) {
    std::vector<uint32_t> perm(n);
    for (uint32_t i = 0; i < n; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    EdgeList edges;
    std::bernoulli_distribution extra(density);
    for (uint32_t j = 1; j < n; ++j) {
        const uint32_t joined = std::uniform_int_distribution<uint32_t>(0, j - 1)(rng);
        for (uint32_t i = 0; i < j; ++i)
            if (i == joined || extra(rng)) edges.emplace_back(perm[i], perm[j]);
    }
    return edges;
}

/// The least total length over all rankings with every edge at least one
/// long, ranks 0 to n - 1 (an optimum has a tight spanning tree, so its
/// span is below n).
long bruteForceRanking(uint32_t n, const EdgeList& edges) {
    std::vector<int32_t> r(n, 0);
    long best = LONG_MAX;
    for (;;) {
        long total = 0;
        bool feasible = true;
        for (auto [t, h] : edges) {
            if (r[h] - r[t] < 1) {
                feasible = false;
                break;
            }
            total += r[h] - r[t];
        }
        if (feasible) best = std::min(best, total);
        uint32_t k = 0;
        while (k < n && ++r[k] == static_cast<int32_t>(n)) r[k++] = 0;
        if (k == n) return best;
    }
}

} // namespace

TEST(NetworkSimplexRingBuffer, FirstInFirstOutAcrossTheEnd) {
    NetworkSimplex::RingBuffer queue(3);
    queue.push(1);
    queue.push(2);
    EXPECT_EQ(queue.pop(), 1u);
    queue.push(3);
    queue.push(4);
    EXPECT_EQ(queue.getCount(), 3u);
    EXPECT_EQ(queue.pop(), 2u);
    EXPECT_EQ(queue.pop(), 3u);
    EXPECT_EQ(queue.pop(), 4u);
    EXPECT_TRUE(queue.isEmpty());
}

TEST(NetworkSimplexRingBuffer, FullAndEmpty) {
    NetworkSimplex::RingBuffer queue(1);
    queue.push(7);
    try {
        queue.push(8);
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "Ring buffer full!");
    }
    EXPECT_EQ(queue.pop(), 7u);
    try {
        queue.pop();
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "Ring buffer empty!");
    }
    NetworkSimplex::RingBuffer none(0);
    EXPECT_THROW(none.push(1), std::length_error);
}

TEST(NetworkSimplex, OneVertexRanksZeroAndIsItsOwnTree) {
    NetworkSimplex ns = makeRanking(1, {});
    ns.solve();
    EXPECT_EQ(ns.getRank(0), 0);
    EXPECT_TRUE(ns.getTreeEdges().empty());
    EXPECT_EQ(ns.getVertices()[0].low, 1u);
    EXPECT_EQ(ns.getVertices()[0].lim, 1u);
}

TEST(NetworkSimplex, RankExamples) {
    struct Case {
        const char* name;
        uint32_t n;
        EdgeList edges;
        std::vector<int32_t> ranks;
    };
    const Case cases[] = {
        {"chain with a shortcut", 3, {{0, 1}, {1, 2}, {0, 2}}, {0, 1, 2}},
        // e joins d one layer above it, not at the top.
        {"second source", 5, {{0, 1}, {1, 2}, {2, 3}, {4, 3}}, {0, 1, 2, 3, 2}},
        {"two sources into one sink", 3, {{0, 2}, {1, 2}}, {0, 0, 1}},
        {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {0, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        NetworkSimplex ns = makeRanking(c.n, c.edges);
        ns.solve();
        EXPECT_EQ(normalised(ranksOf(ns)), c.ranks) << c.name;
    }
}

TEST(NetworkSimplex, TreeNumbering) {
    // 0 -> 1 -> 2 and 0 -> 3: postorder from the root 0 with low 1.
    NetworkSimplex ns = makeRanking(4, {{0, 1}, {1, 2}, {0, 3}});
    ns.initRank();
    ns.feasibleTree();
    const auto& v = ns.getVertices();
    EXPECT_EQ(ns.getTreeEdges().size(), 3u);
    EXPECT_EQ(v[2].lim, 1u);
    EXPECT_EQ(v[1].lim, 2u);
    EXPECT_EQ(v[3].lim, 3u);
    EXPECT_EQ(v[0].lim, 4u);
    EXPECT_EQ(v[0].low, 1u);
    EXPECT_EQ(v[3].low, 3u);
    EXPECT_EQ(v[0].parent, NetworkSimplex::none);
    // Every cut value of a tree of tight edges without other edges is its weight.
    for (const auto& e : ns.getEdges()) EXPECT_EQ(e.cutValue, 1);
}

TEST(NetworkSimplex, CutValueOfTheLongWayRound) {
    // 0 -> 1 -> 2 tight and 0 -> 2 with slack 1: moving 2 down would
    // lengthen two edges and shorten one.
    NetworkSimplex ns = makeRanking(3, {{0, 1}, {1, 2}, {0, 2}});
    ns.initRank();
    ns.feasibleTree();
    const auto& e = ns.getEdges();
    ASSERT_NE(e[0].treeIndex, NetworkSimplex::none);
    ASSERT_NE(e[1].treeIndex, NetworkSimplex::none);
    EXPECT_EQ(e[2].treeIndex, NetworkSimplex::none);
    EXPECT_EQ(e[0].cutValue, 2);
    EXPECT_EQ(e[1].cutValue, 2);
    EXPECT_EQ(ns.leaveEdge(), NetworkSimplex::none);
}

TEST(NetworkSimplex, LeaveEdgeTakesTheFirstOfEqualCutValues) {
    NetworkSimplex ns = makeRanking(4, {{0, 1}, {1, 2}, {2, 3}});
    ns.initRank();
    ns.feasibleTree();
    auto& tree = ns.getTreeEdges();
    ASSERT_EQ(tree.size(), 3u);
    ns.getEdges()[tree[0]].cutValue = -1;
    ns.getEdges()[tree[1]].cutValue = -3;
    ns.getEdges()[tree[2]].cutValue = -3;
    EXPECT_EQ(ns.leaveEdge(), tree[1]);
    EXPECT_EQ(ns.leaveEdge(), tree[1]);
}

TEST(NetworkSimplex, MismatchedCommonAncestorIsReported) {
    NetworkSimplex ns = makeRanking(3, {{0, 1}, {1, 2}, {0, 2}});
    ns.initRank();
    ns.feasibleTree();
    // Vertex 1 claims a subtree that holds the root: the walks up from the
    // two ends of the entering edge stop at different vertices.
    ns.getVertices()[1].lim = 5;
    testing::internal::CaptureStderr();
    ns.update(1, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DEBUG: Ko::GUI::ObjectGraphView::Hierarchy::NetworkSimplex::update():\n"
              "  mismatched last common ancestor treeupdate\n");
}

TEST(NetworkSimplex, RanksAreOptimalOnSmallDags) {
    std::mt19937 rng(7);
    int checked = 0;
    int pivoted = 0; // graphs whose first tree is not optimal
    for (uint32_t n = 2; n <= 6; ++n) {
        for (int trial = 0; trial < 40; ++trial) {
            const double density = (trial % 4) * 0.25;
            const EdgeList edges = randomDag(rng, n, density);
            NetworkSimplex first = makeRanking(n, edges);
            first.initRank();
            first.feasibleTree();
            pivoted += first.leaveEdge() != NetworkSimplex::none;
            NetworkSimplex ns = makeRanking(n, edges);
            ns.solve();
            long total = 0;
            for (auto [t, h] : edges) {
                ASSERT_GE(ns.getRank(h) - ns.getRank(t), 1) << n << " " << trial;
                total += ns.getRank(h) - ns.getRank(t);
            }
            EXPECT_EQ(total, bruteForceRanking(n, edges)) << "n " << n << " trial " << trial;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 200);
    EXPECT_GE(pivoted, 5);
}

namespace {

/// A coordinate problem as the layout builds it: a vertex per node, an
/// auxiliary vertex per link with two edges of weight 1 and length 0, and
/// an edge of weight 0 between neighbours of a layer that keeps them apart.
struct CoordinateProblem {
    std::vector<std::vector<uint32_t>> layers; // nodes in position order
    std::vector<int32_t> widths;               // per node
    EdgeList links;                            // between nodes of adjacent layers
    int32_t spacing = 1;

    uint32_t numNodes() const { return static_cast<uint32_t>(widths.size()); }
    int32_t gap(uint32_t left, uint32_t right) const { return (widths[left] + widths[right]) / 2 + spacing; }

    NetworkSimplex build() const {
        NetworkSimplex ns;
        for (uint32_t i = 0; i < numNodes(); ++i) ns.addVertex();
        for (auto [s, t] : links) {
            const uint32_t a = ns.addVertex();
            ns.addEdge(a, s, 1, 0);
            ns.addEdge(a, t, 1, 0);
        }
        for (const auto& layer : layers)
            for (std::size_t k = 1; k < layer.size(); ++k)
                ns.addEdge(layer[k - 1], layer[k], 0, static_cast<uint16_t>(gap(layer[k - 1], layer[k])));
        return ns;
    }

    long objective(const std::vector<int32_t>& x) const {
        long total = 0;
        for (auto [s, t] : links) total += std::abs(x[s] - x[t]);
        return total;
    }

    bool feasible(const std::vector<int32_t>& x) const {
        for (const auto& layer : layers)
            for (std::size_t k = 1; k < layer.size(); ++k)
                if (x[layer[k]] - x[layer[k - 1]] < gap(layer[k - 1], layer[k])) return false;
        return true;
    }

    long bruteForce(int32_t range) const {
        std::vector<int32_t> x(numNodes(), 0);
        long best = LONG_MAX;
        for (;;) {
            if (feasible(x)) best = std::min(best, objective(x));
            uint32_t k = 0;
            while (k < numNodes() && ++x[k] > range) x[k++] = 0;
            if (k == numNodes()) return best;
        }
    }
};

/// Two or three layers of up to five nodes in all, each node linked to the
/// layer below, widths 0 to 3.
CoordinateProblem randomLayers(std::mt19937& rng) {
    CoordinateProblem p;
    const uint32_t numLayers = std::uniform_int_distribution<uint32_t>(2, 3)(rng);
    const uint32_t numNodes = std::uniform_int_distribution<uint32_t>(numLayers, 5)(rng);
    p.layers.resize(numLayers);
    for (uint32_t i = 0; i < numNodes; ++i) {
        const uint32_t layer = i < numLayers ? i : std::uniform_int_distribution<uint32_t>(0, numLayers - 1)(rng);
        p.layers[layer].push_back(i);
        p.widths.push_back(std::uniform_int_distribution<int32_t>(0, 3)(rng));
    }
    for (uint32_t l = 0; l + 1 < numLayers; ++l) {
        const auto& upper = p.layers[l];
        const auto& lower = p.layers[l + 1];
        // Each node below gets a parent above, so the graph is connected.
        for (uint32_t t : lower)
            p.links.emplace_back(upper[std::uniform_int_distribution<std::size_t>(0, upper.size() - 1)(rng)], t);
        for (uint32_t s : upper)
            for (uint32_t t : lower)
                if (std::bernoulli_distribution(0.3)(rng) &&
                    std::find(p.links.begin(), p.links.end(), std::make_pair(s, t)) == p.links.end())
                    p.links.emplace_back(s, t);
    }
    return p;
}

} // namespace

TEST(NetworkSimplex, CoordinatesAreOptimalOnSmallLayers) {
    std::mt19937 rng(11);
    int pivoted = 0; // problems whose first tree is not optimal
    for (int trial = 0; trial < 60; ++trial) {
        const CoordinateProblem p = randomLayers(rng);
        NetworkSimplex first = p.build();
        first.initRank();
        first.feasibleTree();
        pivoted += first.leaveEdge() != NetworkSimplex::none;
        NetworkSimplex ns = p.build();
        ns.solve();
        const int32_t least = ns.getLeastRank();
        std::vector<int32_t> x;
        for (uint32_t i = 0; i < p.numNodes(); ++i) x.push_back(ns.getRank(i) - least);
        EXPECT_TRUE(p.feasible(x)) << trial;
        EXPECT_EQ(*std::min_element(x.begin(), x.end()), 0) << trial;
        // An optimum has a tight spanning tree: its span is at most the sum
        // of the gaps, at most three of at most 4.
        EXPECT_EQ(p.objective(x), p.bruteForce(12)) << trial;
    }
    EXPECT_GE(pivoted, 10);
}

/// Runs the pivot loop step by step and checks after every pivot that the
/// tree numbers kept up to date equal those of numbering the whole tree
/// afresh from the root. Returns the number of pivots.
int expectNumberingAsFromTheRoot(NetworkSimplex& ns) {
    ns.initRank();
    ns.feasibleTree();
    int pivots = 0;
    for (;;) {
        const uint32_t leaving = ns.leaveEdge();
        if (leaving == NetworkSimplex::none) break;
        const uint32_t entering = ns.enterEdge(leaving);
        if (entering == NetworkSimplex::none) break;
        ns.update(leaving, entering);
        ++pivots;
        const std::vector<NetworkSimplex::Vertex> kept = ns.getVertices();
        ns.numberTree(0, NetworkSimplex::none, 1);
        for (const NetworkSimplex::Vertex& v : ns.getVertices()) {
            const NetworkSimplex::Vertex& k = kept[v.index];
            if (k.lim != v.lim || k.low != v.low || k.parent != v.parent) {
                ADD_FAILURE() << "pivot " << pivots << " vertex " << v.index << ": lim " << k.lim << " low " << k.low
                              << " parent " << k.parent << ", afresh " << v.lim << " " << v.low << " " << v.parent;
                return pivots;
            }
        }
    }
    return pivots;
}

/// Wider layers with links between them: the coordinate problem. Each node
/// below the first layer gets two links from random nodes of the layer
/// above (a repeat counts twice).
CoordinateProblem wideLayers(std::mt19937& rng, uint32_t maxLayers, uint32_t maxLayerSize) {
    CoordinateProblem p;
    const uint32_t numLayers = std::uniform_int_distribution<uint32_t>(3, maxLayers)(rng);
    for (uint32_t l = 0; l < numLayers; ++l) {
        p.layers.emplace_back();
        const uint32_t size = std::uniform_int_distribution<uint32_t>(1, maxLayerSize)(rng);
        for (uint32_t k = 0; k < size; ++k) {
            p.layers.back().push_back(p.numNodes());
            p.widths.push_back(std::uniform_int_distribution<int32_t>(0, 9)(rng));
        }
    }
    for (uint32_t l = 0; l + 1 < numLayers; ++l) {
        for (uint32_t t : p.layers[l + 1]) {
            const auto& upper = p.layers[l];
            p.links.emplace_back(upper[std::uniform_int_distribution<std::size_t>(0, upper.size() - 1)(rng)], t);
            p.links.emplace_back(upper[std::uniform_int_distribution<std::size_t>(0, upper.size() - 1)(rng)], t);
        }
    }
    return p;
}

TEST(NetworkSimplex, TreeNumbersAfterPivotsAreThoseOfTheWholeTree) {
    std::mt19937 rng(21);
    int pivots = 0;
    for (int trial = 0; trial < 40; ++trial) {
        NetworkSimplex ranking = makeRanking(40, randomDag(rng, 40, 0.08));
        pivots += expectNumberingAsFromTheRoot(ranking);
        NetworkSimplex coordinates = wideLayers(rng, 6, 8).build();
        pivots += expectNumberingAsFromTheRoot(coordinates);
    }
    EXPECT_GE(pivots, 200);
}

namespace {

/// The entering search as the method states it, written plainly (recursive,
/// every vertex of the subtree walked) over the solver's state as it is.
class PlainEnteringSearch {
public:
    explicit PlainEnteringSearch(const NetworkSimplex& ns)
        : vertices_(ns.getVertices()), edges_(ns.getEdges()), out_(vertices_.size()), in_(vertices_.size()) {
        for (const NetworkSimplex::Edge& e : edges_) {
            out_[e.tail].push_back(e.index);
            in_[e.head].push_back(e.index);
        }
    }

    uint32_t enteringFor(uint32_t leaving) {
        const NetworkSimplex::Edge& e = edges_[leaving];
        const bool fromTail = vertices_[e.tail].lim < vertices_[e.head].lim;
        const NetworkSimplex::Vertex& v = vertices_[fromTail ? e.tail : e.head];
        best_ = NetworkSimplex::none;
        bestSlack_ = INT_MAX;
        search(v.index, v.lim, v.low, !fromTail);
        return best_;
    }

private:
    int64_t slack(const NetworkSimplex::Edge& e) const {
        return int64_t{vertices_[e.head].rank} - vertices_[e.tail].rank - e.minLength;
    }

    void search(uint32_t x, uint32_t lim, uint32_t low, bool outward) {
        const uint32_t xLim = vertices_[x].lim;
        for (uint32_t ei : outward ? out_[x] : in_[x]) {
            const NetworkSimplex::Edge& e = edges_[ei];
            const uint32_t far = outward ? e.head : e.tail;
            const uint32_t farLim = vertices_[far].lim;
            if (e.treeIndex == NetworkSimplex::none) {
                if ((farLim < low || farLim > lim) && (best_ == NetworkSimplex::none || slack(e) < bestSlack_)) {
                    best_ = ei;
                    bestSlack_ = slack(e);
                }
            } else if (farLim < xLim) {
                search(far, lim, low, outward);
            }
        }
        const NetworkSimplex::Vertex& v = vertices_[x];
        for (uint32_t ei = outward ? v.firstTreeIn : v.firstTreeOut; ei != NetworkSimplex::none && bestSlack_ > 0;
             ei = outward ? edges_[ei].nextTreeIn : edges_[ei].nextTreeOut) {
            const uint32_t far = outward ? edges_[ei].tail : edges_[ei].head;
            if (vertices_[far].lim < xLim) search(far, lim, low, outward);
        }
    }

    const std::vector<NetworkSimplex::Vertex>& vertices_;
    const std::vector<NetworkSimplex::Edge>& edges_;
    std::vector<std::vector<uint32_t>> out_;
    std::vector<std::vector<uint32_t>> in_;
    uint32_t best_ = NetworkSimplex::none;
    int64_t bestSlack_ = INT_MAX;
};

/// Runs the pivot loop and checks that every entering edge is the one of
/// the plain search. Returns the pivots and, in big, those whose leaving
/// edge had most of the tree below it.
int expectPlainEnteringEdges(NetworkSimplex& ns, int& big) {
    ns.initRank();
    ns.feasibleTree();
    PlainEnteringSearch plain(ns);
    const std::vector<NetworkSimplex::Vertex>& vertices = std::as_const(ns).getVertices();
    const std::vector<NetworkSimplex::Edge>& edges = std::as_const(ns).getEdges();
    int pivots = 0;
    for (;;) {
        const uint32_t leaving = ns.leaveEdge();
        if (leaving == NetworkSimplex::none) break;
        const NetworkSimplex::Edge& e = edges[leaving];
        const NetworkSimplex::Vertex& below = vertices[vertices[e.tail].lim < vertices[e.head].lim ? e.tail : e.head];
        big += 2 * (below.lim - below.low + 1) > vertices.size();
        const uint32_t expected = plain.enteringFor(leaving);
        const uint32_t entering = ns.enterEdge(leaving);
        if (entering != expected) {
            ADD_FAILURE() << "pivot " << pivots << ": edge " << entering << " enters, the plain search takes "
                          << expected;
            return pivots;
        }
        if (entering == NetworkSimplex::none) break;
        ns.update(leaving, entering);
        ++pivots;
    }
    return pivots;
}

} // namespace

TEST(NetworkSimplex, EnteringEdgesAreThoseOfThePlainSearch) {
    // Problems of a few hundred vertices: enough pivots below big and small
    // subtrees, with many ties of slack.
    std::mt19937 rng(31);
    int pivots = 0;
    int big = 0;
    for (int trial = 0; trial < 12; ++trial) {
        NetworkSimplex ranking = makeRanking(300, randomDag(rng, 300, 0.006));
        pivots += expectPlainEnteringEdges(ranking, big);
        NetworkSimplex coordinates = wideLayers(rng, 14, 24).build();
        pivots += expectPlainEnteringEdges(coordinates, big);
    }
    EXPECT_GE(pivots, 1000);
    EXPECT_GE(big, 200);
}

TEST(NetworkSimplex, LongChainNeedsNoDeepStack) {
    // Twenty thousand vertices in a chain, plus a shortcut: the tree is
    // as deep as the chain for numbering, cut values and the searches.
    const uint32_t n = 20000;
    EdgeList edges;
    for (uint32_t i = 1; i < n; ++i) edges.emplace_back(i - 1, i);
    edges.emplace_back(0, n - 1);
    NetworkSimplex ns = makeRanking(n, edges);
    ns.solve();
    EXPECT_EQ(ns.getRank(n - 1) - ns.getRank(0), static_cast<int32_t>(n - 1));
    EXPECT_EQ(ns.getVertices()[0].lim, n);
}

TEST(NetworkSimplex, CycleLeavesItsVerticesUnranked) {
    // The layout breaks cycles first; the solver must still stop.
    NetworkSimplex ns = makeRanking(3, {{0, 1}, {1, 2}, {2, 1}});
    ns.solve();
    EXPECT_EQ(ns.getRank(0), 0);
    EXPECT_EQ(ns.getRank(1), INT_MIN);
    EXPECT_EQ(ns.getRank(2), INT_MIN);
}

TEST(NetworkSimplex, DisconnectedGraphStaysFeasible) {
    // The layout hands over one connected graph; two parts must still end
    // with every edge at least one layer long.
    const EdgeList edges{{0, 1}, {2, 3}, {3, 4}, {2, 4}, {5, 4}};
    for (uint32_t first : {0u, 2u}) {
        EdgeList shifted;
        for (auto [t, h] : edges) shifted.emplace_back((t + first) % 6, (h + first) % 6);
        NetworkSimplex ns = makeRanking(6, shifted);
        ns.solve();
        for (auto [t, h] : shifted) EXPECT_GE(ns.getRank(h) - ns.getRank(t), 1) << first;
    }
}
