// Collision tree build: the surface-area-heuristic builder against a plain
// median-split builder on the same meshes: build time and the SAH cost of
// both trees (traversal and intersection cost 1, relative to the root's
// area), and their ratios, printed beside their goals at the end of the run:
// the SAH build within 2x of the median build's time, its tree at most 0.8
// of the median tree's cost.
#include <koTesuKest/geometry/AABBTreeBuilder.h>

#include "../Ratio.h"
#include "../RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>

using Ko::Tesu::Kest::VCD::AABB;
using Ko::Tesu::Kest::VCD::AABBTreeBuilder;

namespace {

// Flat arrays: vertex v has its coordinates at vtcs[3 * v] to vtcs[3 * v + 2], and triangle t its
// corners at idx[3 * t] to idx[3 * t + 2].
struct Mesh {
    std::vector<float> vtcs;
    std::vector<unsigned> idx;
};

/// A cell-like scene: tessellated spheres of very different sizes and
/// densities scattered over a floor, as machines, parts and fixtures are.
Mesh makeScene(std::size_t numTris) {
    std::mt19937 rng(12345);
    // Radius and resolution are drawn as logarithms, so small and large values come up alike:
    // radii run from about 0.14 to 12.2, resolutions from 3 (after the clamp below) to 54.
    std::uniform_real_distribution<float> pos(-50.f, 50.f), logScale(-2.f, 2.5f), logRes(1.f, 4.f);
    Mesh m;
    while (m.idx.size() / 3 < numTris) {
        const float cx = pos(rng), cy = pos(rng), cz = pos(rng) * 0.1f;
        const float r = std::exp(logScale(rng));
        const unsigned res = std::max(3u, unsigned(std::exp(logRes(rng))));
        const unsigned base = unsigned(m.vtcs.size() / 3);
        for (unsigned i = 0; i <= res; ++i) {
            const float th = float(M_PI) * float(i) / float(res);
            // j runs to 2 * res inclusive, so each ring repeats its first point at the seam and
            // the quads below need no wrap-around. With res = 3 that makes 4 rings of 7 vertices
            // and 36 triangles.
            for (unsigned j = 0; j <= 2 * res; ++j) {
                const float ph = float(M_PI) * float(j) / float(res);
                m.vtcs.insert(m.vtcs.end(), {cx + r * std::sin(th) * std::cos(ph), cy + r * std::sin(th) * std::sin(ph),
                                             cz + r * std::cos(th)});
            }
        }
        const unsigned row = 2 * res + 1;
        for (unsigned i = 0; i < res; ++i)
            for (unsigned j = 0; j < 2 * res; ++j) {
                const unsigned a = base + i * row + j, b = a + 1, c = a + row, d = c + 1;
                m.idx.insert(m.idx.end(), {a, c, b, b, c, d});
            }
    }
    // The loop adds whole spheres and may overshoot; cutting the last one short gives exactly
    // numTris triangles. Vertices that no index names any more stay in the array.
    m.idx.resize(numTris * 3);
    return m;
}

/// The baseline: split the longest axis of the centroid bounds at the median.
class MedianBuilder {
public:
    // Computes the bounds of each triangle here, so a caller that times the baseline has to
    // construct the builder inside the timed part.
    explicit MedianBuilder(const Mesh& m) : mesh_(m) {
        const std::size_t n = m.idx.size() / 3;
        boxes_.resize(n);
        for (std::size_t t = 0; t < n; ++t) {
            Box& b = boxes_[t];
            for (unsigned v = 0; v < 3; ++v) {
                const float* p = &m.vtcs[3 * std::size_t(m.idx[3 * t + v])];
                for (unsigned i = 0; i < 3; ++i) {
                    b.lo[i] = v == 0 ? p[i] : std::min(b.lo[i], p[i]);
                    b.hi[i] = v == 0 ? p[i] : std::max(b.hi[i], p[i]);
                }
            }
            // Twice the centre, left unhalved because c is only compared with other c values: a
            // box from 1 to 3 gives 4.
            for (unsigned i = 0; i < 3; ++i) b.c[i] = b.lo[i] + b.hi[i];
        }
    }
    // Needs at least one triangle. The root is node 0, and the two children of an inner node stand
    // side by side.
    std::vector<AABB> build() {
        const std::size_t n = boxes_.size();
        ids_.resize(n);
        std::iota(ids_.begin(), ids_.end(), 0u);
        nodes_.clear();
        // A binary tree with n leaves and two children per inner node has 2n - 1 nodes, 9 for 5
        // triangles, so the vector never reallocates during the recursion.
        nodes_.reserve(2 * n - 1);
        nodes_.push_back(AABB{});
        const float zero[3] = {0, 0, 0};
        node(0, 0, n, zero);
        return std::move(nodes_);
    }

private:
    struct Box {
        float lo[3], hi[3], c[3];
    };
    // Fills node k from the triangles ids_[b] to ids_[e - 1], then recurses into both halves.
    // parent is the absolute centre of the parent node, zero for the root.
    void node(std::size_t k, std::size_t b, std::size_t e, const float parent[3]) {
        float lo[3], hi[3], clo[3], chi[3];
        for (unsigned i = 0; i < 3; ++i) lo[i] = clo[i] = INFINITY, hi[i] = chi[i] = -INFINITY;
        for (std::size_t x = b; x < e; ++x) {
            const Box& t = boxes_[ids_[x]];
            for (unsigned i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], t.lo[i]), hi[i] = std::max(hi[i], t.hi[i]);
                clo[i] = std::min(clo[i], t.c[i]), chi[i] = std::max(chi[i], t.c[i]);
            }
        }
        float centre[3];
        for (unsigned i = 0; i < 3; ++i) {
            centre[i] = (lo[i] + hi[i]) / 2;
            // Centres are stored relative to the parent: a box from 12 to 16 under a parent
            // centred at 10 has centre 14 and stores 4, with extent 2. The children are passed the
            // absolute 14.
            nodes_[k].center[i] = centre[i] - parent[i];
            nodes_[k].extent[i] = (hi[i] - lo[i]) / 2;
        }
        if (e - b < 2) {
            nodes_[k].link = AABB::makeLeafLink(0, ids_[b]);
            return;
        }
        unsigned a = 0;
        for (unsigned i = 1; i < 3; ++i)
            if (chi[i] - clo[i] > chi[a] - clo[a]) a = i;
        // Halving by count leaves neither side empty, as at least two triangles remain here: a
        // range of 5 splits into 2 and 3. So the recursion ends at single triangles, about 20
        // levels down for a million, even when all centroids coincide.
        const std::size_t mid = (b + e) / 2;
        // Only partitions around the median, in linear time on average; a full sort would be
        // wasted, since each child reorders its own range again.
        std::nth_element(ids_.begin() + std::ptrdiff_t(b), ids_.begin() + std::ptrdiff_t(mid),
                         ids_.begin() + std::ptrdiff_t(e),
                         [this, a](unsigned x, unsigned y) { return boxes_[x].c[a] < boxes_[y].c[a]; });
        // Both children are appended before either subtree is built, so they are neighbours and
        // the one index in link finds both, at c and c + 1.
        const std::size_t c = nodes_.size();
        nodes_.push_back(AABB{});
        nodes_.push_back(AABB{});
        nodes_[k].link = c;
        node(c, b, mid, centre);
        node(c + 1, mid, e, centre);
    }
    const Mesh& mesh_;
    std::vector<Box> boxes_;
    std::vector<unsigned> ids_;
    std::vector<AABB> nodes_;
};

