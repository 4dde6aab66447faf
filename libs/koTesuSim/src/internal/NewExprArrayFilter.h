// The builders of the loop and filter nodes, for the script compiler and
// the looping nodes inside the library.
#pragma once

#include <koTesuSim/expr/ExprT.h>

#include <cstddef>
#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

class TypeArray;

/// The loop node over `array` at `index`, of the member of the array type's
/// element type (ExprLoopT). Empty without report for an empty array
/// operand, one without array type, or an array type without element type;
/// for an element type id outside 0 to 34, one ErrorTypeMismatch ("Type <id>
/// not accepted.") at `srcRef` and empty. The index is not looked at.
RefT<Expr> newExprLoop(const SrcRef& srcRef, const RefT<ExprT<TypeArray>>& array,
                       const RefT<ExprT<TypePrimT<TypeIdUInt32>>>& index, ErrorManager& errors);

/// The result type of a filter: the array type of argument `fromPosition`
/// through castArray (which reports a non-array); empty when the position is
/// not below the argument count or the argument is no array.
RefT<TypeArray> getFromArrayType(const SrcRef& srcRef, const std::vector<RefT<Expr>>& args, std::size_t fromPosition,
                                 ErrorManager& errors);

/// The filter of argument `fromPosition` of `args` by the predicate `func`
/// (ExprFilterT of the 'from' array's element type). Empty without report
/// when the position is not below the argument count, the argument is empty
/// or untyped, or its array type has no element type; empty after castArray's
/// report for a non-array argument; empty after ErrorTypeMismatch ("Type
/// mismatch!") for an element type id above 34. Otherwise the node, also
/// when its construction reported errors.
RefT<Expr> newExprFilter(const SrcRef& srcRef, const RefT<ExprT<TypeFunc>>& func, const std::vector<RefT<Expr>>& args,
                         std::size_t fromPosition, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
