// How many states on one node grow: states "s0".."s<n-1>" made on one node
// (out of name order: "s10" sorts before "s2") and the node dropped, which
// destroys them first to last. Rows at two sizes taking turns (the small one
// first in every second round), with the exponent of the growth
// (time ~ n^exponent) between the best run of each size beside goal 1.1:
// a script or a trace may make that many states on one node, and neither
// making them nor dropping them may cost the square of their number. The
// rows time the making and the drop together, or the drop alone.
// Each timed run starts with cold caches and the heap's free pages given
// back; the names are made before the timed part.
#include "../../ColdCaches.h"
#include "../../RatioReporter.h"
#include "../../ThreadCpuClock.h"
#include "../NumberedName.h"
#include "TwoSizes.h"

#include <koTesuSim/core/StateT.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/Memory.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;

constexpr double GoalExponent = 1.1;

using Clock = koBench::ThreadCpuClock;

/// Seconds to make `n` double states on one node and drop the node, or
/// only to drop it.
double statesOnce(std::size_t n, bool dropOnly) {
    Manager manager(2);
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) names.push_back(koBench::numberedName("s", unsigned(i)));
    koBench::coldCaches();
    auto t0 = Clock::now();
    Ko::RefT<Node> node = TestSupport::makeNode<Node>(manager.getProject());
    for (const std::string& name : names) new StateT<TypePrimT<TypeIdDouble>>(*node, name.c_str(), false, 2.5);
    if (node->getStates().size() < n) std::abort();
    if (dropOnly) t0 = Clock::now();
    node = nullptr;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Row {
    const char* name;
    const char* what;
    std::size_t small, large;
    bool dropOnly;
};
constexpr Row Rows[] = {
    {"BM_StatesOnOneNode_Growth", "states on one node, made and dropped, 10 000 / 100 000", 10000, 100000, false},
    {"BM_StatesOnOneNodeDrop_Growth", "states on one node, dropped, 10 000 / 100 000", 10000, 100000, true},
    {"BM_ManyStatesOnOneNode_Growth", "states on one node, made and dropped, 100 000 / 1 000 000", 100000, 1000000,
     false},
    {"BM_ManyStatesOnOneNodeDrop_Growth", "states on one node, dropped, 100 000 / 1 000 000", 100000, 1000000, true},
};

void registerRows() {
    koBench::registerGrowthRows(Rows, 3, [](const Row& row, std::size_t n) { return statesOnce(n, row.dropOnly); });
}

void printGoals(const koBench::RatioReporter& reporter) { koBench::printGrowthGoals(reporter, Rows, GoalExponent); }

} // namespace

int main(int argc, char** argv) {
    registerRows();
    return koBench::runWithRatios(argc, argv, printGoals);
}
