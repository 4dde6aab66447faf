// The manager's step over a cell of 1000 moving bodies: 100 arms of ten
// revolute links on one fixed base, whose 1000 joint values a port driver
// changes every step (collision detection off). The benchmarks report the
// counter "ratio" (our time / the baseline's):
// - one untimed step beside a plain loop that computes, for the same angles,
//   each link's matrix from its parent's and the joint's rotation with the
//   same Ko::Matrix4x4T<double> (goal: within 8); the counter "usPerStep"
//   is the step's absolute time, to be read beside the real-time figure of
//   under 0.5 ms per step for a 1000-body cell (it depends on the machine:
//   printed, not a goal);
// - the timed step beside the untimed one on the same cell (goal: within
//   1.05).

#include "../Ratio.h"

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include "support/KinArm.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

constexpr std::size_t NumArms = 100;
constexpr std::size_t NumLinks = 10;

/// The angle (degrees) of joint `i` at step `step`: every joint changes at
/// every step.
double angleAt(std::uint32_t step, std::size_t i) {
    return double((step * 7u + std::uint32_t(i) * 13u) % 360u) - 180.0;
}

/// Sets every joint's "value" to its angle of the step.
class ArmDrv final : public PortDrv {
public:
    ArmDrv(Project& project, std::vector<JointRevolute*> joints)
        : PortDrv(project, SrcRef(), "arms", "arms"), joints_(std::move(joints)) {}
    void exec(const Step& step) override {
        for (std::size_t i = 0; i < joints_.size(); ++i) joints_[i]->getStateValue().set(step, angleAt(step.get(), i));
    }
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }

private:
    std::vector<JointRevolute*> joints_;
};

/// The cell, built with the compiler's constructors as the tests build
/// theirs: arm a stands at (2 (a mod 10), 2 (a div 10), 0) on the base; each
/// joint frame is the frame of the body it hangs from at value 0, so a link
/// is its parent's matrix × the joint's rotation × the link's offset.
struct ArmCell {
    Manager manager{2};
    Project& project = manager.getProject();
    RefT<Body> base;
    std::vector<TestSupport::KinArm> arms;
    std::vector<Body*> links; // arm by arm, base to tip
    RefT<ArmDrv> drv;
    // What the baseline needs: each arm's root, each link's axis and offset.
    std::vector<M> roots;
    std::vector<V> axes;
    std::vector<M> offsets;

    ArmCell() {
        manager.setDisableVCD(true);
        base = RefT<Body>(new Body(project, SrcRef(), "base", "base", RoleResource, M(), V(0, 0, 0), true));
        std::vector<JointRevolute*> driven;
        for (std::size_t a = 0; a < NumArms; ++a) {
            roots.push_back(M::makeTranslation(V(2.0 * double(a % 10), 2.0 * double(a / 10), 0)));
            arms.push_back(TestSupport::KinArm::chain(project, NumLinks, base, roots.back(), std::to_string(a) + "_"));
            const TestSupport::KinArm& arm = arms.back();
            for (std::size_t j = 0; j < NumLinks; ++j) {
                links.push_back(arm.links[j].get());
                driven.push_back(arm.joints[j].get());
                axes.push_back(arm.axes[j]);
                offsets.push_back(M::makeTranslation(arm.offsets[j]));
            }
        }
        // As the compiler does, once all nodes exist.
        project.addKinBody(RefT<Kin::Body>(new Kin::Body(*base)));
        for (Body* b : links) project.addKinBody(RefT<Kin::Body>(new Kin::Body(*b)));
        drv = RefT<ArmDrv>(new ArmDrv(project, std::move(driven)));
    }
};

/// The baseline: every link's matrix for the angles of `step`.
void plainChains(const ArmCell& cell, std::uint32_t step, std::vector<M>& mats) {
    std::size_t i = 0;
    for (std::size_t a = 0; a < NumArms; ++a) {
        const M* parent = &cell.roots[a];
        for (std::size_t j = 0; j < NumLinks; ++j, ++i) {
            mats[i] = *parent * M::makeRotation(cell.axes[i], Ko::DegreeT<double>(angleAt(step, i))) * cell.offsets[i];
            parent = &mats[i];
        }
    }
}

/// Whether the step put every link where the baseline does; a benchmark
/// of two different computations would compare nothing.
bool sameAsBaseline(ArmCell& cell) {
    std::vector<M> mats(cell.links.size());
    plainChains(cell, cell.manager.getStep().get(), mats);
    for (std::size_t i = 0; i < mats.size(); ++i) {
        const M& ours = cell.links[i]->getStateMat().getValue();
        for (int k = 0; k < 16; ++k)
            if (std::abs(ours.m[k] - mats[i].m[k]) > 1e-6) return false;
    }
    return true;
}

void BM_ManagerStep_vs_PlainChains(benchmark::State& state) {
    ArmCell cell;
    cell.manager.step();
    if (!sameAsBaseline(cell)) {
        state.SkipWithError("the step and the baseline disagree");
        return;
    }
    std::vector<M> mats(cell.links.size());
    std::uint32_t plainStep = 0;
    std::chrono::steady_clock::duration stepTime{};
    std::uint64_t steps = 0;
    koBench::ratio(
        state,
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            cell.manager.step();
            stepTime += std::chrono::steady_clock::now() - t0;
            ++steps;
        },
        [&] {
            plainChains(cell, ++plainStep, mats);
            benchmark::DoNotOptimize(mats.data());
        });
    if (steps)
        state.counters["usPerStep"] = std::chrono::duration<double, std::micro>(stepTime).count() / double(steps);
    state.SetLabel("real-time figure: < 500 us per step for a 1000-body cell");
}
BENCHMARK(BM_ManagerStep_vs_PlainChains)->Unit(benchmark::kMicrosecond);

void BM_TimedStep_vs_Untimed(benchmark::State& state) {
    ArmCell cell;
    cell.manager.step();
    // The switch starts the statistics afresh; it stays out of the timing.
    koBench::ratioPrepared(
        state, [&] { cell.manager.stats.set(true); }, [&] { cell.manager.step(); },
        [&] { cell.manager.stats.set(false); }, [&] { cell.manager.step(); });
}
BENCHMARK(BM_TimedStep_vs_Untimed)->Unit(benchmark::kMicrosecond);

} // namespace
