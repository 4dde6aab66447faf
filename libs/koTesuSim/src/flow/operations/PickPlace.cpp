// Pick and Place: products moved to the nearest buffer frame, and the
// resource bodies watched between evaluations.
#include <koTesuKest/automation/Operation.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/operations/PickPlace.h>
#include <koTesuSim/kinematics/Body.h>

#include "flow/operations/OpHelpers.h"
#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

#include <limits>

namespace Ko::Tesu::Sim {

// Moves a product between buffers when the move would shift it by no more than a threshold: Pick
// chooses among several inputs for one output, Place among several outputs for one input. An
// evaluation connects to the matrices of the resource bodies that matter, measures the
// displacements, writes the smallest to the distance state and then moves the best candidate if
// the condition holds. A change of a watched matrix calls checkEvalExec. onCheckEvalExec drops the
// connections, so the next evaluation has to make them again.
const char* const Pick::StateDistance = "distance";
const char* const Pick::StateThreshold = "threshold";
const char* const Place::StateDistance = "distance";
const char* const Place::StateThreshold = "threshold";

namespace {

// Means that nothing was measured: the search for the smallest displacement starts from it, and
// the distance state shows it when no buffer could be measured.
constexpr double PickPlaceInf = std::numeric_limits<double>::infinity();
// Homogeneous coordinates at or below this make a matrix degenerate.
constexpr double PickPlaceEpsW = 1e-10;

/// The resource body of `buffer`; null for none.
Body* pickPlaceResource(const Buffer* buffer) { return buffer ? buffer->getStateResource().getValue().get() : nullptr; }

/// The world matrix of the frame of `buffer`, which has a resource body.
Matrix4x4T<double> pickPlaceFrame(const Buffer& buffer) {
    // The buffer's local matrix applies first, then the world matrix of its resource. The resource
    // is dereferenced without a test, so callers must check it beforehand.
    return pickPlaceResource(&buffer)->getStateMat().getValue() * buffer.getStateMatL().getValue();
}

/// The product body of `buffer`; null when it holds none or its joint has
/// no body 2.
Body* pickPlaceProductBody(const Buffer& buffer) {
    // The buffer must not be null; both evaluations test its resource first, which covers that.
    const Joint* joint = buffer.getStateProduct().getValue().get();
    return joint ? joint->getStateBody2().getValue().get() : nullptr;
}

/// The world point of the centre of gravity of `body`.
Vector3T<double> pickPlacePoint(Body& body) {
    return body.getStateMat().getValue().transformPos(body.getStateCoG().getValue(), PickPlaceEpsW);
}

/// How far `p`, at `q` in the frame it is in, moves to the same place in
/// the frame `target`.
double pickPlaceDisplacement(const Matrix4x4T<double>& target, const Vector3T<double>& q, const Vector3T<double>& p) {
    // Rotation counts as well as the gap between the frames. With unrotated frames at x = 10 and x
    // = 13 and the point at x = 12, `q` is 2, its new place is 15 and the result is 3. With both
    // frames at the origin but the target given half a turn about z, a point at x = 2 goes to x =
    // -2 and the result is 4.
    return (p - target.transformPos(q, PickPlaceEpsW)).getLength();
}

/// Connects `slot` to the "mat" of `body`, dropping what it held first: a
/// handle left alone stays connected.
template <class Op>
void pickPlaceWatch(Op& op, Signal::Connection& slot, Body& body,
                    void (Op::*handler)(const StateT<TypePrimT<TypeIdMat4x4>>::SigSetData&)) {
    slot.disconnect();
    slot = body.getStateMat().sigSet.connect(op, handler);
}

// Disconnects each slot whether or not the last evaluation used it, so callers need not know which
// buffers were watched.
void pickPlaceDisconnect(Signal::Connection& frame, std::vector<Signal::Connection>& bufs) {
    frame.disconnect();
    for (auto it = bufs.rbegin(); it != bufs.rend(); ++it) it->disconnect();
}

} // namespace

// bufConns_ gets one slot per input buffer, in the same order. The other constructors do not size
// it; evalExec enlarges it when needed.
Pick::Pick(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
           const std::vector<PtrT<Buffer>>& inBufs, const PtrT<Buffer>& outBuf, double threshold, bool mount)
    : CondOp(project, srcRef, id, name),
      stateInBufs_(*this, StateInBufs, true, inBufs),
      stateOutBuf_(*this, StateOutBuf, true, outBuf),
      stateThreshold_(*this, StateThreshold, false, threshold),
      stateMount_(*this, StateMount, false, mount),
      stateDistance_(*this, StateDistance, true, PickPlaceInf),
      bufConns_(inBufs.size()) {}

Pick::Pick(Project& project, const SrcRef& srcRef)
    : CondOp(project, srcRef),
      stateInBufs_(*this, StateInBufs, false),
      stateOutBuf_(*this, StateOutBuf, false, PtrT<Buffer>()),
      stateThreshold_(*this, StateThreshold, false, 0.0),
      stateMount_(*this, StateMount, false, false),
      stateDistance_(*this, StateDistance, false, PickPlaceInf) {}

Pick::Pick(const Pick& source, ProjectImg& image, unsigned index)
    : CondOp(source, image, index),
      stateInBufs_(*this, StateInBufs, true),
      stateOutBuf_(*this, StateOutBuf, true, PtrT<Buffer>()),
      stateThreshold_(*this, StateThreshold, source.stateThreshold_.isBoundToExpr(), 0.0),
      stateMount_(*this, StateMount, source.stateMount_.isBoundToExpr(), false),
      stateDistance_(*this, StateDistance, true, PickPlaceInf) {}

// The connections call a method of this object, so they must not outlive it.
Pick::~Pick() { pickPlaceDisconnect(frameConn_, bufConns_); }

RefT<Node> Pick::cloneImg(ProjectImg& image, unsigned index) { return detail::makeImage<Pick>(*this, image, index); }

// With the connections gone, further matrix changes do not ask for another check until evalExec
// has connected again.
void Pick::onCheckEvalExec() { pickPlaceDisconnect(frameConn_, bufConns_); }

void Pick::onBufFrameMatSigSet(const StateT<TypePrimT<TypeIdMat4x4>>::SigSetData&) { checkEvalExec(); }

Operation::EvalExecRetType Pick::evalExec() {
    const Step& step = detail::opStep(*this);
    Buffer* out = stateOutBuf_.getValue().get();
    Body* outResource = pickPlaceResource(out);
    // Without an output frame there is nothing to measure against, so the distance becomes
    // infinite and the inputs are not looked at.
    if (!outResource) {
        stateDistance_.set(step, PickPlaceInf);
        return EvalExecSkip;
    }
    // A copy: the moves below queue operations whose handlers may write.
    const std::vector<PtrT<Buffer>> ins(stateInBufs_.getValues().begin(), stateInBufs_.getValues().end());
    // Only ever grows: when the input list gets shorter, the surplus slots remain and are still
    // disconnected with the others.
    if (bufConns_.size() < ins.size()) bufConns_.resize(ins.size());
    const bool outEmpty = !out->isOccupied();
    // A full output cannot receive a product, so moves of the input resources are not watched
    // then. The output's own resource is watched either way.
    if (outEmpty) {
        for (std::size_t i = 0; i < ins.size(); ++i) {
            Body* resource = pickPlaceResource(ins[i].get());
            if (resource && ins[i]->isOccupied())
                pickPlaceWatch(*this, bufConns_[i], *resource, &Pick::onBufFrameMatSigSet);
        }
    }
    // Connected before the measuring, so the watches are in place even if that is left by an
    // exception.
    pickPlaceWatch(*this, frameConn_, *outResource, &Pick::onBufFrameMatSigSet);
    // Measured before anything changes: a degenerate matrix leaves the
    // distance as it was.
    const Matrix4x4T<double> target = pickPlaceFrame(*out);
    std::size_t best = ins.size();
    // `d` is both the limit and the best displacement so far, and a tie goes to the later input.
    // With a threshold of 5 and displacements 7, 4, 4 and 6, index 0 is too far, index 1 lowers
    // `d` to 4, index 2 replaces it because 4 >= 4, and index 3 fails: `best` is 2.
    double d = stateThreshold_.getValue();
    double minU = PickPlaceInf;
    for (std::size_t i = 0; i < ins.size(); ++i) {
        Buffer* in = ins[i].get();
        if (!pickPlaceResource(in)) continue;
        Body* body = pickPlaceProductBody(*in);
        // Inputs without a product are passed over too, so `best` can only name an input whose
        // product joint exists. The code after the loop relies on this when it dereferences that
        // joint.
        if (!body) continue;
        const Vector3T<double> p = pickPlacePoint(*body);
        // Undoing the input's frame gives the point as seen from that frame, which is what stays
        // the same when the product changes buffers.
        const Vector3T<double> q = pickPlaceFrame(*in).invertTR().transformPos(p, PickPlaceEpsW);
        const double u = pickPlaceDisplacement(target, q, p);
        if (outEmpty && d >= u) {
            best = i;
            d = u;
        }
        // Also counts inputs beyond the threshold, and runs while the output is full. A single
        // input at 7 with a threshold of 5 gives a distance of 7 and no pick.
        if (u < minU) minU = u;
    }
    // Written before the condition is tested, so the distance is updated even while the condition
    // forbids a pick.
    stateDistance_.set(step, minU);
    if (!getStateCondition().getValue() || best == ins.size()) return EvalExecSkip;
    Buffer& from = *ins[best];
    const bool mount = stateMount_.getValue();
    if (!mount && detail::isMountedNow(*this, *from.getStateProduct().getValue().get())) return EvalExecWait;
    // The take is the argument of the place, so the input has given up the product before the
    // output receives it.
    out->place(from.take(mount), mount);
    return EvalExecDone;
}

void Pick::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Pick::classInfo, &CondOp::initBuiltInStatesDB,
                               {
                                   {Operation::StateInBufs, &Pick::stateInBufs_},
                                   {Operation::StateOutBuf, &Pick::stateOutBuf_},
                                   {StateThreshold, &Pick::stateThreshold_},
                                   {Operation::StateMount, &Pick::stateMount_},
                                   {StateDistance, &Pick::stateDistance_},
                               });
}

