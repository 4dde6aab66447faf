// The controllers of conveyors, joints, tracks and set values.
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/KinGraph.h>
#include <koTesuSim/project/Project.h>

#include "flow/TrackMotion.h"
#include "flow/operations/SetTarget.h"
#include "internal/NodeImages.h"
#include "internal/Prefetch.h"
#include "internal/StateRegistration.h"

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Sim {

namespace {

/// The conveyor's walk reads, for every joint of the track, the joint's
/// states and those of the body it carries, objects far apart in memory: on
/// a track of thousands of products each would wait for memory in turn.
/// They are fetched in stages some joints ahead, each stage reading only
/// what an earlier one fetched, so that the misses of several joints
/// overlap. Reads nothing the walk would not, and changes nothing. Stage 0
/// fetches the joint's first line; 1 its step, states and group; 2 the
/// carried body, the kinematic joint and the signal record of "value"; 3
/// the body's states; 4 its list of joints.
constexpr unsigned CarriedStages = 5;

/// How many joints ahead of the walk each stage fetches.
constexpr std::size_t CarriedAhead[CarriedStages] = {16, 8, 4, 2, 1};

// Stage 0 uses only the pointer's address, because looking into the joint would itself wait for
// memory. From stage 1 on, the cast reads the joint, which is why it needs the line that stage 0
// fetched. Joints that are not a JointTrack are dropped here, just as the walk skips them.
template <unsigned Stage>
void prefetchCarriedStage(const PtrT<Joint>& ptr) {
    // The stage is a template parameter, so each instance holds just its own branch and the walk
    // pays for no test of the stage per joint.
    if constexpr (Stage == 0) {
        __builtin_prefetch(ptr.getClass());
    } else {
        const auto* j = Ko::detail::castDynamic<const JointTrack>(ptr.getClass());
        if (!j) return;
        if constexpr (Stage == 1) {
            // Every write of "value" reads the joint's step.
            detail::prefetchNode(*j);
            detail::prefetchState(j->getStateActive());
            detail::prefetchState(j->getStateBody1());
            detail::prefetchState(j->getStateBody2());
            detail::prefetchState(j->getStateValue());
            detail::prefetchLines(j->getRunTimeMembers(), 1);
        } else if constexpr (Stage == 2) {
            // Only the address of the carried body is taken here. Its states are read from stage 3
            // on, once this fetch has had time to arrive.
            if (const Ko::Class* b = j->getStateBody2().getValue().getClass()) __builtin_prefetch(b);
            // The handler of "value" marks the kinematic joint's matrix out
            // of date.
            __builtin_prefetch(j->getKinJointPtr().getClass());
            j->getStateValue().sigSet.prefetch();
        } else if (const Body* b = j->getStateBody2().getValue().get()) {
            // An empty body 2 ends stages 3 and 4 for this joint, since both go through the
            // carried body.
            if constexpr (Stage == 3) {
                detail::prefetchState(b->getStateRole());
                detail::prefetchState(b->getStateJoints());
                __builtin_prefetch(&b->getProto());
            } else if (const std::vector<PtrT<Joint>>& own = b->getStateJoints().getValues(); !own.empty()) {
                __builtin_prefetch(own.data());
            }
        }
    }
}

/// Every stage for the joint it fetches ahead of joint `i`.
template <unsigned Stage = 0>
void prefetchCarried(const std::vector<PtrT<Joint>>& joints, std::size_t i) {
    // Joint 16 shows the rhythm: it gets stage 0 when i is 0, stage 1 at i = 8, stage 2 at 12,
    // stage 3 at 14 and stage 4 at 15, and is walked at 16. Each stage has its own bound check, so
    // near the end of the list the long distances drop out first while the short ones go on.
    if (i + CarriedAhead[Stage] < joints.size()) prefetchCarriedStage<Stage>(joints[i + CarriedAhead[Stage]]);
    if constexpr (Stage + 1 < CarriedStages) prefetchCarried<Stage + 1>(joints, i);
}

/// Stage `stage` for the first joints, those that the walk's own fetches
/// reach too late for it.
template <unsigned Stage = 0>
void prefetchCarriedStart(const std::vector<PtrT<Joint>>& joints, unsigned stage) {
    // Turns the run-time stage number into the template parameter by counting up from 0. A number
    // of CarriedStages or more matches no instance and does nothing.
    if (stage == Stage) {
        // The walk at i = 0 first reaches joint CarriedAhead[Stage], so the joints before it are
        // the ones left over: joints 0 to 15 for stage 0, 0 to 7 for stage 1, and joint 0 alone
        // for stage 4. A shorter list is taken whole.
        const std::size_t n = std::min(joints.size(), CarriedAhead[Stage]);
        for (std::size_t i = 0; i < n; ++i) prefetchCarriedStage<Stage>(joints[i]);
    } else if constexpr (Stage + 1 < CarriedStages) {
        prefetchCarriedStart<Stage + 1>(joints, stage);
    }
}

/// The stages of CtrlConveyor::prefetchExec: the conveyor's states, the
/// track, the start of its joint list, then the walk's stages for the joints
/// before the first that the walk's own fetches reach.
constexpr unsigned ConveyorStartStages = 3;
// Ties the two kinds of stages to the range that the base class declares: 3 + 5 = 8, so stages 0
// to 7. When a stage is added to either kind, Ctrl::PrefetchStages has to follow, or the last
// stages would not fit the declared range.
static_assert(ConveyorStartStages + CarriedStages == Ctrl::PrefetchStages);

} // namespace

// The constructors and initBuiltInStatesDB use the same constants, so the name a state is built
// with and the name it is registered under cannot drift apart. The other controllers below follow
// the same pattern.
const char* const CtrlConveyor::StateAccumulate = "accumulate";
const char* const CtrlConveyor::StateAMax = "aMax";
const char* const CtrlConveyor::StateTrack = "track";
const char* const CtrlConveyor::StateV = "v";
const char* const CtrlConveyor::StateVMax = "vMax";

// The track is taken by reference and so must exist, but the state holds it as a Body pointer.
// That is why exec casts it back to a Track and tests the result.
CtrlConveyor::CtrlConveyor(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                           Track& track, bool loop, double vMax, double aMax, bool accumulate)
    : Ctrl(project, srcRef, id, name),
      loop_(loop),
      stateTrack_(*this, StateTrack, true, PtrT<Body>(&track)),
      stateV_(*this, StateV, true, 0.0),
      stateVMax_(*this, StateVMax, false, vMax),
      stateAMax_(*this, StateAMax, false, aMax),
      stateAccumulate_(*this, StateAccumulate, false, accumulate) {
    // Looping is also a property of the track's group, if the track belongs to one. The group is
    // only ever switched on here: a conveyor without loop leaves it alone and so does not undo
    // what another conveyor on the same group has set.
    if (loop_)
        if (const RefT<TrackGroup>& group = project.getTrackGroup(RefT<Track>(&track))) group->setLoop(true);
}

// Starts without a track, and exec does nothing until the state holds one. No track group is
// touched, as there is no track to look it up by.
CtrlConveyor::CtrlConveyor(Project& project, const SrcRef& srcRef)
    : Ctrl(project, srcRef),
      loop_(false),
      stateTrack_(*this, StateTrack, true, PtrT<Body>()),
      stateV_(*this, StateV, true, 0.0),
      stateVMax_(*this, StateVMax, false, 0.0),
      stateAMax_(*this, StateAMax, false, 0.0),
      stateAccumulate_(*this, StateAccumulate, false, false) {}

// Builds the copy for a project image. Only loop_ and the information whether a state is bound to
// an expression come from the source; the states themselves start empty or zero. The track group
// is not set again here.
CtrlConveyor::CtrlConveyor(const CtrlConveyor& source, ProjectImg& image, unsigned index)
    : Ctrl(source, image, index),
      loop_(source.loop_),
      stateTrack_(*this, StateTrack, true, PtrT<Body>()),
      stateV_(*this, StateV, source.stateV_.isBoundToExpr(), 0.0),
      stateVMax_(*this, StateVMax, source.stateVMax_.isBoundToExpr(), 0.0),
      stateAMax_(*this, StateAMax, source.stateAMax_.isBoundToExpr(), 0.0),
      stateAccumulate_(*this, StateAccumulate, source.stateAccumulate_.isBoundToExpr(), false) {}

CtrlConveyor::~CtrlConveyor() = default;

RefT<Node> CtrlConveyor::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<CtrlConveyor>(*this, image, index);
}

