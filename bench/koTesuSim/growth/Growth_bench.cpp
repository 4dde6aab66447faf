// How loading a project and compiling it grow with the cell: the generated
// cell of CompileCell.h at 1,000, 10,000 and 50,000 bodies, each loaded from
// its files and compiled into a new manager, the sizes taking turns (in
// reverse order every second round). Printed per size: the best CPU time of
// this thread for the load and for the compile, and the peak of the heap
// (every block of the C library's allocator, which operator new takes its
// blocks from, and from which the collision matrices take their zeroed
// words) above what was live before each. Goals:
// - time: the exponent of the fitted power law (time ~ n^exponent) at most
//   1.1, for the load and for the compile;
// - memory: the collision matrices' n²/8 bytes each (two in the model, the
//   current and the library one; two in the manager, its matrix and its
//   hits) and beyond them a constant per object: the exponent of the peak
//   without the matrices at most 1.1.
// Beside it, a project file of 200,000 bodies as another tool writes it (the
// XML alone, no data file): its load takes seconds (goal: at most 10 s of
// CPU time), and its collision matrices, which nothing reads, take no memory
// (goal: the peak below the n²/8 bytes of one matrix).
#include "../../ThreadCpuClock.h"
#include "../CompileCell.h"

#include <koTest/ScratchFile.h>

#include <koTesuSim/manager/Manager.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The heap's live bytes and their peak since the last reset. One thread
// allocates while they are read; the atomics keep other threads' blocks
// (the benchmark library's) counted too.
std::atomic<std::uint64_t> liveBytes{0};
std::atomic<std::uint64_t> peakBytes{0};

void count(void* block) {
    const std::uint64_t size = malloc_usable_size(block);
    const std::uint64_t live = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::uint64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {}
}

void* counted(void* block) {
    if (block) count(block);
    return block;
}

void uncount(void* block) {
    if (block) liveBytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

/// Starts a peak at the live bytes of now; returns them.
std::uint64_t resetPeak() {
    const std::uint64_t live = liveBytes.load(std::memory_order_relaxed);
    peakBytes.store(live, std::memory_order_relaxed);
    return live;
}

constexpr int Sizes[] = {1'000, 10'000, 50'000};
constexpr std::size_t NumSizes = std::size(Sizes);
constexpr double GoalExponent = 1.1;

struct Figures {
    double loadSeconds = 1e30;
    double compileSeconds = 1e30;
    std::uint64_t loadPeak = 0;    //!< bytes above the heap before the load
    std::uint64_t compilePeak = 0; //!< bytes above the heap before the compile
    std::uint64_t bodies = 0;      //!< of the loaded model
    std::uint64_t vcdBodies = 0;   //!< of the manager's matrices
};
Figures figures[NumSizes];

/// Bytes of `num` square bit matrices of `n` rows.
double matrixBytes(std::uint64_t n, int num) { return num * double((n * n + 63) / 64 * 8); }

/// Slope of log(y) over log(n), least squares.
double fitExponent(const double (&y)[NumSizes]) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < NumSizes; ++i) {
        const double x = std::log(double(Sizes[i]));
        const double v = std::log(std::max(y[i], 1e-9));
        sx += x;
        sy += v;
        sxx += x * x;
        sxy += x * v;
    }
    const double m = double(NumSizes);
    return (m * sxy - sx * sy) / (m * sxx - sx * sx);
}

using Clock = koBench::ThreadCpuClock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BM_LoadCompileGrowth(benchmark::State& state) {
    // Made and saved once, not timed.
    std::vector<std::unique_ptr<koBench::CompileCell>> cells;
    for (int n : Sizes) cells.push_back(std::make_unique<koBench::CompileCell>(n));
    bool ascending = true;
    for (auto _ : state) {
        double total = 0;
        for (std::size_t k = 0; k < NumSizes; ++k) {
            const std::size_t i = ascending ? k : NumSizes - 1 - k;
            koBench::CompileCell& cell = *cells[i];
            Figures& f = figures[i];
            std::uint64_t before = resetPeak();
            auto t0 = Clock::now();
            Ko::RefT<Ko::Tesu::Kest::Project> model = cell.load();
            double s = secondsSince(t0);
            f.loadSeconds = std::min(f.loadSeconds, s);
            total += s;
            f.loadPeak = std::max(f.loadPeak, peakBytes.load() - before);
            f.bodies = model->bodies.getNum();

            auto manager = std::make_unique<Ko::Tesu::Sim::Manager>(2);
            before = resetPeak();
            t0 = Clock::now();
            manager->compile(*model, cell.errors, cell.progress);
            s = secondsSince(t0);
            f.compileSeconds = std::min(f.compileSeconds, s);
            total += s;
            f.compilePeak = std::max(f.compilePeak, peakBytes.load() - before);
            f.vcdBodies = manager->getVCDMatrix().getNumColumns();
            manager.reset();
            model = nullptr;
        }
        ascending = !ascending;
        state.SetIterationTime(total);
        // A cell that does not load and compile cleanly would time the wrong work.
        for (const auto& cell : cells)
            if (cell->errors.getNum()) state.SkipWithError("the cell did not load and compile cleanly");
    }
}
BENCHMARK(BM_LoadCompileGrowth)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

constexpr int NumBodiesOfOtherTool = 200'000;
constexpr double GoalOtherToolSeconds = 10;

struct OtherToolFigures {
    double seconds = 0;
    std::uint64_t peak = 0;
    std::uint64_t bodies = 0;
} otherTool;

