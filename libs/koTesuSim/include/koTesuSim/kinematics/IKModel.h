// Inverse-kinematics models and their tasks: the one header that brings in
// Eigen, included by no other header.
#pragma once

#include <koTesuSim/kinematics/IK.h>
#include <koUtil/Class.h>

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace Ko::Tesu::Sim {
class Manager;
}

namespace Ko::Tesu::Sim::IK {

/// Orders joints and roots by the creation numbers of their simulation
/// nodes, so that two runs walk them in the same order.
struct ByCreationNumber {
    bool operator()(const Kin::Joint* a, const Kin::Joint* b) const noexcept;
    bool operator()(const Root& a, const Root& b) const noexcept;
};

class Task;

/// One inverse-kinematics problem of one step: joints whose passive
/// members are the unknowns, the target bodies and loops that constrain
/// them, and the roots from which the model places its bodies after every
/// change.
class Model : public Ko::Class {
public:
    using Roots = std::set<Root, ByCreationNumber>;
    using Joints = std::set<Kin::Joint*, ByCreationNumber>;
    using SavedValues = std::map<Kin::Joint*, double, ByCreationNumber>;

    /// A model of `manager`'s step that propagates from `root`.
    Model(Manager& manager, const Root& root);
    ~Model() override;

    Manager& getManager() const noexcept { return *manager_; }
    const Roots& getRoots() const noexcept { return roots_; }
    void insertRoot(const Root& root) { roots_.insert(root); }
    const Joints& getJoints() const noexcept { return joints_; }
    void insertJoint(Kin::Joint& joint) { joints_.insert(&joint); }
    const std::vector<Kin::Body*>& getTargetBodies() const noexcept { return targetBodies_; }
    void addTargetBody(Kin::Body& body) { targetBodies_.push_back(&body); }
    const std::vector<RefT<Loop>>& getLoops() const noexcept { return loops_; }
    void addLoop(const RefT<Loop>& loop) { loops_.push_back(loop); }
    /// The unknowns, in the order of the joints; set up by setUp.
    const std::vector<Kin::Joint*>& getVars() const noexcept { return vars_; }
    /// The track joints among them.
    const std::vector<Kin::Joint*>& getTrackVars() const noexcept { return trackVars_; }
    /// The tasks in priority order: loop closure first, then targets.
    const std::vector<RefT<Task>>& getTasks() const noexcept { return tasks_; }
    /// The best values of the unknowns that the solve found.
    const SavedValues& getSavedValues() const noexcept { return savedValues_; }

    /// Takes over `other`'s target bodies, loops, roots and joints; the
    /// joints taken over get the model index `index`.
    void merge(Model& other, std::size_t index);
    /// Builds the unknowns and the tasks anew.
    void setUp();
    /// Updates the error of every task; the sum of their squared norms.
    double getError();
    /// Places the bodies below `root` through the joints marked for update,
    /// in the kinematic graph only; loop joints are not crossed.
    void propagate(const Root& root);
    /// Moves the unknowns by damped, prioritised least squares until the
    /// error is below 1e-8, stagnates, grows for the fifth time (the best
    /// values come back) or 50 iterations have run.
    void solve();

    /// The position of `joint` among the unknowns; all bits set when absent.
    std::size_t findVar(const Kin::Joint* joint) const noexcept;
    /// Whether `joint` is an unknown of inverse kinematics.
    static bool isUnknown(const Kin::Joint& joint);

private:
    void saveValues();

    Manager* manager_;
    Roots roots_;
    Joints joints_;
    std::vector<Kin::Joint*> vars_;
    std::vector<Kin::Joint*> trackVars_;
    std::vector<Kin::Body*> targetBodies_;
    std::vector<RefT<Loop>> loops_;
    std::vector<RefT<Task>> tasks_;
    SavedValues savedValues_;
};

/// A part of a model's problem: an error vector and its Jacobian over the
/// model's unknowns.
class Task : public Ko::Class {
public:
    /// A task of `model` with `rows` error rows over `cols` unknowns, in
    /// blocks of `dims` rows.
    Task(Model& model, std::size_t rows, std::size_t cols, std::vector<std::uint8_t> dims);
    ~Task() override;

    /// Fills the Jacobian for the current state of the model.
    virtual Eigen::MatrixXd& getJacobian() = 0;
    /// Computes the error; its squared norm.
    virtual double updateError() = 0;

    const Eigen::VectorXd& getError() const noexcept { return error_; }
    double getErrorNorm2() const noexcept { return errorNorm2_; }
    const std::vector<std::uint8_t>& getDims() const noexcept { return dims_; }

protected:
    /// Writes `block` (rows [row, row + n)) into the column of `joint` when
    /// it is an unknown, negated with `negate`.
    void setColumn(const Kin::Joint& joint, std::size_t row, std::size_t n, const double* block, bool negate);

    Model* model_;
    Eigen::VectorXd error_;
    double errorNorm2_ = 0;
    Eigen::MatrixXd jacobian_;
    std::vector<std::uint8_t> dims_;
};

/// The closure of the model's loops: 6 rows per loop.
class TaskConstraints : public Task {
public:
    TaskConstraints(Model& model, std::size_t rows, std::size_t cols, std::vector<std::uint8_t> dims);
    ~TaskConstraints() override;
    Eigen::MatrixXd& getJacobian() override;
    double updateError() override;
};

/// The targets of the model's target bodies: 0, 3 or 6 rows each.
class TaskTargets : public Task {
public:
    TaskTargets(Model& model, std::size_t rows, std::size_t cols, std::vector<std::uint8_t> dims);
    ~TaskTargets() override;
    Eigen::MatrixXd& getJacobian() override;
    double updateError() override;
};

} // namespace Ko::Tesu::Sim::IK