// Carries over the step alone. loop_ is fixed when the image is built, so a later change of it in
// the source would not arrive through this method.
void CtrlConveyor::updateImg(const Node& source) { setStep(source.getStep()); }

// Computes the motion of the belt once and applies it to each active track joint whose body 1 is
// this track. It has no guard against a second call in the same step; instead every joint keeps
// its own account of how much of the step it has used. Returns true if moveOnTrack did so for at
// least one joint.
bool CtrlConveyor::exec() {
    const Step& n = currentStep();
    auto* track = dynamic_cast<Track*>(stateTrack_.getValue().get());
    if (!track) return false;
    const double length = track->getStateLength().getValue();
    const double v = stateV_.getValue();
    Motion motion;
    // If speedStep yields no motion, the call ends before anything is written, so "v" keeps its
    // value.
    if (!speedStep(v, stateVMax_.getValue(), stateAMax_.getValue(), getStepLength(), motion)) return false;
    stateV_.set(n, motion.v);
    // Tested after "v" is written, so the speed state is up to date even in a step in which
    // nothing moves.
    if (motion.s == 0) return false;
    // The wrap divides by the length.
    if (loop_ && (length == 0 || !std::isfinite(length))) return false;
    const bool accumulate = stateAccumulate_.getValue();
    bool result = false;
    // By index: the joints' handlers may touch the array. Body 1 is compared
    // as the object itself: a typed read would cast the track and the
    // carried bodies in turn, each time missing the memo of the last cast.
    const Ko::Class* trackObject = track;
    // A reference to the live array and not a copy: size() and joints[i] are read anew on each
    // pass, so no iterator can be left dangling when a handler changes the list.
    const auto& joints = track->getStateJoints().getValues();
    for (std::size_t i = 0; i < joints.size(); ++i) {
        prefetchCarried(joints, i);
        auto* joint = Ko::detail::castDynamic<JointTrack>(joints[i].getClass());
        // The list of the track may also hold joints whose body 1 is something else, for instance
        // those by which the track itself is attached. Only joints that ride on this track may be
        // moved.
        if (!joint || !joint->isActive() || joint->getStateBody1().getValue().getClass() != trackObject) continue;
        // The direction is taken from the speed before this step's change. A joint that is held
        // back leaves here before its step account is touched, so if the conveyor runs again in
        // the same step and the way is clear, the joint still has its share to use.
        if (accumulate && accumulateOnTrack(*track, *joint, v < 0)) continue;
        // The account lies in the joint, not in the conveyor, so that a joint which passes from
        // one conveyor's track to another's does not get a full step twice. The first conveyor to
        // move it in a step sets the share to 1; if that move leaves 0.25, the next conveyor in
        // the same step goes on with 0.25. At 0 the joint is done for this step.
        if (joint->getMoveStep() < n.get()) {
            joint->setMoveStep(n.get());
            joint->setMoveRemaining(1);
        } else if (joint->getMoveRemaining() == 0) {
            continue;
        }
        // moveOnTrack works on a local copy of the share, which has to be written back afterwards,
        // or the next conveyor would start again from the old value.
        double remaining = joint->getMoveRemaining();
        // The result goes into a variable of its own. Written as result || moveOnTrack(...), the
        // short circuit would stop moving the remaining joints once one had returned true.
        const bool entered = detail::moveOnTrack(*track, *joint, remaining, motion.s, loop_, n);
        joint->setMoveRemaining(remaining);
        result = result || entered;
    }
    return result;
}

