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
            auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end()) ratios_[run.run_name.function_name] = ratio->second;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            for (const auto& [counter, value] : run.counters) counters_[name][counter] = value;
        }
    }

    /// The ratio of the benchmark of that function name; null when it did
    /// not run or failed.
    const double* findRatio(const std::string& benchmark) const {
        auto ratio = ratios_.find(benchmark);
        return ratio == ratios_.end() ? nullptr : &ratio->second;
    }

    /// A counter of the benchmark of that function name, followed by its
    /// arguments ("BM_Compile_vs_Load/10000"); null when it did not run,
    /// failed or has no such counter.
    const double* findCounter(const std::string& benchmark, const std::string& counter) const {
        auto run = counters_.find(benchmark);
        if (run == counters_.end()) return nullptr;
        auto value = run->second.find(counter);
        return value == run->second.end() ? nullptr : &value->second;
    }

private:
    std::map<std::string, double> ratios_;
    std::map<std::string, std::map<std::string, double>> counters_;
};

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
