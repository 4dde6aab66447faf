// The program's main: runs the benchmarks that the command line selects,
// then prints the figures that have a goal beside it.
#include "../RatioReporter.h"

#include <cstdio>

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& r) {
        std::printf("Figures beside their goals (ours over the baseline, run alternately):\n");
        koBench::printGoal("compile over load, 1 000 bodies", r.findCounter("BM_Compile_vs_Load/1000", "ratio"), 1);
        koBench::printGoal("compile over load, 10 000 bodies", r.findCounter("BM_Compile_vs_Load/10000", "ratio"), 1);
        koBench::printGoal("compile of 10 000 bodies over that of 1 000 (CPU)",
                           r.findCounter("BM_Compile_vs_Load/10000", "vs1000"), 12);
        koBench::printGoal("time per product, 1 000 over 100, by conveyors",
                           r.findRatio("BM_Conveyors_1000_vs_100_ByConveyors"), 1.3);
        koBench::printGoal("time per product, 1 000 over 100, by products",
                           r.findRatio("BM_Conveyors_1000_vs_100_ByProducts"), 1.3);
        koBench::printGoal("time per product, 10 000 over 100, by conveyors",
                           r.findRatio("BM_Conveyors_10000_vs_100_ByConveyors"), 2);
        koBench::printGoal("time per product, 10 000 over 100, by products",
                           r.findRatio("BM_Conveyors_10000_vs_100_ByProducts"), 2);
        koBench::printGoal("time per product of the flow, 1 000 over 100", r.findRatio("BM_Flow_1000_vs_100"), 1.3);
    });
}