// Meant to be called with rising stages, with time between them: each stage reads what the one
// before has fetched. Called out of order it still gives no wrong result, but then waits for
// memory itself.
void CtrlConveyor::prefetchExec(unsigned stage) const noexcept {
    if (stage == 0) {
        detail::prefetchState(stateTrack_);
        detail::prefetchState(stateV_);
        detail::prefetchState(stateVMax_);
        detail::prefetchState(stateAMax_);
        detail::prefetchState(stateAccumulate_);
        return;
    }
    // From stage 1 on, everything hangs on the track. With an empty track state there is nothing
    // to fetch, and exec returns at once too.
    const Body* body = detail::prefetchTarget(stateTrack_.getValue());
    if (!body) return;
    if (stage == 1) {
        __builtin_prefetch(body);
        detail::prefetchState(body->getStateJoints());
        return;
    }
    const std::vector<PtrT<Joint>>& joints = body->getStateJoints().getValues();
    if (stage == 2) {
        // The cast reads the body object itself, which stage 1 fetched; in stage 1 it would have
        // been too early.
        if (const auto* track = Ko::detail::castDynamic<const Track>(body))
            detail::prefetchState(track->getStateLength());
        // Fetches the pointers, not the joints, and at most the first 16 of them, which is as many
        // as stage 3 then reads. The minimum keeps the end of the range inside a shorter list.
        detail::prefetchRange(joints.data(), joints.data() + std::min(joints.size(), CarriedAhead[0]));
        return;
    }
    // Stages 3 to 7 become the walk's stages 0 to 4.
    prefetchCarriedStart(joints, stage - ConveyorStartStages);
}

// The local static makes the registration run once, on the first call, also when several threads
// arrive together. The initialiser of the base class is handed over with the table, and a new
// state member needs an entry here.
void CtrlConveyor::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlConveyor::classInfo, &Ctrl::initBuiltInStatesDB,
                               {
                                   {StateTrack, &CtrlConveyor::stateTrack_},
                                   {StateV, &CtrlConveyor::stateV_},
                                   {StateVMax, &CtrlConveyor::stateVMax_},
                                   {StateAMax, &CtrlConveyor::stateAMax_},
                                   {StateAccumulate, &CtrlConveyor::stateAccumulate_},
                               });
}

const char* const CtrlJointAttach::StateBody = "body";
const char* const CtrlJointAttach::StateJoints = "joints";

CtrlJointAttach::CtrlJointAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                                 const PtrT<Body>& body)
    : Ctrl(project, srcRef, id, name),
      stateBody_(*this, StateBody, false, body),
      stateJoints_(*this, StateJoints, false) {}

