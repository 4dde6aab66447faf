// Inverse-kinematics models: building, merging, the propagation of their
// bodies, and the loop and target tasks with their Jacobians.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/IKModel.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koUtil/LocText.h>

#include <algorithm>
#include <deque>
#include <tuple>

namespace Ko::Tesu::Sim::IK {

namespace {

// Turns the joints, loops and target bodies gathered in a model into an error vector and a
// Jacobian per task. setUp() fixes the column order in vars_ and sizes the tasks, so it has to run
// again after the model's contents change. propagate() then carries body placements outwards from
// a root and writes the joint matrices, which the loop Jacobian reads. getError() refreshes the
// residuals, and each task fills its columns through findVar(). Rows follow the order of the
// model's loops or target bodies, which therefore must stay as they were at setUp().
std::uint64_t numberOf(const Kin::Joint* j) noexcept { return j ? j->getCreationNumber() : 0; }
// Null counts as number 0, which gives a root without a joint its place in the order.
std::uint64_t numberOf(const Kin::Body* b) noexcept { return b ? b->getCreationNumber() : 0; }

} // namespace

// Sorting by number instead of address keeps the order independent of where the joints lie in
// memory.
bool ByCreationNumber::operator()(const Kin::Joint* a, const Kin::Joint* b) const noexcept {
    const std::uint64_t na = numberOf(a), nb = numberOf(b);
    // Copies share a number; their addresses keep them apart.
    return na != nb ? na < nb : std::less<const Kin::Joint*>()(a, b);
}

// The body's number decides first, then the joint's: (2, 9) comes before (3, 1). The pointers
// settle a tie, so two different roots are never taken for one.
bool ByCreationNumber::operator()(const Root& a, const Root& b) const noexcept {
    const auto ka = std::make_tuple(numberOf(a.first), numberOf(a.second));
    const auto kb = std::make_tuple(numberOf(b.first), numberOf(b.second));
    if (ka != kb) return ka < kb;
    return std::less<Root>()(a, b);
}

// Model

Model::Model(Manager& manager, const Root& root) : manager_(&manager) { roots_.insert(root); }

Model::~Model() = default;

// Takes over the contents of `other` and points its joints to `index`, which must be this model's
// own. Loops and target bodies are appended without a check for duplicates. vars_ and tasks_ stay
// as they were until setUp() runs.
void Model::merge(Model& other, std::size_t index) {
    targetBodies_.insert(targetBodies_.end(), other.targetBodies_.begin(), other.targetBodies_.end());
    loops_.insert(loops_.end(), other.loops_.begin(), other.loops_.end());
    roots_.insert(other.roots_.begin(), other.roots_.end());
    for (Kin::Joint* j : other.joints_) {
        joints_.insert(j);
        j->setIKModel(index);
    }
}

bool Model::isUnknown(const Kin::Joint& joint) { return joint.isPassive(); }

// The result is the joint's column in each task's Jacobian, or size_t(-1) for a joint that is no
// unknown of this model.
std::size_t Model::findVar(const Kin::Joint* joint) const noexcept {
    const auto it = std::find(vars_.begin(), vars_.end(), joint);
    return it == vars_.end() ? std::size_t(-1) : std::size_t(it - vars_.begin());
}

void Model::setUp() {
    vars_.clear();
    trackVars_.clear();
    tasks_.clear();
    for (Kin::Joint* j : joints_) {
        if (!isUnknown(*j)) continue;
        vars_.push_back(j);
        // Track joints are listed in addition: they keep their ordinary column in vars_ too.
        if (j->getType() == JointTypeTrack) trackVars_.push_back(j);
    }
    const std::size_t cols = vars_.size();
    // Each loop takes six rows, so two loops with five unknowns need a 12 x 5 Jacobian. This task
    // precedes the target task in tasks_.
    if (!loops_.empty())
        tasks_.emplace_back(new TaskConstraints(*this, 6 * loops_.size(), cols,
                                                std::vector<std::uint8_t>(loops_.size(), std::uint8_t(6))));
    if (!targetBodies_.empty()) {
        std::vector<std::uint8_t> dims;
        std::size_t rows = 0;
        for (Kin::Body* b : targetBodies_) {
            dims.push_back(std::uint8_t(b->getTargetDim()));
            // Targets differ in size: dimensions 3 and 6 add up to 9 rows.
            rows += dims.back();
        }
        tasks_.emplace_back(new TaskTargets(*this, rows, cols, std::move(dims)));
    }
}

// Adds up the tasks' squared error norms and, on the way, refreshes their residual vectors.
// Without tasks the result is 0.
double Model::getError() {
    double sum = 0;
    for (const RefT<Task>& t : tasks_) sum += t->updateError();
    return sum;
}

// Walks breadth first from the root body over the flagged joints. Each queue entry carries the
// body's new placement and the joint it was reached by, so the walk does not turn straight back.
void Model::propagate(const Root& root) {
    struct Entry {
        Kin::Body* body;
        Kin::Joint* arrival;
        Matrix4x4T<double> mat;
        unsigned depth;
    };
    std::deque<Entry> queue;
    queue.push_back({root.first, nullptr, root.first->getMat(), 0});
    // The marked joints form a tree; should they not, a joint crossed twice
    // would send the walk round a cycle for ever.
    std::vector<const Kin::Joint*> crossed;
    while (!queue.empty()) {
        Entry e = queue.front();
        queue.pop_front();
        Kin::Body& d = *e.body;
        // A static body keeps its own matrix, and the walk goes on from that instead of the one
        // computed on arrival.
        if (!d.isFix()) d.setMat(e.mat);
        const Matrix4x4T<double> md = d.isFix() ? d.getMat() : e.mat;
        auto visit = [&](Kin::Joint* j, int side, bool unconnected) {
            if (!j || j == e.arrival) return;
            // At the root body only the root's own joint and unconnected joints are followed; its
            // other joints belong to other roots.
            if (e.depth == 0 && j != root.second && !unconnected) return;
            if (!j->getIKUpdateFlag()) return;
            // A loop joint is placed from its parent's side alone and never crossed. Crossing it
            // would overwrite the placement that the other side gets through its own branch.
            if (j->isLoopJoint()) {
                if (j->getParent() == &d)
                    j->setMat(side == 0 ? md * j->getMatBody1() : md * j->getMatBody2() * j->getInvJntMat());
                return;
            }
            Kin::Body* far = (side == 0 ? j->getBody2() : j->getBody1()).get();
            // Both cases yield the same frame, the one before the joint's motion. Coming from body
            // 2, that motion has to be undone first, hence the inverse joint matrix.
            if (side == 0)
                j->setMat(md * j->getMatBody1());
            else
                j->setMat(md * j->getMatBody2() * j->getInvJntMat());
            if (!far || std::find(crossed.begin(), crossed.end(), j) != crossed.end()) return;
            crossed.push_back(j);
            queue.push_back({far, j, md * (side == 0 ? j->getMat12() : j->getMat21()), e.depth + 1});
        };
        for (const RefT<Kin::Joint>& j : d.getOutJoints()) visit(j.get(), 0, false);
        for (const RefT<Kin::Joint>& j : d.getInJoints()) visit(j.get(), 1, false);
        for (const PtrT<Kin::Joint>& j : d.getUnconnectedJoints()) visit(j.get(), 0, true);
    }
}

// Values are keyed by joint, not by column, so they remain usable when setUp() orders the unknowns
// anew.
void Model::saveValues() {
    for (Kin::Joint* j : vars_) savedValues_[j] = j->getValue();
}

// Task

Task::Task(Model& model, std::size_t rows, std::size_t cols, std::vector<std::uint8_t> dims)
    : model_(&model),
      error_(Eigen::VectorXd::Zero(Eigen::Index(rows))),
      jacobian_(Eigen::MatrixXd::Zero(Eigen::Index(rows), Eigen::Index(cols))),
      dims_(std::move(dims)) {}

Task::~Task() = default;

// Writes `n` values from `row` downwards, so row 6 with n = 6 fills rows 6 to 11. A joint without
// a column is skipped silently, which lets callers pass any passive joint they meet.
void Task::setColumn(const Kin::Joint& joint, std::size_t row, std::size_t n, const double* block, bool negate) {
    const std::size_t col = model_->findVar(&joint);
    if (col == std::size_t(-1)) return;
    for (std::size_t i = 0; i < n; ++i)
        jacobian_(Eigen::Index(row + i), Eigen::Index(col)) = negate ? -block[i] : block[i];
}

// TaskConstraints

TaskConstraints::TaskConstraints(Model& model, std::size_t rows, std::size_t cols, std::vector<std::uint8_t> dims)
    : Task(model, rows, cols, std::move(dims)) {}

TaskConstraints::~TaskConstraints() = default;

// Loop i writes straight into rows 6 * i to 6 * i + 5, the same rows getJacobian() uses for it.
double TaskConstraints::updateError() {
    const std::vector<RefT<Loop>>& loops = model_->getLoops();
    for (std::size_t i = 0; i < loops.size(); ++i) loops[i]->getJoint()->getLoopError(error_.data() + 6 * i);
    errorNorm2_ = error_.squaredNorm();
    return errorNorm2_;
}

Eigen::MatrixXd& TaskConstraints::getJacobian() {
    // Only joints on a loop's two sides are written below; all other entries of its rows must read
    // as zero.
    jacobian_.setZero();
    const std::vector<RefT<Loop>>& loops = model_->getLoops();
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const Loop& loop = *loops[i];
        Kin::Joint& lj = *loop.getJoint();
        // All columns of one loop are expressed in this single frame, the loop joint's after its
        // own motion.
        const Matrix4x4T<double> frame = lj.getMat() * lj.getJntMat();
        const std::size_t row = 6 * i;
        if (Model::isUnknown(lj)) {
            double block[6] = {0, 0, 0, 0, 0, 0};
            lj.makeJacobian(block, frame, 3);
            // The loop joint lies on neither walk below, so it gets its column here, with a sign
            // that depends on which of its bodies is the parent.
            setColumn(lj, row, 6, block, lj.getParent() != lj.getBody2().get());
        }
        for (int side = 0; side < 2; ++side) {
            Kin::Body* s = (side == 0 ? lj.getBody1() : lj.getBody2()).get();
            const Kin::Body* top = side == 0 ? loop.getTop1() : loop.getTop2();
            while (s != top) {
                Kin::Joint* j = s ? s->getParent() : nullptr;
                if (!j) {
                    const Sim::Joint* sim = lj.getSimJoint().get();
                    throw Error(sim ? sim->getSrcRef() : SrcRef(),
                                compose(Ko::getLocText(_ErrorIKJoint_1), lj.getName()));
                }
                if (j->isPassive()) {
                    double block[6] = {0, 0, 0, 0, 0, 0};
                    j->makeJacobian(block, frame, 3);
                    // Joints on body 1's side and on body 2's side move opposite ends of the loop,
                    // so their columns take opposite signs.
                    setColumn(*j, row, 6, block, side == 0);
                }
                s = j->getParent();
            }
        }
    }
    return jacobian_;
}

