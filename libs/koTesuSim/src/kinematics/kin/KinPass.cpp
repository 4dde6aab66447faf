// The kinematics pass: spanning trees from the static kinematic bodies, the
// inverse kinematics of their targets and loops, and forward kinematics
// writing the "mat" states.
#include <koTesuSim/kinematics/kin/Pass.h>

#include <koTesuSim/core/Error.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/IK.h>
#include <koTesuSim/kinematics/IKModel.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/LocText.h>

#include "internal/Prefetch.h"

#include <algorithm>
#include <set>
#include <vector>

namespace Ko::Tesu::Sim {

namespace {

/// `m` with what `flags` ask of `target`: its translation (1), its rotation
/// (2) or all of it (3).
Matrix4x4T<double> onTarget(Matrix4x4T<double> m, const Matrix4x4T<double>& target, Kin::Body::TargetType flags) {
    switch (flags) {
        case Kin::Body::TargetPos: m.setTranslation(target.getTranslation()); break;
        case Kin::Body::TargetRot:
            for (unsigned r = 0; r < 3; ++r)
                for (unsigned c = 0; c < 3; ++c) m(r, c) = target(r, c);
            break;
        case Kin::Body::TargetPosRot: m = target; break;
        default: break;
    }
    return m;
}

/// Moves static `k` onto its target as far as its flags ask.
void moveOntoTarget(Kin::Body& k) {
    const Kin::Body::TargetType flags = k.getTargetFlags();
    if (flags == Kin::Body::TargetNone || flags > Kin::Body::TargetPosRot) return;
    Matrix4x4T<double> m = onTarget(k.getMat(), k.getTarget(), flags);
    if (flags != Kin::Body::TargetPosRot) {
        m(3, 0) = m(3, 1) = m(3, 2) = 0;
        m(3, 3) = 1;
    }
    k.setMat(m);
}

/// Empties a queue of the pass however its search ends, so that the next
/// search finds it free.
template <class T>
struct EmptiedOnExit {
    std::vector<T>& queue;
    ~EmptiedOnExit() { queue.clear(); }
};

/// Forward kinematics visits the joints of a body one after the other, a
/// track's joints being one per product it carries: what the visit of a
/// joint reads of the joint and of its simulation joint is fetched in
/// stages, each stage reading only what an earlier one fetched, so that the
/// misses of several joints overlap. Stage 0 fetches the joint's first
/// line; 1 its links and matrices; 2 its simulation joint and the body it
/// places; 3 what the visit reads of the simulation joint; 4 the signal
/// record of the simulation joint's "mat", which the visit writes.
constexpr unsigned VisitStages = 5;

template <unsigned Stage>
void prefetchVisitStage(const RefT<Kin::Joint>& ref) {
    if constexpr (Stage == 0) {
        __builtin_prefetch(ref.getClass());
    } else {
        // Without the type tests of get: what a typed link holds passed one
        // when it was stored, and a dead target nulls it.
        const auto* j = static_cast<const Kin::Joint*>(ref.getClass());
        if (!j) return;
        if constexpr (Stage == 1) {
            __builtin_prefetch(&j->getBody2());
            detail::prefetchWhole(j->getMat());
            detail::prefetchWhole(j->getMatBody1());
            detail::prefetchWhole(j->getInvMatBody2());
        } else if constexpr (Stage == 2) {
            __builtin_prefetch(j->getSimJoint().getClass());
            __builtin_prefetch(j->getBody2().getClass());
        } else if (const Sim::Joint* sim = detail::prefetchTarget(j->getSimJoint()); sim && Stage == 4) {
            sim->getStateMat().sigSet.prefetch();
        } else if (sim) {
            detail::prefetchNode(*sim);
            detail::prefetchWhole(sim->getStateMat());
            // The kind as made: the simulation joint's own is a line apart.
            if (j->wasMadeTrackJoint()) {
                const auto* t = static_cast<const JointTrack*>(sim);
                // The members the joint matrix of a driven joint reads and
                // writes; a joint in a group reads a line more.
                detail::prefetchLines(t->getRunTimeMembers(), 1);
                detail::prefetchWhole(t->getJntMatCache());
                detail::prefetchState(t->getStateBody1());
                detail::prefetchState(t->getStateActive());
                detail::prefetchState(t->getStateValue());
                detail::prefetchWhole(t->getPlacement());
                detail::prefetchWhole(t->getTilt());
                detail::prefetchWhole(t->getTrackOffset());
            }
        }
    }
}

/// How many joints ahead of the visit each stage fetches.
constexpr std::size_t VisitAhead[VisitStages] = {16, 8, 4, 2, 1};

/// Every stage for the joint it fetches ahead of joint `k`.
template <unsigned Stage = 0>
void prefetchVisits(const Kin::Body::KinJoints& joints, std::size_t k) {
    if (k + VisitAhead[Stage] < joints.size()) prefetchVisitStage<Stage>(joints[k + VisitAhead[Stage]]);
    if constexpr (Stage + 1 < VisitStages) prefetchVisits<Stage + 1>(joints, k);
}

/// What forward kinematics reads of a body that a visit placed, when its
/// entry of the queue comes up, in stages as the joints: 0 its matrix and
/// its lists (of simulation bodies, fix joints, joints, track groups); 1 the
/// list of simulation bodies; 2 the first simulation body; 3 what the write
/// of its "mat" reads; 4 the signal record of that "mat".
constexpr unsigned PlacedStages = 5;

template <unsigned Stage>
void prefetchPlacedStage(const Kin::Body& b) {
    if constexpr (Stage == 0) {
        // The lists of a product, though empty, are read for their ends:
        // two lines that otherwise missed in every step.
        detail::prefetchRange(&b.getSimBodies(), &b.getMapTrackGroups() + 1);
        detail::prefetchWhole(b.getMat());
    } else {
        const std::vector<PtrT<Sim::Body>>& sims = b.getSimBodies();
        if (sims.empty()) return;
        if constexpr (Stage == 1) {
            __builtin_prefetch(sims.data());
        } else if constexpr (Stage == 2) {
            __builtin_prefetch(sims.front().getClass());
        } else if (const Sim::Body* s = detail::prefetchTarget(sims.front()); s && Stage == 4) {
            s->getStateMat().sigSet.prefetch();
        } else if (s) {
            detail::prefetchNode(*s);
            detail::prefetchWhole(s->getStateMat());
            detail::prefetchWhole(s->getMatKinBody());
        }
    }
}

/// How many entries ahead of the queue's head each stage fetches.
constexpr std::size_t PlacedAhead[PlacedStages] = {14, 9, 6, 4, 2};

/// Every stage for the entry it fetches ahead of the queue's head.
template <unsigned Stage = 0, class Queue>
void prefetchPlacedAhead(const Queue& queue, std::size_t head) {
    if (head + PlacedAhead[Stage] < queue.size()) prefetchPlacedStage<Stage>(*queue[head + PlacedAhead[Stage]].body);
    if constexpr (Stage + 1 < PlacedStages) prefetchPlacedAhead<Stage + 1>(queue, head);
}

/// The walks within one static body's tree fetch from some joints and
/// bodies ahead of the visit, so that the first joints of a tree and the
/// bodies they place would each wait for memory in turn: on a cell of many
/// short trees (a track carrying a few products each) most of them. What
/// those walks leave out of the trees of the static bodies that the walk
/// over them reaches next is fetched, the stages spread over the static
/// bodies ahead: stage `stage` for the static body TreeStartStages −
/// `stage` places ahead, the deepest (last) for the next one. Stage 0 is the
/// start of the body's list of joints, then the visits' stages, then the
/// placed bodies'.
constexpr unsigned TreeStartStages = 1 + VisitStages + PlacedStages;

/// How many joints from the start of the list each stage takes: those
/// before the first that the walk's own fetches reach (a visit's link to the
/// body it places is also read for the bodies' first stage).
constexpr std::size_t TreeStartJoints[TreeStartStages] = {
    VisitAhead[0],  VisitAhead[0],  PlacedAhead[0], VisitAhead[2],  VisitAhead[3], VisitAhead[4],
    PlacedAhead[0], PlacedAhead[1], PlacedAhead[2], PlacedAhead[3], PlacedAhead[4]};
static_assert(PlacedAhead[0] >= VisitAhead[1]);

/// Stage `stage` of the visits' (from 1) and then of the placed bodies'
/// stages for the first joints of `out`.
template <unsigned Stage = 1>
void prefetchTreeStartStage(const Kin::Body::KinJoints& out, unsigned stage) {
    if (stage == Stage) {
        const std::size_t n = std::min(out.size(), TreeStartJoints[Stage]);
        if constexpr (Stage <= VisitStages) {
            for (std::size_t k = 0; k < n; ++k) prefetchVisitStage<Stage - 1>(out[k]);
        } else {
            // The bodies' entries follow the static body's in the queue, in
            // the order of its joints.
            for (std::size_t k = 0; k < n; ++k)
                if (const auto* j = static_cast<const Kin::Joint*>(out[k].getClass()))
                    if (const Kin::Body* far = detail::prefetchTarget(j->getBody2()))
                        prefetchPlacedStage<Stage - 1 - VisitStages>(*far);
        }
    } else if constexpr (Stage + 1 < TreeStartStages) {
        prefetchTreeStartStage<Stage + 1>(out, stage);
    }
}

void prefetchTreeStart(const Kin::Body& s, unsigned stage) {
    const Kin::Body::KinJoints& out = s.getOutJoints();
    if (out.empty()) return;
    if (stage == 0)
        detail::prefetchRange(out.data(), out.data() + std::min(out.size(), TreeStartJoints[0]));
    else
        prefetchTreeStartStage(out, stage);
}

/// How many bodies ahead the pass's walks over all bodies fetch: enough for
/// the misses of several bodies to overlap, few enough that what is fetched
/// stays cached until the walk gets there.
constexpr std::size_t KinWalkAhead = 8;

/// The bytes from the start of `b` that the walk over the list reads: its
/// header (the type test of the link to it), its link to the next, its
/// parent, whether it is static and its target flags.
std::size_t walkedBytesOf(const Kin::Body& b) noexcept {
    return std::size_t(reinterpret_cast<const char*>(&b.getSimBodies()) - reinterpret_cast<const char*>(&b));
}

/// What the tree searches read of a static body before they start: the
/// sizes of its joint lists.
void prefetchSearched(const Kin::Body& b) noexcept { detail::prefetchWhole(b.getJoints()); }

/// What forward kinematics reads of a static body it starts from: its
/// stamp, flags and lists, and its matrix.
void prefetchPlaced(const Kin::Body& b) noexcept {
    detail::prefetchRange(&b, &b.getMapTrackGroups() + 1);
    detail::prefetchWhole(b.getMat());
}

/// The tree search starts once from every joint of a static body: what it
/// reads of the joint (stage 0, its first lines) and of the body that the
/// joint reaches (stage 1: the body's stamps, flags and lists) is fetched
/// that many joints ahead, so that on a body of many joints their misses
/// overlap.
constexpr std::size_t SearchAhead[2] = {8, 4};

void prefetchSearchesAhead(const Kin::Body::KinJoints& joints, std::size_t side, std::size_t i) noexcept {
    if (i + SearchAhead[0] < joints.size()) {
        const char* j = reinterpret_cast<const char*>(joints[i + SearchAhead[0]].getClass());
        __builtin_prefetch(j);
        __builtin_prefetch(j + 64);
    }
    if (i + SearchAhead[1] < joints.size())
        if (const auto* j = static_cast<const Kin::Joint*>(joints[i + SearchAhead[1]].getClass()))
            if (const Kin::Body* far = detail::prefetchTarget(side == 0 ? j->getBody2() : j->getBody1()))
                detail::prefetchRange(far, &far->getMapTrackGroups() + 1);
}

[[noreturn]] void throwAtJoint(const Kin::Joint& joint, const std::string& text) {
    const Sim::Joint* sim = joint.getSimJoint().get();
    throw Error(sim ? sim->getSrcRef() : SrcRef(), text);
}

} // namespace

Kin::Pass::Pass(Manager& manager) : manager_(manager) {}

Kin::Pass::~Pass() = default;

void Kin::Pass::solve() { solveT<false>(nullptr, nullptr); }

void Kin::Pass::solve(std::uint64_t& numLoops, std::uint64_t& numLoopsSolved) {
    solveT<true>(&numLoops, &numLoopsSolved);
}

template <bool Counted>
void Kin::Pass::solveT(std::uint64_t* numLoops, std::uint64_t* numLoopsSolved) {
    const Step& step = manager_.getStep();
    const std::uint32_t stamp = step.get();
    stampInvKin_ = stamp;
    if constexpr (Counted)
        *numLoops = *numLoopsSolved = 0;
    else
        (void)numLoops, (void)numLoopsSolved;
    statics_.clear();
    trackJoints_.clear();
    // The list is a chain through the bodies, each a miss of its own in a
    // large cell: the bodies the last step met some places further on are
    // fetched while the walk waits on the next, by address alone: a body
    // gone since is only a wasted fetch, nothing is read of it.
    std::size_t walkedNow = 0;
    for (Kin::Body* k = manager_.getProject().getKinBodies().getFirst().get(); k; k = k->getNext().get()) {
        if (walkedNow + KinWalkAhead < walked_.size()) {
            const char* ahead = reinterpret_cast<const char*>(walked_[walkedNow + KinWalkAhead]);
            detail::prefetchRange(ahead, ahead + walkedBytesOf(*k));
        }
        if (walkedNow < walked_.size())
            walked_[walkedNow] = k;
        else
            walked_.push_back(k);
        ++walkedNow;
        k->setParent(nullptr);
        if (!k->isFix()) continue;
        statics_.push_back(k);
        moveOntoTarget(*k);
    }
    walked_.resize(walkedNow);
    for (std::size_t at = 0; at < statics_.size(); ++at) {
        if (at + KinWalkAhead < statics_.size()) prefetchSearched(*statics_[at + KinWalkAhead]);
        Kin::Body* s = statics_[at];
        roots_.clear();
        targets_.clear();
        splitJoints_.clear();
        loops_.clear();
        for (std::size_t side = 0; side < 2; ++side) {
            // By index over the list itself, without a copy: a copy takes
            // and drops a count and a link on every joint of the body in
            // every step, which for a track carrying thousands of products
            // is a cache miss or two per product. The search writes no
            // state, so no handler runs that could change the list or
            // destroy a joint; the size read in every round keeps even a
            // changed list in bounds.
            const Kin::Body::KinJoints& joints = s->getJoints(side);
            for (std::size_t i = 0; i < joints.size(); ++i) {
                prefetchSearchesAhead(joints, side, i);
                Kin::Joint* j = joints[i].get();
                if (!j || j->getStampInvKin() >= stamp) continue;
                roots_.emplace_back(s, j);
                solveInvKin(*s, *j, side);
            }
        }
        std::vector<RefT<IK::Model>> models;
        for (const auto& [b, r] : targets_) {
            const std::size_t k = models.size();
            models.emplace_back(new IK::Model(manager_, roots_[r]));
            IK::Model& model = *models[k];
            model.addTargetBody(*b);
            for (Kin::Joint* j = b->getParent(); j;) {
                j->setIKUpdateFlag(true);
                const std::size_t h = j->getIKModel();
                if (h == Kin::Joint::NoModel) {
                    model.insertJoint(*j);
                    j->setIKModel(k);
                } else if (h != k && models[h]) {
                    model.merge(*models[h], k);
                    models[h] = RefT<IK::Model>();
                }
                Kin::Body* up = j->getParent();
                j = up ? up->getParent() : nullptr;
            }
        }
        for (const RefT<IK::Loop>& loop : loops_) {
            loop->split();
            loop->getJoint()->setLoopJoint(true);
        }
        for (const RefT<IK::Loop>& loop : loops_) loop->findEnds();
        for (const Kin::Joint* j : splitJoints_)
            if (!j->isLoopJoint())
                throwAtJoint(*j, compose(Ko::getLocText(IK::_ErrorUnusedSplitJoint_1), j->getName()));
        for (bool added = true; added;) {
            added = false;
            for (const RefT<IK::Loop>& loop : loops_) {
                if (!loop->needsSolve()) continue;
                const std::size_t k = models.size();
                models.emplace_back(new IK::Model(manager_, loop->getRoot1()));
                IK::Model& model = *models[k];
                model.insertRoot(loop->getRoot2());
                model.addLoop(loop);
                std::set<std::size_t> merges;
                loop->addToModel(model, k, merges);
                for (std::size_t h : merges) {
                    if (h == k || h >= models.size() || !models[h]) continue;
                    model.merge(*models[h], k);
                    models[h] = RefT<IK::Model>();
                }
                added = true;
            }
        }
        std::size_t solvedLoops = 0;
        for (const RefT<IK::Model>& model : models) {
            if (!model) continue;
            model->solve();
            trackJoints_.insert(trackJoints_.end(), model->getTrackVars().begin(), model->getTrackVars().end());
            solvedLoops += model->getLoops().size();
        }
        if (solvedLoops != loops_.size()) {
            for (const RefT<IK::Loop>& loop : loops_) {
                if (loop->isInModel()) continue;
                const Kin::Body* top1 = loop->getTop1();
                const Kin::Body* top2 = loop->getTop2();
                if (top1 == top2)
                    throwAtJoint(*loop->getJoint(),
                                 compose(Ko::getLocText(IK::_ErrorIKLoopJoint_1), loop->getJoint()->getName()));
                throwAtJoint(*loop->getJoint(), compose(Ko::getLocText(IK::_ErrorIKLoopBody_1_Body_2),
                                                        top1 ? top1->getName() : "", top2 ? top2->getName() : ""));
            }
        }
        if constexpr (Counted) {
            *numLoops += loops_.size();
            *numLoopsSolved += solvedLoops;
        }
    }
    loops_.clear();
    for (Kin::Joint* j : trackJoints_) j->syncTrackGroupValues(step);
    stampForwKin_ = stamp;
    for (std::size_t at = 0; at < statics_.size(); ++at) {
        // Its lists before the stages of its tree start read them.
        if (at + TreeStartStages + 1 < statics_.size()) prefetchPlaced(*statics_[at + TreeStartStages + 1]);
        for (unsigned stage = 0; stage < TreeStartStages; ++stage)
            if (at + TreeStartStages - stage < statics_.size())
                prefetchTreeStart(*statics_[at + TreeStartStages - stage], stage);
        if (statics_[at]->getStampForwKin() < stamp) solveForwKin(*statics_[at]);
    }
}

void Kin::Pass::solveInvKin(Kin::Body& s, Kin::Joint& j0, std::size_t side0) {
    const Step& step = manager_.getStep();
    const std::uint32_t stamp = stampInvKin_;
    const std::size_t r0 = roots_.size() - 1;
    // A first-in first-out queue that keeps its capacity from step to step
    // (a search started from a slot of a state it writes takes its own).
    std::vector<InvKinEntry> own;
    std::vector<InvKinEntry>& queue = invKinQueue_.empty() ? invKinQueue_ : own;
    const EmptiedOnExit<InvKinEntry> emptied{queue};
    queue.push_back({&s, nullptr, 0});
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const InvKinEntry e = queue[head];
        Kin::Body& d = *e.body;
        if (d.getStampInvKin() >= stamp && e.arrival) {
            // Back into the tree: a loop.
            if (d.isFix()) roots_.emplace_back(&d, e.arrival);
            loops_.emplace_back(new IK::Loop(e.arrival, d.isFix()));
            continue;
        }
        d.setStampInvKin(stamp);
        if (d.isFix() && e.arrival) {
            // Another static body ends the chain.
            roots_.emplace_back(&d, e.arrival);
            loops_.emplace_back(new IK::Loop(e.arrival, true));
            d.setParent(nullptr);
            continue;
        }
        d.setParent(e.arrival);
        if (d.getTargetFlags() != Kin::Body::TargetNone && e.arrival) targets_.emplace_back(&d, r0);
        for (const auto& entry : d.getMapTrackGroups())
            if (TrackGroup* group = entry.first.get()) group->setKinParent(step, d);
        auto reach = [&](Kin::Joint* j, int side) {
            if (!j || j == e.arrival) return;
            if (e.depth == 0 && j != &j0) return;
            j->setLoopJoint(false);
            if (j->getStampInvKin() >= stamp) return;
            j->setStampInvKin(stamp);
            // The models are built only after the search and read these of
            // the joints it reached alone: cleared here, while the joint's
            // line is at hand, instead of in a second walk over them all.
            j->setIKModel(Kin::Joint::NoModel);
            j->setIKUpdateFlag(false);
            j->setParent(&d);
            // The kind as made first: the tree search reads nothing of the
            // simulation joints of other kinds (a passive joint is there).
            if (j->wasMadeTrackJoint() && j->isPassive()) j->initTrackGroupValues();
            // A joint whose far side is in no cluster is not followed.
            if (Kin::Body* far = (side == 0 ? j->getBody2() : j->getBody1()).get())
                queue.push_back({far, j, e.depth + 1});
            if (j->isSplitJoint()) splitJoints_.push_back(j);
        };
        for (const PtrT<Kin::Joint>& j : d.getUnconnectedJoints()) reach(j.get(), 0);
        if (e.depth == 0) {
            // The static body's other joints start searches of their own:
            // walking its lists here would make each search cost as many
            // steps as the body has joints.
            reach(&j0, int(side0));
            continue;
        }
        for (const RefT<Kin::Joint>& j : d.getOutJoints()) reach(j.get(), 0);
        for (const RefT<Kin::Joint>& j : d.getInJoints()) reach(j.get(), 1);
    }
}

