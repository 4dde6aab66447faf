// The Transfer: a product moved from one buffer to another.
#include <koTesuKest/automation/Operation.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/operations/Transfer.h>

#include "flow/operations/OpHelpers.h"
#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

namespace Ko::Tesu::Sim {

// Moves a product between two buffers without copying or rebuilding it. evalExec reads the
// condition, both buffers and the mount flag, and gives one of three answers: skip when there is
// nothing to move or no room for it, wait while the product is still mounted and the flag is off,
// done after the handover. Nothing is changed before the last of these tests has passed.
Transfer::Transfer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                   const PtrT<Buffer>& inBuf, const PtrT<Buffer>& outBuf, bool mount)
    : CondOp(project, srcRef, id, name),
      stateInBuf_(*this, StateInBuf, true, inBuf),
      stateOutBuf_(*this, StateOutBuf, true, outBuf),
      stateMount_(*this, StateMount, false, mount) {}

Transfer::Transfer(Project& project, const SrcRef& srcRef)
    : CondOp(project, srcRef),
      stateInBuf_(*this, StateInBuf, false, PtrT<Buffer>()),
      stateOutBuf_(*this, StateOutBuf, false, PtrT<Buffer>()),
      stateMount_(*this, StateMount, false, false) {}

// Buffers start null and mount false in an image; of the source's mount state only the answer of
// isBoundToExpr is passed on.
Transfer::Transfer(const Transfer& source, ProjectImg& image, unsigned index)
    : CondOp(source, image, index),
      stateInBuf_(*this, StateInBuf, true, PtrT<Buffer>()),
      stateOutBuf_(*this, StateOutBuf, true, PtrT<Buffer>()),
      stateMount_(*this, StateMount, source.stateMount_.isBoundToExpr(), false) {}

Transfer::~Transfer() = default;

RefT<Node> Transfer::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<Transfer>(*this, image, index);
}

Operation::EvalExecRetType Transfer::evalExec() {
    if (!getStateCondition().getValue()) return EvalExecSkip;
    Buffer* in = stateInBuf_.getValue().get();
    Buffer* out = stateOutBuf_.getValue().get();
    // Naming one buffer as both input and output also ends here, since it cannot be occupied and
    // free at once.
    if (!in || !out || !in->isOccupied() || out->isOccupied()) return EvalExecSkip;
    const bool mount = stateMount_.getValue();
    // Relies on the test above: the product is dereferenced without a null check because the input
    // buffer is occupied. With mount set the question is not asked and the move goes ahead at
    // once.
    if (!mount && detail::isMountedNow(*this, *in->getStateProduct().getValue().get())) return EvalExecWait;
    // The product is handed on as it stands: the project's list of joints
    // owns it throughout.
    if (Joint* product = in->takeOn(mount)) out->place(*product, mount);
    return EvalExecDone;
}

void Transfer::prefetchExec(unsigned depth) const noexcept {
    // Lists the same four states that evalExec reads, values first and buffers second; keep the
    // two in step.
    detail::prefetchFlowOp(*this, depth, {&getStateCondition(), &stateMount_}, {&stateInBuf_, &stateOutBuf_});
}

void Transfer::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Transfer::classInfo, &CondOp::initBuiltInStatesDB,
                               {
                                   {Operation::StateInBuf, &Transfer::stateInBuf_},
                                   {Operation::StateOutBuf, &Transfer::stateOutBuf_},
                                   {Operation::StateMount, &Transfer::stateMount_},
                               });
}

} // namespace Ko::Tesu::Sim
