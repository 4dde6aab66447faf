// The states that model objects declare on their nodes.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/StateBase.h>
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/expr/Expr.h>
#include <koUtil/ErrorManager.h>

#include "internal/CaughtError.h"

namespace Ko::Tesu::Sim {

// Each entry stands alone: one that is disabled, has no valid type or throws a Ko::Error is passed
// over, and the states after it are still made.
void Compiler::compileStates(const Ko::Tesu::Kest::MFieldRefDblLinkT<Ko::Tesu::Kest::State>& states, Node& node) {
    for (std::uint64_t i = 0; i < states.getNum(); ++i) {
        // The model object holds its states for the whole compile.
        const RefT<Ko::Tesu::Kest::State>& state = states.get(i);
        if (!state || state->disable.get()) continue;
        // Lives until the end of the iteration, so it spans both the type's compilation and the
        // making of the state.
        ErrorMark mark(errors, *state);
        const RefT<Type> type = ActionScript::compileType(
            manager, state->type.get(), makeSrcRef(*state, Ko::Tesu::Kest::StateBase::FieldType), errors, progress);
        if (!type) continue;
        try {
            // No expression is handed over at this point; run() calls compileStateExprs only after
            // the bodies, joints and objects have been made and linked.
            newState(makeSrcRef(*state), node, state->name.get().c_str(), state->readOnly.get(), type, RefT<Expr>(),
                     errors);
        } catch (Ko::Error& e) {
            detail::addCaught(errors, e, makeSrcRef(*state));
        }
    }
}

} // namespace Ko::Tesu::Sim
