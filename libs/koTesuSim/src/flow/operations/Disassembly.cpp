// The Disassembly: the parts of a product found by their prototypes, checked
// before the product leaves its buffer.
#include <koTesuKest/automation/Operation.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/operations/Disassembly.h>
#include <koTesuSim/kinematics/Body.h>
#include <koUtil/LocText.h>

#include "flow/operations/OpHelpers.h"
#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

#include <algorithm>
#include <set>

namespace Ko::Tesu::Sim {

// Splits the product in an input buffer into its parts and puts each part into the output buffer
// of the same index. The constructor turns the list of prototype joints into a sorted index;
// evalExec has findProducts walk the product's tree and fill one slot per output buffer through
// that index. Every slot must be filled, and one of them by the product's own leading joint,
// before anything is moved. Only then is the product taken and are its parts placed one after
// another.
const char* const _ErrorDisassemblyInProductLost =
    "[Ko::Tesu::Sim::ErrorDisassemblyInProductLost]Leading product part lost in disassembly! (Product from input "
    "buffer must appear in one of the output buffers.)";
const char* const _ErrorNoMatchingNode = "[Ko::Tesu::Sim::ErrorNoMatchingNode]No matching node found!";

const char* const Disassembly::StateMountSub = "mountSub";
const char* const Disassembly::StateProducts = "products";

Disassembly::Disassembly(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                         const PtrT<Buffer>& inBuf, const std::vector<PtrT<Buffer>>& outBufs,
                         const std::vector<PtrT<Joint>>& products, bool mount, bool mountSub)
    : CondOp(project, srcRef, id, name),
      stateInBuf_(*this, StateInBuf, true, inBuf),
      stateOutBufs_(*this, StateOutBufs, true, outBufs),
      stateProducts_(*this, StateProducts, true, products),
      stateMount_(*this, StateMount, false, mount),
      stateMountSub_(*this, StateMountSub, false, mountSub) {
    // partIndex_ is kept sorted by joint address, since findProducts searches it with lower_bound.
    // A joint listed twice keeps its last position: for {A, B, A} the index holds A with 2 and B
    // with 1.
    for (unsigned k = 0; k < products.size(); ++k) {
        const Joint* joint = products[k].get();
        auto it = std::lower_bound(partIndex_.begin(), partIndex_.end(), joint,
                                   [](const auto& entry, const Joint* j) { return entry.first < j; });
        if (it != partIndex_.end() && it->first == joint)
            it->second = k;
        else
            partIndex_.insert(it, {joint, k});
    }
}

Disassembly::Disassembly(Project& project, const SrcRef& srcRef)
    : CondOp(project, srcRef),
      stateInBuf_(*this, StateInBuf, false, PtrT<Buffer>()),
      stateOutBufs_(*this, StateOutBufs, false),
      stateProducts_(*this, StateProducts, false),
      stateMount_(*this, StateMount, false, false),
      stateMountSub_(*this, StateMountSub, false, false) {}

// The members take from the source only whether its two mount states are bound to an expression.
// Values are not copied here: the buffer starts null and both mount flags start false.
Disassembly::Disassembly(const Disassembly& source, ProjectImg& image, unsigned index)
    : CondOp(source, image, index),
      stateInBuf_(*this, StateInBuf, true, PtrT<Buffer>()),
      stateOutBufs_(*this, StateOutBufs, true),
      stateProducts_(*this, StateProducts, true),
      stateMount_(*this, StateMount, source.stateMount_.isBoundToExpr(), false),
      stateMountSub_(*this, StateMountSub, source.stateMountSub_.isBoundToExpr(), false) {}

Disassembly::~Disassembly() = default;

RefT<Node> Disassembly::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<Disassembly>(*this, image, index);
}