// Without a body, exec returns before it looks at the joints.
CtrlJointAttach::CtrlJointAttach(Project& project, const SrcRef& srcRef)
    : Ctrl(project, srcRef),
      stateBody_(*this, StateBody, false, PtrT<Body>()),
      stateJoints_(*this, StateJoints, false) {}

CtrlJointAttach::CtrlJointAttach(const CtrlJointAttach& source, ProjectImg& image, unsigned index)
    : Ctrl(source, image, index),
      stateBody_(*this, StateBody, source.stateBody_.isBoundToExpr(), PtrT<Body>()),
      stateJoints_(*this, StateJoints, source.stateJoints_.isBoundToExpr()) {}

CtrlJointAttach::~CtrlJointAttach() = default;

RefT<Node> CtrlJointAttach::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<CtrlJointAttach>(*this, image, index);
}

void CtrlJointAttach::updateImg(const Node& source) { setStep(source.getStep()); }

// Moves the listed joints over to the body. Repeated calls need no step guard, because a joint
// that already has the body as body 1 is passed over. Returns false in every case.
bool CtrlJointAttach::exec() {
    const Step& n = currentStep();
    Body* body = stateBody_.getValue().get();
    // An empty body means nothing to do; it does not detach the joints.
    if (!body) return false;
    // By index: the joints' handlers may touch the array.
    const auto& joints = stateJoints_.getValues();
    for (std::size_t i = 0; i < joints.size(); ++i) {
        Joint* joint = joints[i].get();
        // Without this test a track joint that has already been attached would be sent back to its
        // start value on every call.
        if (!joint || joint->getStateBody1().getValue().get() == body) continue;
        if (auto* track = dynamic_cast<JointTrack*>(joint)) {
            // The value is put back to "value0" before body 1 changes, so that whatever reacts to
            // the change of body already finds the start value and not a position that belonged to
            // the former track.
            track->getStateValue().set(n, track->getStateValue0().getValue());
            track->getStateBody1().set(n, PtrT<Body>(body));
        } else if (dynamic_cast<JointAttach*>(joint)) {
            // An attach joint has no position to reset, so the change of body is enough. Joints of
            // other kinds are left as they are.
            joint->getStateBody1().set(n, PtrT<Body>(body));
        }
    }
    return false;
}

void CtrlJointAttach::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlJointAttach::classInfo, &Ctrl::initBuiltInStatesDB,
                               {
                                   {StateBody, &CtrlJointAttach::stateBody_},
                                   {StateJoints, &CtrlJointAttach::stateJoints_},
                               });
}

const char* const CtrlJointAxis::StateA = "a";
const char* const CtrlJointAxis::StateAMax = "aMax";
const char* const CtrlJointAxis::StateJoint = "joint";
const char* const CtrlJointAxis::StateV = "v";
const char* const CtrlJointAxis::StateVMax = "vMax";

CtrlJointAxis::CtrlJointAxis(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                             JointAxis& joint, double vMax, double aMax)
    : Ctrl(project, srcRef, id, name),
      stateJoint_(*this, StateJoint, true, PtrT<Joint>(&joint)),
      stateVMax_(*this, StateVMax, false, vMax),
      stateAMax_(*this, StateAMax, false, aMax),
      stateV_(*this, StateV, true, 0.0),
      stateA_(*this, StateA, true, 0.0) {}

CtrlJointAxis::CtrlJointAxis(Project& project, const SrcRef& srcRef)
    : Ctrl(project, srcRef),
      stateJoint_(*this, StateJoint, true, PtrT<Joint>()),
      stateVMax_(*this, StateVMax, false, 0.0),
      stateAMax_(*this, StateAMax, false, 0.0),
      stateV_(*this, StateV, false, 0.0),
      stateA_(*this, StateA, false, 0.0) {}

// The joint starts empty in the image, and the binding of the other states follows the source.
// execStep_ is not taken over from the source here.
CtrlJointAxis::CtrlJointAxis(const CtrlJointAxis& source, ProjectImg& image, unsigned index)
    : Ctrl(source, image, index),
      stateJoint_(*this, StateJoint, true, PtrT<Joint>()),
      stateVMax_(*this, StateVMax, source.stateVMax_.isBoundToExpr(), 0.0),
      stateAMax_(*this, StateAMax, source.stateAMax_.isBoundToExpr(), 0.0),
      stateV_(*this, StateV, source.stateV_.isBoundToExpr(), 0.0),
      stateA_(*this, StateA, source.stateA_.isBoundToExpr(), 0.0) {}

CtrlJointAxis::~CtrlJointAxis() = default;

RefT<Node> CtrlJointAxis::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<CtrlJointAxis>(*this, image, index);
}

void CtrlJointAxis::updateImg(const Node& source) { setStep(source.getStep()); }

