// The whole layered layout of a seeded random graph against the places it
// gave when the file in data/ was written: ranking and coordinates come from
// the network simplex, whose ties are broken by the order of its pivots, so a
// faster solver must still pivot the same way.
#include "graph/LayoutDriver.h"

#include <koTest/ScratchFile.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Ko::Kest::GUI::detail;

/// Nodes and split nodes alike come from one array, made at once in index
/// order, which is therefore the order of the layout's sets and so of its
/// vertices. Array elements are resident: unlinking never deletes them.
class PoolHost : public LayoutHost {
public:
    explicit PoolHost(std::size_t capacity) : pool_(new GraphNode[capacity]), capacity_(capacity) {}
    PoolHost(const PoolHost&) = delete;
    PoolHost& operator=(const PoolHost&) = delete;
    ~PoolHost() override {
        for (std::size_t i = 0; i < used_; ++i) unlinkAllOf(pool_[i]);
    }

    GraphNode& make(int32_t width, int32_t height) {
        if (used_ == capacity_) throw std::length_error("node pool exhausted");
        GraphNode& node = pool_[used_++];
        node.w = width;
        node.h = height;
        return node;
    }
    std::size_t indexOf(const GraphNode* node) const { return static_cast<std::size_t>(node - pool_.get()); }

    void link(GraphNode& a, GraphNode& b, uint32_t n) override { linkNodes(a, b, n); }
    void unlink(GraphNode& a, GraphNode& b, uint32_t n) override { unlinkNodes(a, b, n); }
    void revertLink(GraphNode& a, GraphNode& b) override { revertNodeLink(a, b); }
    std::vector<GraphNodeRef> split(GraphNode& from, GraphNode& to, uint32_t n) override {
        return splitNodeLink(from, to, n, [this] { return GraphNodeRef(make(0, 0)); });
    }
    int32_t getSpacingX() const override { return 8; }
    int32_t getSpacingY() const override { return 8; }

private:
    std::unique_ptr<GraphNode[]> pool_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

/// Two graphs: 260 nodes, each after the first hanging from an earlier one,
/// with 130 more forward links, 12 links back (cycles), some links counted
/// twice and labels of different widths; and a second graph of 40 nodes.
/// Draws from the generator's raw output only: the distributions of the
/// standard library differ between implementations.
std::vector<GraphNode*> makeGraph(PoolHost& host, std::mt19937& rng) {
    std::vector<GraphNode*> nodes;
    auto addGraph = [&](std::size_t n, std::size_t extra, std::size_t back) {
        const std::size_t first = nodes.size();
        // One draw per statement: the order in which a call's arguments are
        // evaluated differs between compilers. Height before width and the
        // count before the parent, the order the golden file was made in.
        for (std::size_t i = 0; i < n; ++i) {
            const auto height = 16 + static_cast<int32_t>(rng() % 9);
            const auto width = 20 + static_cast<int32_t>(rng() % 81);
            nodes.push_back(&host.make(width, height));
        }
        auto at = [&](std::size_t i) -> GraphNode& { return *nodes[first + i]; };
        for (std::size_t i = 1; i < n; ++i) {
            const uint32_t count = rng() % 7 == 0 ? 2 : 1;
            const std::size_t parent = rng() % i;
            host.link(at(parent), at(i), count);
        }
        for (std::size_t k = 0; k < extra; ++k) {
            std::size_t a = rng() % n;
            std::size_t b = rng() % n;
            if (a == b) continue;
            if (a > b) std::swap(a, b);
            host.link(at(a), at(b), 1);
        }
        for (std::size_t k = 0; k < back; ++k) {
            const std::size_t a = rng() % n;
            const std::size_t b = rng() % n;
            if (a > b) host.link(at(a), at(b), 1);
        }
    };
    addGraph(260, 130, 12);
    addGraph(40, 20, 2);
    return nodes;
}

/// Every node's place, then every split node's along the links of each node
/// in link order, one per line.
std::string describe(const PoolHost& host, const std::vector<GraphNode*>& nodes) {
    std::ostringstream out;
    for (const GraphNode* node : nodes)
        out << "node " << host.indexOf(node) << ' ' << node->targetX << ' ' << node->targetY << '\n';
    for (const GraphNode* node : nodes) {
        for (const auto& [target, link] : node->outLinks) {
            int k = 0;
            for (const GraphNodeRef& s : getChain(link))
                out << "split " << host.indexOf(node) << ' ' << host.indexOf(target.get()) << ' ' << k++ << ' '
                    << s->targetX << ' ' << s->targetY << '\n';
        }
    }
    return out.str();
}

} // namespace

TEST(LayoutGolden, SeededRandomGraphKeepsItsPlaces) {
    PoolHost host(20000);
    std::mt19937 rng(20261219);
    const std::vector<GraphNode*> nodes = makeGraph(host, rng);
    std::vector<GraphNodeRef> visible;
    for (GraphNode* node : nodes) visible.emplace_back(node);
    ASSERT_TRUE(layOutVisibleGraphs(host, visible, {}));
    const std::string got = describe(host, nodes);
    const std::string expected = KoTest::readFile(std::string(KO_TEST_SOURCE_DIR) + "/data/layout-golden.txt");
    if (got == expected) return;
    // The first line that differs says more than two long texts.
    std::istringstream a(got), b(expected);
    std::string lineGot, lineExpected;
    for (int line = 1;; ++line) {
        const bool moreGot = static_cast<bool>(std::getline(a, lineGot));
        const bool moreExpected = static_cast<bool>(std::getline(b, lineExpected));
        if (!moreGot && !moreExpected) break;
        if (lineGot != lineExpected || moreGot != moreExpected) {
            ADD_FAILURE() << "line " << line << ": got \"" << lineGot << "\", expected \"" << lineExpected << "\"";
            break;
        }
    }
}
