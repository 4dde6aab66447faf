// Exact vertex de-duplication of the geometry builder against meshoptimizer's
// vertex remap, on the same triangle soup (every vertex repeated as its
// triangles repeat it). Prints the time ratio.
#include "geometry/VertexSet.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t Stride = 8; // position, normal, texture coordinate

/// A triangle soup over a bumpy grid: two triangles per cell, so an inner
/// grid vertex appears six times.
const std::vector<float>& soup(std::size_t numVtcs) {
    static std::vector<float> v;
    if (v.size() == numVtcs * Stride) return v;
    v.clear();
    const auto side = std::size_t(std::sqrt(double(numVtcs) / 6.0)) + 2;
    auto vertex = [&](std::size_t i, std::size_t j) {
        const float x = float(i), y = float(j), z = std::sin(x * 0.1f) * std::cos(y * 0.1f);
        v.insert(v.end(), {x, y, z, 0.f, 0.f, 1.f, x / float(side), y / float(side)});
    };
    for (std::size_t i = 0; v.size() < numVtcs * Stride; i = (i + 1) % side)
        for (std::size_t j = 0; j + 1 < side && v.size() < numVtcs * Stride; ++j) {
            vertex(i, j), vertex(i + 1, j), vertex(i, j + 1);
            vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1);
        }
    v.resize(numVtcs * Stride);
    return v;
}

std::size_t dedupKo(const std::vector<float>& v, std::vector<unsigned>& remap) {
    const std::size_t n = v.size() / Stride;
    Ko::Tesu::Kest::detail::VertexSet set(Stride);
    for (std::size_t i = 0; i < n; ++i) remap[i] = set.add(&v[i * Stride]);
    return set.getVertices().size() / Stride;
}

std::size_t dedupMeshopt(const std::vector<float>& v, std::vector<unsigned>& remap) {
    const std::size_t n = v.size() / Stride;
    return meshopt_generateVertexRemap(remap.data(), nullptr, n, v.data(), n, Stride * sizeof(float));
}

void BM_GeoManagerDedup(benchmark::State& state) {
    const auto& v = soup(std::size_t(state.range(0)));
    std::vector<unsigned> remap(v.size() / Stride);
    std::size_t unique = 0;
    for (auto _ : state) benchmark::DoNotOptimize(unique = dedupKo(v, remap));
    state.counters["unique"] = double(unique);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GeoManagerDedup)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_MeshoptVertexRemap(benchmark::State& state) {
    const auto& v = soup(std::size_t(state.range(0)));
    std::vector<unsigned> remap(v.size() / Stride);
    std::size_t unique = 0;
    for (auto _ : state) benchmark::DoNotOptimize(unique = dedupMeshopt(v, remap));
    state.counters["unique"] = double(unique);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeshoptVertexRemap)->Arg(1000000)->Unit(benchmark::kMillisecond);

template <class F>
double bestSeconds(F&& f) {
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto& v = soup(1000000);
    std::vector<unsigned> a(1000000), b(1000000);
    std::size_t ua = 0, ub = 0;
    const double tk = bestSeconds([&] { ua = dedupKo(v, a); });
    const double tm = bestSeconds([&] { ub = dedupMeshopt(v, b); });
    std::printf(
        "\nVertex de-duplication of 1M vertices (goal: time ratio <= 2.0)\n"
        "  geometry builder %.1f ms (%zu unique), meshopt_generateVertexRemap %.1f ms (%zu unique), ratio %.2f\n",
        tk * 1e3, ua, tm * 1e3, ub, tk / tm);
    benchmark::Shutdown();
    return 0;
}
