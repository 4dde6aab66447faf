// How a wide model grows: one scene object whose children are thousands of
// objects of one body each, as project files of other tools hold them. Rows,
// each at two sizes taking turns (the small one first in every second
// round, five rounds), with the exponent of the growth (time ~ n^exponent)
// between the best run of each size beside goal 1.1:
// - the load of the project file, whose parent is given all its children at
//   once (20 000 / 100 000 children);
// - the record of the loaded model: its compile, ten steps into a trace file
//   and the teardown of the manager and the model, with the parent listed
//   before its children (5 000 / 20 000) and after them (2 000 / 8 000). In
//   the second order the compile links each child before its parent, and
//   each child's parent appends it to the parent's "children" through a
//   write of the whole array so far, whose signal carries a copy of it;
// - the record of a star cell: one fixed base body with 2 000 / 8 000 arms,
//   each on a revolute joint of its own from the base, so that the compile
//   appends every joint to the base's "joints".
// Each timed run starts with cold caches and the heap's free pages given
// back; the files are written before the timed part.
#include "../../ColdCaches.h"
#include "../../RatioReporter.h"
#include "../../ThreadCpuClock.h"
#include "../ScratchFolder.h"
#include "TwoSizes.h"

#include <koTest/ScratchFile.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuRecord/Recorder.h>
#include <koTesuSim/project/Modify.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Memory.h>
#include <koUtil/Progress.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

constexpr double GoalExponent = 1.1;

/// The project file of one parent object with `n` children of one body
/// each, the parent listed before or after its children; no data file.
std::string wideProject(std::size_t n, bool parentFirst) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TesuProject id=\"1\">\n  <noData>true</noData>\n"
        "  <bodies>\n";
    const std::size_t parentId = 10 + n, firstChildId = parentId + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        text += "    <TesuBody id=\"" + std::to_string(10 + i) + "\"><id>b" + k + "</id><name>b" + k +
                "</name><role>1</role><mat fix=\"yes\" n=\"16\">1 0 0 " + k +
                " 0 1 0 0 0 0 1 0 0 0 0 1</mat></TesuBody>\n";
    }
    text += "  </bodies>\n  <objects>\n";
    std::string parent =
        "    <TesuObject id=\"" + std::to_string(parentId) + "\"><id>parent</id><name>parent</name><children>\n";
    for (std::size_t i = 0; i < n; ++i)
        parent += "      <TesuObject ref=\"#" + std::to_string(firstChildId + i) + "\"/>\n";
    parent += "    </children></TesuObject>\n";
    std::string children;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        children += "    <TesuObject id=\"" + std::to_string(firstChildId + i) + "\"><id>o" + k + "</id><name>o" + k +
                    "</name><bodies><TesuBody ref=\"#" + std::to_string(10 + i) + "\"/></bodies></TesuObject>\n";
    }
    text += parentFirst ? parent + children : children + parent;
    return text + "  </objects>\n  <resources><TesuObject ref=\"#" + std::to_string(parentId) +
           "\"/></resources>\n</TesuProject>\n";
}

/// The project file of a star cell: one fixed base body and `n` arm bodies,
/// each on a revolute joint from the base; no data file.
std::string starProject(std::size_t n) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TesuProject id=\"1\">\n  <noData>true</noData>\n"
        "  <bodies>\n    <TesuBody id=\"10\"><id>base</id><name>base</name><role>1</role><fix>TRUE</fix></TesuBody>\n";
    const std::size_t firstArmId = 11, firstJointId = firstArmId + n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        text += "    <TesuBody id=\"" + std::to_string(firstArmId + i) + "\"><id>a" + k + "</id><name>a" + k +
                "</name><role>1</role><mat fix=\"yes\" n=\"16\">1 0 0 " + k +
                " 0 1 0 0 0 0 1 0 0 0 0 1</mat></TesuBody>\n";
    }
    text += "  </bodies>\n  <joints>\n";
    for (std::size_t i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        text += "    <TesuJointRevolute id=\"" + std::to_string(firstJointId + i) + "\"><id>j" + k + "</id><name>j" +
                k + "</name><body1><TesuBody ref=\"#10\"/></body1><body2><TesuBody ref=\"#" +
                std::to_string(firstArmId + i) + "\"/></body2></TesuJointRevolute>\n";
    }
    return text + "  </joints>\n</TesuProject>\n";
}

