// Optimising 100 prototypes: one call over all of them (the worker pool)
// against one call per prototype (serial). "ratio" is the pool's time over
// the serial time; only the optimisation is timed, not making the
// prototypes.
#include <koTesuKest/geometry/GeoOptimizer.h>
#include <koUtil/Progress.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Objects = std::vector<Ko::RefT<Ko::Kest::Object>>;

constexpr int NumProtos = 100;
constexpr unsigned Side = 60; // 60 x 60 quads, 7200 triangles each

// Height depends only on i, j and n, so two calls return equal sets and both sides of the
// benchmark get the same work. Each n shifts the sine's phase, so the 100 surfaces differ from one
// another.
Objects makeProtos() {
    Objects r;
    for (int n = 0; n < NumProtos; ++n) {
        Ko::RefT<BodyProto> p(new BodyProto());
        {
            GeoManager m(*p, false, "");
            // This refers into the manager, so it is valid only inside this block. The triangles
            // are filed under a null graphics state.
            std::vector<unsigned>& tris = m.getTriIndices()[Ko::Tesu::Vertex::TypePos][Ko::RefT<GState>()];
            auto vtx = [&](unsigned i, unsigned j) {
                const float x = float(i), y = float(j),
                            v[3] = {x, y, std::sin(x * 0.2f + float(n)) * std::cos(y * 0.2f)};
                // Each quad asks for its four corners anew: 14,400 calls name only 61 x 61 = 3,721
                // different positions.
                return m.addVertex(Ko::Tesu::Vertex::TypePos, v);
            };
            for (unsigned i = 0; i < Side; ++i)
                for (unsigned j = 0; j < Side; ++j) {
                    const unsigned a = vtx(i, j), b = vtx(i + 1, j), c = vtx(i + 1, j + 1), d = vtx(i, j + 1);
                    // The quad is cut along a-c. At i = j = 0 the corners are (0,0), (1,0), (1,1),
                    // (0,1), and both triangles run counter-clockwise seen from +z.
                    for (unsigned k : {a, b, c, a, c, d}) tris.push_back(k);
                }
            m.commit();
        }
        r.emplace_back(p);
    }
    return r;
}

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Optimize100_Pool_vs_Serial(benchmark::State& state) {
    Ko::Progress progress;
    double pool = 0, serial = 0;
    // The side that goes first alternates, so what the first run leaves warm or cold does not
    // favour one side. With four iterations each side leads twice; an odd count would break this
    // balance.
    bool poolFirst = true;
    for (auto _ : state) {
        // Both sets are made anew each iteration, so neither side is handed geometry that has
        // already been optimised. The benchmark's own time includes this work, the counters do
        // not.
        Objects a = makeProtos(), b = makeProtos();
        auto runPool = [&] { optimizeGeometry(a, 0.5f, progress); };
        auto runSerial = [&] {
            for (const auto& p : b) optimizeGeometry({p}, 0.5f, progress);
        };
        if (poolFirst) {
            pool += seconds(runPool);
            serial += seconds(runSerial);
        } else {
            serial += seconds(runSerial);
            pool += seconds(runPool);
        }
        poolFirst = !poolFirst;
    }
    const double n = double(state.iterations());
    state.counters["poolMs"] = pool / n * 1e3;
    state.counters["serialMs"] = serial / n * 1e3;
    // Both sums cover the same iterations, so the count cancels out. Below 1 the pool is faster.
    state.counters["ratio"] = pool / serial;
    // hardware_concurrency may return 0 when the number is unknown; it is then shown as 1.
    state.counters["threads"] = double(std::max(1u, std::thread::hardware_concurrency()));
    state.counters["protosPerSecPool"] = NumProtos * n / pool;
}
BENCHMARK(BM_Optimize100_Pool_vs_Serial)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
