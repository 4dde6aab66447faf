// The constants and messages of the inverse kinematics, and kinematic
// loops: their ends, their cut and their entry into a model.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/IK.h>
#include <koTesuSim/kinematics/IKModel.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koUtil/LocText.h>
#include <koUtil/Numeric.h>

namespace Ko::Tesu::Sim::IK {

// Constant-initialised: readers during the library's load see it set.
constexpr double maxTaskStep = 45 / Ko::RadToDeg;
const double MaxTaskStep = maxTaskStep;

// compose() puts the joint's name in place of %1 after getLocText() has been given the whole text,
// so a changed wording has to keep its placeholders.
const char* const _ErrorIKJoint_1 =
    "[Ko::Tesu::Sim::ErrorIKJoint_1]Internal error in inverse kinematics near joint '%1'!";
const char* const _ErrorSplitJoint_1 =
    "[Ko::Tesu::Sim::ErrorSplitJoint_1]Could not split closed loop kinematics at joint '%1'!";
const char* const _ErrorIKLoopJoint_1 =
    "[Ko::Tesu::Sim::ErrorIKLoopJoint_1]The kinematic loop containing joint '%1' is invalid! There must be at least "
    "one active joint and one passive joint";
const char* const _ErrorIKLoopBody_1_Body_2 =
    "[Ko::Tesu::Sim::ErrorIKLoopBody_1_Body_2]Invalid kinematic chain between static bodies '%1' and '%2'. There "
    "must be at least one active joint and one passive joint";
const char* const _ErrorUnusedSplitJoint_1 =
    "[Ko::Tesu::Sim::ErrorUnusedSplitJoint_1]Joint '%1' has split flag but is not used to split a kinematic loop!";
const char* const _ErrorFixBodyWrongMat = "[Ko::Tesu::Sim::ErrorFixBodyWrongMat]Static Body '%1' has wrong position!";

namespace {

/// Whether `j` may cut a loop without being marked: an unknown that is no
/// track joint.
bool isCutCandidate(const Kin::Joint& j) { return j.isPassive() && j.getType() != JointTypeTrack; }

} // namespace

// The ends are not looked up here. split() does so first through findEnds(), and needsSolve() and
// addToModel() walk up to the ends found there.
Loop::Loop(Kin::Joint* joint, bool staticChain) : joint_(joint), staticChain_(staticChain) {}

Loop::~Loop() = default;

// Does not return: callers go on to use the pointer they have just tested without a further check.
// A joint without a simulation joint is reported with an empty source reference.
void Loop::throwAt(const char* message) const {
    const Sim::Joint* sim = joint_->getSimJoint().get();
    throw Error(sim ? sim->getSrcRef() : SrcRef(), compose(Ko::getLocText(message), joint_->getName()));
}

// Collects the bodies from `b` up to its static body, both included, and the last joint crossed.
// For b - j1 - c - j2 - ground that is {b, c, ground} and j2. A static `b` yields just itself and
// a null joint, which rootBodyName() has to allow for.
std::pair<std::vector<Kin::Body*>, Kin::Joint*> Loop::pathToRoot(Kin::Body* b) const {
    std::pair<std::vector<Kin::Body*>, Kin::Joint*> path{{b}, nullptr};
    while (!b->isFix()) {
        Kin::Joint* j = b->getParent();
        if (!j || !j->getParent()) throwAt(_ErrorIKJoint_1);
        path.second = j;
        b = j->getParent();
        path.first.push_back(b);
    }
    return path;
}

void Loop::findEnds() {
    Kin::Body* b1 = joint_->getBody1().get();
    Kin::Body* b2 = joint_->getBody2().get();
    if (!b1 || !b2) throwAt(_ErrorIKJoint_1);
    const auto [p1, last1] = pathToRoot(b1);
    const auto [p2, last2] = pathToRoot(b2);
    root1_ = {p1.back(), last1};
    root2_ = {p2.back(), last2};
    // Here each side ends at its own static body, and the two tops may differ.
    if (staticChain_ || p1.back() != p2.back()) {
        top1_ = p1.back();
        top2_ = p2.back();
        return;
    }
    // One tree: the lowest common ancestor closes the loop.
    const std::size_t n1 = p1.size(), n2 = p2.size();
    Kin::Body* top = nullptr;
    // Both paths end at the same root, so bodies of equal height are compared by counting from the
    // back. With n1 = 3 and n2 = 5, p2[2] == b1 means that b1 lies on the way up from b2 and is
    // itself the top.
    if (n2 >= n1 && p2[n2 - n1] == b1) {
        top = b1;
    } else if (n1 >= n2 && p1[n1 - n2] == b2) {
        top = b2;
    } else {
        const std::size_t n = std::min(n1, n2);
        std::size_t k = 0;
        while (k < n && p1[n1 - 1 - k] == p2[n2 - 1 - k]) ++k;
        // k counts the bodies shared from the root down. For {a, b, r} and {c, b, r} it is 2, and
        // p1[3 - 2] = b is the top. k == n would mean that one path contains the other, which the
        // two cases above have already taken.
        if (k == n) throwAt(_ErrorIKJoint_1);
        top = p1[n1 - k];
    }
    top1_ = top2_ = top;
}

// Walks from `s` up to `top` and returns the first joint marked for splitting, even if a candidate
// was met before it. Without a mark the loop joint itself is preferred, then the candidate nearest
// to `s`; null means this side offers no cut.
Kin::Joint* Loop::search(Kin::Body* s, const Kin::Body* top) const {
    Kin::Joint* candidate = isCutCandidate(*joint_) ? joint_ : nullptr;
    while (s != top) {
        Kin::Joint* j = s ? s->getParent() : nullptr;
        if (!j) throwAt(_ErrorIKJoint_1);
        if (j->isSplitJoint()) return j;
        if (!candidate && isCutCandidate(*j)) candidate = j;
        s = j->getParent();
    }
    return candidate;
}

std::string Loop::rootBodyName(const Root& root) const {
    // The side's static body stands in through the loop's joint when the
    // path walked no joint.
    const Kin::Joint* j = root.second ? root.second : joint_;
    const Sim::Joint* sim = j->getSimJoint().get();
    if (sim) {
        // Picks the simulation body on the same end of the joint as the root body. Its state name
        // is preferred to the kinematic body's own name.
        const RefT<Sim::Body> side(
            (j->getBody1().get() == root.first ? sim->getStateBody1() : sim->getStateBody2()).getValue());
        if (side) return side->getStateName().getValue();
    }
    return root.first ? root.first->getName() : std::string();
}

// Moves the cut from the current loop joint to a better one. The old loop joint becomes an
// ordinary tree joint, and the parent links between it and the new cut are reversed so that every
// body in between still hangs from the tree.
void Loop::split() {
    findEnds();
    Kin::Body* p = joint_->getParent();
    Kin::Body* b1 = joint_->getBody1().get();
    Kin::Body* f = p != b1 ? b1 : joint_->getBody2().get();
    const bool pIsBody2 = p == joint_->getBody2().get();
    Kin::Body* tp = pIsBody2 ? top2_ : top1_;
    Kin::Body* tf = pIsBody2 ? top1_ : top2_;
    // A marked loop joint stays the cut, whatever the two sides hold.
    Kin::Joint* c1 = joint_->isSplitJoint() ? joint_ : search(p, tp);
    Kin::Joint* c2 = search(f, tf);
    // A marked joint on the parent's side wins; an unmarked one is used only if the far side has
    // nothing to offer.
    if (c1 && (c1->isSplitJoint() || !c2)) {
        // Cut on the parent's side: the edges up to c1 turn round.
        if (c1 == joint_) return;
        // For f - b - q - c, b gets the parent f, q hangs from b, and c becomes the loop joint.
        // The old parents of b and q are read before they are overwritten, since they lead to the
        // next step.
        for (;;) {
            Kin::Joint* b = joint_;
            Kin::Body* q = b->getParent();
            if (!q) throwAt(_ErrorSplitJoint_1);
            Kin::Joint* c = q->getParent();
            b->setParent(f);
            q->setParent(b);
            if (!c) throwAt(_ErrorSplitJoint_1);
            joint_ = c;
            if (c == c1) return;
            f = q;
        }
    }
    if (!c1 && !c2) {
        if (top1_ == top2_) throwAt(_ErrorIKLoopJoint_1);
        const Sim::Joint* sim = joint_->getSimJoint().get();
        throw Error(sim ? sim->getSrcRef() : SrcRef(),
                    compose(Ko::getLocText(_ErrorIKLoopBody_1_Body_2), rootBodyName(root1_), rootBodyName(root2_)));
    }
    // Cut on the far side at c2.
    if (c2 == joint_) return;
    // For p - J - f - j - q, f now hangs from J, j gets the parent f and becomes the loop joint. J
    // keeps its parent p, so only the links above f turn round.
    for (;;) {
        Kin::Joint* j = f->getParent();
        if (!j) throwAt(_ErrorSplitJoint_1);
        Kin::Body* q = j->getParent();
        f->setParent(joint_);
        j->setParent(f);
        joint_ = j;
        if (j == c2) return;
        f = q;
    }
}

bool Loop::needsSolve() {
    // A loop already entered is not offered a second time.
    if (inModel_) return false;
    for (Kin::Body* top : {top1_, top2_})
        if (top && top->isFix() && top->getTargetFlags() != Kin::Body::TargetNone) return true;
    // An active joint, or one that already belongs to a model, ties the loop to the solution,
    // wherever it sits in the loop.
    if (joint_->getIKModel() != Kin::Joint::NoModel || joint_->isActive()) return true;
    for (auto [s, top] : {std::pair(joint_->getBody1().get(), top1_), std::pair(joint_->getBody2().get(), top2_)}) {
        while (s != top) {
            Kin::Joint* j = s ? s->getParent() : nullptr;
            if (!j) throwAt(_ErrorIKJoint_1);
            if (j->getIKModel() != Kin::Joint::NoModel || j->isActive()) return true;
            s = j->getParent();
        }
    }
    return false;
}

// Flags the loop's joints for propagation and makes the passive ones unknowns of `model`. Indices
// of models that already held such a joint go into `modelsToMerge`; this can include `index`
// itself when two loops of one model share a joint.
void Loop::addToModel(Model& model, std::size_t index, std::set<std::size_t>& modelsToMerge) {
    auto enter = [&](Kin::Joint& j) {
        j.setIKUpdateFlag(true);
        if (!j.isPassive()) return;
        // The old index must be noted before setIKModel() below replaces it.
        if (j.getIKModel() != Kin::Joint::NoModel) modelsToMerge.insert(j.getIKModel());
        model.insertJoint(j);
        j.setIKModel(index);
    };
    inModel_ = true;
    enter(*joint_);
    Kin::Body* end = nullptr;
    for (int side = 0; side < 2; ++side) {
        // Read at the start of each walk: the first may find the ends anew.
        Kin::Body* s = (side == 0 ? joint_->getBody1() : joint_->getBody2()).get();
        const Kin::Body* top = side == 0 ? top1_ : top2_;
        while (s && s != top) {
            // A static body met before the top means the stored ends no longer fit the tree, so
            // they are found again and this walk stops.
            if (s->isFix()) {
                findEnds();
                break;
            }
            Kin::Joint* j = s->getParent();
            if (!j) throwAt(_ErrorIKJoint_1);
            enter(*j);
            s = j->getParent();
        }
        end = s;
    }
    // The model's propagation must reach the loop from the static body.
    while (end && !end->isFix()) {
        Kin::Joint* j = end->getParent();
        // Joints above the loop are only flagged, not made unknowns, and a missing parent ends
        // this walk without an error.
        if (!j) break;
        j->setIKUpdateFlag(true);
        end = j->getParent();
    }
}

} // namespace Ko::Tesu::Sim::IK
