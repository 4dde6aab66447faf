// How loading a project and compiling it grow with the cell: the generated
// cell of CompileCell.h at 1,000, 10,000 and 50,000 bodies, each loaded from
// its files and compiled into a new manager, the sizes taking turns (in
// reverse order every second round, three rounds). Printed per size: the
// best CPU time of this thread for the load and for the compile, and the
// peak of the heap (every block of the C library's allocator, which
// operator new takes its blocks from, and from which the collision matrices
// take their zeroed words) above what was live before each. Goals:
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
// And a tree of objects nested one inside the other, each with a body of its
// own, at 2,000 and 20,000 levels: loaded, compiled, and recorded as the
// recorder does (a compile of its own, a second of steps, the trace file),
// the two depths taking turns, five rounds (the small tree's runs take tens
// of milliseconds, which one burst of a shared machine's load doubles).
// Goals as above: the exponents of the times and of the peaks beyond the
// collision matrices at most 1.1.
#include "../../ColdCaches.h"
#include "../../RatioReporter.h"
#include "../../ThreadCpuClock.h"
#include "../CompileCell.h"

#include <koTesuRecord/Recorder.h>

#include <koTest/ScratchFile.h>

#include <koTesuSim/manager/Manager.h>
#include <koUtil/Memory.h>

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
template <std::size_t N>
double fitExponent(const int (&n)[N], const double (&y)[N]) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const double x = std::log(double(n[i]));
        const double v = std::log(std::max(y[i], 1e-9));
        sx += x;
        sy += v;
        sxx += x * x;
        sxy += x * v;
    }
    const double m = double(N);
    return (m * sxy - sx * sy) / (m * sxx - sx * sx);
}

using Clock = koBench::ThreadCpuClock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

/// Runs `work`, keeping the best CPU time of its runs in `seconds` and the
/// largest peak of the heap above the heap before it in `peak`; returns its
/// time. The work starts from a trimmed heap and cold caches: what a large
/// run freed goes back to the system, what a small one freed would stay for
/// the next, and a small run that finds its pages ready skips the page
/// faults that a large one pays for every object (a compile of 1,000 bodies
/// a third of its time); a small model just loaded would still be in the
/// last-level cache for its compile.
template <class Work>
double measure(double& seconds, std::uint64_t& peak, const Work& work) {
    Ko::releaseFreedMemory();
    koBench::coldCaches();
    const std::uint64_t before = resetPeak();
    const auto t0 = Clock::now();
    work();
    const double s = secondsSince(t0);
    seconds = std::min(seconds, s);
    peak = std::max(peak, peakBytes.load() - before);
    return s;
}

/// Calls `run` with every index below `num`, in ascending order or in
/// descending order as `ascending` says, which then turns for the next round.
template <class Run>
void inTurns(std::size_t num, bool& ascending, const Run& run) {
    for (std::size_t k = 0; k < num; ++k) run(ascending ? k : num - 1 - k);
    ascending = !ascending;
}

/// The model that `load` gives, measured, and then compiled into a new
/// manager, measured; the two times are added to `total`.
template <class Load>
Ko::RefT<Ko::Tesu::Kest::Project> loadAndCompile(const Load& load, Ko::ErrorManager& errors, Ko::Progress& progress,
                                                 Figures& f, double& total) {
    Ko::RefT<Ko::Tesu::Kest::Project> model;
    total += measure(f.loadSeconds, f.loadPeak, [&] { model = load(); });
    f.bodies = model->bodies.getNum();
    auto manager = std::make_unique<Ko::Tesu::Sim::Manager>(2);
    total += measure(f.compileSeconds, f.compilePeak, [&] { manager->compile(*model, errors, progress); });
    f.vcdBodies = manager->getVCDMatrix().getNumColumns();
    return model;
}

void BM_LoadCompileGrowth(benchmark::State& state) {
    // Made and saved once, not timed.
    std::vector<std::unique_ptr<koBench::CompileCell>> cells;
    for (int n : Sizes) cells.push_back(std::make_unique<koBench::CompileCell>(n));
    bool ascending = true;
    for (auto _ : state) {
        double total = 0;
        inTurns(NumSizes, ascending, [&](std::size_t i) {
            koBench::CompileCell& cell = *cells[i];
            loadAndCompile([&] { return cell.load(); }, cell.errors, cell.progress, figures[i], total);
        });
        state.SetIterationTime(total);
        // A cell that does not load and compile cleanly would time the wrong work.
        for (const auto& cell : cells)
            if (cell->errors.getNum()) state.SkipWithError("the cell did not load and compile cleanly");
    }
}
BENCHMARK(BM_LoadCompileGrowth)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

constexpr int Depths[] = {2'000, 20'000};
constexpr std::size_t NumDepths = std::size(Depths);

struct DeepFigures {
    Figures stages; //!< load and compile
    double recordSeconds = 1e30;
    std::uint64_t recordPeak = 0; //!< bytes above the heap before the recording
    std::uint64_t levels = 0;     //!< of the loaded tree, counted from its root
};
DeepFigures deepFigures[NumDepths];

