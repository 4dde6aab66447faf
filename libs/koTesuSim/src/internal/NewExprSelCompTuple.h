// The builder of tuple component selections, for the script compiler inside
// the library.
#pragma once

#include <koTesuSim/expr/Expr.h>

#include <cstdint>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

/// Component `index` of `operand`'s tuple value, a node of the component's
/// type (structure/ExprSelComp.h): empty without a report for an empty
/// operand, one without a type, one whose type is not a tuple type (a struct
/// type included) or a component without a type; an index not below the
/// component count, or a component type whose id is not 0 to 34, is
/// reported as an ErrorTypeMismatch ("Type tuple not accepted.") at `srcRef`
/// and gives an empty reference.
RefT<Expr> newExprSelCompTuple(const SrcRef& srcRef, const RefT<Expr>& operand, std::uint32_t index,
                               ErrorManager& errors);

} // namespace Ko::Tesu::Sim
