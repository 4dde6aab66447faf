// The builder of debug nodes, for the script compiler inside the library.
#pragma once

#include <koTesuSim/expr/Expr.h>

#include <string>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// The debug node labelled `label` over `operand`, of the operand's own
/// type. Empty without report for an empty operand or one without a type.
RefT<Expr> newExprDebug(const SrcRef& srcRef, const std::string& label, const RefT<Expr>& operand,
                        ErrorManager& errors);

} // namespace Ko::Tesu::Sim
