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
        koBench::printGoal("step of 100 ten-link arms over plain chains", r.findRatio("BM_ManagerStep_vs_PlainChains"),
                           8);
        koBench::printGoal("timed step over the untimed one", r.findRatio("BM_TimedStep_vs_Untimed"), 1.05);
        koBench::printGoal("update pass of 100 000 bound states over a plain loop",
                           r.findRatio("BM_UpdatePass_vs_PlainLoop"), 2);
        koBench::printGoal("state write of the value held over a plain write", r.findRatio("BM_StateSetEqual_vs_Plain"),
                           2);
        koBench::printGoal("state write of a new value over a plain write", r.findRatio("BM_StateSetNew_vs_Plain"), 3);
        koBench::printGoal("state write of a new value, one slot, over a plain write",
                           r.findRatio("BM_StateSetNewOneSlot_vs_Plain"), 1.5);
        koBench::printGoal("new instance of a 1 000-node body over a tree copy",
                           r.findRatio("BM_BodyNewInstance_vs_UniquePtrTree"), 5);
        koBench::printGoal("track ends matched, 50, over a plain search", r.findRatio("BM_TrackMatch_vs_Plain/50"),
                           1.2);
        koBench::printGoal("track ends matched, 200, over a plain search", r.findRatio("BM_TrackMatch_vs_Plain/200"),
                           1.2);
    });
}
