// One kinematics pass that solves a 6-D target of a revolute arm (tree
// search, model, solve, forward kinematics writing every "mat") against the
// same arm as a chain of the Orocos Kinematics and Dynamics Library:
// ChainIkSolverPos_LMA::CartToJnt, then ChainFkSolverPos_recursive::JntToCart
// for every segment (the pass places every body too). Targets are the poses
// of random joint vectors within ±20° of a common start, from which both
// solvers start; both stop at the same pose accuracy (an error norm of 1e-4:
// the pass's squared error of 1e-8). Before timing, every target is solved
// by both: the counters report the iterations, the largest pose errors and
// the largest difference of the joint vectors (radians). Goal: ratio at
// most 2 for six joints; the ratio for 20 joints is printed too.
#include "../../Ratio.h"
#include "../../RatioReporter.h"

#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/Numeric.h>

#include "support/KinArm.h"

#include <benchmark/benchmark.h>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using M = Ko::Matrix4x4T<double>;
using Ko::Tesu::Sim::Manager;
using Ko::Tesu::Sim::TestSupport::KinArm;

constexpr std::size_t NumTargets = 64;
constexpr double Accuracy = 1e-4; // error norm; the pass stops at its square, 1e-8

KDL::Frame toFrame(const M& m) {
    return KDL::Frame(KDL::Rotation(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)),
                      KDL::Vector(m(0, 3), m(1, 3), m(2, 3)));
}

/// The norm of the pose error that both solvers drive down: translation
/// difference and rotation vector.
double poseError(const KDL::Frame& a, const KDL::Frame& b) {
    const KDL::Twist t = KDL::diff(a, b);
    return std::sqrt(KDL::dot(t.vel, t.vel) + KDL::dot(t.rot, t.rot));
}

struct ArmScene {
    std::size_t n;
    Manager manager{1};
    KinArm arm;
    std::vector<double> start; // degrees
    std::vector<M> targets;
    KDL::Chain chain;
    std::unique_ptr<KDL::ChainIkSolverPos_LMA> ik;
    std::unique_ptr<KDL::ChainFkSolverPos_recursive> fk;
    KDL::JntArray qStart, qOut;
    std::vector<KDL::Frame> segments;
    std::size_t next = 0;
    unsigned valueSets = 0; // changes of joint 1's "value": one per iteration

    explicit ArmScene(std::size_t joints) : n(joints) {
        arm = KinArm::make(manager.getProject(), n);
        for (std::size_t i = 0; i < n; ++i)
            start.push_back(n == 6 ? std::vector<double>{10, 30, -40, 15, 25, 5}[i] : 15 * std::sin(double(i) + 1.0));
        for (std::size_t i = 0; i < n; ++i) {
            const Ko::Vector3T<double> a = arm.axes[i], l = arm.offsets[i];
            const KDL::Joint::JointType type = a.x != 0   ? KDL::Joint::RotX
                                               : a.y != 0 ? KDL::Joint::RotY
                                                          : KDL::Joint::RotZ;
            chain.addSegment(KDL::Segment(KDL::Joint(type), KDL::Frame(KDL::Vector(l.x, l.y, l.z))));
        }
        Eigen::Matrix<double, 6, 1> weights;
        weights.setOnes();
        ik = std::make_unique<KDL::ChainIkSolverPos_LMA>(chain, weights, Accuracy, 500, 1e-15);
        fk = std::make_unique<KDL::ChainFkSolverPos_recursive>(chain);
        qStart.resize(unsigned(n));
        qOut.resize(unsigned(n));
        for (std::size_t i = 0; i < n; ++i) qStart(unsigned(i)) = start[i] * Ko::DegToRad;
        segments.resize(n);
        std::mt19937_64 rng(2024 + n);
        std::uniform_real_distribution<double> within(-20, 20);
        for (std::size_t k = 0; k < NumTargets; ++k) {
            std::vector<double> q = start;
            for (double& v : q) v += within(rng);
            arm.setValues(manager.getStep(), q);
            pass();
            targets.push_back(tip().getStateMat().getValue());
        }
        arm.joints[0]->getStateValue().sigSet.connect([this](const auto&) { ++valueSets; });
    }