/// The cells of the rows.
enum class Cell { ParentFirst, ChildrenFirst, Star };

struct Files {
    koBench::ScratchFolder folder{"koTesuSim_wide_bench"};
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;

    /// Writes the project of `cell` at size `n` once; its path.
    std::string project(std::size_t n, Cell cell) {
        static constexpr const char* Suffix[] = {"p", "c", "s"};
        const std::string path = folder.path(("wide" + std::to_string(n) + Suffix[int(cell)] + ".tesu").c_str());
        if (!std::filesystem::exists(path))
            KoTest::writeFile(path, cell == Cell::Star ? starProject(n) : wideProject(n, cell == Cell::ParentFirst));
        return path;
    }
    Ko::RefT<Ko::Tesu::Kest::Project> load(const std::string& path) {
        return Ko::Tesu::Record::loadCellText(path, errors, progress);
    }
};

Files& files() {
    static Files f;
    return f;
}

// The CPU time of this thread, which does all of the work: the trace's commit
// waits for the disk for a time that does not depend on the model, and on a
// shared machine the wall time of the small size would hide its growth.
using Clock = koBench::ThreadCpuClock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

/// Seconds of the load of the project of `n` children, its teardown untimed.
double loadOnce(std::size_t n, Cell cell) {
    Files& f = files();
    const std::string path = f.project(n, cell);
    koBench::coldCaches();
    const auto t0 = Clock::now();
    Ko::RefT<Ko::Tesu::Kest::Project> model = f.load(path);
    const double s = secondsSince(t0);
    if (!model || model->objects.getNum() != n + 1) std::abort();
    return s;
}

/// Seconds of the record of the loaded project of `cell` at size `n`
/// (compile, ten steps, teardown), its load untimed.
double recordOnce(std::size_t n, Cell cell) {
    Files& f = files();
    const std::string path = f.project(n, cell);
    Ko::RefT<Ko::Tesu::Kest::Project> model = f.load(path);
    if (!model) std::abort();
    if (cell == Cell::Star ? model->joints.getNum() != n : model->objects.getNum() != n + 1) std::abort();
    Ko::Tesu::Record::Settings settings;
    settings.trackSeconds = {0.2};
    koBench::coldCaches();
    const auto t0 = Clock::now();
    Ko::Tesu::Record::record(*model, f.folder.path("wide.tesu.trace"), settings, f.errors, f.progress);
    model = nullptr;
    return secondsSince(t0);
}

/// The growth of `work`; a model that did not load or record cleanly fails
/// the row.
template <class Work>
void growth(benchmark::State& state, std::size_t small, std::size_t large, Work work) {
    koBench::growthOfTwoSizes(state, small, large, work);
    if (files().errors.getNum()) state.SkipWithError("the wide model did not load and record cleanly");
}

/// The rows, with the sizes each runs at.
struct Row {
    const char* name;
    const char* what;
    std::size_t small, large;
    bool record;
    Cell cell;
};
constexpr Row Rows[] = {
    {"BM_WideLoad_Growth", "load, parent given 20 000 / 100 000 children at once", 20000, 100000, false,
     Cell::ParentFirst},
    {"BM_WideRecord_Growth", "record, parent before 5 000 / 20 000 children", 5000, 20000, true, Cell::ParentFirst},
    {"BM_WideRecordChildrenFirst_Growth", "record, parent after 2 000 / 8 000 children", 2000, 8000, true,
     Cell::ChildrenFirst},
    {"BM_StarRecord_Growth", "record, star of 2 000 / 8 000 arms on one base", 2000, 8000, true, Cell::Star},
};

void registerRows() {
    for (const Row& row : Rows)
        benchmark::RegisterBenchmark(row.name,
                                     [row](benchmark::State& state) {
                                         growth(state, row.small, row.large, [row](std::size_t n) {
                                             return row.record ? recordOnce(n, row.cell) : loadOnce(n, row.cell);
                                         });
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(5);
}

void printGoals(const koBench::RatioReporter& reporter) { koBench::printGrowthGoals(reporter, Rows, GoalExponent); }

} // namespace

int main(int argc, char** argv) {
    // The trace writer's debug lines would bury the table.
    std::ostream discard(nullptr);
    Ko::Tesu::Sim::setDebugStream(&discard);
    registerRows();
    return koBench::runWithRatios(argc, argv, printGoals);
}