// Goes down the tree below `joint` and writes each recognised part to the slot of its prototype.
// Slots without a match stay as the caller set them, so `found` must come in filled with null.
// When two joints share a prototype, the one visited later takes the slot.
void Disassembly::findProducts(Joint& joint, std::vector<Joint*>& found) const {
    std::set<const Joint*> visited;
    // Visits `j`: records it as a part, and gives the body below it, or null
    // when there is nothing to descend into.
    auto visit = [&](Joint& j) -> Body* {
        const Joint* origin = j.getStateOrigin().getValue().get();
        auto it = std::lower_bound(partIndex_.begin(), partIndex_.end(), origin,
                                   [](const auto& entry, const Joint* o) { return entry.first < o; });
        // The size test passes over prototypes beyond the last output buffer: with three products
        // and two buffers, a part of index 2 is not recorded, yet the walk still goes on below it.
        if (origin && it != partIndex_.end() && it->first == origin && it->second < found.size())
            found[it->second] = &j;
        visited.insert(&j);
        // A joint without body 2 ends its branch.
        return j.getStateBody2().getValue().get();
    };
    struct Frame {
        Body* body;
        std::size_t next = 0;
    };
    // Depth first on a stack of its own: a product may be deep.
    std::vector<Frame> stack;
    if (Body* body = visit(joint)) stack.push_back(Frame{body});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& joints = frame.body->getStateJoints().getValues();
        if (frame.next >= joints.size()) {
            stack.pop_back();
            continue;
        }
        // Advanced before the descent, so that the walk resumes at the next sibling when it comes
        // back to this body. The push below may move the frames in memory, so `frame` must not be
        // used after it.
        Joint* k = joints[frame.next++].get();
        // Skipped: the joint by which the body hangs.
        if (!k || k->getStateBody2().getValue().get() == frame.body || visited.count(k)) continue;
        if (Body* body = visit(*k)) stack.push_back(Frame{body});
    }
}

Operation::EvalExecRetType Disassembly::evalExec() {
    if (!getStateCondition().getValue()) return EvalExecSkip;
    Buffer* in = stateInBuf_.getValue().get();
    if (!in || !in->isOccupied()) return EvalExecSkip;
    // A copy, so that the place loop below uses the same buffers that were tested here as present
    // and empty.
    const std::vector<PtrT<Buffer>> outs(stateOutBufs_.getValues().begin(), stateOutBufs_.getValues().end());
    for (const PtrT<Buffer>& out : outs)
        if (!out || out->isOccupied()) return EvalExecSkip;
    // The parts are found and checked before the take: a refused product
    // stays in its buffer.
    Joint* lead = in->getStateProduct().getValue().get();
    // One slot per output buffer. Two prototypes for three buffers leave slot 2 null, which ends
    // in the no-matching-node error below.
    std::vector<Joint*> found(outs.size(), nullptr);
    findProducts(*lead, found);
    const SrcRef errRef(getSrcRef().object, StateProducts);
    if (found.empty()) throw Error(errRef, Ko::getLocText(_ErrorDisassemblyInProductLost));
    bool hasLead = false;
    for (Joint* part : found) {
        if (!part) throw Error(errRef, Ko::getLocText(_ErrorNoMatchingNode));
        hasLead = hasLead || part == lead;
    }
    // The input buffer holds the product by its leading joint. Without this test the take could
    // leave that joint in no buffer at all.
    if (!hasLead) throw Error(errRef, Ko::getLocText(_ErrorDisassemblyInProductLost));
    // Held: placing re-links the parts, which may drop the last references.
    const std::vector<RefT<Joint>> parts(found.begin(), found.end());
    const bool mount = stateMount_.getValue();
    const bool mountSub = stateMountSub_.getValue();
    in->take(mount);
    // The lead is placed with the same flag as the take; the parts split off from it follow
    // `mountSub`.
    for (std::size_t k = 0; k < parts.size(); ++k) outs[k]->place(parts[k], parts[k].get() == lead ? mount : mountSub);
    return EvalExecDone;
}

void Disassembly::initBuiltInStatesDB() {
    // The initialiser of the static runs the registration on the first call only.
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Disassembly::classInfo, &CondOp::initBuiltInStatesDB,
                               {
                                   {Operation::StateInBuf, &Disassembly::stateInBuf_},
                                   {Operation::StateOutBufs, &Disassembly::stateOutBufs_},
                                   {StateProducts, &Disassembly::stateProducts_},
                                   {Operation::StateMount, &Disassembly::stateMount_},
                                   {StateMountSub, &Disassembly::stateMountSub_},
                               });
}

} // namespace Ko::Tesu::Sim