/// The project file of NumBodiesOfOtherTool bodies, each with a name and a
/// pose, written as text.
std::string otherToolProject() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TesuProject id=\"1\">\n"
        "  <noData>true</noData>\n  <bodies>\n";
    for (int i = 0; i < NumBodiesOfOtherTool; ++i) {
        const std::string n = std::to_string(i);
        text += "    <TesuBody id=\"" + std::to_string(i + 2) + "\">\n      <name>b" + n +
                "</name>\n      <mat fix=\"yes\" n=\"16\">1 0 0 " + n +
                " 0 1 0 0 0 0 1 0 0 0 0 1</mat>\n"
                "    </TesuBody>\n";
    }
    return text + "  </bodies>\n</TesuProject>\n";
}

void BM_Load200kBodiesOfAnotherTool(benchmark::State& state) {
    koBench::ProjectFiles files("other_tool");
    const std::string path = (files.dir / "other.tesu").string();
    if (!KoTest::writeFile(path, otherToolProject())) {
        state.SkipWithError("cannot write the project file");
        return;
    }
    for (auto _ : state) {
        const std::uint64_t before = resetPeak();
        const auto t0 = Clock::now();
        Ko::RefT<Ko::Tesu::Kest::Project> model = files.load(path);
        const double s = secondsSince(t0);
        state.SetIterationTime(s);
        otherTool.seconds = otherTool.seconds ? std::min(otherTool.seconds, s) : s;
        otherTool.peak = std::max(otherTool.peak, peakBytes.load() - before);
        otherTool.bodies = model->bodies.getNum();
        if (files.errors.getNum()) state.SkipWithError("the project did not load cleanly");
    }
}
BENCHMARK(BM_Load200kBodiesOfAnotherTool)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

void printGoal(const char* what, double exponent) {
    std::printf("  %-44s exponent %5.2f  (goal <= %.1f) %s\n", what, exponent, GoalExponent,
                exponent <= GoalExponent ? "met" : "MISSED");
}

void printFigures() {
    std::printf("\n%8s %10s %12s %12s %12s %16s %16s\n", "bodies", "load s", "compile s", "load MB", "compile MB",
                "load B/body*", "compile B/body*");
    double load[NumSizes], compile[NumSizes], loadRest[NumSizes], compileRest[NumSizes];
    for (std::size_t i = 0; i < NumSizes; ++i) {
        const Figures& f = figures[i];
        load[i] = f.loadSeconds;
        compile[i] = f.compileSeconds;
        loadRest[i] = std::max(1.0, double(f.loadPeak) - matrixBytes(f.bodies, 2));
        compileRest[i] = std::max(1.0, double(f.compilePeak) - matrixBytes(f.vcdBodies, 2));
        std::printf("%8d %10.3f %12.3f %12.1f %12.1f %16.0f %16.0f\n", Sizes[i], f.loadSeconds, f.compileSeconds,
                    double(f.loadPeak) / 1e6, double(f.compilePeak) / 1e6, loadRest[i] / Sizes[i],
                    compileRest[i] / Sizes[i]);
    }
    std::printf("* the peak beyond the two collision matrices (n²/8 bytes each), per body of the cell\n\n");
    printGoal("load time", fitExponent(load));
    printGoal("compile time", fitExponent(compile));
    printGoal("load peak beyond the matrices", fitExponent(loadRest));
    printGoal("compile peak beyond the matrices", fitExponent(compileRest));
}

} // namespace

// The C library's allocator, wrapped: glibc lets a program replace malloc,
// free, calloc and realloc and the aligned forms, and calls its own under
// these names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t num, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t align, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) noexcept { return counted(__libc_malloc(size)); }
void* calloc(std::size_t num, std::size_t size) noexcept { return counted(__libc_calloc(num, size)); }
void* realloc(void* block, std::size_t size) noexcept {
    const std::size_t old = block ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    // A failed realloc keeps the block; one to size 0 frees it.
    if (!moved && block && size) return nullptr;
    liveBytes.fetch_sub(old, std::memory_order_relaxed);
    return counted(moved);
}
void free(void* block) noexcept {
    uncount(block);
    __libc_free(block);
}
void* memalign(std::size_t align, std::size_t size) noexcept { return counted(__libc_memalign(align, size)); }
void* aligned_alloc(std::size_t align, std::size_t size) noexcept { return counted(__libc_memalign(align, size)); }
int posix_memalign(void** out, std::size_t align, std::size_t size) noexcept {
    if (align % sizeof(void*) || (align & (align - 1))) return EINVAL;
    void* block = counted(__libc_memalign(align, size));
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
void* valloc(std::size_t size) noexcept { return counted(__libc_memalign(sysconf(_SC_PAGESIZE), size)); }
void* pvalloc(std::size_t size) noexcept {
    const std::size_t page = sysconf(_SC_PAGESIZE);
    return counted(__libc_memalign(page, (size + page - 1) / page * page));
}
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (figures[0].bodies) printFigures();
    if (otherTool.bodies) {
        const double matrix = matrixBytes(otherTool.bodies, 1);
        std::printf("\n%llu bodies of another tool's project file:\n",
                    static_cast<unsigned long long>(otherTool.bodies));
        std::printf("  %-44s %8.2f s   (goal <= %.0f s) %s\n", "load time", otherTool.seconds, GoalOtherToolSeconds,
                    otherTool.seconds <= GoalOtherToolSeconds ? "met" : "MISSED");
        std::printf("  %-44s %8.0f MB  (goal < %.0f MB, one matrix) %s\n", "load peak", double(otherTool.peak) / 1e6,
                    matrix / 1e6, double(otherTool.peak) < matrix ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