/// `depth` objects, each the only child of the one before, each with a body
/// of its own; the root is a resource, so that every body has a role.
Ko::RefT<Ko::Tesu::Kest::Project> makeDeepTree(int depth) {
    namespace K = Ko::Tesu::Kest;
    using koBench::cell::ptr;
    Ko::RefT<K::Project> p(new K::Project());
    Ko::RefT<K::Object> above;
    for (int i = 0; i < depth; ++i) {
        Ko::RefT<K::Object> object(new K::Object());
        object->name.set(koBench::cell::numbered("o", i));
        p->objects.add(ptr(object));
        Ko::RefT<K::Body> body(new K::Body());
        body->name.set(koBench::cell::numbered("b", i));
        body->fix.set(true);
        body->mat.set(koBench::cell::translation(2.0 * i, 0, 0));
        p->bodies.add(ptr(body));
        object->bodies.add(ptr(body));
        if (above)
            above->children.add(ptr(object));
        else
            p->resources.add(ptr(object));
        above = object;
    }
    return p;
}

/// The levels below and with `root`, following first children.
std::uint64_t levelsOf(const Ko::Tesu::Kest::Object& root) {
    std::uint64_t levels = 1;
    for (const Ko::Tesu::Kest::Object* o = &root; o->children.getNum(); o = o->children.get(0).get()) ++levels;
    return levels;
}

void BM_DeepTreeGrowth(benchmark::State& state) {
    std::vector<std::unique_ptr<koBench::ProjectFiles>> files;
    std::vector<std::string> paths;
    for (int depth : Depths) {
        files.push_back(std::make_unique<koBench::ProjectFiles>(koBench::cell::numbered("deep", depth)));
        paths.push_back((files.back()->dir / "deep.tesu").string());
        Ko::RefT<Ko::Tesu::Kest::Project> p = makeDeepTree(depth);
        Ko::Tesu::Kest::save(*files.back()->exporter, *p, paths.back(), files.back()->errors, files.back()->progress);
    }
    Ko::Tesu::Record::Settings settings;
    settings.trackSeconds = {1.0};
    bool ascending = true;
    for (auto _ : state) {
        double total = 0;
        inTurns(NumDepths, ascending, [&](std::size_t i) {
            koBench::ProjectFiles& f = *files[i];
            DeepFigures& d = deepFigures[i];
            Ko::RefT<Ko::Tesu::Kest::Project> model =
                loadAndCompile([&] { return f.load(paths[i]); }, f.errors, f.progress, d.stages, total);
            d.levels = model->objects.getNum() ? levelsOf(*model->objects.get(0)) : 0;
            total += measure(d.recordSeconds, d.recordPeak, [&] {
                Ko::Tesu::Record::record(*model, (f.dir / "deep.tesu.trace").string(), settings, f.errors, f.progress);
            });
        });
        state.SetIterationTime(total);
        for (const auto& f : files)
            if (f->errors.getNum()) state.SkipWithError("the tree did not load, compile and record cleanly");
    }
}
BENCHMARK(BM_DeepTreeGrowth)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(5);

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
    koBench::printGoal((std::string(what) + ", exponent").c_str(), &exponent, GoalExponent);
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
    printGoal("load time", fitExponent(Sizes, load));
    printGoal("compile time", fitExponent(Sizes, compile));
    printGoal("load peak beyond the matrices", fitExponent(Sizes, loadRest));
    printGoal("compile peak beyond the matrices", fitExponent(Sizes, compileRest));
}

void printDeepFigures() {
    std::printf("\n%8s %10s %12s %11s %10s %12s %11s\n", "levels", "load s", "compile s", "record s", "load B/lv*",
                "compile B/lv*", "record B/lv*");
    double load[NumDepths], compile[NumDepths], record[NumDepths];
    double loadRest[NumDepths], compileRest[NumDepths], recordRest[NumDepths];
    for (std::size_t i = 0; i < NumDepths; ++i) {
        const DeepFigures& d = deepFigures[i];
        load[i] = d.stages.loadSeconds;
        compile[i] = d.stages.compileSeconds;
        record[i] = d.recordSeconds;
        loadRest[i] = std::max(1.0, double(d.stages.loadPeak) - matrixBytes(d.stages.bodies, 2));
        compileRest[i] = std::max(1.0, double(d.stages.compilePeak) - matrixBytes(d.stages.vcdBodies, 2));
        recordRest[i] = std::max(1.0, double(d.recordPeak) - matrixBytes(d.stages.vcdBodies, 2));
        std::printf("%8llu %10.3f %12.3f %11.3f %10.0f %12.0f %11.0f\n", static_cast<unsigned long long>(d.levels),
                    d.stages.loadSeconds, d.stages.compileSeconds, d.recordSeconds, loadRest[i] / Depths[i],
                    compileRest[i] / Depths[i], recordRest[i] / Depths[i]);
    }
    std::printf("* the peak beyond the collision matrices, per level of the tree (one object and one body)\n\n");
    printGoal("deep tree: load time", fitExponent(Depths, load));
    printGoal("deep tree: compile time", fitExponent(Depths, compile));
    printGoal("deep tree: record time", fitExponent(Depths, record));
    printGoal("deep tree: load peak beyond the matrices", fitExponent(Depths, loadRest));
    printGoal("deep tree: compile peak beyond the matrices", fitExponent(Depths, compileRest));
    printGoal("deep tree: record peak beyond the matrices", fitExponent(Depths, recordRest));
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
    if (deepFigures[0].stages.bodies) printDeepFigures();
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