    Ko::Tesu::Sim::Body& tip() { return *arm.links.back(); }
    void pass() {
        manager.incStep();
        manager.solveKin();
    }
    /// Ours: from the start, onto target k.
    void solveOurs(std::size_t k) {
        arm.setValues(manager.getStep(), start);
        solveFromHere(k);
    }
    void solveFromHere(std::size_t k) {
        tip().getStateTarget().set(manager.getStep(), targets[k]);
        tip().getStateFlagsTarget().set(manager.getStep(), 3);
        pass();
    }
    /// KDL's: from the start, onto target k, then every segment placed.
    void solveKDL(std::size_t k) {
        ik->CartToJnt(qStart, toFrame(targets[k]), qOut);
        for (std::size_t s = 0; s < n; ++s) fk->JntToCart(qOut, segments[s], int(s + 1));
    }

    struct Check {
        double oursIterations = 0, kdlIterations = 0, oursError = 0, kdlError = 0, jointDiff = 0;
    };
    Check check() {
        Check c;
        for (std::size_t k = 0; k < NumTargets; ++k) {
            arm.setValues(manager.getStep(), start);
            valueSets = 0;
            solveFromHere(k);
            c.oursIterations += valueSets;
            solveKDL(k);
            c.kdlIterations += ik->lastNrOfIter;
            const KDL::Frame goal = toFrame(targets[k]);
            c.oursError = std::max(c.oursError, poseError(toFrame(tip().getStateMat().getValue()), goal));
            c.kdlError = std::max(c.kdlError, poseError(segments.back(), goal));
            const std::vector<double> ours = arm.getValues();
            for (std::size_t i = 0; i < n; ++i)
                c.jointDiff = std::max(c.jointDiff, std::fabs(ours[i] * Ko::DegToRad - qOut(unsigned(i))));
        }
        c.oursIterations /= NumTargets;
        c.kdlIterations /= NumTargets;
        return c;
    }
};

void BM_KinPass_vs_KDL(benchmark::State& state) {
    ArmScene scene(std::size_t(state.range(0)));
    const ArmScene::Check c = scene.check();
    std::size_t ours = 0, kdl = 0;
    koBench::ratio(
        state, [&] { scene.solveOurs(ours++ % NumTargets); }, [&] { scene.solveKDL(kdl++ % NumTargets); });
    state.counters["itersOurs"] = c.oursIterations;
    state.counters["itersKDL"] = c.kdlIterations;
    state.counters["errOurs"] = c.oursError;
    state.counters["errKDL"] = c.kdlError;
    state.counters["maxJointDiffRad"] = c.jointDiff;
    // Google Benchmark runs the function several times per argument: the
    // summary once is enough.
    static std::set<std::size_t> printed;
    if (!printed.insert(scene.n).second) return;
    std::printf("\n%zu revolute joints, %zu targets within ±20° of the start (goal: ratio <= 2 for 6 joints)\n",
                scene.n, NumTargets);
    std::printf("  mean iterations: pass %.2f, KDL LMA %.2f; largest pose error: pass %.3g, KDL %.3g (limit %g)\n",
                c.oursIterations, c.kdlIterations, c.oursError, c.kdlError, Accuracy);
    std::printf("  largest difference of the joint vectors: %.3g rad (limit 1e-3%s)\n", c.jointDiff,
                scene.n > 6 ? "; a redundant arm has many solutions, so only the 6-joint arm is held to it" : "");
}
BENCHMARK(BM_KinPass_vs_KDL)->Arg(6)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& r) {
        std::printf("Figures beside their goals (ours over KDL, run alternately):\n");
        koBench::printGoal(r, "kinematics pass over KDL, 6 joints", "BM_KinPass_vs_KDL/6", 2);
        koBench::printGoal(r, "kinematics pass over KDL, 20 joints", "BM_KinPass_vs_KDL/20", 0);
    });
}