// Advances the axis by one step of motion and keeps it within its limits.
bool CtrlJointAxis::exec() {
    const Step& n = currentStep();
    // The path is added to the current value, so a second run in the same step would move the axis
    // twice. The step is recorded before the joint is checked, so a call that finds no active axis
    // uses up the step as well.
    if (execStep_ >= n.get()) return false;
    execStep_ = n.get();
    auto* joint = dynamic_cast<JointAxis*>(stateJoint_.getValue().get());
    if (!joint || !joint->isActive()) return false;
    Motion motion;
    if (!speedStep(stateV_.getValue(), stateVMax_.getValue(), stateAMax_.getValue(), getStepLength(), motion))
        return false;
    stateV_.set(n, motion.v);
    // The limits may be given in either order, while std::clamp requires the lower bound first.
    // With min = 10, max = -10 and x = 12 the bounds become -10 and 10, and the value 10 is
    // written.
    const double a = joint->getStateMin().getValue(), b = joint->getStateMax().getValue();
    const double x = joint->getStateValue().getValue() + motion.s;
    joint->getStateValue().set(n, std::clamp(x, std::min(a, b), std::max(a, b)));
    return false;
}

void CtrlJointAxis::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlJointAxis::classInfo, &Ctrl::initBuiltInStatesDB,
                               {
                                   {StateJoint, &CtrlJointAxis::stateJoint_},
                                   {StateVMax, &CtrlJointAxis::stateVMax_},
                                   {StateAMax, &CtrlJointAxis::stateAMax_},
                                   {StateV, &CtrlJointAxis::stateV_},
                                   {StateA, &CtrlJointAxis::stateA_},
                               });
}

const char* const CtrlJointTrack::StateA = "a";
const char* const CtrlJointTrack::StateAccumulate = "accumulate";
const char* const CtrlJointTrack::StateAMax = "aMax";
const char* const CtrlJointTrack::StateJoint = "joint";
const char* const CtrlJointTrack::StateV = "v";
const char* const CtrlJointTrack::StateVMax = "vMax";

CtrlJointTrack::CtrlJointTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                               JointTrack& joint, double vMax, double aMax, bool accumulate)
    : Ctrl(project, srcRef, id, name),
      stateJoint_(*this, StateJoint, true, PtrT<Joint>(&joint)),
      stateVMax_(*this, StateVMax, false, vMax),
      stateAMax_(*this, StateAMax, false, aMax),
      stateV_(*this, StateV, true, 0.0),
      stateA_(*this, StateA, true, 0.0),
      stateAccumulate_(*this, StateAccumulate, false, accumulate) {}

CtrlJointTrack::CtrlJointTrack(Project& project, const SrcRef& srcRef)
    : Ctrl(project, srcRef),
      stateJoint_(*this, StateJoint, true, PtrT<Joint>()),
      stateVMax_(*this, StateVMax, false, 0.0),
      stateAMax_(*this, StateAMax, false, 0.0),
      stateV_(*this, StateV, false, 0.0),
      stateA_(*this, StateA, false, 0.0),
      stateAccumulate_(*this, StateAccumulate, false, false) {}

// Like the other images, it takes over which states are bound but no values. remaining_ and
// execStep_ are not copied here either.
CtrlJointTrack::CtrlJointTrack(const CtrlJointTrack& source, ProjectImg& image, unsigned index)
    : Ctrl(source, image, index),
      stateJoint_(*this, StateJoint, true, PtrT<Joint>()),
      stateVMax_(*this, StateVMax, source.stateVMax_.isBoundToExpr(), 0.0),
      stateAMax_(*this, StateAMax, source.stateAMax_.isBoundToExpr(), 0.0),
      stateV_(*this, StateV, source.stateV_.isBoundToExpr(), 0.0),
      stateA_(*this, StateA, source.stateA_.isBoundToExpr(), 0.0),
      stateAccumulate_(*this, StateAccumulate, source.stateAccumulate_.isBoundToExpr(), false) {}

CtrlJointTrack::~CtrlJointTrack() = default;

RefT<Node> CtrlJointTrack::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<CtrlJointTrack>(*this, image, index);
}

void CtrlJointTrack::updateImg(const Node& source) { setStep(source.getStep()); }