// Sums the area of each node over the root's. ha gives an eighth of a box's surface, a factor that
// cancels in the division. A root with extents 2, 1, 1 has 5 and two children with 1, 1, 1 have 3
// each, so the cost is 1 + 0.6 + 0.6 = 2.2. The root's area must not be zero.
double sahCost(const std::vector<AABB>& nodes) {
    auto ha = [](const AABB& n) {
        return double(n.extent[0]) * n.extent[1] + double(n.extent[1]) * n.extent[2] +
               double(n.extent[2]) * n.extent[0];
    };
    const double root = ha(nodes[0]);
    double cost = 0;
    for (const AABB& n : nodes) cost += ha(n) / root; // traversal or intersection, both 1
    return cost;
}

// Makes each size once and keeps it, so all benchmarks of a size share one mesh. References into a
// std::map stay valid when further sizes are added.
const Mesh& scene(std::size_t n) {
    static std::map<std::size_t, Mesh> meshes;
    auto it = meshes.find(n);
    if (it == meshes.end()) it = meshes.emplace(n, makeScene(n)).first;
    return it->second;
}

// Starts from a new builder on each call, so its set-up and memory count towards the build time,
// as they do for the baseline.
std::vector<AABB> buildSAH(const Mesh& m) {
    AABBTreeBuilder b;
    b.reserve(m.idx.size() / 3);
    b.addTriangles(0, m.vtcs, 3, m.idx);
    b.build();
    return std::move(b.getNodes());
}

