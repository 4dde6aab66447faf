// Updates of a project image from projects of 10 000 and 100 000 bodies
// beside building a new image of the same project (its first update); each
// benchmark reports the counter "ratio" (the update's time / the new
// image's):
// - nothing changed since the last update (goal: within 0.02);
// - 1% of the bodies moved (goal: within 0.05);
// - every body moved (goal: within 1).
// Only the updates are timed: moving the bodies and destroying the new
// image are not.

#include "NumberedName.h"

#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/ProjectImg.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Clock = std::chrono::steady_clock;

struct Cell {
    explicit Cell(int numBodies) {
        bodies.reserve(std::size_t(numBodies));
        for (int i = 0; i < numBodies; ++i) {
            const std::string id = koBench::numberedName("b", unsigned(i));
            bodies.emplace_back(new Body(manager.getProject(), SrcRef(), id, id, RoleResource));
        }
        move(1); // every body has a state newer than step 0, as in a running cell
        image.update();
    }

    /// Moves every `stride`-th body at a new step.
    void move(int stride) {
        manager.incStep();
        const Step step = manager.getStep();
        Ko::Matrix4x4T<double> mat;
        mat.m[3] = double(step.get());
        for (std::size_t i = 0; i < bodies.size(); i += std::size_t(stride)) bodies[i]->getStateMat().set(step, mat);
    }

    Manager manager{2};
    std::vector<Ko::RefT<Body>> bodies;
    ProjectImg image{manager, 0};
};

// stride 0: nothing changes.
void run(benchmark::State& bm, int stride) {
    Cell cell(int(bm.range(0)));
    Clock::duration oursTime{}, baselineTime{};
    bool oursFirst = true;
    for (auto _ : bm) {
        if (stride > 0) cell.move(stride);
        auto ours = [&] {
            const auto t0 = Clock::now();
            cell.image.update();
            oursTime += Clock::now() - t0;
        };
        auto baseline = [&] {
            auto fresh = std::make_unique<ProjectImg>(cell.manager, 1);
            const auto t0 = Clock::now();
            fresh->update();
            baselineTime += Clock::now() - t0;
            benchmark::DoNotOptimize(fresh->getStep());
        };
        // Who goes first alternates, as a changing machine load and warm
        // caches must favour neither.
        if (oursFirst) {
            ours();
            baseline();
        } else {
            baseline();
            ours();
        }
        oursFirst = !oursFirst;
    }
    bm.counters["ratio"] = double(oursTime.count()) / double(baselineTime.count());
    const double iterations = double(bm.iterations());
    bm.counters["update_ms"] = std::chrono::duration<double, std::milli>(oursTime).count() / iterations;
    bm.counters["new_ms"] = std::chrono::duration<double, std::milli>(baselineTime).count() / iterations;
}

void BM_ImageUpdateUnchanged_vs_NewImage(benchmark::State& bm) { run(bm, 0); }
void BM_ImageUpdateOnePercent_vs_NewImage(benchmark::State& bm) { run(bm, 100); }
void BM_ImageUpdateAll_vs_NewImage(benchmark::State& bm) { run(bm, 1); }

BENCHMARK(BM_ImageUpdateUnchanged_vs_NewImage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImageUpdateOnePercent_vs_NewImage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImageUpdateAll_vs_NewImage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
