// The program's main: runs the benchmarks that the command line selects,
// then prints the figures that have a goal beside it. Beside each growth
// exponent stands that of its baseline: the growth that the memory
// hierarchy alone brings to the same accesses.
#include "../RatioReporter.h"

#include <cstdio>

namespace {

struct Exponent {
    const char* what;
    const char* benchmark;
};

constexpr Exponent Exponents[] = {
    {"list growth exponent, append", "BM_ListAppend"},
    {"list growth exponent, replace one value", "BM_ListReplaceOneValue"},
    {"list growth exponent, findIndex", "BM_ListFindIndex"},
    {"list growth exponent, deaths in order", "BM_ListDeathsInOrder"},
    {"list growth exponent, deaths in random order", "BM_ListDeathsRandomOrder"},
};
constexpr double GoalExponent = 1.2;

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& r) {
        std::printf("Figures beside their goals:\n");
        for (const Exponent& e : Exponents) {
            koBench::printGoal(e.what, r.findCounter(e.benchmark, "exponent"), GoalExponent);
            if (const double* base = r.findCounter(e.benchmark, "base_exponent"))
                std::printf("    %-56s %8.2f\n", "its baseline's exponent", *base);
        }
        koBench::printGoal("bytes of a loaded model per byte of its file",
                           r.findCounter("BM_BytesPerLoadedNode", "per_file_byte"), 8);
    });
}
