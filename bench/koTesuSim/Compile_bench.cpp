// Compiling a project into a simulation against loading the same project
// from its files (goal: ratio at or below 1), for the generated cell of
// CompileCell.h at 1,000 and at 10,000 bodies. The 10,000-body run also
// compiles the 1,000-body cell between its own compiles and gives the best
// CPU time of its compile over that of the small one (goal: at most 12x).
// Making and dropping managers and projects is not timed.
//
// Where the compile of 1 000 bodies goes (callgrind, the instructions inside
// Compiler::run, some 77 000 a body): the bodies a third (some fifty states
// each entered by name into the node's table, the collision sphere of the
// prototype, the signals a body connects); the joints a sixth; the declared
// states a tenth; the kinematic bodies and the scripts 8 to 9 % each; the
// bodies' state values 5 %: every body has the same value text, which is
// parsed once and its tree solved again for each further state (before, its
// parse for every body took a third of the compile, 111 000 a body).
// Counted references (an object's lock, the links of its owners) take about
// a fifth of it wherever they are, the general heap a seventh.
#include "../Ratio.h"

#include "../ThreadCpuClock.h"
#include "CompileCell.h"

#include <koTesuSim/manager/Manager.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

namespace K = Ko::Tesu::Kest;
using Ko::RefT;

using Clock = koBench::ThreadCpuClock;

double cpuSecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BM_Compile_vs_Load(benchmark::State& state) {
    const int n = int(state.range(0));
    koBench::CompileCell cell(n);
    RefT<K::Project> model = cell.load();
    // The 10,000-body run compiles the cell of 1,000 bodies too, before each
    // of its own compiles and outside their times: the growth is the best
    // CPU time of the large compile over that of the small one.
    std::unique_ptr<koBench::CompileCell> small;
    RefT<K::Project> smallModel;
    if (n == 10000) {
        small = std::make_unique<koBench::CompileCell>(1000);
        smallModel = small->load();
    }
    std::unique_ptr<Ko::Tesu::Sim::Manager> manager;
    RefT<K::Project> loaded;
    double seconds = 0, best = 1e30, bestSmall = 1e30;
    std::uint64_t runs = 0;
    koBench::ratioPrepared(
        state,
        [&] {
            if (small) {
                Ko::Tesu::Sim::Manager m(2);
                const auto t0 = Clock::now();
                m.compile(*smallModel, small->errors, small->progress);
                bestSmall = std::min(bestSmall, cpuSecondsSince(t0));
            }
            manager = std::make_unique<Ko::Tesu::Sim::Manager>(2);
        },
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            const auto c0 = Clock::now();
            manager->compile(*model, cell.errors, cell.progress);
            best = std::min(best, cpuSecondsSince(c0));
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++runs;
        },
        [&] { loaded.reset(); }, [&] { loaded = cell.load(); });
    manager.reset();
    // A cell that does not compile cleanly would time the wrong work.
    state.counters["errors"] = double(cell.errors.getNum() + (small ? small->errors.getNum() : 0));
    state.counters["compile_ms"] = runs ? 1000 * seconds / double(runs) : 0;
    if (small && bestSmall < 1e30) state.counters["vs1000"] = best / bestSmall;
}

} // namespace

// A run of the large cell is one or two compiles and loads: five runs, of
// which the median stands for the benchmark, keep one slow turn of the
// shared machine out of the ratio.
BENCHMARK(BM_Compile_vs_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
