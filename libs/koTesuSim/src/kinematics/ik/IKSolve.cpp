// The solve of an inverse-kinematics model: a prioritised, damped
// least-squares iteration, each task stepping in the null space of the
// tasks before it.
#include <koTesuSim/kinematics/IKModel.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/Numeric.h>

#include "kinematics/ik/TaskStep.h"

#include <Eigen/LU>

#include <cmath>

namespace Ko::Tesu::Sim::IK {

namespace {

// Moves the joints in vars_ until the error is small or the iteration stops paying off. Each pass
// sums the tasks' steps in dq, writes them into the joints and propagates from the roots, so that
// the next getError() sees the new poses. saveValues() keeps the best state for the growth exit to
// restore.
constexpr double ErrorThreshold = 1e-8;
constexpr double StagnationThreshold = 1e-10;
constexpr double Damping = 0.001;
constexpr int MaxIterations = 50;
constexpr int MaxGrowths = 5;

} // namespace

} // namespace Ko::Tesu::Sim::IK

namespace Ko::Tesu::Sim::detail {

// An empty step counts as 0, because maxCoeff() needs at least one element. A largest component of
// twice the limit halves them all.
void limitTaskStep(Eigen::VectorXd& delta) {
    const double largest = delta.size() ? delta.cwiseAbs().maxCoeff() : 0.0;
    if (largest > IK::MaxTaskStep) delta = delta * IK::MaxTaskStep / largest;
}

} // namespace Ko::Tesu::Sim::detail

namespace Ko::Tesu::Sim::IK {

void Model::solve() {
    setUp();
    if (vars_.empty() || tasks_.empty()) return;
    for (const Root& root : roots_) propagate(root);
    double e = getError();
    double best = e;
    saveValues();
    if (!(e > ErrorThreshold)) return;

    const Eigen::Index n = Eigen::Index(vars_.size());
    const Step& step = manager_->getStep();
    Eigen::MatrixXd p(n, n);
    Eigen::VectorXd dq(n);
    int iterations = 0;
    int growths = 0;
    for (;;) {
        p.setIdentity();
        dq.setZero();
        for (std::size_t l = 0; l < tasks_.size(); ++l) {
            Task& task = *tasks_[l];
            Eigen::MatrixXd& jac = task.getJacobian();
            Eigen::VectorXd r = task.getError();
            if (l > 0) {
                // Takes off what the earlier steps already do for this task. This needs the
                // Jacobian as it is before the projection below.
                r -= jac * dq;
                jac = jac * p;
            }
            // The product below can be singular; a positive lambda on its diagonal makes it
            // invertible. A getErrorNorm2() of 0.5 gives 0.501, and near the solution the damping
            // sinks towards 0.001.
            const double lambda = task.getErrorNorm2() + Damping;
            Eigen::MatrixXd jtj = jac.transpose() * jac;
            jtj.diagonal().array() += lambda;
            const Eigen::MatrixXd jsharp = Eigen::PartialPivLU<Eigen::MatrixXd>(jtj).inverse() * jac.transpose();
            Eigen::VectorXd delta = jsharp * r;
            detail::limitTaskStep(delta);
            dq += delta;
            p -= jsharp * jac;
        }
        for (std::size_t i = 0; i < vars_.size(); ++i) {
            Kin::Joint& j = *vars_[i];
            // Revolute values are degrees; a tree that runs through the joint
            // from body 2 to body 1 turns it the other way.
            double u = j.getType() == JointTypeRevolute ? Ko::RadToDeg : 1.0;
            if (j.getParent() == j.getBody2().get()) u = -u;
            j.setValue(step, j.getValue() + dq[Eigen::Index(i)] * u);
        }
        for (const Root& root : roots_) propagate(root);
        const double prev = e;
        e = getError();
        ++iterations;
        if (e < best) {
            saveValues();
            best = e;
        }
        if (e < ErrorThreshold) break;
        if (std::fabs(prev - e) < StagnationThreshold) break;
        // Growths add up over the whole solve, as nothing resets the count between them; the fifth
        // puts the best values back.
        if (e > prev && ++growths == MaxGrowths) {
            for (Kin::Joint* j : vars_) j->setValue(step, savedValues_[j]);
            for (const Root& root : roots_) propagate(root);
            break;
        }
        // NaN fails every comparison above, so it leaves the loop here.
        if (!std::isfinite(e)) break;
        if (iterations >= MaxIterations || !(e > ErrorThreshold)) break;
    }
}

} // namespace Ko::Tesu::Sim::IK