// TaskTargets

TaskTargets::TaskTargets(Model& model, std::size_t rows, std::size_t cols, std::vector<std::uint8_t> dims)
    : Task(model, rows, cols, std::move(dims)) {}

TaskTargets::~TaskTargets() = default;

double TaskTargets::updateError() {
    const std::vector<Kin::Body*>& bodies = model_->getTargetBodies();
    std::size_t row = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // A target of dimension 0 writes nothing and takes no rows: with dimensions 3, 0, 6 the
        // third body starts at row 3.
        if (dims_[i]) bodies[i]->getTargetError(error_.data() + row);
        row += dims_[i];
    }
    errorNorm2_ = error_.squaredNorm();
    return errorNorm2_;
}

Eigen::MatrixXd& TaskTargets::getJacobian() {
    jacobian_.setZero();
    const std::vector<Kin::Body*>& bodies = model_->getTargetBodies();
    std::size_t row = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::size_t n = dims_[i];
        Kin::Body& b = *bodies[i];
        if (n) {
            const unsigned flags = b.getTargetFlags();
            const Matrix4x4T<double> target = b.getTarget();
            // Every passive joint between the target body and the root can move it, so the walk
            // goes on until a body has no parent joint.
            for (Kin::Joint* j = b.getParent(); j;) {
                if (j->isPassive()) {
                    double block[6] = {0, 0, 0, 0, 0, 0};
                    j->makeJacobian(block, target, flags);
                    // Only the first n of the six values are used, matching the rows reserved for
                    // this body. Unlike in a loop there is one side only, so no sign is turned.
                    setColumn(*j, row, n, block, false);
                }
                Kin::Body* up = j->getParent();
                j = up ? up->getParent() : nullptr;
            }
        }
        row += n;
    }
    return jacobian_;
}

} // namespace Ko::Tesu::Sim::IK
