// Operations: the base class, and the operations that wait on a condition.
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "internal/ExprConstImpl.h"
#include "internal/PackedImpl.h"
#include "internal/StateArrayTImpl.h"
#include "internal/StateRegistration.h"

#include <mutex>
#include <set>

namespace Ko::Tesu::Sim {

// Lists operations in their project and hands them to the manager for evaluation when a condition
// is set. A signal from the condition state calls checkEvalExec(), which passes the operation to
// the manager unless it already waits, then calls a hook for derived classes. The link queueNext_
// doubles as the mark for waiting. Images copy this mark and the last step and time, but do not
// listen to their condition.
const char* const Operation::StateInBuf = "inBuf";
const char* const Operation::StateInBufs = "inBufs";
const char* const Operation::StateMount = "mount";
const char* const Operation::StateOutBuf = "outBuf";
const char* const Operation::StateOutBufs = "outBufs";

Operation::Operation(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {
    project.getOps().add(RefT<Operation>(this));
}

Operation::Operation(Project& project, const SrcRef& srcRef) : Node(project, srcRef) {
    project.getOps().add(RefT<Operation>(this));
}

Operation::Operation(const Operation& source, ProjectImg& image, unsigned index) : Node(source, image, index) {
    static_cast<Project&>(image).getOps().add(RefT<Operation>(this));
}

Operation::~Operation() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<Operation>::isListed(*this)) getProject().getOps().removeFailed(*this);
}

TypeId Operation::getTypeId() const { return TypeIdOperation; }

// `source` must be an Operation, as the cast is unchecked. The image points to itself because it
// needs a non-null mark, not a way into the queue of the originals; do not follow this link.
void Operation::updateImg(const Node& source) {
    const auto& op = static_cast<const Operation&>(source);
    // Nothing evaluates an image: its link only tells that the original
    // waits.
    queueNext_ = op.queueNext_ ? this : nullptr;
    stepLast_ = op.stepLast_;
    tSimLast_ = op.tSimLast_;
    setStep(source.getStep());
}

// A non-null link means the operation already waits, so a second call neither queues it again nor
// runs the hook. For this test to hold, the last waiting operation needs a non-null link too.
void Operation::checkEvalExec() {
    if (queueNext_) return;
    getProject().getManager().checkEvalExec(*this);
    onCheckEvalExec();
}

// Hook for derived classes, called after the manager has dealt with the operation; does nothing by
// default.
void Operation::onCheckEvalExec() {}

void Operation::prefetchExec(unsigned) const noexcept {}

void Operation::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Operation::classInfo, &Node::initBuiltInStatesDB, {});
}

const char* const CondOp::StateCondition = "condition";

// The condition starts as true, so an operation without a condition of its own is not held back.
// The handler is connected afterwards, so this starting value triggers no check.
CondOp::CondOp(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Operation(project, srcRef, id, name), stateCondition_(*this, StateCondition, false, true) {
    // The handle is dropped: the handler lives as long as the state.
    stateCondition_.sigSet.connect(*this, &CondOp::onConditionSigSet);
}

// Here the condition starts as false and no handler is connected, so setting it does not call
// checkEvalExec() from this constructor's wiring.
CondOp::CondOp(Project& project, const SrcRef& srcRef)
    : Operation(project, srcRef), stateCondition_(*this, StateCondition, false, false) {}

// Whether the condition is bound to an expression is taken from the source; its value is not, and
// starts as false.
CondOp::CondOp(const CondOp& source, ProjectImg& image, unsigned index)
    : Operation(source, image, index),
      stateCondition_(*this, StateCondition, source.stateCondition_.isBoundToExpr(), false) {}

CondOp::~CondOp() = default;

// Serves several derived classes, each with its own class info, so one static flag would not do:
// the set remembers which classes are done. The lock is held to the end, so a second thread waits
// until the first is through.
void CondOp::initBuiltInStatesDB(const Ko::Kest::ClassInfo& classInfo) {
    static std::mutex mutex;
    static std::set<const Ko::Kest::ClassInfo*> done;
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(&classInfo).second) return;
    Operation::initBuiltInStatesDB();
    Ko::Tesu::Kest::BuiltInStatesDB::add(classInfo, StateCondition, "bool");
}

// The new value is not looked at: setting the condition to false leads to a check as well.
void CondOp::onConditionSigSet(const StateT<TypePrimT<TypeIdBool>>::SigSetData&) { checkEvalExec(); }

// The cases of the library's templates that cast to Operation, instantiated where
// the class is complete.
template struct Packed<PtrT<Operation>>;
template class StateArrayT<TypePrimT<TypeIdOperation>>;
template RefT<Expr> detail::newNodeConst<TypeIdOperation>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
