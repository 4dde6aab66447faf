// The console report of a benchmark program that keeps the "ratio" counter
// (Ratio.h) and the other counters of each benchmark, so that main can print
// every figure beside its goal after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace koBench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions, the median stands for the benchmark: a
            // shared machine's load comes in bursts that a mean takes in.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            keep(run, run.run_name.function_name);
            // A benchmark with arguments is also found with them: "BM_Name/10".
            if (!run.run_name.args.empty()) keep(run, run.run_name.function_name + "/" + run.run_name.args);
        }
    }

    /// The ratio of the benchmark of that function name, or of that name
    /// and arguments ("BM_Name/10"); null when it did not run or failed.
    /// Without arguments, a benchmark run with several finds the last one.
    const double* findRatio(const std::string& benchmark) const { return findCounter(benchmark, "ratio"); }

    /// Another counter of the benchmark, found as findRatio finds its ratio.
    const double* findCounter(const std::string& benchmark, const std::string& counter) const {
        auto found = counters_.find(benchmark);
        if (found == counters_.end()) return nullptr;
        auto value = found->second.find(counter);
        return value == found->second.end() ? nullptr : &value->second;
    }

private:
    void keep(const Run& run, const std::string& name) {
        for (const auto& [counter, value] : run.counters) counters_[name][counter] = value;
    }

    std::map<std::string, std::map<std::string, double>> counters_;
};

/// Prints the ratio of `benchmark` beside its goal (at most `goal`) and
/// "met" or "MISSED", or "(no goal)" for a figure shown only beside others
/// (`goal` 0); nothing when the benchmark did not run.
inline void printGoal(const RatioReporter& reporter, const char* what, const char* benchmark, double goal) {
    const double* ratio = reporter.findRatio(benchmark);
    if (!ratio) return;
    if (goal > 0)
        std::printf("%-58s %6.2fx (goal <= %gx) %s\n", what, *ratio, goal, *ratio <= goal ? "met" : "MISSED");
    else
        std::printf("%-58s %6.2fx (no goal)\n", what, *ratio);
}

/// One line of the goals: the figure beside its goal (at most `most`) and
/// whether it was met; nothing when the figure is missing (the benchmark
/// did not run).
inline void printGoal(const char* what, const double* figure, double most) {
    if (!figure) return;
    std::printf("  %-58s %8.2f  (goal <= %g) %s\n", what, *figure, most, *figure <= most ? "met" : "MISSED");
}

/// The main of such a program: runs the benchmarks that the command line
/// selects, then calls `printGoals` with the ratios after an empty line.
inline int runWithRatios(int argc, char** argv, const std::function<void(const RatioReporter&)>& printGoals) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printGoals(reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace koBench
