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
const char* const _ErrorState_1_NoValue_2 = "[Ko::Tesu::Sim::ErrorState_1_NoValue_2]No value for state '%1': %2";

State::State(Node& node, const char* name, bool readOnly) : readOnly_(readOnly), node_(node) {
    const auto invalid = [&] {
        return Error(node.getSrcRef(), compose(Ko::getLocText(_ErrorInvalidId_1), name ? name : ""));
    };
    if (!name || !*name) throw invalid();
    const char* key = name;
    if (isAllocated() && !node.imgOrig_) {
        std::size_t size = std::strlen(name) + 1;
        nameCopy_.reset(new char[size]);
        std::memcpy(nameCopy_.get(), name, size);
        key = nameCopy_.get();
    }
    // One search finds both the place and a state of the same name.
    if (!node.states_.insert(key, this)) throw invalid();
    step_ = node.step_;
    name_ = key;
}

void State::own() {
    if (isAllocated()) node_.ownedStates_.emplace_back(this);
}

void State::throwBoundToExpr() const {
    throw Error(node_.getSrcRef(), compose(Ko::getLocText(_ErrorState_1_BoundToExpr), getName()));
}

State::~State() {
    // A queued state leaves its list, whatever its node: no list keeps a
    // pointer to a state that is gone.
    if (updateNext_) node_.getProject().getManager().unlink(*this);
    node_.states_.erase(name_, this);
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