void Kin::Pass::solveForwKin(Kin::Body& s) {
    const Step& step = manager_.getStep();
    const std::uint32_t stamp = stampForwKin_;
    std::vector<ForwKinEntry> own;
    std::vector<ForwKinEntry>& queue = forwKinQueue_.empty() ? forwKinQueue_ : own;
    const EmptiedOnExit<ForwKinEntry> emptied{queue};
    queue.push_back({&s, nullptr, s.getMat()});
    Matrix4x4T<double> mat12;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        // A copy: pushing may move the queue.
        const ForwKinEntry e = queue[head];
        prefetchEntries(queue, head);
        Kin::Body& d = *e.body;
        if (!d.isFix() && d.getStampForwKin() >= stamp) continue;
        d.setStampForwKin(stamp);
        if (d.isFix()) {
            const Kin::Body::TargetType flags = d.getTargetFlags();
            if (flags != Kin::Body::TargetNone) {
                for (const PtrT<Sim::Body>& ptr : d.getSimBodies()) {
                    Sim::Body* b = ptr.get();
                    if (!b) continue;
                    const Matrix4x4T<double> w = d.getMat() * b->getMatKinBody();
                    if (!b->getStateFix().getValue()) {
                        b->getStateMat().set(step, w);
                        continue;
                    }
                    const Matrix4x4T<double> m =
                        onTarget(b->getStateMat().getValue(), b->getStateTarget().getValue(), flags);
                    b->getStateMat().set(step, m);
                    if (b->getStateMat().getStep().get() == step.get())
                        for (const auto& entry : d.getSimFixJoints())
                            if (JointFix* f = entry.get()) f->getStateMat().set(step, d.getMat() * f->getMatKinBody());
                    if (!b->getStateMat().getValue().isEqual(w, 1e-6))
                        throw Error(b->getSrcRef(),
                                    compose(Ko::getLocText(IK::_ErrorFixBodyWrongMat), b->getStateName().getValue()));
                }
            }
        } else {
            if (d.placeForwKin(e.mat)) {
                for (const PtrT<Sim::Body>& ptr : d.getSimBodies())
                    if (Sim::Body* b = ptr.get()) b->getStateMat().set(step, e.mat * b->getMatKinBody());
                for (const auto& entry : d.getSimFixJoints())
                    if (JointFix* f = entry.get()) f->getStateMat().set(step, e.mat * f->getMatKinBody());
            }
        }
        d.updateTrackGroupsMat();
        auto visit = [&](Kin::Joint* j, int side) {
            if (!j || j == e.arrival || j->getStampForwKin() >= stamp) return;
            j->setStampForwKin(stamp);
            Kin::Body* far = (side == 0 ? j->getBody2() : j->getBody1()).get();
            if (side == 0) {
                j->setMat(e.mat * j->getMatBody1());
                if (far) queue.push_back({far, j, e.mat * j->getMat12ForwKin(mat12)});
            } else {
                j->setMat(e.mat * j->getMatBody2() * j->getInvJntMat());
                if (far) queue.push_back({far, j, e.mat * j->getMat21()});
            }
            if (Sim::Joint* sim = j->getSimJoint().get()) sim->getStateMat().set(step, j->getMat());
        };
        const Kin::Body::KinJoints& out = d.getOutJoints();
        for (std::size_t k = 0; k < out.size(); ++k) {
            prefetchVisits(out, k);
            visit(out[k].get(), 0);
        }
        for (const RefT<Kin::Joint>& j : d.getInJoints()) visit(j.get(), 1);
        for (const PtrT<Kin::Joint>& j : d.getUnconnectedJoints()) visit(j.get(), 0);
    }
}

void Kin::Pass::prefetchEntries(const std::vector<ForwKinEntry>& queue, std::size_t head) {
    prefetchPlacedAhead(queue, head);
}

} // namespace Ko::Tesu::Sim
