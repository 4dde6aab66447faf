// The Assembly: sub-products hung on the body of a main product.
#include <koTesuKest/automation/Operation.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/operations/Assembly.h>
#include <koUtil/LocText.h>

#include "flow/operations/OpHelpers.h"
#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

#include <vector>

namespace Ko::Tesu::Sim {

// Joins the products of several input buffers into one and passes it on to the output buffer.
// `evalExec()` runs in two phases. The first only tests whether the operation can go ahead and may
// skip, wait or throw with nothing changed. The second takes the products, hangs the others on the
// body of the main product, which "inBufOut" selects, and places the main product's joint in the
// output buffer.
const char* const Assembly::StateInBufOut = "inBufOut";
const char* const Assembly::StateMountSub = "mountSub";

Assembly::Assembly(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                   const std::vector<PtrT<Buffer>>& inBufs, const PtrT<Buffer>& outBuf, unsigned inBufOut, bool mount,
                   bool mountSub)
    : CondOp(project, srcRef, id, name),
      stateInBufs_(*this, StateInBufs, true, inBufs),
      stateOutBuf_(*this, StateOutBuf, true, outBuf),
      stateInBufOut_(*this, StateInBufOut, true, inBufOut),
      stateMount_(*this, StateMount, false, mount),
      stateMountSub_(*this, StateMountSub, false, mountSub) {}

Assembly::Assembly(Project& project, const SrcRef& srcRef)
    : CondOp(project, srcRef),
      stateInBufs_(*this, StateInBufs, false),
      stateOutBuf_(*this, StateOutBuf, false, PtrT<Buffer>()),
      stateInBufOut_(*this, StateInBufOut, false, 0u),
      stateMount_(*this, StateMount, false, false),
      stateMountSub_(*this, StateMountSub, false, false) {}

// The image copies no values from `source`; for "mount" and "mountSub" it takes over whether they
// are bound to an expression.
Assembly::Assembly(const Assembly& source, ProjectImg& image, unsigned index)
    : CondOp(source, image, index),
      stateInBufs_(*this, StateInBufs, true),
      stateOutBuf_(*this, StateOutBuf, true, PtrT<Buffer>()),
      stateInBufOut_(*this, StateInBufOut, true, 0u),
      stateMount_(*this, StateMount, source.stateMount_.isBoundToExpr(), false),
      stateMountSub_(*this, StateMountSub, source.stateMountSub_.isBoundToExpr(), false) {}

Assembly::~Assembly() = default;

RefT<Node> Assembly::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<Assembly>(*this, image, index);
}

Operation::EvalExecRetType Assembly::evalExec() {
    if (!getStateCondition().getValue()) return EvalExecSkip;
    const auto& inBufs = stateInBufs_.getValues();
    // A null input counts like an empty one, which is why the code further down can use the inputs
    // and their products without testing again.
    for (const PtrT<Buffer>& in : inBufs)
        if (!in || !in->isOccupied()) return EvalExecSkip;
    Buffer* out = stateOutBuf_.getValue().get();
    if (!out || out->isOccupied()) return EvalExecSkip;
    // Without "mountSub" a product that is still mounted makes the operation wait instead of skip.
    if (!stateMountSub_.getValue()) {
        for (const PtrT<Buffer>& in : inBufs)
            if (detail::isMountedNow(*this, *in->getStateProduct().getValue().get())) return EvalExecWait;
    }
    // Index of the input whose product becomes the main one. With three inputs 0 to 2 are valid
    // and 3 throws; with no inputs any index throws.
    const std::uint32_t m = stateInBufOut_.getValue();
    // Refused before any take: no product is left in no buffer.
    if (m >= inBufs.size())
        throw Error(getSrcRef(), compose(Ko::getLocText(Ko::_Error_1_OutOfRange_2_3), m, 0,
                                         static_cast<std::int64_t>(inBufs.size()) - 1));
    const bool mount = stateMount_.getValue();
    // A copy: handlers that the takes start may change the state.
    const std::vector<PtrT<Buffer>> bufs(inBufs.begin(), inBufs.end());
    // Holds the joints between `take()` and `place()`, while they are in no buffer. Entry k
    // belongs to input k, so `m` picks the main joint here as well.
    std::vector<RefT<Joint>> joints;
    joints.reserve(bufs.size());
    for (const PtrT<Buffer>& in : bufs) joints.push_back(in->take(mount));
    // The product hangs by body 2 of its joint, so this is the body of the main product.
    const PtrT<Body> main = joints[m]->getStateBody2().getValue();
    const bool mountSub = stateMountSub_.getValue();
    const Step& step = detail::opStep(*this);
    for (std::size_t k = 0; k < joints.size(); ++k) {
        // The main joint is left out: its body 2 is `main`, and setting body 1 to the same body
        // would join it to itself.
        if (k == m) continue;
        // "lockMat1" first: the joint's "body1" handler reads it.
        joints[k]->getStateLockMat1().set(step, mountSub);
        // With inputs A, B, C and an index of 1, the joints of A and C now start at the body of B,
        // so both products move with B.
        joints[k]->getStateBody1().set(step, main);
    }
    // Comes last, so the output buffer receives the product with its parts already attached.
    out->place(joints[m], mount);
    return EvalExecDone;
}

void Assembly::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Assembly::classInfo, &CondOp::initBuiltInStatesDB,
                               {
                                   {Operation::StateInBufs, &Assembly::stateInBufs_},
                                   {Operation::StateOutBuf, &Assembly::stateOutBuf_},
                                   {StateInBufOut, &Assembly::stateInBufOut_},
                                   {Operation::StateMount, &Assembly::stateMount_},
                                   {StateMountSub, &Assembly::stateMountSub_},
                               });
}

} // namespace Ko::Tesu::Sim
