// Exact vertex de-duplication of the geometry builder against meshoptimizer's
// vertex remap, on the same triangle soup (every vertex repeated as its
// triangles repeat it).
#include "geometry/VertexSet.h"

#include "../Ratio.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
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

/// Both in turn: "ratio" is our time over meshoptimizer's (goal at most 2).
void BM_GeoManagerDedup_vs_Meshopt(benchmark::State& state) {
    const auto& v = soup(std::size_t(state.range(0)));
    std::vector<unsigned> a(v.size() / Stride), b(v.size() / Stride);
    std::size_t ua = 0, ub = 0;
    koBench::ratio(
        state, [&] { ua = dedupKo(v, a); }, [&] { ub = dedupMeshopt(v, b); });
    state.counters["sameUnique"] = ua == ub ? 1 : 0;
}
BENCHMARK(BM_GeoManagerDedup_vs_Meshopt)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
