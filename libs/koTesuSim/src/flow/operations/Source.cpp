// The Source: copies of a product prototype, made whole or not at all.
#include <koTesuKest/automation/Operation.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/operations/Source.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koUtil/LocText.h>

#include "flow/operations/OpHelpers.h"
#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

const char* const _ErrorNoProductProto = "[Ko::Tesu::Sim::ErrorNoProductProto]Wrong role! (Not a product prototype.)";

const char* const Source::StateProduct = "product";

namespace {

/// The prototype nodes met by the walk, by creation number, each with its
/// copy (none while the walk only checks).
using SourceCopyMap = std::map<std::uint64_t, std::pair<RefT<Node>, RefT<Node>>>;

/// Walks the prototype graph below `root` as a copy goes: a joint, then its
/// body 2, then that body's out joints in order, depth first, each node
/// once. With `copy` every node is cloned and the clones are linked like the
/// prototypes, each link made once the subtree below it is done; without
/// it nothing changes and only the roles are checked. A body whose role is
/// not RoleProductProto raises at `errRef`. Returns the copy of `root`.
/// The walk keeps its own stack: a prototype may be deep.
RefT<Joint> walkSourceProto(Joint& root, SourceCopyMap& map, bool copy, const SrcRef& errRef, const Step& step) {
    auto copyOf = [&map](const Node& node) -> Node* {
        auto it = map.find(node.getCreationNumber());
        return it == map.end() ? nullptr : it->second.second.get();
    };
    struct Frame {
        Joint* joint; // the joint whose body 2 the frame's body is
        Body* body;
        std::vector<PtrT<Joint>> outs;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    // Sets body 1 of the copy of `joint` to the copy of the body of the
    // frame below, once the joint is done.
    auto doneJoint = [&](Joint& joint) {
        if (!copy || stack.empty()) return;
        static_cast<Joint*>(copyOf(joint))
            ->getStateBody1()
            .set(step, PtrT<Body>(static_cast<Body*>(copyOf(*stack.back().body))));
    };
    auto enterJoint = [&](Joint& joint) {
        map.emplace(joint.getCreationNumber(),
                    std::make_pair(RefT<Node>(&joint), copy ? RefT<Node>(joint.clone()) : RefT<Node>()));
        Body* body = joint.getStateBody2().getValue().get();
        if (!body) return doneJoint(joint);
        if (map.count(body->getCreationNumber())) {
            if (copy)
                static_cast<Joint*>(copyOf(joint))
                    ->getStateBody2()
                    .set(step, PtrT<Body>(static_cast<Body*>(copyOf(*body))));
            return doneJoint(joint);
        }
        if (body->getStateRole().getValue() != RoleProductProto)
            throw Error(errRef, Ko::getLocText(_ErrorNoProductProto));
        map.emplace(body->getCreationNumber(),
                    std::make_pair(RefT<Node>(body), copy ? RefT<Node>(body->clone()) : RefT<Node>()));
        const auto& outs = body->getOutJoints();
        stack.push_back(Frame{&joint, body, std::vector<PtrT<Joint>>(outs.begin(), outs.end())});
    };
    enterJoint(root);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.outs.size()) {
            Joint* out = frame.outs[frame.next++].get();
            if (!out) continue;
            if (map.count(out->getCreationNumber()))
                doneJoint(*out);
            else
                enterJoint(*out);
            continue;
        }
        Joint& joint = *frame.joint;
        Body& body = *frame.body;
        stack.pop_back();
        if (copy)
            static_cast<Joint*>(copyOf(joint))->getStateBody2().set(step, PtrT<Body>(static_cast<Body*>(copyOf(body))));
        doneJoint(joint);
    }
    return copy ? RefT<Joint>(static_cast<Joint*>(copyOf(root))) : RefT<Joint>();
}

} // namespace

Source::Source(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
               const PtrT<Buffer>& outBuf, const PtrT<Joint>& product, bool mount)
    : CondOp(project, srcRef, id, name),
      stateOutBuf_(*this, StateOutBuf, true, outBuf),
      stateProduct_(*this, StateProduct, true, product),
      stateMount_(*this, StateMount, false, mount) {}

Source::Source(Project& project, const SrcRef& srcRef)
    : CondOp(project, srcRef),
      stateOutBuf_(*this, StateOutBuf, false, PtrT<Buffer>()),
      stateProduct_(*this, StateProduct, false, PtrT<Joint>()),
      stateMount_(*this, StateMount, false, false) {}

Source::Source(const Source& source, ProjectImg& image, unsigned index)
    : CondOp(source, image, index),
      stateOutBuf_(*this, StateOutBuf, true, PtrT<Buffer>()),
      stateProduct_(*this, StateProduct, true, PtrT<Joint>()),
      stateMount_(*this, StateMount, source.stateMount_.isBoundToExpr(), false) {}

Source::~Source() = default;

RefT<Node> Source::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<Source>(*this, image, index);
}

void Source::prefetchExec(unsigned depth) const noexcept {
    detail::prefetchFlowOp(*this, depth, {&getStateCondition(), &stateProduct_, &stateMount_}, {&stateOutBuf_});
}

Operation::EvalExecRetType Source::evalExec() {
    if (!getStateCondition().getValue()) return EvalExecSkip;
    Buffer* buffer = stateOutBuf_.getValue().get();
    Joint* product = stateProduct_.getValue().get();
    if (!buffer || !product || buffer->isOccupied()) return EvalExecSkip;
    const Step& step = detail::opStep(*this);
    const SrcRef errRef(getSrcRef().object, StateProduct);
    // The roles first, by the copy's own walk: a refused prototype leaves no
    // half product behind.
    SourceCopyMap map;
    walkSourceProto(*product, map, false, errRef, step);
    map.clear();
    RefT<Joint> copy = walkSourceProto(*product, map, true, errRef, step);
    copy->getStateBody1().set(step, product->getStateBody1().getValue());
    for (auto& [number, entry] : map) {
        if (entry.second->getTypeId() != TypeIdBody) continue;
        auto& body = static_cast<Body&>(*entry.second);
        if (!body.getKinBody()) getProject().addKinBody(RefT<Kin::Body>(new Kin::Body(body)));
    }
    buffer->place(copy, stateMount_.getValue());
    return EvalExecDone;
}

void Source::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Source::classInfo, &CondOp::initBuiltInStatesDB,
                               {
                                   {Operation::StateOutBuf, &Source::stateOutBuf_},
                                   {StateProduct, &Source::stateProduct_},
                                   {Operation::StateMount, &Source::stateMount_},
                               });
}

} // namespace Ko::Tesu::Sim