// Moves a single joint along the track it sits on. Unlike the axis controller it may do further
// work when called again in the same step, as long as part of the step is left.
bool CtrlJointTrack::exec() {
    const Step& n = currentStep();
    // The first call in a new step fills the share up to 1. Later calls in the same step keep what
    // moveOnTrack left in remaining_, so together they do not exceed one step.
    if (execStep_ < n.get()) {
        remaining_ = 1;
        execStep_ = n.get();
    }
    auto* joint = dynamic_cast<JointTrack*>(stateJoint_.getValue().get());
    if (!joint || !joint->isActive()) return false;
    // Body 1 is read on every call and not remembered, so the controller follows a joint that has
    // changed to another track in the meantime.
    auto* track = dynamic_cast<Track*>(joint->getStateBody1().getValue().get());
    if (!track) return false;
    const double v = stateV_.getValue();
    const double dt = getStepLength();
    // Checked before the accumulation test, which is the costly part.
    if (!(dt > 0)) return false;
    // A joint held back by accumulation returns before "a" and "v" are written, so both keep their
    // values while it waits.
    if (stateAccumulate_.getValue() && accumulateOnTrack(*track, *joint, v < 0)) return false;
    Motion motion;
    speedStep(v, stateVMax_.getValue(), stateAMax_.getValue(), dt, motion);
    stateA_.set(n, motion.a);
    stateV_.set(n, motion.v);
    // A reversed joint faces against its track, so a path of 0.2 in the joint's own direction
    // becomes -0.2 on the track. "v" keeps the sign seen from the joint.
    const double s = joint->isReversed() ? -motion.s : motion.s;
    // "a" and "v" are already written at this point, so a joint at rest still shows its current
    // values.
    if (s == 0) return false;
    // The loop flag is fixed to false, as only the conveyor wraps joints around. remaining_ is
    // handed over directly, so no write-back as in the conveyor is needed.
    return detail::moveOnTrack(*track, *joint, remaining_, s, false, n);
}

void CtrlJointTrack::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlJointTrack::classInfo, &Ctrl::initBuiltInStatesDB,
                               {
                                   {StateJoint, &CtrlJointTrack::stateJoint_},
                                   {StateVMax, &CtrlJointTrack::stateVMax_},
                                   {StateAMax, &CtrlJointTrack::stateAMax_},
                                   {StateV, &CtrlJointTrack::stateV_},
                                   {StateA, &CtrlJointTrack::stateA_},
                                   {StateAccumulate, &CtrlJointTrack::stateAccumulate_},
                               });
}

const char* const CtrlJointValue::StateJoints = "joints";
const char* const CtrlJointValue::StateValue = "value";

CtrlJointValue::CtrlJointValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                               const std::vector<PtrT<Joint>>& joints, double value)
    : Ctrl(project, srcRef, id, name),
      stateJoints_(*this, StateJoints, false, joints),
      stateValue_(*this, StateValue, false, value) {}

CtrlJointValue::CtrlJointValue(Project& project, const SrcRef& srcRef)
    : Ctrl(project, srcRef), stateJoints_(*this, StateJoints, false), stateValue_(*this, StateValue, false, 0.0) {}

CtrlJointValue::CtrlJointValue(const CtrlJointValue& source, ProjectImg& image, unsigned index)
    : Ctrl(source, image, index),
      stateJoints_(*this, StateJoints, source.stateJoints_.isBoundToExpr()),
      stateValue_(*this, StateValue, source.stateValue_.isBoundToExpr(), 0.0) {}

CtrlJointValue::~CtrlJointValue() = default;

RefT<Node> CtrlJointValue::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<CtrlJointValue>(*this, image, index);
}

void CtrlJointValue::updateImg(const Node& source) { setStep(source.getStep()); }

// Writes one value to all listed active joints, each limited to its own range. For w = 5, an axis
// from 0 to 2 gets 2, while a joint on a track of length 8 gets 5. This is a jump to the value,
// without any speed or acceleration.
bool CtrlJointValue::exec() {
    const Step& n = currentStep();
    // At most one write per step. A joint that something else moves later in the same step is
    // therefore not pulled back by another call.
    if (execStep_ >= n.get()) return false;
    execStep_ = n.get();
    const double w = stateValue_.getValue();
    const auto& joints = stateJoints_.getValues();
    for (std::size_t i = 0; i < joints.size(); ++i) {
        Joint* joint = joints[i].get();
        if (!joint || !joint->isActive()) continue;
        if (auto* axis = dynamic_cast<JointAxis*>(joint)) {
            // Ordered before clamping, since std::clamp is undefined if the lower bound is above
            // the upper one.
            const double a = axis->getStateMin().getValue(), b = axis->getStateMax().getValue();
            axis->getStateValue().set(n, std::clamp(w, std::min(a, b), std::max(a, b)));
        } else if (auto* track = dynamic_cast<JointTrack*>(joint)) {
            // The range of a track joint comes from its track. If body 1 is empty or no track,
            // there is no range to limit to, and the joint is skipped.
            const auto* body = dynamic_cast<const Track*>(track->getStateBody1().getValue().get());
            if (!body) continue;
            const double length = body->getStateLength().getValue();
            track->getStateValue().set(n, std::clamp(w, std::min(0.0, length), std::max(0.0, length)));
        }
    }
    return false;
}

void CtrlJointValue::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlJointValue::classInfo, &Ctrl::initBuiltInStatesDB,
                               {
                                   {StateJoints, &CtrlJointValue::stateJoints_},
                                   {StateValue, &CtrlJointValue::stateValue_},
                               });
}

