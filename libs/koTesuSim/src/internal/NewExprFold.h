// The builder of the fold nodes, for the script compiler.
#pragma once

#include <koTesuSim/expr/ExprT.h>

#include <cstdint>
#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// The fold of `args` by `func` (ExprFoldT of the function's result type),
/// with the 'from' arguments at `fromPositions` (any order) and the initial
/// value at `withPosition` (all bits set for none). Empty without report for
/// an empty function, one without function type or a function type without
/// result type; empty after ErrorTypeMismatch ("Type mismatch!") for a
/// result type id above 34. Otherwise the node, also when its construction
/// reported errors.
RefT<Expr> newExprFold(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
                       std::vector<std::uint64_t> fromPositions, std::uint64_t withPosition, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
