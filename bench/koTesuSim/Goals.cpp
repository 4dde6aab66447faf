// The program's main: runs the benchmarks that the command line selects,
// then prints the figures that have a goal beside it.
#include "../RatioReporter.h"

#include <cstdio>

// Hands the command line to the benchmark runner together with a callback that turns the collected
// results into a list of figures, each printed beside its goal. The callback looks every figure up
// in the reporter by the benchmark's registered name, so it depends on the runs that the reporter
// has recorded. Figures that need a counter of their own or measure growth with size are printed
// one by one; the plain ratios come from a table walked at the end. The exit status is whatever
// the runner returns, as the callback yields no value.
int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& r) {
        std::printf("Figures beside their goals (ours over the baseline, run alternately):\n");
        koBench::printGoal("compile over load, 1 000 bodies", r.findCounter("BM_Compile_vs_Load/1000", "ratio"), 1);
        koBench::printGoal("compile over load, 10 000 bodies", r.findCounter("BM_Compile_vs_Load/10000", "ratio"), 1);
        // Ten times as many bodies would give 10 if the time grew linearly, so a goal of 12 leaves
        // a fifth on top for growth beyond that.
        koBench::printGoal("compile of 10 000 bodies over that of 1 000 (CPU)",
                           r.findCounter("BM_Compile_vs_Load/10000", "vs1000"), 12);
        // The figure is per product, so perfectly linear scaling gives 1 whatever the size; 1.3
        // allows each product to cost 30 % more among 1 000 than among 100.
        koBench::printGoal("time per product, 1 000 over 100, by conveyors",
                           r.findRatio("BM_Conveyors_1000_vs_100_ByConveyors"), 1.3);
        koBench::printGoal("time per product, 1 000 over 100, by products",
                           r.findRatio("BM_Conveyors_1000_vs_100_ByProducts"), 1.3);
        // A hundredfold step in size instead of a tenfold one, hence the wider goal of 2.
        koBench::printGoal("time per product, 10 000 over 100, by conveyors",
                           r.findRatio("BM_Conveyors_10000_vs_100_ByConveyors"), 2);
        koBench::printGoal("time per product, 10 000 over 100, by products",
                           r.findRatio("BM_Conveyors_10000_vs_100_ByProducts"), 2);
        koBench::printGoal("time per product of the flow, 1 000 over 100", r.findRatio("BM_Flow_1000_vs_100"), 1.3);
        // The step, its states and bodies; expression trees, loops and calls.
        struct Row {
            const char* what;
            // Must match the registered name exactly, with the argument after a slash where the
            // benchmark has one, as in "BM_TrackMatch_vs_Plain/50". It is a plain string, so the
            // compiler does not notice when a benchmark is renamed.
            const char* benchmark;
            // An upper bound on our time divided by the baseline's: 2.1 ms beside 2.0 ms gives
            // 1.05, just at the goal of the timed step. A goal below 1, such as 0.01, asks for
            // ours to take at most a hundredth of the other side.
            double goal;
        };
        const Row rows[] = {
            {"step of 100 ten-link arms over plain chains", "BM_ManagerStep_vs_PlainChains", 8},
            {"timed step over the untimed one", "BM_TimedStep_vs_Untimed", 1.05},
            {"update pass of 100 000 bound states over a plain loop", "BM_UpdatePass_vs_PlainLoop", 2},
            {"state write of the value held over a plain write", "BM_StateSetEqual_vs_Plain", 2},
            {"state write of a new value over a plain write", "BM_StateSetNew_vs_Plain", 3},
            {"state write of a new value, one slot, over a plain write", "BM_StateSetNewOneSlot_vs_Plain", 1.5},
            {"new instance of a 1 000-node body over a tree copy", "BM_BodyNewInstance_vs_UniquePtrTree", 5},
            {"track ends matched, 50, over a plain search", "BM_TrackMatch_vs_Plain/50", 1.2},
            {"track ends matched, 200, over a plain search", "BM_TrackMatch_vs_Plain/200", 1.2},
            {"arithmetic tree, one leaf changed", "BM_ArithTreeChangeOneLeaf_vs_DirtyFlags/32768", 4},
            {"arithmetic tree, all leaves changed", "BM_ArithTreeChangeAllLeaves_vs_Recursive/32768", 6},
            {"arithmetic tree of 512 leaves, all changed", "BM_ArithTreeChangeAllLeaves_vs_Recursive/512", 6},
            {"comparison tree, one leaf changed", "BM_CompareTreeChangeOneLeaf_vs_DirtyFlags/32768", 4},
            {"comparison tree, all leaves changed", "BM_CompareTreeChangeAllLeaves_vs_Recursive/32768", 6},
            {"comparison tree of 512 leaves, all changed", "BM_CompareTreeChangeAllLeaves_vs_Recursive/512", 6},
            {"cast tree, one leaf changed", "BM_CastTreeChangeOneLeaf_vs_DirtyFlags", 4},
            {"cast tree, all leaves changed", "BM_CastTreeChangeAllLeaves_vs_Recursive", 6},
            {"one leaf of 65 536 changed over the whole tree solved", "BM_ExprChangeOneLeaf_vs_WholeTree", 0.01},
            {"whole marked tree of 65 536 leaves over plain structs", "BM_ExprWholeTree_vs_Plain/65536", 5},
            {"whole marked tree of 1 024 leaves over plain structs", "BM_ExprWholeTree_vs_Plain/1024", 5},
            {"fold of 10^6 doubles over std::accumulate", "BM_Fold_vs_Accumulate", 25},
            {"map of 10^6 doubles over std::transform", "BM_Map_vs_Transform", 25},
            {"array of 100 bodies replaced by equal ones over ==", "BM_ArrayReplaceEqual_vs_VectorEq", 3},
            {"array of 100 bodies replaced by others over assign", "BM_ArrayReplaceChanged_vs_VectorAssign", 3},
            {"array of 100 bodies, one changed, over assign", "BM_ArrayReplaceOneChanged_vs_VectorAssign", 3},
            {"1 000 atan2 call sites solved over the bodies made directly", "BM_CallStep_vs_Direct", 1.5},
            {"1 000 script call sites over a plain loop", "BM_CallSites_vs_Loop", 3},
            {"1 000 getTime copies over std::function slots", "BM_GetTimeCopies_vs_Slots", 2},
        };
        // Prints in table order, so a new plain ratio needs only a row above.
        for (const Row& row : rows) koBench::printGoal(row.what, r.findRatio(row.benchmark), row.goal);
    });
}
