// The lines the object-tree and graph benchmarks print after their runs:
// each figure beside its goal, and whether it met it.
#pragma once

#include "../RatioReporter.h"

#include <cstdio>

namespace koBench {

/// "<what> <figure><unit> (goal <= <goal><unit>) met", or MISSED.
inline void printGoal(const char* what, double figure, const char* unit, double goal) {
    std::printf("%-52s %8.2f%s (goal <= %.1f%s) %s\n", what, figure, unit, goal, unit,
                figure <= goal ? "met" : "MISSED");
}

/// The ratio of one benchmark beside its goal; nothing when it did not run.
inline void printRatioGoal(const RatioReporter& reporter, const char* benchmark, double goal) {
    if (const double* ratio = reporter.findRatio(benchmark)) printGoal(benchmark, *ratio, "x", goal);
}

} // namespace koBench
