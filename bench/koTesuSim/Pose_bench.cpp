// The pose built-in beside plain C++. The benchmark reports the counter
// "ratio" (our time / the baseline's): a double pose node of the order
// x, y, z solved after a change of its third angle, 1000 times, beside
// makeEulerRot and the 4×4 product with the translation over the same
// values (goal: within 1.5).

#include "../Ratio.h"

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/statequery/ExprFuncXYZR1R2R3.h>

#include <koTest/Sink.h>

#include "support/TestNodes.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;

constexpr int NumSolves = 1000;

void BM_Pose_vs_MakeEulerRot(benchmark::State& state) {
    using Leaf = TestSupport::LeafT<TypeIdDouble>;
    using Pose = ExprFuncXYZR1R2R3T<TypePrimT<TypeIdMat4x4>, Ko::RotXYZ, TypePrimT<TypeIdDouble>>;
    KoTest::Sink sink;
    const std::array<double, 6> start{1, 2, 3, 10, 20, 30};
    std::vector<RefT<Expr>> args;
    std::array<Leaf*, 6> leaves{};
    for (int i = 0; i < 6; ++i) {
        RefT<Leaf> leaf(new Leaf(start[i]));
        leaves[i] = leaf.get();
        args.push_back(RefT<Expr>(leaf));
    }
    const RefT<Pose> pose(new Pose(TestSupport::testManager(), SrcRef(), args, sink.errors));
    using M = Ko::Matrix4x4T<double>;
    using D = Ko::DegreeT<double>;
    koBench::ratio(
        state,
        [&] {
            for (int i = 0; i < NumSolves; ++i) {
                leaves[5]->set(double(i));
                benchmark::DoNotOptimize(pose->solve(Step()).m[0]);
            }
        },
        [&] {
            for (int i = 0; i < NumSolves; ++i) {
                double a3 = double(i);
                benchmark::DoNotOptimize(a3);
                M t;
                t.m[3] = start[0];
                t.m[7] = start[1];
                t.m[11] = start[2];
                const M m = t * M::makeEulerRot(Ko::RotXYZ, D(start[3]), D(start[4]), D(a3));
                benchmark::DoNotOptimize(m.m[0]);
            }
        });
}
BENCHMARK(BM_Pose_vs_MakeEulerRot)->Unit(benchmark::kMicrosecond);

} // namespace
