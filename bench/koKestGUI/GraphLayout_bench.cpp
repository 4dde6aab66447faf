// The layered layout of random sparse connected DAGs (about 1.5 links per
// node, fixed seed) at 1 000 to 10 000 nodes: the graph view's layout of
// model objects with an empty anchor (offscreen, unshown, without the
// animation); a second benchmark drives the layout's steps directly. Baseline
// in the same run (bench/Ratio.h): std::sort of the same nodes by (rank,
// address), repeated a fixed number of times chosen so that it takes about
// as long as the layout at 1 000 nodes. After the runs the growth exponent
// of the layout's CPU time between 1 000 and 10 000 nodes is printed (the
// machine may be shared: the layout's own times are thread CPU time). Goal: the
// 10 000-node layout completes, its exponent is at most 2.0 and it takes at
// most 30 s.
#include "graph/LayoutDriver.h"

#include <koKestGUI/ObjectGraphView.h>

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <QtWidgets/QApplication>

#include "../Ratio.h"
#include "../ThreadCpuClock.h"
#include "BenchGoal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Ko::Kest::GUI::detail;

/// The view's link operations without repaints.
class BenchHost : public LayoutHost {
public:
    ~BenchHost() override {
        for (const GraphNodeRef& node : nodes) unlinkAllOf(*node);
    }
    void link(GraphNode& a, GraphNode& b, uint32_t n) override { linkNodes(a, b, n); }
    void unlink(GraphNode& a, GraphNode& b, uint32_t n) override { unlinkNodes(a, b, n); }
    void revertLink(GraphNode& a, GraphNode& b) override { revertNodeLink(a, b); }
    std::vector<GraphNodeRef> split(GraphNode& from, GraphNode& to, uint32_t n) override {
        return splitNodeLink(from, to, n, [] {
            GraphNodeRef s(new GraphNode);
            s->w = 8;
            s->h = 8;
            return s;
        });
    }
    int32_t getSpacingX() const override { return 8; }
    int32_t getSpacingY() const override { return 8; }

    std::vector<GraphNodeRef> nodes;
};

/// Node i > 0 hangs from a random earlier node, and n / 2 more links run
/// from an earlier to a later node: connected, acyclic, 1.5 links a node.
std::unique_ptr<BenchHost> makeDag(std::size_t n) {
    auto host = std::make_unique<BenchHost>();
    std::mt19937 rng(1234);
    for (std::size_t i = 0; i < n; ++i) {
        GraphNodeRef node(new GraphNode);
        node->w = 60; // labels of equal length
        node->h = 20;
        host->nodes.push_back(node);
    }
    for (std::size_t i = 1; i < n; ++i)
        linkNodes(*host->nodes[std::uniform_int_distribution<std::size_t>(0, i - 1)(rng)], *host->nodes[i], 1);
    for (std::size_t k = 0; k < n / 2; ++k) {
        std::size_t a = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        std::size_t b = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        if (a == b) continue;
        if (a > b) std::swap(a, b);
        linkNodes(*host->nodes[a], *host->nodes[b], 1);
    }
    return host;
}

/// A model object with a label of fixed length and its links.
class BenchItem : public Ko::Kest::Object {
public:
    static inline const Ko::Kest::ClassInfo classInfo{&Ko::Kest::Object::classInfo, "BenchItem"};
    const Ko::Kest::ClassInfo& getClassInfo() const override { return classInfo; }
    Ko::Kest::FieldString name{*this, "name"};
    Ko::Kest::MFieldPtrs children{*this, "children"};
};

class BenchView : public Ko::Kest::GUI::ObjectGraphView {
public:
    using ObjectGraphView::getNode;
};

/// The objects of makeDag's graph, shown in a view.
struct ViewDag {
    explicit ViewDag(std::size_t n) {
        std::mt19937 rng(1234);
        for (std::size_t i = 0; i < n; ++i) {
            objs.emplace_back(new BenchItem);
            static_cast<BenchItem&>(*objs.back()).name.set("item " + std::to_string(100000 + i));
        }
        const auto child = [&](std::size_t a, std::size_t b) {
            static_cast<BenchItem&>(*objs[a]).children.add(Ko::PtrT<Ko::Kest::Object>(objs[b]));
        };
        for (std::size_t i = 1; i < n; ++i) child(std::uniform_int_distribution<std::size_t>(0, i - 1)(rng), i);
        for (std::size_t k = 0; k < n / 2; ++k) {
            std::size_t a = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
            std::size_t b = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
            if (a == b) continue;
            if (a > b) std::swap(a, b);
            child(a, b);
        }
        view.setFieldName("name");
        view.addOutLinkField("", "children");
        view.add(objs, false);
        view.setVisible(objs, true);
        for (const auto& obj : objs) nodes.push_back(view.getNode(Ko::PtrT<Ko::Kest::Object>(obj)).get());
    }
    std::vector<Ko::RefT<Ko::Kest::Object>> objs;
    BenchView view;
    std::vector<GraphNode*> nodes;
};