Place::Place(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
             const PtrT<Buffer>& inBuf, const std::vector<PtrT<Buffer>>& outBufs, double threshold, bool mount)
    : CondOp(project, srcRef, id, name),
      stateInBuf_(*this, StateInBuf, true, inBuf),
      stateOutBufs_(*this, StateOutBufs, true, outBufs),
      stateThreshold_(*this, StateThreshold, false, threshold),
      stateMount_(*this, StateMount, false, mount),
      stateDistance_(*this, StateDistance, true, PickPlaceInf),
      bufConns_(outBufs.size()) {}

Place::Place(Project& project, const SrcRef& srcRef)
    : CondOp(project, srcRef),
      stateInBuf_(*this, StateInBuf, false, PtrT<Buffer>()),
      stateOutBufs_(*this, StateOutBufs, false),
      stateThreshold_(*this, StateThreshold, false, 0.0),
      stateMount_(*this, StateMount, false, false),
      stateDistance_(*this, StateDistance, false, PickPlaceInf) {}

// Takes over only whether the threshold and mount states are bound to an expression; the values
// start at their defaults and the distance at infinity.
Place::Place(const Place& source, ProjectImg& image, unsigned index)
    : CondOp(source, image, index),
      stateInBuf_(*this, StateInBuf, true, PtrT<Buffer>()),
      stateOutBufs_(*this, StateOutBufs, true),
      stateThreshold_(*this, StateThreshold, source.stateThreshold_.isBoundToExpr(), 0.0),
      stateMount_(*this, StateMount, source.stateMount_.isBoundToExpr(), false),
      stateDistance_(*this, StateDistance, true, PickPlaceInf) {}

