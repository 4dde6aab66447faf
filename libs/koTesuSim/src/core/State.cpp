// States: their name check, their place in their node, and the errors of
// writes to bound states and of update loops.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/LocText.h>

#include <cstring>

namespace Ko::Tesu::Sim {

const char* const _ErrorInvalidId_1 = "[Ko::Tesu::Sim::ErrorInvalidId_1]Invalid identifier '%1'!";
const char* const _ErrorState_1_BoundToExpr =
    "[Ko::Tesu::Sim::ErrorState_1_BoundToExpr]Illegal write access to a state '%1' bound to expression!";
const char* const _ErrorState_1_UpdateLoop =
    "[Ko::Tesu::Sim::ErrorState_1_UpdateLoop]State '%1' keeps changing within one step!";

State::State(Node& node, const char* name, bool readOnly) : node_(node), readOnly_(readOnly), name_(name) {
    if (!name || !*name || node.states_.count(name) != 0)
        throw Error(node.getSrcRef(), compose(Ko::getLocText(_ErrorInvalidId_1), name ? name : ""));
    if (isAllocated() && !node.imgOrig_) {
        std::size_t size = std::strlen(name) + 1;
        nameCopy_.reset(new char[size]);
        std::memcpy(nameCopy_.get(), name, size);
        name_ = nameCopy_.get();
    }
    step_ = node.step_;
    node.states_.emplace(name_, this);
}

void State::own() {
    if (isAllocated()) node_.ownedStates_.emplace_back(this);
}

void State::throwBoundToExpr() const {
    throw Error(node_.getSrcRef(), compose(Ko::getLocText(_ErrorState_1_BoundToExpr), name_));
}

State::~State() {
    // A queued state leaves its list, whatever its node: no list keeps a
    // pointer to a state that is gone.
    if (updateNext_) node_.getProject().getManager().unlink(*this);
    auto it = node_.states_.find(name_);
    if (it != node_.states_.end() && it->second == this) node_.states_.erase(it);
}

void State::setUpdate() {
    if (updateNext_) return;
    node_.getProject().getManager().setUpdate(*this);
}

void State::setStep(const Step& step) { stamp(step); }

void State::setPreview() {
    flags_ |= FlagPreview;
    node_.setPreview();
}

void State::setOverride() {
    flags_ |= FlagOverride;
    node_.setOverride();
}

void State::lockOverride(Step step, bool lock) {
    setStep(step);
    flags_ = lock ? (flags_ | FlagOverrideLock) : (flags_ & ~FlagOverrideLock);
}

void State::lockOverride(ArgOverride, bool lock) {
    setOverride();
    flags_ = lock ? (flags_ | FlagOverrideLock) : (flags_ & ~FlagOverrideLock);
}

} // namespace Ko::Tesu::Sim
