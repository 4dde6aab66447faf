// Runs one operation at a size and at a tenth of it and reports how much
// longer the full size took: the counter "ratio" (about 10 for work that
// grows linearly) beside the best times of both sizes. The fixture of each
// run is built and released outside the timed part, and each timed part
// starts with cold caches (ColdCaches.h): the tenth's fixture would still be
// in the last-level cache, the full size's not. CPU time of this thread:
// the machine may be shared.
#pragma once

#include "../ColdCaches.h"
#include "../ThreadCpuClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>

namespace koBench {

struct ScaledOperation {
    std::function<void(std::size_t n)> prepare; //!< not timed
    std::function<void()> run;                  //!< timed
    std::function<void()> cleanUp;              //!< not timed
};

inline void scalingRatio(benchmark::State& state, std::size_t n, const ScaledOperation& op) {
    const std::size_t sizes[2] = {n / 10, n};
    double best[2] = {1e30, 1e30};
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < 2; ++i) {
            op.prepare(sizes[i]);
            coldCaches();
            const auto t0 = ThreadCpuClock::now();
            op.run();
            const double s = std::chrono::duration<double>(ThreadCpuClock::now() - t0).count();
            op.cleanUp();
            best[i] = std::min(best[i], s);
            total += s;
        }
        state.SetIterationTime(total);
    }
    state.counters["ms_tenth"] = best[0] * 1e3;
    state.counters["ms_full"] = best[1] * 1e3;
    state.counters["ratio"] = best[0] > 0 ? best[1] / best[0] : 0;
}

} // namespace koBench
