// Compiling a project into a simulation against loading the same project
// from its files (goal: ratio at or below 1), for the generated cell of
// CompileCell.h at 1,000 and at 10,000 bodies. The 10,000-body run also
// prints its compile time over the 1,000-body one (goal: at most 12x).
// Making and dropping managers and projects is not timed.
#include "../Ratio.h"

#include "CompileCell.h"

#include <koTesuSim/manager/Manager.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

namespace K = Ko::Tesu::Kest;
using Ko::RefT;

std::map<int, double> compileSeconds;

void BM_Compile_vs_Load(benchmark::State& state) {
    const int n = int(state.range(0));
    koBench::CompileCell cell(n);
    RefT<K::Project> model = cell.load();
    std::unique_ptr<Ko::Tesu::Sim::Manager> manager;
    RefT<K::Project> loaded;
    double seconds = 0;
    std::uint64_t runs = 0;
    koBench::ratioPrepared(
        state, [&] { manager = std::make_unique<Ko::Tesu::Sim::Manager>(2); },
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            manager->compile(*model, cell.errors, cell.progress);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++runs;
        },
        [&] { loaded.reset(); }, [&] { loaded = cell.load(); });
    manager.reset();
    if (runs) compileSeconds[n] = seconds / double(runs);
    // A cell that does not compile cleanly would time the wrong work.
    state.counters["errors"] = double(cell.errors.getNum());
    state.counters["compile_ms"] = runs ? 1000 * seconds / double(runs) : 0;
    if (n == 10000 && compileSeconds.count(1000) && compileSeconds[1000] > 0)
        state.counters["vs1000"] = compileSeconds[10000] / compileSeconds[1000];
}

} // namespace

BENCHMARK(BM_Compile_vs_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