const char* const CtrlSetValue::StateNodes = "nodes";
const char* const CtrlSetValue::StatePedantic = "pedantic";
const char* const CtrlSetValue::StateState = "state";
const char* const CtrlSetValue::StateValue = "value";

// The type of the value is known only at run time, so it is kept as valueType_ and array_, and
// there is no member for the state "value". exec finds that state by its name instead.
CtrlSetValue::CtrlSetValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                           const std::vector<PtrT<Node>>& nodes, const std::string& state, TypeId valueType,
                           bool pedantic, bool array)
    : Ctrl(project, srcRef, id, name),
      stateNodes_(*this, StateNodes, false, nodes),
      stateState_(*this, StateState, false, state),
      statePedantic_(*this, StatePedantic, false, pedantic),
      valueType_(valueType),
      array_(array) {}

CtrlSetValue::CtrlSetValue(Project& project, const SrcRef& srcRef)
    : Ctrl(project, srcRef),
      stateNodes_(*this, StateNodes, false),
      stateState_(*this, StateState, false, std::string()),
      statePedantic_(*this, StatePedantic, false, false),
      valueType_(TypeIdBool),
      array_(false) {}

// valueType_ and array_ are plain members and not states, so they have to be copied here by hand.
CtrlSetValue::CtrlSetValue(const CtrlSetValue& source, ProjectImg& image, unsigned index)
    : Ctrl(source, image, index),
      stateNodes_(*this, StateNodes, source.stateNodes_.isBoundToExpr()),
      stateState_(*this, StateState, source.stateState_.isBoundToExpr(), std::string()),
      statePedantic_(*this, StatePedantic, source.statePedantic_.isBoundToExpr(), false),
      valueType_(source.valueType_),
      array_(source.array_) {}

CtrlSetValue::~CtrlSetValue() = default;

RefT<Node> CtrlSetValue::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<CtrlSetValue>(*this, image, index);
}

void CtrlSetValue::updateImg(const Node& source) { setStep(source.getStep()); }

// Copies the state "value" of this controller into the state of the given name on each listed
// node, once per step.
bool CtrlSetValue::exec() {
    const Step& n = currentStep();
    if (execStep_ >= n.get()) return false;
    execStep_ = n.get();
    // The step counts as done even if the state is absent, so the search is not repeated before
    // the next step.
    const auto it = getStates().find(StateValue);
    if (it == getStates().end()) return false;
    const State& value = *it->second;
    const std::string& name = stateState_.getValue();
    const bool pedantic = statePedantic_.getValue();
    const auto& nodes = stateNodes_.getValues();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node* node = nodes[i].get();
        if (!node) continue;
        // A node for which no target is found is passed over, and the remaining nodes are still
        // served. Type and array flag go to both the search and the copy, so both work on the same
        // kind of state.
        if (State* target = detail::findSetTarget(getSrcRef(), *node, name, valueType_, array_, pedantic))
            detail::copySetValue(n, *target, value, valueType_, array_);
    }
    return false;
}

void CtrlSetValue::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlSetValue::classInfo, &Ctrl::initBuiltInStatesDB,
                               {
                                   {StateNodes, &CtrlSetValue::stateNodes_},
                                   {StateState, &CtrlSetValue::stateState_},
                                   {StateValue, ""},
                                   {StatePedantic, &CtrlSetValue::statePedantic_},
                               });
}

const char* const CtrlTrackAttach::StateJoints = "joints";
const char* const CtrlTrackAttach::StateResetTilt = "resetTilt";
const char* const CtrlTrackAttach::StateRevertMode = "revertMode";
const char* const CtrlTrackAttach::StateTiltAngle = "tiltAngle";
const char* const CtrlTrackAttach::StateTrack = "track";

CtrlTrackAttach::CtrlTrackAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                                 Track& track, Ko::Tesu::Kest::CtrlTrackAttach::RevertMode revertMode,
                                 DegreeT<double> tiltAngle, bool resetTilt)
    : Ctrl(project, srcRef, id, name),
      stateTrack_(*this, StateTrack, true, PtrT<Body>(&track)),
      stateRevertMode_(*this, StateRevertMode, false, static_cast<std::int8_t>(revertMode)),
      stateTiltAngle_(*this, StateTiltAngle, false, tiltAngle.value),
      stateResetTilt_(*this, StateResetTilt, false, resetTilt),
      stateJoints_(*this, StateJoints, false) {}

// Revert mode 0 falls into the default branch of adjustReverse, so the direction of the joints is
// kept.
CtrlTrackAttach::CtrlTrackAttach(Project& project, const SrcRef& srcRef)
    : Ctrl(project, srcRef),
      stateTrack_(*this, StateTrack, true, PtrT<Body>()),
      stateRevertMode_(*this, StateRevertMode, false, std::int8_t(0)),
      stateTiltAngle_(*this, StateTiltAngle, false, 0.0),
      stateResetTilt_(*this, StateResetTilt, false, false),
      stateJoints_(*this, StateJoints, false) {}

