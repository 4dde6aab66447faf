// The Sink: products torn down leaves first, their kinematic bodies last.
#include <koTesuKest/automation/Operation.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/operations/Sink.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/KinBody.h>

#include "flow/operations/OpHelpers.h"
#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace Ko::Tesu::Sim {

// Empties the input buffer and dismantles the product it held. evalExec skips while the condition
// is false or the buffer is null or free; otherwise it takes the product's joint and walks the
// graph below it depth first. A joint and the body it leads to go only after everything under that
// body is gone. Kinematic bodies are collected on the way and removed once the walk is over.
Sink::Sink(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
           const PtrT<Buffer>& inBuf)
    : CondOp(project, srcRef, id, name), stateInBuf_(*this, StateInBuf, true, inBuf) {}

Sink::Sink(Project& project, const SrcRef& srcRef)
    : CondOp(project, srcRef), stateInBuf_(*this, StateInBuf, false, PtrT<Buffer>()) {}

Sink::Sink(const Sink& source, ProjectImg& image, unsigned index)
    : CondOp(source, image, index), stateInBuf_(*this, StateInBuf, true, PtrT<Buffer>()) {}

Sink::~Sink() = default;

RefT<Node> Sink::cloneImg(ProjectImg& image, unsigned index) { return detail::makeImage<Sink>(*this, image, index); }

void Sink::prefetchExec(unsigned depth) const noexcept {
    detail::prefetchFlowOp(*this, depth, {&getStateCondition()}, {&stateInBuf_});
}

Operation::EvalExecRetType Sink::evalExec() {
    if (!getStateCondition().getValue()) return EvalExecSkip;
    Buffer* buffer = stateInBuf_.getValue().get();
    if (!buffer || !buffer->isOccupied()) return EvalExecSkip;
    RefT<Joint> product = buffer->take(false);
    const Step& step = detail::opStep(*this);
    Project& project = getProject();
    // By creation number, so that every run removes them in one order.
    std::map<std::uint64_t, RefT<Kin::Body>> kinBodies;
    // A body is torn down once, also when two joints (or a cycle) reach it.
    std::set<const Body*> entered;
    struct Frame {
        RefT<Joint> joint; // the joint whose body 2 the frame's body is
        RefT<Body> body;
        std::vector<PtrT<Joint>> outs;
        std::size_t left; // out joints still to tear down, last first
    };
    // An explicit stack: a product may be deep.
    std::vector<Frame> stack;
    // Unlinks both ends before the project drops the joint. The joint is passed as a counted
    // reference, so it outlives its removal from the project.
    auto doneJoint = [&](const RefT<Joint>& joint) {
        joint->getStateBody2().set(step, PtrT<Body>());
        joint->getStateBody1().set(step, PtrT<Body>());
        project.removeJoint(joint);
    };
    auto enterJoint = [&](const RefT<Joint>& joint) {
        RefT<Body> body(joint->getStateBody2().getValue());
        // Three cases end at the joint alone: no body 2, a body whose role is not RoleProduct,
        // which stays in the project, and a body entered before.
        if (!body || body->getStateRole().getValue() != RoleProduct || !entered.insert(body.get()).second)
            return doneJoint(joint);
        const auto& outs = body->getOutJoints();
        // The out joints are copied because doneJoint clears their body 1, this body, while the
        // frame still has to step through them.
        stack.push_back(Frame{joint, body, std::vector<PtrT<Joint>>(outs.begin(), outs.end()), outs.size()});
    };
    enterJoint(product);
    // For a joint J0 to a body A with out joints J1 and J2, left goes 2, 1, 0: J2 is torn down,
    // then J1, then A, then J0.
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.left) {
            // The count drops before enterJoint, whose push may reallocate the stack and leave
            // frame dangling; nothing may use frame after that call.
            RefT<Joint> out(frame.outs[--frame.left]);
            if (out) enterJoint(out);
            continue;
        }
        const RefT<Joint> joint = std::move(frame.joint);
        const RefT<Body> body = std::move(frame.body);
        stack.pop_back();
        // The kinematic body is read while its body is still in the project; one met twice keeps a
        // single entry.
        if (RefT<Kin::Body> kinBody{body->getKinBody()}) kinBodies.emplace(kinBody->getCreationNumber(), kinBody);
        project.removeBody(body);
        doneJoint(joint);
    }
    for (auto& entry : kinBodies) project.removeKinBody(entry.second);
    return EvalExecDone;
}

void Sink::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Sink::classInfo, &CondOp::initBuiltInStatesDB,
                               {
                                   {Operation::StateInBuf, &Sink::stateInBuf_},
                               });
}

} // namespace Ko::Tesu::Sim