/// Sorts chosen so that the baseline at 1 000 nodes takes about as long as
/// the layout there.
constexpr int baselineRepeats = 20000;

/// CPU seconds of one layout per size, from each benchmark.
std::map<int64_t, double>& layoutSeconds() {
    static std::map<int64_t, double> seconds;
    return seconds;
}

std::map<int64_t, double>& stepSeconds() {
    static std::map<int64_t, double> seconds;
    return seconds;
}

void printExponent(const char* name, const std::map<int64_t, double>& seconds) {
    if (!seconds.count(1000) || !seconds.count(10000)) return;
    const double exponent = std::log(seconds.at(10000) / seconds.at(1000)) / std::log(10.0);
    const std::string what(name);
    koBench::printGoal((what + ": growth exponent 1000 -> 10000 nodes").c_str(), exponent, "", 2.0);
    koBench::printGoal((what + ": 10000 nodes, CPU").c_str(), seconds.at(10000), " s", 30.0);
}

void BM_GraphLayout_vs_Sort(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    ViewDag dag(n);
    double total = 0;
    int64_t runs = 0;
    std::vector<GraphNode*> sorted;
    koBench::ratio(
        state,
        [&] {
            const auto t0 = koBench::ThreadCpuClock::now();
            dag.view.layout();
            total += std::chrono::duration<double>(koBench::ThreadCpuClock::now() - t0).count();
            ++runs;
        },
        [&] {
            for (int k = 0; k < baselineRepeats; ++k) {
                sorted = dag.nodes;
                std::sort(sorted.begin(), sorted.end(), [](const GraphNode* a, const GraphNode* b) {
                    return a->rank != b->rank ? a->rank < b->rank : a < b;
                });
                benchmark::DoNotOptimize(sorted.data());
            }
        });
    if (runs > 0) {
        layoutSeconds()[state.range(0)] = total / static_cast<double>(runs);
        state.counters["layout_s"] = total / static_cast<double>(runs);
    }
}
BENCHMARK(BM_GraphLayout_vs_Sort)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

/// Where the time of one layout goes: build (cycle breaking, ranking by
/// network simplex, splitting), order (sweeps) and position (network
/// simplex on the auxiliary graph).
void BM_GraphLayoutSteps(benchmark::State& state) {
    const std::unique_ptr<BenchHost> host = makeDag(static_cast<std::size_t>(state.range(0)));
    using Clock = koBench::ThreadCpuClock;
    double build = 0, order = 0, position = 0;
    std::size_t splitNodes = 0;
    std::size_t layers = 0;
    for (auto _ : state) {
        for (const GraphNodeRef& node : host->nodes) unsplitAllOf(*node);
        Hierarchy hierarchy(*host);
        const auto t0 = Clock::now();
        const GraphNodeSet nodes = hierarchy.build(host->nodes.front());
        const auto t1 = Clock::now();
        hierarchy.order(nodes);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(hierarchy.position(nodes));
        const auto t3 = Clock::now();
        hierarchy.restoreLinks();
        splitNodes = nodes.size() - host->nodes.size();
        layers = hierarchy.layers.size();
        build += std::chrono::duration<double>(t1 - t0).count();
        order += std::chrono::duration<double>(t2 - t1).count();
        position += std::chrono::duration<double>(t3 - t2).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["build_s"] = build / runs;
    state.counters["order_s"] = order / runs;
    state.counters["position_s"] = position / runs;
    state.counters["split_nodes"] = static_cast<double>(splitNodes);
    state.counters["layers"] = static_cast<double>(layers);
    stepSeconds()[state.range(0)] = (build + order + position) / runs;
}
BENCHMARK(BM_GraphLayoutSteps)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printExponent("layout", layoutSeconds());
    printExponent("layout steps", stepSeconds());
    return 0;
}