CtrlTrackAttach::CtrlTrackAttach(const CtrlTrackAttach& source, ProjectImg& image, unsigned index)
    : Ctrl(source, image, index),
      stateTrack_(*this, StateTrack, true, PtrT<Body>()),
      stateRevertMode_(*this, StateRevertMode, source.stateRevertMode_.isBoundToExpr(), std::int8_t(0)),
      stateTiltAngle_(*this, StateTiltAngle, source.stateTiltAngle_.isBoundToExpr(), 0.0),
      stateResetTilt_(*this, StateResetTilt, source.stateResetTilt_.isBoundToExpr(), false),
      stateJoints_(*this, StateJoints, source.stateJoints_.isBoundToExpr()) {}

CtrlTrackAttach::~CtrlTrackAttach() = default;

RefT<Node> CtrlTrackAttach::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<CtrlTrackAttach>(*this, image, index);
}

void CtrlTrackAttach::updateImg(const Node& source) { setStep(source.getStep()); }

// Gives the new direction flag of a joint that changes track: 1 flips it, 2 clears it, 3 sets it,
// and any other value keeps it. In mode 1 a joint that starts as not reversed is reversed after
// one change of track and not reversed again after the second.
bool CtrlTrackAttach::adjustReverse(bool reversed) const {
    switch (stateRevertMode_.getValue()) {
        case 1: return !reversed;
        case 2: return false;
        case 3: return true;
        default: return reversed;
    }
}

// Moves the listed track joints to the target track, at the value that findValue gives for their
// current position. The order matters: everything that depends on the old track is read through
// from and x0, because the joint's own states are overwritten on the way.
bool CtrlTrackAttach::exec() {
    const Step& n = currentStep();
    auto* target = dynamic_cast<Track*>(stateTrack_.getValue().get());
    if (!target) return false;
    // By index: the joints' handlers may touch the array.
    const auto& joints = stateJoints_.getValues();
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const RefT<JointTrack> joint(dynamic_cast<JointTrack*>(joints[i].get()));
        // Joints already on the target are skipped. Otherwise each call would apply the change of
        // direction and the tilt again, and in mode 1 the joint would flip every time.
        if (!joint || joint->getStateBody1().getValue().get() == target) continue;
        const RefT<Track> from(dynamic_cast<Track*>(joint->getStateBody1().getValue().get()));
        // Done while body 1 still names the old track. A joint that was not on a track has no ends
        // to leave.
        if (from) detail::leaveEnds(*from, *joint);
        // Kept because "value" is overwritten below, while the tangent and frame of the old track
        // are still needed at this place.
        const double x0 = joint->getStateValue().getValue();
        joint->getStateBody1().set(n, PtrT<Body>(target));
        // The position is taken from the old track at x0, brought out of the track's own
        // coordinates by its matrix. A joint that comes from no track has no such point, so the
        // translation of its own matrix is used.
        const Vector3T<double> p = from ? from->getStateMat().getValue().transformAffPos(from->getPos(x0))
                                        : joint->getStateMat().getValue().getTranslation();
        const double value = target->findValue(p);
        joint->getStateValue().set(n, value);
        joint->setReversed(adjustReverse(joint->isReversed()));
        // Resetting takes precedence: the old tilt is dropped and the tilt angle plays no part. A
        // joint that comes from no track and is not reset keeps its tilt, since there is no old
        // tangent to turn from.
        if (stateResetTilt_.getValue()) {
            joint->setTilt(Matrix4x4T<double>());
        } else if (from) {
            // Both tangents are turned by their track's matrix so that they can be compared, the
            // old one at x0 and the new one at the value just found.
            const Vector3T<double> t0 = from->getStateMat().getValue().transformAffDir(from->getTan(x0));
            const Vector3T<double> t1 = target->getStateMat().getValue().transformAffDir(target->getTan(value));
            const Matrix4x4T<double> frame = from->getTransform(x0);
            const Vector3T<double> up(frame(2, 0), frame(2, 1), frame(2, 2));
            // The rotation is multiplied onto the tilt the joint already has, so the turns of
            // several changes of track add up until a reset.
            joint->setTilt(joint->getTilt() * detail::tiltRotation(t0, t1, stateTiltAngle_.getValue(), false, up));
        }
    }
    return false;
}

void CtrlTrackAttach::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::CtrlTrackAttach::classInfo, &Ctrl::initBuiltInStatesDB,
                               {
                                   {StateTrack, &CtrlTrackAttach::stateTrack_},
                                   {StateRevertMode, &CtrlTrackAttach::stateRevertMode_},
                                   {StateTiltAngle, &CtrlTrackAttach::stateTiltAngle_},
                                   {StateResetTilt, &CtrlTrackAttach::stateResetTilt_},
                                   {StateJoints, &CtrlTrackAttach::stateJoints_},
                               });
}

} // namespace Ko::Tesu::Sim