void BM_SAHBuilder(benchmark::State& state) {
    const Mesh& m = scene(std::size_t(state.range(0)));
    std::vector<AABB> nodes;
    for (auto _ : state) {
        nodes = buildSAH(m);
        benchmark::DoNotOptimize(nodes.data());
    }
    state.counters["sahCost"] = sahCost(nodes);
    state.counters["nodes"] = double(nodes.size());
}
BENCHMARK(BM_SAHBuilder)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_MedianBuilder(benchmark::State& state) {
    const Mesh& m = scene(std::size_t(state.range(0)));
    std::vector<AABB> nodes;
    for (auto _ : state) {
        MedianBuilder b(m);
        nodes = b.build();
        benchmark::DoNotOptimize(nodes.data());
    }
    state.counters["sahCost"] = sahCost(nodes);
    state.counters["nodes"] = double(nodes.size());
}
BENCHMARK(BM_MedianBuilder)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

/// Both builders in turn on the same mesh: "ratio" is the SAH build time over
/// the median build time (goal below 2), "sahCostRatio" the SAH cost of the
/// tree over the median tree's (goal at most 0.8).
void BM_SAH_vs_Median(benchmark::State& state) {
    const Mesh& m = scene(std::size_t(state.range(0)));
    // Declared outside the callbacks so that the last tree of each builder is still there for the
    // cost comparison after the timing.
    std::vector<AABB> sah, med;
    koBench::ratio(
        state, [&] { sah = buildSAH(m); }, [&] { med = MedianBuilder(m).build(); });
    state.counters["sahCostRatio"] = sahCost(sah) / sahCost(med);
}
BENCHMARK(BM_SAH_vs_Median)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        for (const char* size : {"10000", "100000", "1000000"}) {
            const std::string name = std::string("BM_SAH_vs_Median/") + size;
            const double* ratio = reporter.findRatio(name);
            const double* cost = reporter.findCounter(name, "sahCostRatio");
            // A size that lacks either figure, such as one excluded by a benchmark filter, gets no
            // line.
            if (!ratio || !cost) continue;
            // The verdicts use the unrounded values, so a ratio of 2.004 prints as 2.00x and still
            // counts as MISSED.
            std::printf(
                "SAH build / median build, %7s triangles %6.2fx (goal <= 2x) %s; tree cost %4.2f (goal <= 0.8) %s\n",
                size, *ratio, *ratio <= 2 ? "met" : "MISSED", *cost, *cost <= 0.8 ? "met" : "MISSED");
        }
    });
}