Place::~Place() { pickPlaceDisconnect(frameConn_, bufConns_); }

RefT<Node> Place::cloneImg(ProjectImg& image, unsigned index) { return detail::makeImage<Place>(*this, image, index); }

void Place::onCheckEvalExec() { pickPlaceDisconnect(frameConn_, bufConns_); }

void Place::onBufFrameMatSigSet(const StateT<TypePrimT<TypeIdMat4x4>>::SigSetData&) { checkEvalExec(); }

Operation::EvalExecRetType Place::evalExec() {
    const Step& step = detail::opStep(*this);
    Buffer* in = stateInBuf_.getValue().get();
    Body* inResource = pickPlaceResource(in);
    // There is a single source here, so an empty input ends the evaluation at once, whereas Pick
    // merely passes over its empty inputs.
    if (!inResource || !in->isOccupied()) {
        stateDistance_.set(step, PickPlaceInf);
        return EvalExecSkip;
    }
    // A copy: the move below queues operations whose handlers may write.
    const std::vector<PtrT<Buffer>> outs(stateOutBufs_.getValues().begin(), stateOutBufs_.getValues().end());
    if (bufConns_.size() < outs.size()) bufConns_.resize(outs.size());
    // The input's resource is watched whatever the outputs hold. Of the outputs, only the free
    // ones are watched, because an occupied one cannot be chosen.
    pickPlaceWatch(*this, frameConn_, *inResource, &Place::onBufFrameMatSigSet);
    for (std::size_t i = 0; i < outs.size(); ++i) {
        Body* resource = pickPlaceResource(outs[i].get());
        if (resource && !outs[i]->isOccupied())
            pickPlaceWatch(*this, bufConns_[i], *resource, &Place::onBufFrameMatSigSet);
    }
    // outs.size() means that no output was chosen. It stays so when the product joint has no body
    // 2, and the distance then becomes infinite.
    std::size_t best = outs.size();
    double minU = PickPlaceInf;
    // Measured before anything changes: a degenerate matrix leaves the
    // distance as it was.
    if (Body* body = pickPlaceProductBody(*in)) {
        const Vector3T<double> p = pickPlacePoint(*body);
        // There is only one product, so its point in the input's frame is worked out once; only
        // the target frame changes in the loop.
        const Vector3T<double> q = pickPlaceFrame(*in).invertTR().transformPos(p, PickPlaceEpsW);
        double d = stateThreshold_.getValue();
        for (std::size_t i = 0; i < outs.size(); ++i) {
            Buffer* out = outs[i].get();
            if (!pickPlaceResource(out)) continue;
            const double u = pickPlaceDisplacement(pickPlaceFrame(*out), q, p);
            // An occupied output cannot be chosen but still counts for the distance. With a
            // threshold of 1, an occupied output at 0.5 and a free one at 0.8, the free one is
            // chosen and the distance becomes 0.5.
            if (!out->isOccupied() && d >= u) {
                best = i;
                d = u;
            }
            if (u < minU) minU = u;
        }
    }
    stateDistance_.set(step, minU);
    if (!getStateCondition().getValue() || best == outs.size()) return EvalExecSkip;
    const bool mount = stateMount_.getValue();
    if (mount && detail::isMountedNow(*this, *in->getStateProduct().getValue().get())) return EvalExecWait;
    // `best` is set only once the product's body was found, so the input is known to hold a
    // product here.
    outs[best]->place(in->take(mount), mount);
    return EvalExecDone;
}

void Place::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Place::classInfo, &CondOp::initBuiltInStatesDB,
                               {
                                   {Operation::StateInBuf, &Place::stateInBuf_},
                                   {Operation::StateOutBufs, &Place::stateOutBufs_},
                                   {StateThreshold, &Place::stateThreshold_},
                                   {Operation::StateMount, &Place::stateMount_},
                                   {StateDistance, &Place::stateDistance_},
                               });
}

} // namespace Ko::Tesu::Sim
